// The create-table dialog.
#include "ui/UCreateTableDlg.h"

#include "base/UStrUtils.h"
#include "sourcedb/UDBDictionary.h"
#include "sourcedb/UTableCreator.h"
#include "ui/UDialogs.h"
#include "ui/USqlForm.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvessa {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// A cell edited through a drop-down list; editable lists also take typed text.
class TListDelegate : public QStyledItemDelegate {
public:
    // Items fill the combo box of each new editor. Editable lets the user type a value that is not
    // in the list, as the data-type column allows, while the index-type column keeps to its two
    // kinds.
    TListDelegate(QStringList items, bool editable, QObject* parent)
        : QStyledItemDelegate(parent), Items(std::move(items)), Editable(editable) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* box = new QComboBox(parent);
        box->setEditable(Editable);
        box->addItems(Items);
        return box;
    }
    // The editor opens showing the cell's current text.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QComboBox*>(editor)->setCurrentText(index.data().toString());
    }
    // Whatever the combo box shows, including typed text when it is editable, is written back as
    // the cell's display text.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }
    QStringList Items;
    bool Editable;
};

// Grids start with zero rows and get rows from AddColumnRow, AddIndexRow and InsertRow. Only one
// cell can be selected at a time, so currentRow names the single row that the + and - buttons act
// on.
QTableWidget* MakeGrid(const QStringList& headers, QWidget* parent, const char* name) {
    auto* grid = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    grid->setObjectName(name);
    grid->setHorizontalHeaderLabels(headers);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every column as wide as its caption and values; the last one too, not stretched to what is left.
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return grid;
}

// ItemIsEditable is left out, so the cell has no text editor and only its check box can be
// toggled. Toggling it still emits cellChanged, which ColumnEdited relies on.
QTableWidgetItem* CheckItem(bool checked) {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

} // namespace

