/*
 * Builds the SQLite dialect's quoted names, upsert statements and row-limited statements as plain
 * text.
 */
#include "sourcedb/USqliteDBHelper.h"

#include "base/UStrUtils.h"

namespace corvessa {

std::string TSqliteDBHelper::QuoteName(const std::string& name) const {
    // Example: order becomes [order], while a]b becomes "a]b".
    if (name.find_first_of("[]") == std::string::npos) return "[" + name + "]";
    return "\"" + ReplaceAll(name, "\"", "\"\"") + "\"";
}

std::string TSqliteDBHelper::GetUpsertSql(const std::string& schema, const std::string& table,
                                          const std::vector<std::string>& values,
                                          const std::vector<std::string>& fields, const std::string&) const {
    // The key field goes unused, because INSERT OR REPLACE resolves a conflict on any unique key
    // by deleting the old row; values are joined as given, so they must already be SQL text.
    return "INSERT OR REPLACE INTO " + QualifyName(schema, table) + " (" + QuoteNameList(fields) + ")" +
           "\r\n" + "VALUES (" + JoinStrings(values, ",") + ")";
}

std::string TSqliteDBHelper::GetLimitSql(const std::string& sql, int rowCount) const {
    // A trailing ";" would end the statement before the limit, a trailing line comment would
    // swallow it.
    std::string text = TrimRight(sql);
    while (!text.empty() && text.back() == ';')
        text = TrimRight(text.substr(0, text.size() - 1));
    // Example: "select * from t -- all;" loses its ";", and its last line holds "--", so " limit
    // 10" goes on a new line.
    const size_t lineStart = text.rfind('\n');
    const bool endsInComment =
        text.find("--", lineStart == std::string::npos ? 0 : lineStart) != std::string::npos;
    return text + (endsInComment ? "\n" : "") + " limit " + std::to_string(rowCount);
}

} // namespace corvessa
