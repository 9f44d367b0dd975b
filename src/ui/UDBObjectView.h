// The database object view: the source tree (database, "Tables", "Views"), the schema selector
// and the tree's menu with Refresh, Create Table, Drop Table, View Table Struct and View Table Data.
#pragma once

#include <QObject>
#include <functional>
#include <string>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTreeWidget;

namespace corvessa {

class TDBObjectFactory;
class TDBDictionary;
class TCreateTableDlg;

class TDBObjectView : public QObject {
    Q_OBJECT
public:
    TDBObjectView(QTreeWidget* tree, QComboBox* schema, QLabel* schemaLabel, QMenu* menu, QWidget* window);
    ~TDBObjectView() override;

    // Binds the factory, wires the schema selector, fills the tree and enables the menu.
    void Bind(TDBObjectFactory* factory);
    void Refresh();
    // Empties the tree (after logoff).
    void Clear();
    std::string GetSelectedTable() const;
    std::string GetSelectedObject() const;
    std::string GetSchema() const;

    void CreateTable();
    void DropTable();
    void ViewTableStruct();

    // "View Table Data" and double clicks, handled by the main window.
    std::function<void()> OnViewData;

    QAction* actRefresh;
    QAction* actCreateTable;
    QAction* actDropTable;
    QAction* actViewTableStruct;
    QAction* actViewTableData;
    // The structure dialog, made once and reused.
    TCreateTableDlg* StructDialog() const { return StructDialog_; }

private:
    void SelectionChanged();

    QTreeWidget* Tree_;
    QComboBox* Schema_;
    QLabel* SchemaLabel_;
    QWidget* Window_;
    TDBObjectFactory* Factory_ = nullptr;
    TCreateTableDlg* StructDialog_;
};

} // namespace corvessa
