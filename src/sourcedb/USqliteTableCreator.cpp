// The SQLite table creator.
#include "sourcedb/USqliteTableCreator.h"

#include "sourcedb/USqliteDBHelper.h"

namespace corvessa {

std::string TSqliteTableCreator::GetDefaultClause() const {
    // Build adds this only when the column's trimmed default is not empty; the helper's
    // QuoteString escapes the value inside the single quotes.
    return " DEFAULT '" + Helper().QuoteString(CurrentColumn().Default) + "' ";
}

std::unique_ptr<TDBHelper> TSqliteTableCreator::CreateHelper() const { return std::make_unique<TSqliteDBHelper>(); }

void TSqliteTableCreator::FillDataTypes() {
    DataTypes_ = {"NVARCHAR(255)", "VARCHAR(255)", "NCHAR(255)", "CHAR(255)", "DATE",  "DATETIME", "NUMERIC",
                  "INTEGER",       "BOOLEAN",      "REAL",       "TEXT",      "NTEXT", "BLOB",     "CLOB"};
    // This is also the type Build gives a column whose type is empty, unless SetDefaultFieldType
    // replaces it.
    DefaultFieldType_ = "NVARCHAR(255)";
}

void TSqliteTableCreator::FillNoKeyTypes() { NoKeyTypes_ = {"BLOB", "CLOB", "TEXT", "NTEXT"}; }

} // namespace corvessa
