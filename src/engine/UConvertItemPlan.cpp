// The plan of the item that a source and a destination options object point at, and the typing
// and key rules its columns get from the source's schema.
#include "engine/UConvertItemPlan.h"

#include "base/UStrUtils.h"
#include "engine/UDestOptions.h"
#include "engine/USourceOptions.h"
#include "sourcedb/UTableStruct.h"

#include <algorithm>

namespace corvessa {

TConvertItemPlan PlanItem(const TSourceOptions& source, const TDestOptions& dest, bool sourceRead,
                          bool destRead) {
    TConvertItemPlan plan = source.ItemPlan(sourceRead);
    plan.DestRead = destRead;
    plan.Fields = dest.Columns;
    return plan;
}

TColumnTyping ColumnTypingOf(std::string_view declaredType) {
    const std::string type = UpperCase(Trim(declaredType));
    // The type's name without its size: "DATETIME" of "DATETIME(6)".
    const std::string name = Trim(type.substr(0, type.find('(')));
    if (name == "BOOLEAN" || name == "BOOL") return TColumnTyping::Boolean;
    if (name == "DATE" || name == "DATETIME" || name == "TIMESTAMP" || name == "TIME")
        return TColumnTyping::Date;
    if (name == "JSON" || name == "JSONB") return TColumnTyping::Json;
    // SQLite's affinity rules, in their order.
    const auto has = [&type](const char* part) { return type.find(part) != std::string::npos; };
    if (has("INT")) return TColumnTyping::Integer;
    if (has("CHAR") || has("CLOB") || has("TEXT")) return TColumnTyping::String;
    if (has("BLOB") || type.empty()) return TColumnTyping::TextRules;
    if (has("REAL") || has("FLOA") || has("DOUB")) return TColumnTyping::Real;
    return TColumnTyping::Numeric;
}

namespace {

// The index of the structure's field that reader column i reads: by position when the reader
// reads the structure's fields in order, otherwise by name (case-insensitive); -1 when not found.
int FieldIndexOfColumn(const std::vector<std::string>& readerColumns, const TTableStruct& source, size_t i) {
    if (readerColumns == source.FieldNames) return static_cast<int>(i);
    for (size_t f = 0; f < source.FieldNames.size(); ++f)
        if (SameText(source.FieldNames[f], readerColumns[i])) return static_cast<int>(f);
    return -1;
}

} // namespace

void PlanSchemaRules(TConvertItemPlan& plan, const std::vector<std::string>& readerColumns,
                     const TTableStruct& source, bool typesFromSchema, bool idFromPrimaryKey) {
    plan.Typings.clear();
    plan.KeyColumns.clear();
    if (typesFromSchema) {
        for (size_t i = 0; i < readerColumns.size(); ++i) {
            const int field = FieldIndexOfColumn(readerColumns, source, i);
            const bool known = field >= 0 && static_cast<size_t>(field) < source.DeclaredTypes.size();
            plan.Typings.push_back(known ? ColumnTypingOf(source.DeclaredTypes[static_cast<size_t>(field)])
                                         : TColumnTyping::TextRules);
        }
    }
    if (!idFromPrimaryKey) return;
    for (const std::string& keyColumn : source.PrimaryKey) {
        const auto at =
            std::find_if(readerColumns.begin(), readerColumns.end(),
                         [&keyColumn](const std::string& name) { return SameText(name, keyColumn); });
        // A key the reader does not read whole cannot identify the documents.
        if (at == readerColumns.end()) {
            plan.KeyColumns.clear();
            return;
        }
        plan.KeyColumns.push_back(static_cast<int>(at - readerColumns.begin()));
    }
}

} // namespace corvessa
