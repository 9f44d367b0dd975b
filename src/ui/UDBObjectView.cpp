// The database object view.
#include "ui/UDBObjectView.h"

#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/UTableCreator.h"
#include "ui/UAppearance.h"
#include "ui/UCreateTableDlg.h"
#include "ui/UDialogs.h"
#include "ui/UNewTableCreator.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

namespace corvessa {

namespace {
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Creates an action owned by the menu and inserts it before `before`; when `before` is null,
// QMenu::insertAction appends it. The hint is used as both the tooltip and the status-bar tip.
QAction* AddItem(QMenu* menu, QAction* before, const QString& caption, const QString& hint, const char* name) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(name);
    action->setToolTip(hint);
    action->setStatusTip(hint);
    menu->insertAction(before, action);
    return action;
}
} // namespace

// The view is a QObject child of the tree, so it is destroyed along with the tree. StructDialog_
// is a read-only dialog parented to window and reused for every table.
TDBObjectView::TDBObjectView(QTreeWidget* tree, QComboBox* schema, QLabel* schemaLabel, QMenu* menu, QWidget* window)
    : QObject(tree), Tree_(tree), Schema_(schema), SchemaLabel_(schemaLabel), Window_(window),
      StructDialog_(new TCreateTableDlg(window)) {
    // Each new action goes before the menu's original first entry, so the new actions keep the
    // order they were added in, above the existing entries, with a separator between.
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    actRefresh = AddItem(menu, first, "Refresh", "Refresh Object Tree", "actRefreshDB");
    actRefresh->setIcon(ThemeIcon("view-refresh"));
    actCreateTable = AddItem(menu, first, "Create Table", "Create New Table", "actCreateTable");
    actDropTable = AddItem(menu, first, "Drop Table", "Drop Table", "actDropTable");
    actViewTableStruct = AddItem(menu, first, "View Table Struct", "View Table Struct", "actViewTableStruct");
    actViewTableData = AddItem(menu, first, "View Table Data", "View Table Data", "actViewTableData");
    actViewTableData->setIcon(ThemeIcon("corvessa-table"));
    if (first) menu->insertSeparator(first);
    StructDialog_->SetReadOnly();
    // Every action stays disabled until Bind supplies a factory.
    for (QAction* action : {actRefresh, actCreateTable, actDropTable, actViewTableStruct, actViewTableData})
        action->setEnabled(false);
    Tree_->setHeaderHidden(true);
    Tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Tree_, &QTreeWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(Tree_->viewport()->mapToGlobal(at)); });
    connect(Tree_, &QTreeWidget::itemSelectionChanged, this, &TDBObjectView::SelectionChanged);
    // Double-clicking any item and choosing View Table Data both just call OnViewData, and do
    // nothing when it is unset.
    connect(Tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (OnViewData) OnViewData();
    });
    connect(actRefresh, &QAction::triggered, this, Guarded([this] { Refresh(); }));
    connect(actCreateTable, &QAction::triggered, this, Guarded([this] { CreateTable(); }));
    connect(actDropTable, &QAction::triggered, this, Guarded([this] { DropTable(); }));
    connect(actViewTableStruct, &QAction::triggered, this, Guarded([this] { ViewTableStruct(); }));
    connect(actViewTableData, &QAction::triggered, this, [this] {
        if (OnViewData) OnViewData();
    });
    Schema_->setVisible(false);
    SchemaLabel_->setVisible(false);
}

TDBObjectView::~TDBObjectView() = default;

// The factory must be non-null, since it is used directly. When schemas are supported, the combo
// box is filled, and both it and the dictionary's Schema start at the default schema before the
// tree loads.
void TDBObjectView::Bind(TDBObjectFactory* factory) {
    Factory_ = factory;
    TDBDictionary& dictionary = Factory_->GetDBDictionary();
    const bool schemas = dictionary.SupportsSchema();
    Schema_->setVisible(schemas);
    SchemaLabel_->setVisible(schemas);
    if (schemas) {
        Schema_->clear();
        for (const std::string& schema : dictionary.GetSchemas()) Schema_->addItem(Q(schema));
        Schema_->setCurrentText(Q(dictionary.GetDefaultSchema()));
        dictionary.Schema = dictionary.GetDefaultSchema();
    }
    Refresh();
    // Drop and View Struct stay off here; SelectionChanged turns them on only while a table is
    // selected.
    for (QAction* action : {actRefresh, actCreateTable, actViewTableData}) action->setEnabled(true);
    SelectionChanged();
}

