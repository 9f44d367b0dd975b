// The dictionary of a source database: which tables and views exist, their columns with
// declared types, nullability, defaults, keys and indexes. TDBDictionary holds the generic
// operations, TUniDBDictionary those answered by the data-access layer's metadata.
#pragma once

#include "base/UNameValueList.h"
#include "base/URttiUtil.h"
#include "sourcedb/UDBHelper.h"
#include "sourcedb/USqliteConnection.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa {

class TSqliteConnection;

// The structure of one table.
struct TTableInfo {
    std::string Schema;
    std::string TableName;
    std::vector<std::string> Columns; // in table order
    TNameValueList Types;             // column=declared type text
    TNameValueList NotNull;           // column="-1" when it rejects NULL, else "0"
    TNameValueList PrimaryKey;        // column=position in the key ("1", "2", ...)
    TNameValueList AutoIncrement;     // column="-1"
    TNameValueList Defaults;          // column=default value text
    TNameValueList IndexColumns;      // index=comma-separated column names
    TNameValueList IndexKinds;        // index="UNIQUE" or "NON_UNIQUE"
};

class TDBDictionary : public TObject {
    CORVESSA_CLASS(TDBDictionary)
public:
    std::string Schema; // the schema the user chose; "" is the default schema
    std::string Table;  // the table selected in the object view

    // Binds the connection (not owned) and creates the helper of its provider.
    void SetConnection(TSqliteConnection* connection);
    TSqliteConnection* Connection() const { return Connection_; }
    TDBHelper& Helper() const;

    virtual void GetIndexes(const std::string& schema, const std::string& table, TTableInfo& info);
    virtual void GetConstraints(const std::string& schema, const std::string& table, TTableInfo& info);
    virtual std::string NormalizeName(const std::string& name) const { return name; }
    virtual std::string GetConnectionName() const = 0;
    virtual std::vector<std::string> GetSchemas() = 0;
    virtual std::string GetDefaultSchema() = 0;
    virtual std::vector<std::string> GetTables(const std::string& schema) = 0;
    virtual std::vector<std::string> GetViews(const std::string& schema) = 0;
    // column=type, the type in lower case; sized types with their size: "varchar(20)".
    virtual TNameValueList GetDBFieldTypes(const std::string& schema, const std::string& table);
    // The same from the columns of the table already read.
    TNameValueList GetDBFieldTypes(const std::string& schema, const std::string& table,
                                   const std::vector<TSqliteColumnInfo>& columns);
    virtual std::unique_ptr<TTableInfo> GetTableInfo(const std::string& schema, const std::string& table);
    virtual std::vector<std::string> GetUniqueIndexFields(const std::string& schema,
                                                          const std::string& table);
    virtual std::string GetDropTableSql(const std::string& schema, const std::string& table) const;

    // "select * from " + QualifyName(schema, table)
    std::string GetSelectSql(const std::string& schema, const std::string& table) const;
    std::string GetProviderName() const;
    std::string GetDatabaseName() const;
    bool SupportsSchema() const;
    bool CanCountRecords(const std::string& sql) const;

protected:
    TSqliteConnection& CheckedConnection() const;

private:
    TSqliteConnection* Connection_ = nullptr;
    std::unique_ptr<TDBHelper> Helper_;
};

class TUniDBDictionary : public TDBDictionary {
    CORVESSA_CLASS(TUniDBDictionary)
public:
    std::string GetConnectionName() const override;
    std::vector<std::string> GetTables(const std::string& schema) override;
    std::vector<std::string> GetViews(const std::string& schema) override;
};

} // namespace corvessa
