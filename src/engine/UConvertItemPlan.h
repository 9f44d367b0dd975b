// The plan of one conversion item: the source columns, the column choice and the field names the
// item's selection found in the saved session and the dictionaries, and how the values of each
// column are typed. The item's preparation works on its own plan, so a run leaves the session's
// option models as they were loaded or edited.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

class TDestOptions;
class TSourceOptions;
class TTableStruct;

// How the values of one source column are typed when the session types them from the schema,
// decided once from the column's declared type (SQLite's column affinity, refined by the type
// names BOOLEAN, DATE, DATETIME, TIMESTAMP, TIME, JSON and JSONB).
enum class TColumnTyping : std::uint8_t {
    TextRules, // no declared type, or BLOB: the text rules of the writer
    Integer,   // INTEGER affinity: 64-bit integers
    Real,      // REAL affinity: doubles
    Numeric,   // other NUMERIC affinity (DECIMAL, NUMERIC, MONEY ...): doubles, integers included
    String,    // TEXT affinity: strings, never guessed into another type
    Boolean,   // BOOLEAN, BOOL: 0/1 and 'true'/'false' in any case
    Date,      // DATE, DATETIME, TIMESTAMP, TIME: texts in SQLite's time-value formats
    Json,      // JSON, JSONB: texts of JSON objects and arrays as documents and arrays
};

// The typing of a column of that declared type ("VARCHAR(20)", "decimal(10,2)", "" ...).
TColumnTyping ColumnTypingOf(std::string_view declaredType);

// One index the item's destination gets after its rows: reader columns with their direction.
struct TIndexKeyPlan {
    int Column = 0;
    bool Descending = false;
};

struct TIndexPlan {
    std::string Name;
    std::vector<TIndexKeyPlan> Keys; // in index order
    bool Unique = false;
    // Unique over columns that may be NULL: as in SQLite, rows without a value are not compared.
    bool SkipsMissing = false;
    bool CaseInsensitive = false; // every key column compares texts as NOCASE does
    // The table's primary key (several columns): only made where those columns are not the "_id".
    bool PrimaryKey = false;
};

struct TConvertItemPlan {
    // The source's column names and sample rows; SourceRead says the selection has just read them
    // for this item, otherwise the preparation reads them.
    bool SourceRead = false;
    std::vector<std::string> OriginColumnNames;
    std::vector<std::vector<std::string>> SampleRows;
    // The item's column choice: indexes into OriginColumnNames as text (-1: not found), and names.
    std::vector<std::string> Columns;
    std::vector<std::string> SelectedColumnNames;
    // DestRead says the selection has just read the destination (its existing fields) for this
    // item, otherwise the preparation reads it.
    bool DestRead = false;
    // The destination field names, in the order of the chosen columns.
    std::vector<std::string> Fields;
    // Per reader column, how its values are typed; empty when the text rules type every column.
    std::vector<TColumnTyping> Typings;
    // The reader columns whose values make the documents' "_id", in key order; empty for none.
    std::vector<int> KeyColumns;
    // The source table's indexes the destination gets; empty when none are copied.
    std::vector<TIndexPlan> Indexes;
};

// The plan of the item the options point at: their column choice, what they last read of the
// source, and their field list.
TConvertItemPlan PlanItem(const TSourceOptions& source, const TDestOptions& dest, bool sourceRead,
                          bool destRead);

// Fills the plan's Typings (with typesFromSchema) and KeyColumns (with idFromPrimaryKey: a table's
// primary key whose columns the reader all reads) for the reader's columns from the source's
// structure (declared types and primary key).
void PlanSchemaRules(TConvertItemPlan& plan, const std::vector<std::string>& readerColumns,
                     const TTableStruct& source, bool typesFromSchema, bool idFromPrimaryKey);

// Fills the plan's Indexes from the source table's indexes over the reader's columns, and returns
// a warning line for each index not copied (partial, on an expression, on a column the reader
// does not read) or copied without a collation it has. A one-column primary key is left to the
// "_id"; a primary key of several columns, and the indexes of UNIQUE constraints, are unique.
std::vector<std::string> PlanIndexes(TConvertItemPlan& plan, const std::vector<std::string>& readerColumns,
                                     const TTableStruct& source);

} // namespace corvessa