void TDBObjectView::Refresh() {
    if (!Factory_) return;
    // TRestore's destructor restores the cursor on every exit from Refresh, including an exception
    // thrown by the dictionary.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    TDBDictionary& dictionary = Factory_->GetDBDictionary();
    const std::string schema = GetSchema();
    // Both lists are read before Tree_->clear(), so a failed read leaves the previous tree in
    // place.
    const auto tables = dictionary.GetTables(schema);
    const auto views = dictionary.GetViews(schema);
    Tree_->clear();
    // Builds the database root, then the Tables and Views folders, then the objects;
    // GetSelectedTable and GetSelectedObject rely on this depth.
    auto* root = new QTreeWidgetItem(Tree_, {Q(dictionary.GetDatabaseName())});
    root->setIcon(0, ThemeIcon("server-database"));
    root->setToolTip(0, root->text(0));
    auto* tablesNode = new QTreeWidgetItem(root, {"Tables"});
    auto* viewsNode = new QTreeWidgetItem(root, {"Views"});
    const QIcon folder = ThemeIcon("folder");
    tablesNode->setIcon(0, folder);
    viewsNode->setIcon(0, folder);
    const QIcon tableIcon = ThemeIcon("corvessa-table");
    const QIcon viewIcon = ThemeIcon("corvessa-view");
    for (const std::string& table : tables)
        (new QTreeWidgetItem(tablesNode, {Q(table)}))->setIcon(0, tableIcon);
    for (const std::string& view : views)
        (new QTreeWidgetItem(viewsNode, {Q(view)}))->setIcon(0, viewIcon);
    root->setExpanded(true);
    Tree_->scrollToTop();
}

// Drops the factory and disables every action; Bind must be called again before use.
void TDBObjectView::Clear() {
    Tree_->clear();
    Factory_ = nullptr;
    for (QAction* action : {actRefresh, actCreateTable, actDropTable, actViewTableStruct, actViewTableData})
        action->setEnabled(false);
}

// Accepts only a selected item two levels below the root whose folder is "Tables". Folders, the
// root and views give "".
std::string TDBObjectView::GetSelectedTable() const {
    QTreeWidgetItem* item = Tree_->currentItem();
    if (!item || !item->isSelected() || !item->parent() || !item->parent()->parent()) return "";
    return item->parent()->text(0) == "Tables" ? item->text(0).toStdString() : "";
}

// Uses the same depth test as GetSelectedTable, but views count too.
std::string TDBObjectView::GetSelectedObject() const {
    QTreeWidgetItem* item = Tree_->currentItem();
    if (!item || !item->isSelected() || !item->parent() || !item->parent()->parent()) return "";
    return item->text(0).toStdString();
}

// Empty when the schema combo box is not visible, which Bind arranges for dictionaries without
// schema support.
std::string TDBObjectView::GetSchema() const { return Schema_->isVisible() ? Schema_->currentText().toStdString() : ""; }

// Also stores the selected table, or "" when none is selected, in the dictionary's Table field.
void TDBObjectView::SelectionChanged() {
    const std::string table = GetSelectedTable();
    actDropTable->setEnabled(Factory_ && !table.empty());
    actViewTableStruct->setEnabled(Factory_ && !table.empty());
    if (Factory_) Factory_->GetDBDictionary().Table = table;
}

// The tree is refreshed after the creator's run, whether or not a table was made.
void TDBObjectView::CreateTable() {
    if (!Factory_) return;
    TNewTableCreator creator(*Factory_, Window_);
    creator.Run();
    Refresh();
}

// Asks for confirmation, runs the dictionary's drop SQL for the current schema, then reloads the
// tree.
void TDBObjectView::DropTable() {
    const std::string table = GetSelectedTable();
    if (table.empty()) return ShowMessage(Window_, "Please select a table.");
    if (!AskConfirmation(Window_, "Drop table " + Q(table) + "?")) return;
    Factory_->GetSqlExecutor().Execute(Factory_->GetDBDictionary().GetDropTableSql(GetSchema(), table));
    Refresh();
}

// The creator lives only for this call, so the dialog's pointer to it is cleared after exec to
// keep the dialog from holding it past that point.
void TDBObjectView::ViewTableStruct() {
    const std::string table = GetSelectedTable();
    if (table.empty()) return ShowMessage(Window_, "Please select a table.");
    TDBDictionary& dictionary = Factory_->GetDBDictionary();
    std::unique_ptr<TTableInfo> info = dictionary.GetTableInfo(GetSchema(), table);
    std::unique_ptr<TTableCreator> creator = CreateTableCreator(Factory_->GetDBType());
    StructDialog_->SetTableCreator(creator.get());
    StructDialog_->SetDictionary(&dictionary);
    StructDialog_->ShowTableInfo(*info);
    StructDialog_->exec();
    StructDialog_->SetTableCreator(nullptr);
}

} // namespace corvessa
