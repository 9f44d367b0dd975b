// The SQLite dialect: names in square brackets (double quotes when the name itself holds a
// bracket), "limit" for row limits, "INSERT OR REPLACE" for upserts.
#pragma once

#include "sourcedb/UDBHelper.h"

namespace corvessa {

class TSqliteDBHelper : public TDBHelper {
    CORVESSA_CLASS(TSqliteDBHelper)
public:
    // "[name]"; a name holding "[" or "]" becomes "name" with inner double quotes doubled, so
    // no name can end the quoting early and change the statement.
    std::string QuoteName(const std::string& name) const override;
    // "INSERT OR REPLACE INTO <table> (<names>)\r\nVALUES (<values>)"
    std::string GetUpsertSql(const std::string& schema, const std::string& table,
                             const std::vector<std::string>& values, const std::vector<std::string>& fields,
                             const std::string& keyField) const override;
    bool NeedsStringToDateFunction() const override { return false; }
    // sql + " limit " + rowCount
    std::string GetLimitSql(const std::string& sql, int rowCount) const override;
};

} // namespace corvessa
