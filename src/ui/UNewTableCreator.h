// Creating a new table from the database object view: the command that runs the create-table
// dialog, and TNewTableCreator that prepares the command with the factory's creator and executor.
#pragma once

#include "sourcedb/UTableCreator.h"

#include <memory>
#include <string>

class QWidget;

namespace corvessa {

class TCreateTableDlg;
class TDBObjectFactory;

class TCreateTableCommand {
public:
    explicit TCreateTableCommand(QWidget* parent);
    ~TCreateTableCommand();
    void SetDictionary(TDBDictionary* dictionary) { Dictionary_ = dictionary; }
    // Also hands the creator to the dialog, which takes its type lists and feature answers.
    void SetTableCreator(TTableCreator* creator);
    void SetHelper(TTableCreateHelper* helper) { Helper_ = helper; }
    // Shows the dialog modally; true when it created the table.
    bool ShowDialog();
    std::string GetTableName() const;
    TCreateTableDlg& Dialog() { return *Dialog_; }

private:
    std::unique_ptr<TCreateTableDlg> Dialog_;
    TNameValueList InitialColumns_;
    TTableCreator* Creator_ = nullptr;
    TDBDictionary* Dictionary_ = nullptr;
    TTableCreateHelper* Helper_ = nullptr;
};

class TNewTableCreator {
public:
    TNewTableCreator(TDBObjectFactory& factory, QWidget* parent) : Factory_(factory), Parent_(parent) {}
    // True when a table was created.
    bool Run();
    const std::string& TableName() const { return TableName_; }

private:
    TDBObjectFactory& Factory_;
    QWidget* Parent_;
    std::string TableName_;
};

} // namespace corvessa
