// The field description a table or query source keeps: field names, declared types, field
// types, the fields the session uses and their date formats, and a table's keys and indexes.
#pragma once

#include "base/UNameValueList.h"
#include "sourcedb/USqliteConnection.h"

#include <string>
#include <vector>

namespace corvessa {

class TDBObjectFactory;

class TTableStruct {
public:
    virtual ~TTableStruct() = default;

    std::string DBType;
    TNameValueList DateFormats;          // field=format; "auto detect" detects from data
    std::vector<std::string> FieldNames; // in result order
    TNameValueList DBFieldTypes;         // field=declared type text
    std::vector<TFieldType> FieldTypes;  // parallel to FieldNames
    // The declared type of each result column ("" for an expression), parallel to FieldNames.
    std::vector<std::string> DeclaredTypes;
    // The table's primary-key columns in key order; empty for a table without one, a view or a query.
    std::vector<std::string> PrimaryKey;
    // The table's indexes, its primary key's and its UNIQUE constraints' included; empty for a
    // view or a query.
    std::vector<TSqliteIndexInfo> Indexes;
    std::vector<std::string> SelectedFieldNames;
    std::string Schema;
    std::string Table;

    // Empties schema, table and every list.
    void Clear();
    void SetDBType(const std::string& type) { DBType = type; }
    void SetSelectedFields(const std::vector<std::string>& names) { SelectedFieldNames = names; }
    // The field type of the first field of that name (case-insensitive); ftUnknown when absent.
    TFieldType FieldTypeOf(const std::string& fieldName) const;
    // field=type name ("ftString", ...), one per selected field.
    TNameValueList GetFieldTypeNames() const;
};

class TDBTableStruct : public TTableStruct {
public:
    void SetFactory(TDBObjectFactory* factory);
    TDBObjectFactory* Factory() const { return Factory_; }
    // Declared types from the dictionary, the primary key and the indexes, then names and types from
    // "<select> where 1=0".
    void FillStruct();
    // Prepares sql, without running it, and takes the names and field types of its result; an
    // error preparing it is passed on.
    void FetchFieldNamesAndTypes(const std::string& sql);

private:
    TDBObjectFactory* Factory_ = nullptr;
};

} // namespace corvessa
