// Small shared functions about database types and field types: the normalised type names and
// composed class names, the field-type categories, and the texts that stand for "no value".
#pragma once

#include "sourcedb/USqliteConnection.h"

#include <string>

namespace corvessa {

// "Postgres", "MsSql", "Mysql", "Sqlite", "DBF" by substring of the lower-cased name; any other
// text unchanged.
std::string NormalizeDBType(const std::string& typeOrProvider);
// "U" + N + suffix + ".T" + N + suffix, N = NormalizeDBType(type).
std::string ComposeClassName(const std::string& type, const std::string& suffix);
// The provider name the data-access layer knows a type by: "SQLite" for "Sqlite".
std::string ProviderNameOfDBType(const std::string& type);

bool IsBlobType(TFieldType type);     // VarBytes, Blob, Graphic, OraBlob
bool IsMemoType(TFieldType type);     // Memo, FmtMemo, OraClob, WideMemo
bool IsLobType(TFieldType type);      // either
bool IsDateTimeType(TFieldType type); // Date, Time, DateTime, TimeStamp, TimeStampOffset
bool IsNumericType(
    TFieldType type); // Smallint, Integer, Word, Float, Currency, BCD, AutoInc, Largeint, Shortint

// The text of field i of the query's current row. SQLite keeps dates and times as the texts or
// numbers they were stored as, so every field gives its stored value's text form.
std::string FieldValueToText(TSqliteQuery& query, int i);

// "null" and "(null)", case-sensitive.
bool IsNullText(const std::string& text);
// "", "-", "--" and "N/A" in any case.
bool IsEmptyValueText(const std::string& text);

} // namespace corvessa