// Builds two panels in a stack: index 0 is the design form and index 1 the read-only SQL view.
// ViewForm returns to index 0 by number, so the design panel must stay the first one added.
TCreateTableDlg::TCreateTableDlg(QWidget* parent) : QDialog(parent), MessageForm_(new TSqlMessageForm(this)) {
    setObjectName("CreateTableDlg");
    setWindowTitle("Create Table");
    auto* layout = new QVBoxLayout(this);
    Panels_ = new QStackedWidget(this);
    auto* design = new QWidget(Panels_);
    design->setObjectName("pnlDesign");
    auto* designLayout = new QVBoxLayout(design);
    auto* top = new QGridLayout;
    lblSchema = new QLabel("Schema", design);
    cbbSchema = new QComboBox(design);
    cbbSchema->setObjectName("cbbSchema");
    top->addWidget(lblSchema, 0, 0);
    top->addWidget(cbbSchema, 0, 1);
    top->addWidget(new QLabel("Table Name", design), 1, 0);
    edtTableName = new QLineEdit(design);
    edtTableName->setObjectName("edtTableName");
    top->addWidget(edtTableName, 1, 1);
    top->addWidget(new QLabel("Field Type ", design), 2, 0);
    cbbFieldType = new QComboBox(design);
    cbbFieldType->setObjectName("cbbFieldType");
    top->addWidget(cbbFieldType, 2, 1);
    designLayout->addLayout(top);

    Pages_ = new QTabWidget(design);
    Pages_->setObjectName("pcTable");
    // The header order must match the colFieldName..colAutoIncrement enum, since every cell access
    // goes by those numbers.
    Columns_ = MakeGrid({"Field Name", "Data Type", "Default ", "Not Null", "Primary Key", "Auto Increment"}, Pages_,
                        "grdColumns");
    Indexes_ = MakeGrid({"Index Name", "Columns", "Index Type"}, Pages_, "grdIndexes");
    // Index type is a fixed, non-editable list, so BuildTableInfo only ever sees UNIQUE,
    // NON_UNIQUE or an empty cell.
    Indexes_->setItemDelegateForColumn(colIndexType, new TListDelegate({"UNIQUE", "NON_UNIQUE"}, false, this));
    // Each grid gets its own page with its own + and - buttons. Each lambda captures its grid, so
    // the same InsertRow and DeleteRow serve both grids.
    for (QTableWidget* grid : {Columns_, Indexes_}) {
        auto* page = new QWidget(Pages_);
        auto* pageLayout = new QHBoxLayout(page);
        pageLayout->addWidget(grid, 1);
        auto* buttons = new QVBoxLayout;
        auto* insert = new QPushButton("+", page);
        insert->setToolTip("Insert Column");
        insert->setObjectName(grid == Columns_ ? "btnInsertColumn" : "btnInsertIndex");
        auto* remove = new QPushButton("-", page);
        remove->setToolTip("Delete Column");
        remove->setObjectName(grid == Columns_ ? "btnDeleteColumn" : "btnDeleteIndex");
        connect(insert, &QPushButton::clicked, this, [this, grid] { InsertRow(grid); });
        connect(remove, &QPushButton::clicked, this, [this, grid] { DeleteRow(grid); });
        // Kept so that SetReadOnly can hide all four buttons.
        GridButtons_ << insert << remove;
        buttons->addWidget(insert);
        buttons->addWidget(remove);
        buttons->addStretch();
        pageLayout->addLayout(buttons);
        Pages_->addTab(page, grid == Columns_ ? "Columns" : "Indexes");
        // Remembered so that SetTableCreator can find this tab by its widget and hide it.
        if (grid == Indexes_) IndexesPage_ = page;
    }
    designLayout->addWidget(Pages_, 1);
    Panels_->addWidget(design);
    SqlView_ = new QPlainTextEdit(Panels_);
    SqlView_->setObjectName("edtSql");
    SqlView_->setReadOnly(true);
    new TSqlHighlighter(SqlView_->document());
    Panels_->addWidget(SqlView_);
    layout->addWidget(Panels_, 1);

    auto* buttons = new QHBoxLayout;
    btnView = new QToolButton(this);
    btnView->setObjectName("btnView");
    btnView->setText("View Form");
    btnView->setPopupMode(QToolButton::MenuButtonPopup);
    auto* viewMenu = new QMenu(btnView);
    viewMenu->addAction("View SQL", this, &TCreateTableDlg::PreviewSql)->setObjectName("miViewSql");
    viewMenu->addAction("View Form", this, &TCreateTableDlg::ViewForm)->setObjectName("miViewForm");
    btnView->setMenu(viewMenu);
    // A plain click repeats the view named on the button, a name that PreviewSql and ViewForm set.
    // Clicking while it reads "View SQL" rebuilds the preview from the current grids.
    connect(btnView, &QToolButton::clicked, this, [this] {
        if (btnView->text() == "View SQL")
            PreviewSql();
        else
            ViewForm();
    });
    buttons->addWidget(btnView);
    buttons->addStretch();
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, Guarded([this] { OkClicked(); }));
    // Cancel clears Created_, so Created() reports false after a rejected dialog.
    connect(cancel, &QPushButton::clicked, this, [this] {
        Created_ = false;
        reject();
    });
    connect(cbbFieldType, &QComboBox::currentTextChanged, this, &TCreateTableDlg::FieldTypeModeChanged);
    // Every cell edit reaches ColumnEdited, so code that fills Columns_ blocks its signals to keep
    // this from firing.
    connect(Columns_, &QTableWidget::cellChanged, this, &TCreateTableDlg::ColumnEdited);
    Pages_->setCurrentIndex(1);
    Pages_->setCurrentIndex(0);
    resize(760, 480);
}

TCreateTableDlg::~TCreateTableDlg() = default;

// Only hides the row buttons. OkClicked also reads ReadOnly_ and then closes without validating or
// creating.
void TCreateTableDlg::SetReadOnly() {
    ReadOnly_ = true;
    for (QPushButton* button : GridButtons_) button->setVisible(false);
}

// The creator is not owned. A null creator returns early and leaves the delegate and hidden
// columns as the previous creator set them.
void TCreateTableDlg::SetTableCreator(TTableCreator* creator) {
    Creator_ = creator;
    if (!creator) return;
    QStringList types;
    for (const std::string& type : creator->DataTypes()) types << Q(type);
    Columns_->setItemDelegateForColumn(colDataType, new TListDelegate(types, true, this));
    Columns_->setColumnHidden(colAutoIncrement, !creator->SupportsAutoIncrement());
    Columns_->setColumnHidden(colDefault, !creator->SupportsDefault());
    Columns_->setColumnHidden(colNotNull, !creator->SupportsNotNull());
    Pages_->setTabVisible(Pages_->indexOf(IndexesPage_), creator->SupportsIndexes());
    // Blocks currentTextChanged while the list is refilled, so that FieldTypeModeChanged does not
    // overwrite the grid's types. The mode list always starts with "Auto Detect".
    const QSignalBlocker block(cbbFieldType);
    cbbFieldType->clear();
    cbbFieldType->addItem("Auto Detect");
    for (const std::string& mode : creator->FieldTypeModes()) cbbFieldType->addItem(Q(mode));
}

