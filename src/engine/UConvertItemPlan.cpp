// The plan of the item that a source and a destination options object point at, and the typing
// and key rules its columns get from the source's schema.
#include "engine/UConvertItemPlan.h"

#include "base/UStrUtils.h"
#include "engine/UDestOptions.h"
#include "engine/USourceOptions.h"
#include "sourcedb/UTableStruct.h"

#include <algorithm>

namespace corvessa {

// Starts from the source's own plan, whose column choice and read data depend on sourceRead, then
// fills the destination side: DestRead as given and Fields from dest.Columns.
TConvertItemPlan PlanItem(const TSourceOptions& source, const TDestOptions& dest, bool sourceRead,
                          bool destRead) {
    TConvertItemPlan plan = source.ItemPlan(sourceRead);
    plan.DestRead = destRead;
    plan.Fields = dest.Columns;
    return plan;
}

TColumnTyping ColumnTypingOf(std::string_view declaredType) {
    // Upper-casing and trimming first make every later test case-insensitive; for example "
    // decimal(10,2) " becomes "DECIMAL(10,2)" with name "DECIMAL", matches no exact name and
    // contains none of the tested parts, so it ends as Numeric.
    const std::string type = UpperCase(Trim(declaredType));
    // The type's name without its size: "DATETIME" of "DATETIME(6)".
    const std::string name = Trim(type.substr(0, type.find('(')));
    // The exact names are tested before the substring rules, so "BOOL" or "JSON", which contain
    // none of the parts, do not fall through to Numeric.
    if (name == "BOOLEAN" || name == "BOOL") return TColumnTyping::Boolean;
    if (name == "DATE" || name == "DATETIME" || name == "TIMESTAMP" || name == "TIME")
        return TColumnTyping::Date;
    if (name == "JSON" || name == "JSONB") return TColumnTyping::Json;
    // SQLite's affinity rules, in their order.
    const auto has = [&type](const char* part) { return type.find(part) != std::string::npos; };
    // The substring tests run on the whole type, size included, and their order decides overlaps:
    // "FLOATING POINT" contains "INT" and so is Integer, not Real.
    if (has("INT")) return TColumnTyping::Integer;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return TColumnTyping::String;
    // An empty declared type and any type containing "BLOB" keep the writer's text rules, unless
    // an earlier rule already matched.
    if (has("BLOB") || type.empty()) return TColumnTyping::TextRules;
    if (has("REAL") || has("FLOA") || has("DOUB")) return TColumnTyping::Real;
    return TColumnTyping::Numeric;
}

namespace {

// The index of the structure's field that reader column i reads: by position when the reader
// reads the structure's fields in order, otherwise by name (case-insensitive); -1 when not found.
int FieldIndexOfColumn(const std::vector<std::string>& readerColumns, const TTableStruct& source, size_t i) {
    // When the reader columns equal the structure's field names exactly, in the same order,
    // position i is the field; otherwise the first case-insensitive name match wins.
    if (readerColumns == source.FieldNames) return static_cast<int>(i);
    for (size_t f = 0; f < source.FieldNames.size(); ++f)
        if (SameText(source.FieldNames[f], readerColumns[i])) return static_cast<int>(f);
    return -1;
}

} // namespace

// Both lists are cleared first, so with both flags false the plan leaves every column to the text
// rules and has no key.
void PlanSchemaRules(TConvertItemPlan& plan, const std::vector<std::string>& readerColumns,
                     const TTableStruct& source, bool typesFromSchema, bool idFromPrimaryKey) {
    plan.Typings.clear();
    plan.KeyColumns.clear();
    if (typesFromSchema) {
        for (size_t i = 0; i < readerColumns.size(); ++i) {
            const int field = FieldIndexOfColumn(readerColumns, source, i);
            // A column with no matching field, or a field beyond DeclaredTypes, gets TextRules, so
            // Typings holds exactly one entry per reader column whenever typesFromSchema is set.
            const bool known = field >= 0 && static_cast<size_t>(field) < source.DeclaredTypes.size();
            plan.Typings.push_back(known ? ColumnTypingOf(source.DeclaredTypes[static_cast<size_t>(field)])
                                         : TColumnTyping::TextRules);
        }
    }
    if (!idFromPrimaryKey) return;
    // KeyColumns keeps the reader positions in primary key order: key (b, a) over reader columns
    // [a, b, c] gives [1, 0]; a table without a primary key leaves it empty.
    for (const std::string& keyColumn : source.PrimaryKey) {
        const auto at =
            std::find_if(readerColumns.begin(), readerColumns.end(),
                         [&keyColumn](const std::string& name) { return SameText(name, keyColumn); });
        // A key the reader does not read whole cannot identify the documents.
        if (at == readerColumns.end()) {
            // One missing key column discards the positions already found, so the key is taken
            // whole or not at all.
            plan.KeyColumns.clear();
            return;
        }
        plan.KeyColumns.push_back(static_cast<int>(at - readerColumns.begin()));
    }
}

namespace {

std::string IndexNotCopied(const std::string& index, const std::string& table, const std::string& reason) {
    return EscapeControlCharacters("Index \"" + index + "\" of table \"" + table +
                                   "\" is not copied: " + reason + ".");
}

} // namespace

std::vector<std::string> PlanIndexes(TConvertItemPlan& plan, const std::vector<std::string>& readerColumns,
                                     const TTableStruct& source) {
    plan.Indexes.clear();
    std::vector<std::string> warnings;
    for (const TSqliteIndexInfo& index : source.Indexes) {
        // A primary key index with fewer than two keys is skipped without a warning.
        const bool primaryKey = index.Origin == "pk";
        if (primaryKey && index.Keys.size() < 2) continue;
        // A partial index is refused before its keys are examined.
        if (index.Partial) {
            warnings.push_back(IndexNotCopied(index.Name, source.Table, "it is a partial index (WHERE ...)"));
            continue;
        }
        TIndexPlan indexPlan;
        indexPlan.Name = index.Name;
        // A primary key index of several columns is unique even when its Unique flag is not set.
        indexPlan.Unique = index.Unique || primaryKey;
        indexPlan.PrimaryKey = primaryKey;
        std::string refusal;
        std::vector<std::string> otherCollations;
        size_t nocaseKeys = 0;
        // The first expression key or unconverted column stops the loop with a refusal, and the
        // whole indexPlan, including the keys already pushed, is dropped.
        for (const TSqliteIndexKey& key : index.Keys) {
            if (key.Expression) {
                refusal = "it indexes an expression";
                break;
            }
            const auto at =
                std::find_if(readerColumns.begin(), readerColumns.end(),
                             [&key](const std::string& name) { return SameText(name, key.Column); });
            if (at == readerColumns.end()) {
                refusal = "column \"" + key.Column + "\" is not converted";
                break;
            }
            indexPlan.Keys.push_back({static_cast<int>(at - readerColumns.begin()), key.Descending});
            // For a unique index that is not the primary key, any nullable key sets SkipsMissing;
            // for a non-unique index it stays false.
            if (!key.NotNull && !primaryKey) indexPlan.SkipsMissing = indexPlan.Unique;
            // NOCASE keys are counted, BINARY keys add nothing, and any other collation, such as
            // "name RTRIM", is collected for the warning.
            if (SameText(key.Collation, "NOCASE"))
                ++nocaseKeys;
            else if (!SameText(key.Collation, "BINARY"))
                otherCollations.push_back(key.Column + " " + key.Collation);
        }
        if (!refusal.empty()) {
            warnings.push_back(IndexNotCopied(index.Name, source.Table, refusal));
            continue;
        }
        // A collection index has one collation for all its keys.
        indexPlan.CaseInsensitive = nocaseKeys == index.Keys.size();
        if (nocaseKeys > 0 && !indexPlan.CaseInsensitive)
            otherCollations.insert(otherCollations.begin(), "NOCASE on some of its columns only");
        if (!otherCollations.empty())
            warnings.push_back(
                EscapeControlCharacters("Index \"" + index.Name + "\" of table \"" + source.Table +
                                        "\" is copied comparing texts exactly, without its collation: " +
                                        JoinStrings(otherCollations, ", ") + "."));
        // Copied indexes, warned or not, keep the source's order; refused ones never reach the
        // plan.
        plan.Indexes.push_back(std::move(indexPlan));
    }
    return warnings;
}

} // namespace corvessa
