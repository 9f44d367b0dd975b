// The schema page (schema list and "Show Views") and the table-name page (table list) of table
// sources: their packages, views and controllers. The schema list stays hidden on databases
// without schemas, such as SQLite.
#pragma once

#include "engine/USourceOptions.h"
#include "ui/editor/UDataConvertController.h"

#include <string>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;

namespace corvessa {

class TDBDictionary;

class TSourceSchemaUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TSourceSchemaUIPackage)
public:
    void Bind(QWidget* form) override;
    QLabel* SchemaLabel = nullptr;
    QComboBox* SchemaList = nullptr;
    QCheckBox* ShowViewsBox = nullptr;
};

class TSourceSchemaView : public TDataConvertView {
    CORVESSA_CLASS(TSourceSchemaView)
public:
    // Hides the schema controls when the database has no schemas, fills the list and selects the
    // dictionary's schema (or its default one).
    TSourceSchemaView(TSourceSchemaUIPackage& package, TDBDictionary* dictionary);
    // Selects the entry equal to name without regard to case; says so when there is none.
    void SelectSchema(const std::string& name);
    bool Validate() override;
    std::string SchemaText() const;
    bool ShowViews() const;
    void SetShowViews(bool showViews);

private:
    TSourceSchemaUIPackage& Package_;
    TDBDictionary* Dictionary_;
};

class TSourceSchemaController : public TDataConvertController {
    CORVESSA_CLASS(TSourceSchemaController)
public:
    void SetModel(TDataConvertModel* model) override;
    void CreateView() override;
    void LoadFromModel() override;
    void SaveToModel() override;
    TSourceSchemaView* View() const { return static_cast<TSourceSchemaView*>(DataView()); }

private:
    TSourceSchemaOptions* Options_ = nullptr;
};

class TSourceTableUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TSourceTableUIPackage)
public:
    void Bind(QWidget* form) override;
    QLabel* TableLabel = nullptr;
    QComboBox* TableList = nullptr;
    QAbstractButton* ShowDataButton = nullptr; // optional
};

class TSourceTableView : public TDataConvertView {
    CORVESSA_CLASS(TSourceTableView)
public:
    TSourceTableView(TSourceTableUIPackage& package, TDBDictionary* dictionary);
    // The tables (then the views, when shown) of the schema; the chosen table stays chosen while
    // it is listed.
    void FillTables();
    void SetSchema(const std::string& schema);
    void SetShowViews(bool showViews);
    // Selects the entry equal to name without regard to case; says so when there is none.
    void SelectTable(const std::string& name);
    bool Validate() override;
    // Opens a SQL window on the chosen table's rows.
    void ShowTableData();
    std::string TableText() const;
    const std::string& Schema() const { return Schema_; }
    bool ShowViews() const { return ShowViews_; }

private:
    TSourceTableUIPackage& Package_;
    TDBDictionary* Dictionary_;
    std::string Schema_;
    bool ShowViews_ = false;
};

class TSourceTableController : public TDataConvertController {
    CORVESSA_CLASS(TSourceTableController)
public:
    void SetModel(TDataConvertModel* model) override;
    void CreateView() override;
    void LoadFromModel() override;
    void SaveToModel() override;
    // The list follows the schema page's schema and show-views choice.
    void SchemaChanged(const TSourceSchemaOptions& schemaOptions);
    void SelectTable(const std::string& name);
    TSourceTableView* View() const { return static_cast<TSourceTableView*>(DataView()); }

private:
    TSourceTableOptions* Options_ = nullptr;
};

// Opens a new SQL window of the main window on the source database and runs sql in it.
void OpenSqlWindow(const std::string& sql);

} // namespace corvessa
