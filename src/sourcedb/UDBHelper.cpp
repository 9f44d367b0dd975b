/*
 * Generic dialect forms: names left as written, quotes in literals doubled, SQL returned without a
 * row limit, record counting allowed. GetUpsertSql and NeedsStringToDateFunction throw an
 * "Abstract error" naming the class. GetStringToDateFunction therefore also throws unless a
 * subclass overrides NeedsStringToDateFunction.
 */
#include "sourcedb/UDBHelper.h"

#include "base/UStrUtils.h"

namespace corvessa {

std::string TDBHelper::QuoteString(const std::string& text) const {
    // Example: "O'Brien" becomes "O''Brien".
    return ReplaceAll(text, "'", "''");
}

std::string TDBHelper::GetUpsertSql(const std::string&, const std::string&, const std::vector<std::string>&,
                                    const std::vector<std::string>&, const std::string&) const {
    throw Exception("Abstract error: " + ClassName() + ".GetUpsertSql");
}

bool TDBHelper::NeedsStringToDateFunction() const {
    throw Exception("Abstract error: " + ClassName() + ".NeedsStringToDateFunction");
}

std::string TDBHelper::GetStringToDateFunction(const std::string&) const {
    if (NeedsStringToDateFunction())
        throw Exception("Class: " + ClassName() + " Should implement GetStringToDateFunction");
    return "";
}

std::string TDBHelper::GetLimitSql(const std::string& sql, int) const {
    return sql;
}

bool TDBHelper::CanCountRecords(TSqliteConnection&, const std::string&) const {
    return true;
}

std::string TDBHelper::QualifyName(const std::string& schema, const std::string& table) const {
    const std::string trimmedSchema = Trim(schema);
    const std::string quotedTable = QuoteName(Trim(table));
    // With the generic QuoteName, schema "" and table " t " give "t"; schema "s" gives "s.t".
    return trimmedSchema.empty() ? quotedTable : QuoteName(trimmedSchema) + "." + quotedTable;
}

std::string TDBHelper::QuoteNameList(const std::vector<std::string>& names) const {
    std::vector<std::string> quoted;
    for (const std::string& name : names)
        quoted.push_back(QuoteName(name));
    return JoinStrings(quoted, ",");
}

} // namespace corvessa
