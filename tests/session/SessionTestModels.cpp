// Session tests' destination stand-ins and test factory.
#include "session/SessionTestModels.h"

#include "base/UStrUtils.h"
#include "engine/USourceSetOptions.h"
#include "platform/UMyIniFile.h"

namespace corvessa::test {

namespace {
// Trims the text and then splits it on "|". A blank or all-whitespace value gives no entries
// instead of one empty name, so an empty key loads as zero columns or maps.
std::vector<std::string> SplitBars(const std::string& text) {
    const std::string trimmed = Trim(text);
    return trimmed.empty() ? std::vector<std::string>{} : SplitString(trimmed, '|');
}
} // namespace

// Only the column names are saved, joined by "|", e.g. "id|name|score". Load rebuilds each column
// from its name alone, with the other three column fields set to "", "" and false.
void TTestCollectionDestOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "Collection", Collection);
    ini.WriteString(section, "LoadType", LoadType);
    ini.WriteString(section, "DestFields", JoinStrings(Columns, "|"));
}

// A missing key reads as an empty string. ClearColumns runs before the names are added, so loading
// into a model that already has columns replaces them rather than appending to them.
void TTestCollectionDestOptions::Load(const TIniFile& ini, const std::string& section) {
    Collection = ini.ReadString(section, "Collection", "");
    LoadType = ini.ReadString(section, "LoadType", "");
    ClearColumns();
    for (const std::string& name : SplitBars(ini.ReadString(section, "DestFields", "")))
        AddColumn({name, "", "", false});
}

// The cast runs first, so comparing against any other model class gives false rather than failing.
// After that come the base comparison and then the two fields this class adds.
bool TTestCollectionDestOptions::Equals(const TDataConvertModel& other) const {
    const auto* that = dynamic_cast<const TTestCollectionDestOptions*>(&other);
    return that != nullptr && TDestOptions::Equals(other) && Collection == that->Collection &&
           LoadType == that->LoadType;
}

// Each call returns a new TTestDataWriter. Writer() later casts DataWriter() back to this type, so
// the writer in use must be one made here.
std::unique_ptr<TDataWriter> TTestCollectionDestOptions::CreateDataWriter() {
    return std::make_unique<TTestDataWriter>();
}

// Hands the configured columns to the writer and sets its description. The run log shows this
// description, e.g. "To Collection: people" when Collection is "people".
void TTestCollectionDestOptions::ConfigureDataWriter() {
    Writer().SetColumns(Columns);
    Writer().SetDesc("To Collection: " + Collection);
}

// Replaces the writer's columns with exactly the given names, dropping whatever
// ConfigureDataWriter set. This class always answers true to NeedRefreshAfterNTo1First.
void TTestCollectionDestOptions::RefreshAfterNTo1First(const std::vector<std::string>& columnNames) {
    Writer().SetColumns(columnNames);
}

// The reference dynamic_cast throws std::bad_cast if the current writer is of another type.
// Dereferencing DataWriter() requires that a writer already exists.
TTestDataWriter& TTestCollectionDestOptions::Writer() {
    return dynamic_cast<TTestDataWriter&>(*DataWriter());
}

// Only LoadType is kept in the file; the collection name for each item comes from
// ConfigureDestOptions instead.
void TTestCollectionsContainOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "LoadType", LoadType);
}

void TTestCollectionsContainOptions::Load(const TIniFile& ini, const std::string& section) {
    LoadType = ini.ReadString(section, "LoadType", "");
}

// Only LoadType is compared. Unlike the destination options, there is no base-class comparison
// here.
bool TTestCollectionsContainOptions::Equals(const TDataConvertModel& other) const {
    const auto* that = dynamic_cast<const TTestCollectionsContainOptions*>(&other);
    return that != nullptr && LoadType == that->LoadType;
}