// The schema widgets show only when a dictionary is given and it supports schemas. Otherwise the
// combo box is emptied and hidden, which leaves BuildTableInfo's Schema empty.
void TCreateTableDlg::SetDictionary(TDBDictionary* dictionary) {
    const bool schemas = dictionary && dictionary->SupportsSchema();
    lblSchema->setVisible(schemas);
    cbbSchema->setVisible(schemas);
    cbbSchema->clear();
    if (!schemas) return;
    for (const std::string& schema : dictionary->GetSchemas()) cbbSchema->addItem(Q(schema));
    // Uses the dictionary's current Schema, or its default schema when Schema is empty.
    SetSchema(Q(dictionary->Schema.empty() ? dictionary->GetDefaultSchema() : dictionary->Schema));
}

// findText returns -1 for a name that is not in the list, which leaves no schema selected.
void TCreateTableDlg::SetSchema(const QString& schema) { cbbSchema->setCurrentIndex(cbbSchema->findText(schema)); }

// With a creator, the name goes through its CleanTableName before it is shown. Without one, it is
// shown as given.
void TCreateTableDlg::SetTableName(const QString& name) {
    edtTableName->setText(Creator_ ? Q(Creator_->CleanTableName(S(name))) : name);
}

QString TCreateTableDlg::GetTableName() const { return edtTableName->text(); }

// Signals are blocked so that emptying Columns_ does not reach ColumnEdited. TypeMemory_ is
// cleared along with the rows because its entries are keyed by the loaded field names.
void TCreateTableDlg::ClearGrids() {
    const QSignalBlocker block(Columns_);
    Columns_->setRowCount(0);
    Indexes_->setRowCount(0);
    TypeMemory_.clear();
}

// Cleans the name through the creator. While SameText finds the candidate in used, the candidate
// is replaced by NumberedName(candidate, limit, 4); the limit is 255 when there is no creator. The
// result is appended to used, so later rows of the same load avoid it.
QString TCreateTableDlg::UniqueFieldName(const std::string& name, std::vector<std::string>& used) const {
    std::string unique = Creator_ ? Creator_->CleanFieldName(name) : name;
    const int limit = Creator_ ? Creator_->MaxFieldNameLength() : 255;
    auto isUsed = [&used](const std::string& candidate) {
        for (const std::string& earlier : used)
            if (SameText(earlier, candidate)) return true;
        return false;
    };
    while (isUsed(unique)) unique = NumberedName(unique, limit, 4);
    used.push_back(unique);
    return Q(unique);
}

// Appends a row at the end with all six cells created, so Cell and Checked find an item in every
// column. Signals are blocked so the check items do not trigger ColumnEdited.
void TCreateTableDlg::AddColumnRow(const QString& name, const QString& type, const QString& defaultValue, bool notNull,
                                   bool primaryKey, bool autoIncrement) {
    const QSignalBlocker block(Columns_);
    const int row = Columns_->rowCount();
    Columns_->insertRow(row);
    Columns_->setItem(row, colFieldName, new QTableWidgetItem(name));
    Columns_->setItem(row, colDataType, new QTableWidgetItem(type));
    Columns_->setItem(row, colDefault, new QTableWidgetItem(defaultValue));
    Columns_->setItem(row, colNotNull, CheckItem(notNull));
    Columns_->setItem(row, colPrimaryKey, CheckItem(primaryKey));
    Columns_->setItem(row, colAutoIncrement, CheckItem(autoIncrement));
}

// Returns the index of the new row, which equals the row count before the insertion.
int TCreateTableDlg::AddIndexRow(const QString& name, const QString& columns, const QString& kind) {
    const int row = Indexes_->rowCount();
    Indexes_->insertRow(row);
    Indexes_->setItem(row, colIndexName, new QTableWidgetItem(name));
    Indexes_->setItem(row, colIndexColumns, new QTableWidgetItem(columns));
    Indexes_->setItem(row, colIndexType, new QTableWidgetItem(kind));
    return row;
}

