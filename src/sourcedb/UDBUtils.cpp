/*
 * Maps database type and provider names to the normalised names used in class names, sorts field
 * types into categories, and recognises texts that stand for no value. Class creation elsewhere
 * goes through ComposeClassName, which depends on NormalizeDBType.
 */
#include "sourcedb/UDBUtils.h"

#include "base/URttiUtil.h"
#include "base/UStrUtils.h"

namespace corvessa {

std::string NormalizeDBType(const std::string& typeOrProvider) {
    const std::string lower = LowerCase(typeOrProvider);
    // The checks run in this order and the first match wins, so a name containing both "postgres"
    // and "mysql" gives "Postgres".
    if (lower.find("postgres") != std::string::npos) return "Postgres";
    if (lower.find("sql server") != std::string::npos) return "MsSql";
    if (lower.find("mysql") != std::string::npos) return "Mysql";
    if (lower.find("sqlite") != std::string::npos) return "Sqlite";
    if (lower.find("dbf") != std::string::npos) return "DBF";
    return typeOrProvider;
}

std::string ComposeClassName(const std::string& type, const std::string& suffix) {
    // For example, ("SQLite", "DBLogonOption") normalises to "Sqlite" and qualifies
    // "SqliteDBLogonOption".
    return QualifiedClassName(NormalizeDBType(type) + suffix);
}

std::string ProviderNameOfDBType(const std::string& type) {
    // Any other type passes through as given: "Postgres" stays "Postgres", while "sqlite3" becomes
    // "SQLite".
    return NormalizeDBType(type) == "Sqlite" ? "SQLite" : type;
}

bool IsBlobType(TFieldType type) {
    using enum TFieldType;
    return type == ftVarBytes || type == ftBlob || type == ftGraphic || type == ftOraBlob;
}

bool IsMemoType(TFieldType type) {
    using enum TFieldType;
    return type == ftMemo || type == ftFmtMemo || type == ftOraClob || type == ftWideMemo;
}

bool IsLobType(TFieldType type) {
    return IsBlobType(type) || IsMemoType(type);
}

bool IsDateTimeType(TFieldType type) {
    using enum TFieldType;
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp ||
           type == ftTimeStampOffset;
}

bool IsNumericType(TFieldType type) {
    using enum TFieldType;
    return type == ftSmallint || type == ftInteger || type == ftWord || type == ftFloat ||
           type == ftCurrency || type == ftBCD || type == ftAutoInc || type == ftLargeint ||
           type == ftShortint;
}

std::string FieldValueToText(TSqliteQuery& query, int i) {
    return std::string(query.AsText(i));
}

bool IsNullText(const std::string& text) {
    // The comparison is exact, so "NULL" does not count.
    return text == "null" || text == "(null)";
}

bool IsEmptyValueText(const std::string& text) {
    return text.empty() || text == "-" || text == "--" || SameText(text, "N/A");
}

} // namespace corvessa