void TTestCollectionsContainOptions::ConfigureDestOptions(TDestOptions& destOptions,
                                                          const TReferableItems& item) {
    // Throws std::bad_cast unless the destination is the test collection model. It then names the
    // collection from the item via DestNameFromSource, copies LoadType, and clears any columns
    // left by a previous item.
    auto& dest = dynamic_cast<TTestCollectionDestOptions&>(destOptions);
    dest.Collection = DestNameFromSource(item.Name);
    dest.LoadType = LoadType;
    dest.ClearColumns();
}

// Every item is written as SourceName=DestName, whether or not it is selected. An item with an
// empty DestName is written as "name=".
void TTestItemMapDestColumnOptions::Save(TIniFile& ini, const std::string& section) const {
    std::vector<std::string> pairs;
    for (const auto& item : *Items)
        pairs.push_back(item->SourceName + "=" + item->DestName);
    ini.WriteString(section, "CollectionMaps", JoinStrings(pairs, "|"));
}

void TTestItemMapDestColumnOptions::Load(const TIniFile& ini, const std::string& section) {
    const std::vector<std::string> pairs =
        SplitBars(ini.ReadString(section, "CollectionMaps", ""));
    // An empty or missing key leaves the current items as they are. Only a non-empty list replaces
    // them all.
    if (pairs.empty()) return;
    Items->clear();
    for (const std::string& pair : pairs) {
        auto item = std::make_unique<TItemMapItem>();
        // Splits each pair at the first '='. For example, "a=b|c|x=y=z" gives a→b, c→"" (no '=',
        // so substr(0, npos) takes the whole text) and x→"y=z". Every loaded item is marked
        // selected.
        const size_t equals = pair.find('=');
        item->Selected = true;
        item->SourceName = pair.substr(0, equals);
        item->DestName = equals == std::string::npos ? "" : pair.substr(equals + 1);
        Items->push_back(std::move(item));
    }
}

bool TTestItemMapDestColumnOptions::Equals(const TDataConvertModel& other) const {
    const auto* that = dynamic_cast<const TTestItemMapDestColumnOptions*>(&other);
    // Compares sizes first, then items pairwise in order, so the same items in a different order
    // are unequal.
    if (that == nullptr || that->Items->size() != Items->size()) return false;
    for (size_t i = 0; i < Items->size(); ++i)
        if (!(*(*Items)[i] == *(*that->Items)[i])) return false;
    return true;
}

// The source name is ignored. Every origin column name of the source set's source options is
// appended to the destination's columns; nothing is cleared first.
void TTestItemMapDestColumnOptions::SelectSourceItem(const std::string&) {
    TDestOptions& dest = DestSet->DestOptions();
    for (const std::string& name : SourceSet->SourceOptions().OriginColumnNames)
        dest.AddColumn({name, "", "", false});
}

std::string TTestItemMapDestColumnOptions::DestItemName(int index) const {
    // The index must lie within Items. An empty DestName reports ToBeCreatedDestName instead.
    const std::string& name = (*Items)[static_cast<size_t>(index)]->DestName;
    return name.empty() ? ToBeCreatedDestName : name;
}

// Registers the two test model classes under their "U" names. It then maps the MongoCollection
// destination's DestOptions and DestSetContainOptions parts to the test class names, so by-name
// creation of those parts yields the test models.
TTestSessionObjectFactory::TTestSessionObjectFactory() {
    TRttiUtil::RegisterClass<TTestCollectionDestOptions>("UTestCollectionDestOptions");
    TRttiUtil::RegisterClass<TTestCollectionsContainOptions>("UTestCollectionsContainOptions");
    RegisterDestClassName("MongoCollection", "DestOptions", "TestCollectionDestOptions");
    RegisterDestClassName("MongoCollection", "DestSetContainOptions", "TestCollectionsContainOptions");
}

std::unique_ptr<TItemMapDestColumnOptions>
TTestSessionObjectFactory::NewItemMapDestColumnOptions(const std::string&) {
    // Returns the test item-map destination column model for every destination type.
    return std::make_unique<TTestItemMapDestColumnOptions>();
}

} // namespace corvessa::test