// SetInitialColumns must be called first, and the list is not owned. Each entry maps a name to a
// type, and an empty type becomes the creator's DefaultFieldType. Each type is saved in
// TypeMemory_ under the unique name, so "Auto Detect" can restore it later.
void TCreateTableDlg::LoadInitialColumns() {
    ClearGrids();
    if (!InitialColumns_ || InitialColumns_->empty()) return;
    std::vector<std::string> used;
    for (const auto& [entryName, entryType] : *InitialColumns_) {
        const QString name = UniqueFieldName(entryName, used);
        const std::string type = entryType.empty() && Creator_ ? Creator_->DefaultFieldType() : entryType;
        SetNameValue(TypeMemory_, S(name), type);
        AddColumnRow(name, Q(type), QString(), false, false, false);
    }
    // If the mode was something else, the change signal reapplies the types from TypeMemory_,
    // which match what was just loaded.
    cbbFieldType->setCurrentText("Auto Detect");
    Pages_->setCurrentIndex(0);
}

// Schema and name are set before ClearGrids. An info with no columns leaves the grids empty and
// returns before the mode and the indexes are touched.
void TCreateTableDlg::ShowTableInfo(const TTableInfo& info) {
    SetSchema(Q(info.Schema));
    SetTableName(Q(info.TableName));
    ClearGrids();
    if (info.Columns.empty()) return;
    std::vector<std::string> used;
    // A flag that is missing, or that cannot be read as a boolean, counts as false.
    auto reads = [](const TNameValueList& list, const std::string& column) {
        return StrToBoolDef(NameValue(list, column), false);
    };
    for (const std::string& column : info.Columns) {
        const QString name = UniqueFieldName(column, used);
        // The type, default and flags are looked up by the column name stored in info, not by the
        // uniquified name shown in the grid.
        std::string type = NameValue(info.Types, column);
        if (type.empty() && Creator_) type = Creator_->DefaultFieldType();
        SetNameValue(TypeMemory_, S(name), type);
        AddColumnRow(name, Q(type), Q(NameValue(info.Defaults, column)), reads(info.NotNull, column),
                     reads(info.PrimaryKey, column), reads(info.AutoIncrement, column));
    }
    cbbFieldType->setCurrentText("Auto Detect");
    // An index kind other than exactly UNIQUE or NON_UNIQUE shows as an empty cell, which
    // BuildTableInfo writes back as NON_UNIQUE.
    for (const auto& [index, columns] : info.IndexColumns) {
        const std::string kind = NameValue(info.IndexKinds, index);
        AddIndexRow(Q(index), Q(Creator_ ? Creator_->FinalizeName(columns) : columns),
                    kind == "UNIQUE" || kind == "NON_UNIQUE" ? Q(kind) : QString());
    }
    Pages_->setCurrentIndex(0);
}

// Any mode other than "Auto Detect" is written into every row's Data Type. "Auto Detect" looks
// each row up in TypeMemory_ by its current field name, so a renamed or inserted row gets whatever
// NameValue returns for an absent name.
void TCreateTableDlg::FieldTypeModeChanged(const QString& mode) {
    const QSignalBlocker block(Columns_);
    for (int row = 0; row < Columns_->rowCount(); ++row) {
        const QString type =
            mode != "Auto Detect" ? mode : Q(NameValue(TypeMemory_, S(Cell(Columns_, row, colFieldName))));
        Columns_->setItem(row, colDataType, new QTableWidgetItem(type));
    }
}

// Acts only when Not Null is unchecked: it then also unchecks Primary Key and Auto Increment in
// that row. The blocker keeps those two changes from re-entering this slot.
void TCreateTableDlg::ColumnEdited(int row, int column) {
    if (column != colNotNull || Checked(row, colNotNull)) return;
    const QSignalBlocker block(Columns_);
    Columns_->item(row, colPrimaryKey)->setCheckState(Qt::Unchecked);
    Columns_->item(row, colAutoIncrement)->setCheckState(Qt::Unchecked);
}

// Inserts below the current row, or at the top when no row is current or the grid is empty. For
// example, with 3 rows and row 1 current, at = 2; with currentRow -1, at = 0. New index rows
// default to UNIQUE.
void TCreateTableDlg::InsertRow(QTableWidget* grid) {
    int row = grid->currentRow();
    if (row >= grid->rowCount()) row = grid->rowCount() - 1;
    const int at = (grid->rowCount() == 0 || row < 0) ? 0 : row + 1;
    if (grid == Columns_) {
        const QSignalBlocker block(Columns_);
        Columns_->insertRow(at);
        for (int column : {colFieldName, colDataType, colDefault}) Columns_->setItem(at, column, new QTableWidgetItem);
        for (int column : {colNotNull, colPrimaryKey, colAutoIncrement}) Columns_->setItem(at, column, CheckItem(false));
    } else {
        Indexes_->insertRow(at);
        Indexes_->setItem(at, colIndexName, new QTableWidgetItem);
        Indexes_->setItem(at, colIndexColumns, new QTableWidgetItem);
        Indexes_->setItem(at, colIndexType, new QTableWidgetItem("UNIQUE"));
    }
    // Makes the new row current, so a second click inserts below it.
    grid->setCurrentCell(at, 0);
}

