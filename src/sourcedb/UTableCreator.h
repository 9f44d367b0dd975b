// Table creation: the generic table creator that cleans and checks names and turns a TTableInfo
// into one create-table statement and its create-index statements, NumberedName for colliding
// column names, and the creator of a database type by composed class name.
#pragma once

#include "base/URttiUtil.h"
#include "sourcedb/UDBDictionary.h"
#include "sourcedb/UDBHelper.h"
#include "sourcedb/USqlExecutor.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa {

// The column being rendered by Build.
struct TFieldInfo {
    std::string Name;
    std::string Type;
    bool NotNull = false;
    bool PrimaryKey = false;
    bool AutoIncrement = false;
    std::string Default;
};

class TTableCreator : public TObject {
    CORVESSA_CLASS(TTableCreator)
public:
    ~TTableCreator() override;

    virtual void BeforeExecute() {}
    virtual void AfterExecute() {}
    virtual std::string GetQualifiedTableName() const;
    virtual std::string MapFieldType(const std::string& type) const { return type; }
    virtual std::string GetDefaultClause() const = 0;
    virtual std::string GetAutoIncrementClause() const = 0;
    virtual std::string GetTableSuffix() const { return ""; }
    virtual bool IndexNamesPerTable() const { return true; }
    virtual void SetExecutor(TSqlExecutor* executor) { Executor_ = executor; }
    virtual int MaxTableNameLength() const { return 255; }
    virtual int MaxFieldNameLength() const { return 255; }
    virtual std::string FinalizeName(const std::string& name) const { return name; }
    virtual bool SupportsAutoIncrement() const { return false; }
    virtual bool SupportsDefault() const { return true; }
    virtual bool SupportsNotNull() const { return true; }
    virtual bool SupportsIndexes() const { return true; }

    // The table Build renders (not owned); Build adds to its not-null list.
    void SetTableInfo(TTableInfo* info) { TableInfo_ = info; }

    std::string CleanTableName(const std::string& text) const;
    std::string CleanFieldName(const std::string& text) const;
    // "" when acceptable, else the message to show.
    std::string CheckTableName(const std::string& name) const;
    std::string CheckFieldName(const std::string& name) const;
    std::string CheckIndexName(const std::string& name) const;

    // Fills the create statement and the index statements from the table info.
    void Build();
    // Runs the create statement, then (when it succeeded) the index statements. An executor
    // error propagates and stops the statements after it.
    bool Execute();
    bool CreateTable();
    // The create statement + CR LF + every index statement followed by CR LF.
    std::string GetSql() const;

    const std::string& CreateStatement() const { return CreateStatement_; }
    const std::vector<std::string>& IndexStatements() const { return IndexStatements_; }
    const std::vector<std::string>& DataTypes() const { return DataTypes_; }
    const std::vector<std::string>& FieldTypeModes() const { return FieldTypeModes_; }
    const std::vector<std::string>& NoKeyTypes() const { return NoKeyTypes_; }
    const std::string& DefaultFieldType() const { return DefaultFieldType_; }
    // The type of a field given none, in place of the dialect's; empty keeps the dialect's. The
    // field type modes keep naming the dialect's.
    void SetDefaultFieldType(const std::string& type);
    const TDBHelper& Helper() const { return *Helper_; }

protected:
    TTableCreator() = default;
    // The construction steps that need the derived class: type lists, name characters, the
    // dialect and the field type modes. Derived constructors call it.
    void Initialize();

    virtual std::unique_ptr<TDBHelper> CreateHelper() const = 0;
    virtual void FillDataTypes() = 0;
    virtual void FillNoKeyTypes() = 0;

    const TFieldInfo& CurrentColumn() const { return CurrentColumn_; }
    TTableInfo* TableInfo() const { return TableInfo_; }

    std::vector<std::string> DataTypes_;
    std::vector<std::string> NoKeyTypes_;
    std::string DefaultFieldType_;

private:
    std::string CleanName(const std::string& text, int maxLength, bool dotted) const;
    std::string CheckName(const std::string& name, const std::string& what, int maxLength) const;
    void LoadCurrentColumn(const std::string& tableName, size_t occurrence);

    std::string CreateStatement_;
    std::vector<std::string> IndexStatements_;
    std::vector<std::string> RemovedChars_;
    std::vector<std::string> RemovedSpecialChars_;
    std::vector<std::string> Separators_;
    std::vector<std::string> WideSeparators_;
    TTableInfo* TableInfo_ = nullptr;
    TFieldInfo CurrentColumn_;
    TSqlExecutor* Executor_ = nullptr;
    std::unique_ptr<TDBHelper> Helper_;
    std::vector<std::string> UsedColumnNames_;
    std::vector<std::string> FieldTypeModes_;
};

// The proposed table name and columns (name=type) the create-table dialog opens with.
struct TTableCreateHelper {
    std::string TableName;
    TNameValueList Columns;
};

// A name with a numbered suffix ("_001" for width 4) that stays within limit characters; a name
// that already ends in such a suffix at the limit gets the next number.
std::string NumberedName(const std::string& name, int limit, int width);

// The table creator of a database type, by composed class name ("USqliteTableCreator.TSqliteTableCreator").
std::unique_ptr<TTableCreator> CreateTableCreator(const std::string& typeName);

} // namespace corvessa
