// The one-collection MongoDB destination options.
#include "destination/UMongoCollectionDestOptions.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"
#include "destination/UMongoConvertGlobalStore.h"
#include "destination/UFieldTypes.h"
#include "destination/UMongoConvertObjectFactory.h"
#include "engine/UOptionLists.h"
#include "parsing/UDateFormatParser.h"
#include "platform/UIniFile.h"

#include <algorithm>

namespace corvessa {

// When there are no key fields the key is removed, so the file never keeps an empty or stale list.
void WriteKeyFields(TIniFile& ini, const std::string& section, const std::vector<std::string>& keyFields) {
    if (keyFields.empty()) ini.DeleteKey(section, "KeyFields");
    else ini.WriteString(section, "KeyFields", BarListText(keyFields));
}

// Duplicates are kept and order is preserved.
std::vector<std::string> ReadKeyFields(const TIniFile& ini, const std::string& section) {
    std::vector<std::string> names;
    for (const std::string& name : ReadBarList(ini.ReadString(section, "KeyFields", "")))
        if (!Trim(name).empty()) names.push_back(Trim(name));
    return names;
}

TMongoCollectionDestOptions::TMongoCollectionDestOptions() {
    DateFormatMatcher = std::make_unique<TDateFormatMatcher>();
}

// When any type is chosen, every column is written in column order, with "" for an untyped one, so
// the list stays parallel to DestFields.
void TMongoCollectionDestOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "Collection", Collection);
    ini.WriteString(section, "LoadType", LoadTypeText(LoadType));
    ini.WriteString(section, "DestFields", BarListText(Columns));
    WriteKeyFields(ini, section, KeyFields);
    // Without a chosen type the key is left out, as in sessions made before types could be chosen.
    if (FieldTypes.empty()) {
        ini.DeleteKey(section, "DestTypes");
        return;
    }
    std::vector<std::string> types;
    for (int i = 0; i < ColumnCount(); ++i) types.push_back(FieldTypeOf(i));
    ini.WriteString(section, "DestTypes", BarListText(types));
}

// Every name is checked before any column is added, and columns are cleared beforehand, so a
// faulty file leaves no columns. All problems are gathered into one message. Names are compared
// exactly, with no trimming or case folding.
void TMongoCollectionDestOptions::Load(const TIniFile& ini, const std::string& section) {
    Collection = ini.ReadString(section, "Collection", "");
    LoadType = LoadTypeFromText(ini.ReadString(section, "LoadType", ""));
    KeyFields = ReadKeyFields(ini, section);
    ClearColumns();
    const std::string destFields = ini.ReadString(section, "DestFields", "");
    const std::vector<std::string> names = ReadBarList(destFields);
    // Two columns under one name, or under none, would collapse into one field.
    std::vector<std::string> problems;
    for (size_t i = 0; i < names.size(); ++i) {
        if (Trim(names[i]).empty()) {
            problems.push_back("field " + std::to_string(i + 1) + " has no name");
            continue;
        }
        // Told once, at the name's second place.
        const auto before = names.begin() + static_cast<std::ptrdiff_t>(i);
        // A count of exactly one earlier copy marks the second place. For names a|b|a|a: at i=2
        // one "a" precedes, so "\"a\" is named 3 times" is reported; at i=3 two precede and
        // nothing more is added.
        if (std::count(names.begin(), before, names[i]) == 1)
            problems.push_back("\"" + names[i] + "\" is named " +
                               std::to_string(std::count(names.begin(), names.end(), names[i])) + " times");
    }
    if (!problems.empty())
        throw EConvertError("Session file " + ini.FileName() + ": DestFields=" + destFields + " in [" + section +
                            "] does not give every column a field name of its own: " + JoinStrings(problems, "; ") + ".");
    const std::string destTypes = ini.ReadString(section, "DestTypes", "");
    const std::vector<std::string> types = ReadBarList(destTypes);
    // Fewer types than fields is accepted; the fields past the list stay untyped.
    if (types.size() > names.size())
        throw EConvertError("Session file " + ini.FileName() + ": DestTypes=" + destTypes + " in [" + section +
                            "] names " + std::to_string(types.size()) + " types for " +
                            std::to_string(names.size()) + " fields.");
    for (size_t i = 0; i < names.size(); ++i) {
        std::string type;
        try {
            // The inner message names the field and the type; it is wrapped with the file, the key
            // and the section.
            if (i < types.size()) type = FieldTypeName(FieldTypeOfName(names[i], types[i]));
        } catch (const EConvertError& e) {
            throw EConvertError("Session file " + ini.FileName() + ": DestTypes=" + destTypes + " in [" + section +
                                "]: " + e.what() + ".");
        }
        AddColumn({names[i], {}, {}, false, type});
    }
}

// A different class is never equal. ExistingFieldNames and CollectionIsNew are not part of this
// comparison.
bool TMongoCollectionDestOptions::Equals(const TDataConvertModel& other) const {
    const auto* dest = dynamic_cast<const TMongoCollectionDestOptions*>(&other);
    return dest != nullptr && Collection == dest->Collection && LoadType == dest->LoadType &&
           KeyFields == dest->KeyFields && TDestOptions::Equals(other);
}

// Cleared first, so names of an earlier collection do not survive when no collection is set or
// ReadDestination is off.
void TMongoCollectionDestOptions::AfterLoad() {
    ExistingFieldNames.clear();
    if (!Collection.empty() && ReadDestination)
        ExistingFieldNames = MongoConvertObjectFactory().Dictionary().GetFieldNames(Collection);
}

// Lines are joined with CR LF, each after a leading space. DestTypes appears only when a type is
// chosen.
std::string TMongoCollectionDestOptions::Describe() const {
    return "DataConvertModel class " + ClassName() + "\r\n Collection: " + Collection +
           "\r\n LoadType: " + LoadTypeText(LoadType) +
           "\r\n DestFields: " + BarListText(Columns) + "\r\n KeyFields: " + BarListText(KeyFields) +
           (FieldTypes.empty() ? std::string() : "\r\n DestTypes: " + BarListText(FieldTypesOf(Columns)));
}

std::unique_ptr<TDataWriter> TMongoCollectionDestOptions::CreateDataWriter() {
    return MongoConvertObjectFactory().CreateDataWriter();
}

TMongoWriter& TMongoCollectionDestOptions::MongoWriter() {
    return *CheckedCast<TMongoWriter>(DataWriter(), "TDataWriter");
}

// The types go over as a list parallel to Columns.
void TMongoCollectionDestOptions::ConfigureDataWriter() {
    TMongoWriter& writer = MongoWriter();
    writer.CollectionName = Collection;
    writer.LoadType = LoadType;
    writer.KeyFields = KeyFields;
    writer.CollectionIsNew = CollectionIsNew;
    writer.SetColumns(Columns);
    writer.SetFieldTypes(FieldTypesOf(Columns));
}

// Types are looked up by name, so a column of this item whose name has no chosen type gets none.
// NewDocument then starts a document for the new columns.
void TMongoCollectionDestOptions::RefreshAfterNTo1First(const std::vector<std::string>& columnNames) {
    TMongoWriter& writer = MongoWriter();
    writer.SetColumns(columnNames);
    writer.SetFieldTypes(FieldTypesOf(columnNames));
    writer.NewDocument();
}

// Looked up by name, so the result follows the order of the given names, not the stored order.
std::vector<std::string> TMongoCollectionDestOptions::FieldTypesOf(const std::vector<std::string>& names) const {
    std::vector<std::string> types;
    for (const std::string& name : names) types.push_back(NameValue(FieldTypes, name));
    return types;
}

} // namespace corvessa