// An empty grid returns silently. A grid with rows but no current row shows a message instead of
// deleting anything.
void TCreateTableDlg::DeleteRow(QTableWidget* grid) {
    if (grid->rowCount() == 0) return;
    int row = grid->currentRow();
    if (row >= grid->rowCount()) row = grid->rowCount() - 1;
    if (row < 0)
        return ShowMessage(this, grid == Columns_ ? "Please select the COLUMN you want to delete."
                                                  : "Please select the INDEX you want to delete.");
    grid->removeRow(row);
}

// A missing item reads as an empty string, so validation treats it as not filled in.
QString TCreateTableDlg::Cell(const QTableWidget* grid, int row, int column) const {
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Always reads Columns_, and a missing item counts as unchecked.
bool TCreateTableDlg::Checked(int row, int column) const {
    const QTableWidgetItem* item = Columns_->item(row, column);
    return item && item->checkState() == Qt::Checked;
}

// Returns false so that validators can write return Fail(...). With a grid, it switches to the tab
// that holds the grid (the grid's parent is its page), then selects and scrolls to the cell at
// fault.
bool TCreateTableDlg::Fail(const QString& message, QTableWidget* grid, int row, int column) {
    if (grid) {
        Pages_->setCurrentWidget(grid->parentWidget());
        grid->setCurrentCell(row, column);
        grid->scrollToItem(grid->item(row, column));
    }
    ShowMessage(this, message);
    return false;
}

// Checks the table name, then the columns, then the indexes, and stops at the first failure. It
// needs a creator. Row numbers in messages start at 1, so row 0 shows as "Row: 1".
bool TCreateTableDlg::ValidateInput() {
    const QString tableName = edtTableName->text().trimmed();
    if (tableName.isEmpty()) {
        edtTableName->setFocus();
        return Fail("Please input Table Name");
    }
    // The creator returns an empty string for an acceptable name, otherwise the message to show.
    // The field and index checks below work the same way.
    if (const std::string message = Creator_->CheckTableName(S(tableName)); !message.empty()) {
        edtTableName->setFocus();
        return Fail(Q(message));
    }
    if (Columns_->rowCount() == 0) {
        Pages_->setCurrentIndex(0);
        Columns_->setFocus();
        return Fail("No Field, Please add");
    }
    const auto noKeyType = [this](const QString& type) {
        for (const std::string& noKey : Creator_->NoKeyTypes())
            if (SameText(noKey, S(type))) return true;
        return false;
    };
    for (int row = 0; row < Columns_->rowCount(); ++row) {
        const QString number = QString::number(row + 1);
        const QString name = Cell(Columns_, row, colFieldName).trimmed();
        if (name.isEmpty()) return Fail("Please input Field Name, Row: " + number, Columns_, row, colFieldName);
        if (const std::string message = Creator_->CheckFieldName(S(name)); !message.empty())
            return Fail(Q(message) + " Row: " + number, Columns_, row, colFieldName);
        const QString type = Cell(Columns_, row, colDataType).trimmed();
        if (type.isEmpty()) return Fail("Please select Data Type, Row: " + number, Columns_, row, colDataType);
        if (noKeyType(type) && Checked(row, colPrimaryKey))
            return Fail("can not set primary key to data type " + type, Columns_, row, colPrimaryKey);
        // Compares the trimmed name with every earlier row using QString ==, which is
        // case-sensitive. For example, the names "id", "name", "id" fail on row 3, and the message
        // names rows 1 and 3.
        for (int earlier = 0; earlier < row; ++earlier)
            if (Cell(Columns_, earlier, colFieldName).trimmed() == name)
                return Fail("Duplicate column name \"" + name + "\" at row " + QString::number(earlier + 1) +
                                " and row " + number,
                            Columns_, row, colFieldName);
    }
    for (int row = 0; row < Indexes_->rowCount(); ++row) {
        const QString number = QString::number(row + 1);
        const QString name = Cell(Indexes_, row, colIndexName).trimmed();
        if (name.isEmpty()) return Fail("Please input Index Name, Row: " + number, Indexes_, row, colIndexName);
        if (const std::string message = Creator_->CheckIndexName(S(name)); !message.empty())
            return Fail(Q(message) + " Row: " + number, Indexes_, row, colIndexName);
        // Only checks that the column list is not empty; its contents are passed on as typed.
        if (Cell(Indexes_, row, colIndexColumns).trimmed().isEmpty())
            return Fail("Please input Columns, Row: " + number, Indexes_, row, colIndexColumns);
        for (int earlier = 0; earlier < row; ++earlier)
            if (Cell(Indexes_, earlier, colIndexName).trimmed() == name)
                return Fail("Duplicate index name \"" + name + "\" at row " + QString::number(earlier + 1) +
                                " and row " + number,
                            Indexes_, row, colIndexName);
    }
    return true;
}

// Appends to info's lists; both callers here pass a new local TTableInfo. Names and values are
// trimmed, and flags are written as "-1" when checked and "0" otherwise.
void TCreateTableDlg::BuildTableInfo(TTableInfo& info) const {
    info.Schema = S(cbbSchema->currentText());
    info.TableName = S(edtTableName->text().trimmed());
    auto flag = [this](int row, int column) { return std::string(Checked(row, column) ? "-1" : "0"); };
    for (int row = 0; row < Columns_->rowCount(); ++row) {
        const std::string name = S(Cell(Columns_, row, colFieldName).trimmed());
        info.Columns.push_back(name);
        // One entry per row, so a second column of the same name keeps its own values.
        info.Types.emplace_back(name, S(Cell(Columns_, row, colDataType).trimmed()));
        info.NotNull.emplace_back(name, flag(row, colNotNull));
        info.PrimaryKey.emplace_back(name, flag(row, colPrimaryKey));
        info.AutoIncrement.emplace_back(name, flag(row, colAutoIncrement));
        info.Defaults.emplace_back(name, S(Cell(Columns_, row, colDefault).trimmed()));
    }
    // Index entries go through SetNameValue, keyed by index name, unlike the per-row lists above.
    // ValidateInput rejects duplicate index names before creation.
    for (int row = 0; row < Indexes_->rowCount(); ++row) {
        const std::string name = S(Cell(Indexes_, row, colIndexName).trimmed());
        SetNameValue(info.IndexColumns, name, S(Cell(Indexes_, row, colIndexColumns).trimmed()));
        // Any cell text other than exactly "UNIQUE", including empty text, is stored as
        // NON_UNIQUE.
        SetNameValue(info.IndexKinds, name, Cell(Indexes_, row, colIndexType) == "UNIQUE" ? "UNIQUE" : "NON_UNIQUE");
    }
}

// Builds the SQL from the grids as they stand, without validating them. The creator sees info only
// between SetTableInfo(&info) and SetTableInfo(nullptr), and that pointer is cleared before the
// local info goes out of scope.
void TCreateTableDlg::PreviewSql() {
    btnView->setText("View SQL");
    Panels_->setCurrentWidget(SqlView_);
    TTableInfo info;
    BuildTableInfo(info);
    Creator_->SetTableInfo(&info);
    Creator_->Build();
    SqlView_->setPlainText(Q(Creator_->GetSql()));
    Creator_->SetTableInfo(nullptr);
}

void TCreateTableDlg::ViewForm() {
    btnView->setText("View Form");
    Panels_->setCurrentIndex(0);
}

// Does not validate; OkClicked calls ValidateInput first. The result and the creator's SQL are
// shown in a modal form whether creation succeeded or failed.
bool TCreateTableDlg::CreateTableFromInput() {
    TTableInfo info;
    BuildTableInfo(info);
    Creator_->SetTableInfo(&info);
    const bool created = Creator_->CreateTable();
    Creator_->SetTableInfo(nullptr);
    MessageForm_->SetMessage(created ? "Table created." : "Table create failed.", false);
    MessageForm_->SetSql(Q(Creator_->GetSql()));
    MessageForm_->exec();
    return created;
}

// Read-only mode just accepts. Created_ is reset first so that a failed attempt reports false.
// After a validation failure or a failed creation, the dialog stays open.
void TCreateTableDlg::OkClicked() {
    if (ReadOnly_) return accept();
    Created_ = false;
    if (!ValidateInput()) return;
    Created_ = CreateTableFromInput();
    if (Created_) accept();
}

} // namespace corvessa
