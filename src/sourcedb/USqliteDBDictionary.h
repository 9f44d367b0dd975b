// The dictionary of a SQLite database: no schemas, tables without "sqlite_sequence", primary
// keys and auto-increment columns from PRAGMA table_info and the sequence table.
#pragma once

#include "sourcedb/UDBDictionary.h"

namespace corvessa {

class TSqliteDBDictionary : public TUniDBDictionary {
    CORVESSA_CLASS(TSqliteDBDictionary)
public:
    void GetConstraints(const std::string& schema, const std::string& table, TTableInfo& info) override;
    std::vector<std::string> GetSchemas() override { return {}; }
    std::string GetDefaultSchema() override { return ""; }
    std::vector<std::string> GetTables(const std::string& schema) override;
    // The primary-key columns in table order.
    std::vector<std::string> GetUniqueIndexFields(const std::string& schema,
                                                  const std::string& table) override;
};

} // namespace corvessa
