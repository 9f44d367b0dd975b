// The one-collection MongoDB destination options.
#include "mongo/UMongoCollectionDestOptions.h"

#include "app/UMyIniFile.h"
#include "engine/UOptionLists.h"
#include "mongo/UMongoConvertGlobalStore.h"
#include "mongo/UMongoConvertObjectFactory.h"
#include "parsing/UDateFormatParser.h"

namespace corvessa {

// Every instance gets its own date format matcher.
TMongoCollectionDestOptions::TMongoCollectionDestOptions() {
    DateFormatMatcher = std::make_unique<TDateFormatMatcher>();
}

// Writes three keys: the collection, the load type and the destination columns as one
// bar-separated list.
void TMongoCollectionDestOptions::Save(const std::string& fileName, const std::string& section) const {
    TMyIniFile ini(fileName);
    ini.WriteString(section, "Collection", Collection);
    ini.WriteString(section, "LoadType", LoadType);
    ini.WriteString(section, "DestFields", BarListText(Columns));
}

// A missing key reads as empty. The columns are rebuilt from the bar list, each with only its name
// set.
void TMongoCollectionDestOptions::Load(const std::string& fileName, const std::string& section) {
    TMyIniFile ini(fileName);
    Collection = ini.ReadString(section, "Collection", "");
    LoadType = ini.ReadString(section, "LoadType", "");
    ClearColumns();
    for (const std::string& name : ReadBarList(ini.ReadString(section, "DestFields", ""))) AddColumn({name, {}, {}, false});
}

bool TMongoCollectionDestOptions::Equals(const TDataConvertModel& other) const {
    const auto* dest = dynamic_cast<const TMongoCollectionDestOptions*>(&other);
    // Requires the same class, collection and load type before the base comparison.
    return dest != nullptr && Collection == dest->Collection && LoadType == dest->LoadType && TDestOptions::Equals(other);
}

// The known field names are cleared first, then read from the dictionary only when a collection is
// named, so an empty name leaves none.
void TMongoCollectionDestOptions::AfterLoad() {
    ExistingFieldNames.clear();
    if (!Collection.empty()) ExistingFieldNames = MongoConvertObjectFactory().Dictionary().GetFieldNames(Collection);
}

std::string TMongoCollectionDestOptions::Describe() const {
    return "DataConvertModel class " + ClassName() + "\r\n Collection: " + Collection + "\r\n LoadType: " + LoadType +
           "\r\n DestFields: " + BarListText(Columns);
}

std::unique_ptr<TDataWriter> TMongoCollectionDestOptions::CreateDataWriter() {
    return MongoConvertObjectFactory().CreateDataWriter();
}

// The data writer must be a TMongoWriter. CheckedCast checks its type, using "TDataWriter" as the
// name.
TMongoWriter& TMongoCollectionDestOptions::MongoWriter() {
    return *CheckedCast<TMongoWriter>(DataWriter(), "TDataWriter");
}

// Copies collection, load type and columns into the writer. Call it after the writer exists and
// before writing.
void TMongoCollectionDestOptions::ConfigureDataWriter() {
    TMongoWriter& writer = MongoWriter();
    writer.CollectionName = Collection;
    writer.LoadType = LoadType;
    writer.SetColumns(Columns);
}

// Replaces the columns with the names the first source brings, passes them to the writer and
// starts a new document.
void TMongoCollectionDestOptions::RefreshAfterNTo1First(const std::vector<std::string>& columnNames) {
    Columns = columnNames;
    TMongoWriter& writer = MongoWriter();
    writer.SetColumns(Columns);
    writer.NewDocument();
}

} // namespace corvessa
