// The many-to-many item list of MongoDB collections and its field maps.
#include "destination/UMongoCollectionItemMapDestColumnOptions.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "destination/UFieldsMapStringTranslator.h"
#include "engine/UOptionLists.h"
#include "platform/UIniFile.h"

namespace corvessa {

// Each item becomes "flag;source;dest", with -1 for a selected item and 0 otherwise, so a selected
// Orders to orders pair gives "-1;Orders;orders"; Load parses the same form back.
std::string TMongoCollectionItemMapDestColumnOptions::CollectionMapsText(const TItemMapItems& items) {
    std::vector<std::string> entries;
    for (const auto& item : items)
        entries.push_back(std::string(item->Selected ? "-1" : "0") + ";" + item->SourceName + ";" + item->DestName);
    return BarListText(entries);
}

void TMongoCollectionItemMapDestColumnOptions::Save(TIniFile& ini, const std::string& section) const {
    // The item list goes under "CollectionMaps", and each FieldsMaps pair is written as a
    // "name=value" line under "FieldsMaps".
    ini.WriteString(section, "CollectionMaps", CollectionMapsText(*Items));
    std::vector<std::string> lines;
    for (const auto& [name, value] : FieldsMaps) lines.push_back(name + "=" + value);
    ini.WriteString(section, "FieldsMaps", DelimitedListText(lines));
}

void TMongoCollectionItemMapDestColumnOptions::Load(const TIniFile& ini, const std::string& section) {
    // Both lists are cleared before reading, so loading replaces the current items and maps
    // instead of adding to them.
    Items->clear();
    for (const std::string& entry : ReadBarList(ini.ReadString(section, "CollectionMaps", ""))) {
        const std::vector<std::string> parts = SplitString(entry, ';');
        auto item = std::make_unique<TItemMapItem>();
        item->Selected = ReadBooleanText(parts[0]);
        // Missing fields become empty strings: "-1;Orders" gives source Orders and an empty
        // DestName, which ValidateCollectionItems then reports for a checked row.
        item->SourceName = parts.size() > 1 ? parts[1] : std::string();
        item->DestName = parts.size() > 2 ? parts[2] : std::string();
        // An unchecked table is not converted, but keeps its collection: the one its orphans go
        // into when they are kept as documents.
        Items->push_back(std::move(item));
    }
    FieldsMaps.clear();
    for (const std::string& line : ReadDelimitedList(ini.ReadString(section, "FieldsMaps", ""))) {
        const size_t equals = line.find('=');
        // The line is split at its first '=', so the map text may itself hold '='. A line without
        // '=' keeps the name with an empty map, which SelectSourceItem treats as no map at all.
        if (equals == std::string::npos) FieldsMaps.emplace_back(line, "");
        else FieldsMaps.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
}

// Only the type and FieldsMaps are compared; the items are not.
bool TMongoCollectionItemMapDestColumnOptions::Equals(const TDataConvertModel& other) const {
    const auto* column = dynamic_cast<const TMongoCollectionItemMapDestColumnOptions*>(&other);
    return column != nullptr && FieldsMaps == column->FieldsMaps;
}

// Selects every source column, rebuilds the destination columns as one same-named column per
// source column, and then stores the translator's text of that mapping under sourceName.
void TMongoCollectionItemMapDestColumnOptions::SelectEveryColumn(const std::string& sourceName) {
    TSourceOptions& source = SourceSet->SourceOptions();
    TDestOptions& dest = DestSet->DestOptions();
    source.SelectAllColumns();
    dest.ClearColumns();
    for (const std::string& name : source.OriginColumnNames) dest.AddColumn({name, {}, {}, false});
    try {
        // SetNameValue replaces the entry for sourceName, or adds one when there is none.
        SetNameValue(FieldsMaps, sourceName, TFieldsMapStringTranslator(source, dest).MapToText());
    } catch (const std::exception& e) {
        // A map that could not be read back correctly is not kept; the next run maps every column again.
        TLog::Global().Debug("TMongoCollectionItemMapDestColumnOptions.SelectSourceItem(" + sourceName + "): " + e.what());
        // The entry is matched with SameText, so an entry whose name differs only in case is
        // removed as well.
        std::erase_if(FieldsMaps, [&](const auto& entry) { return SameText(entry.first, sourceName); });
    }
}

void TMongoCollectionItemMapDestColumnOptions::SelectSourceItem(const std::string& sourceName) {
    // The stored map is the user's choice, whether the collection exists yet or not.
    const std::optional<std::string> map = FindNameValue(FieldsMaps, sourceName);
    // A missing entry or a blank map falls back to mapping every column by its name.
    if (!map || Trim(*map).empty()) {
        TLog::Global().Debug("TMongoCollectionItemMapDestColumnOptions.SelectSourceItem(" + sourceName +
                             "): no field map stored, every column is mapped by its name");
        SelectEveryColumn(sourceName);
        return;
    }
    // The stored text is applied to the current source and destination options through the
    // translator.
    TFieldsMapStringTranslator(SourceSet->SourceOptions(), DestSet->DestOptions()).TextToMap(*map);
}

std::string TMongoCollectionItemMapDestColumnOptions::DestItemName(int index) const {
    // at() throws std::out_of_range for an index past the end; a negative int converts to a huge
    // size_t and throws too.
    return (*Items).at(static_cast<size_t>(index))->DestName;
}

std::vector<std::pair<std::string, std::string>>
TMongoCollectionItemMapDestColumnOptions::ColumnFields(const std::string& sourceName) const {
    std::vector<std::pair<std::string, std::string>> fields;
    const std::optional<std::string> map = FindNameValue(FieldsMaps, sourceName);
    // With no entry for the source there are no pairs at all.
    if (!map) return fields;
    // "included;source;destination;date format;flag" per column.
    for (const std::string& entry : SplitString(*map, '|')) {
        const std::vector<std::string> parts = SplitString(entry, ';');
        // Entries with fewer than three parts, an unchecked flag or an empty source are skipped.
        // For example "-1;name;title" gives (name, title), "-1;id;" gives (id, id), and
        // "0;name;title" gives nothing.
        if (parts.size() < 3 || !ReadBooleanText(parts[0]) || parts[1].empty()) continue;
        fields.emplace_back(parts[1], parts[2].empty() ? parts[1] : parts[2]);
    }
    return fields;
}

std::string ValidateCollectionItems(const TItemMapItems& items) {
    bool anyChecked = false;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i]->Selected) continue;
        anyChecked = true;
        // The row number is 1-based, and only the first checked row without a collection is
        // reported: a blank DestName at index 2 gives "#3".
        if (Trim(items[i]->DestName).empty()) return "please config dest collection #" + std::to_string(i + 1);
    }
    return anyChecked ? std::string() : "please select collections";
}

} // namespace corvessa
