// The streaming result model, the data grid and the "View Data" dialog.
#include "ui/UPanDBGrid.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"
#include "sourcedb/USqliteConnection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

namespace corvessa {

namespace {
// The table and column of the "main" database each result column comes from (empty for
// expressions), read from the statement as SQLite compiles it.
std::vector<std::pair<std::string, std::string>> ColumnOrigins(TSqliteConnection& connection, const std::string& sql) {
    std::vector<std::pair<std::string, std::string>> origins;
    sqlite3_stmt* statement = nullptr;
    // SQLite compiles the statement text again just to read its metadata; if it fails to compile,
    // the result is empty and UpdateValue reports that the column is not part of a table.
    if (sqlite3_prepare_v2(connection.Handle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || !statement)
        return origins;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const char* database = sqlite3_column_database_name(statement, i);
        const char* table = sqlite3_column_table_name(statement, i);
        const char* column = sqlite3_column_origin_name(statement, i);
        // Columns from other attached databases and expressions get an empty pair, so the vector's
        // positions still match the result's column positions.
        if (database && table && column && std::string(database) == "main")
            origins.emplace_back(table, column);
        else
            origins.emplace_back();
    }
    sqlite3_finalize(statement);
    return origins;
}
} // namespace

TSqlDataModel::TSqlDataModel(QObject* parent) : QAbstractTableModel(parent) {}
TSqlDataModel::~TSqlDataModel() = default;

// The query must not be null. Column names are read inside the reset so views see the new header
// together with the empty row set.
void TSqlDataModel::SetQuery(std::unique_ptr<TSqliteQuery> query) {
    beginResetModel();
    Query_ = std::move(query);
    Columns_.clear();
    Rows_.clear();
    StorageClasses_.clear();
    for (int i = 0; i < Query_->FieldCount(); ++i) Columns_ << QString::fromStdString(Query_->FieldName(i));
    endResetModel();
    // Loads the first batch right away so the grid shows rows without waiting for the view to
    // request them.
    if (canFetchMore(QModelIndex())) fetchMore(QModelIndex());
}

void TSqlDataModel::Clear() {
    beginResetModel();
    Query_.reset();
    Columns_.clear();
    Rows_.clear();
    StorageClasses_.clear();
    endResetModel();
}

void TSqlDataModel::FetchAll() {
    // Progress is emitted once each time the row count passes into a new multiple of ProgressRows;
    // a single fetch that crosses several multiples still emits only once.
    int told = rowCount() / ProgressRows;
    while (canFetchMore(QModelIndex())) {
        fetchMore(QModelIndex());
        if (rowCount() / ProgressRows > told) {
            told = rowCount() / ProgressRows;
            emit FetchProgress(rowCount());
        }
    }
}

void TSqlDataModel::UpdateValue(int row, int column, const QString& value) {
    // Out-of-range cells and a model with no query are ignored without an error.
    if (!Query_ || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
    TSqliteConnection& connection = Query_->Connection();
    const auto origins = ColumnOrigins(connection, Query_->StatementText());
    if (column >= static_cast<int>(origins.size()) || origins[column].first.empty())
        throw Exception("Cannot update \"" + ColumnLabel(column).toStdString() + "\": it is not a column of a table.");
    const std::string& table = origins[column].first;
    std::vector<std::string> params = {value.toStdString()};
    std::string where;
    // Each primary-key column of the table must appear in the result. For a key of (a, b) the
    // parameters become [value, a's text, b's text] and the filter becomes " where " +
    // QuoteIdentifier(a) + " = ?2 and " + QuoteIdentifier(b) + " = ?3".
    for (const TSqliteColumnInfo& info : connection.GetColumns(table)) {
        if (info.PrimaryKey == 0) continue;
        int keyColumn = -1;
        for (int i = 0; i < static_cast<int>(origins.size()) && keyColumn < 0; ++i)
            if (origins[i].first == table && sqlite3_stricmp(origins[i].second.c_str(), info.Name.c_str()) == 0)
                keyColumn = i;
        // A key cell stored as a blob is rejected, because its text form is used as the lookup
        // value.
        if (keyColumn < 0 || StorageClasses_[row][keyColumn] == TStorageClass::Blob)
            throw Exception("Cannot update table \"" + table + "\": the result does not hold its primary key column \"" +
                            info.Name + "\".");
        params.push_back(Rows_[row][keyColumn].toStdString());
        where += (where.empty() ? " where " : " and ") + QuoteIdentifier(info.Name) + " = ?" + std::to_string(params.size());
    }
    // Reached when the table declares no primary key at all, since the loop then adds no
    // condition.
    if (where.empty())
        throw Exception("Cannot update table \"" + table + "\": it has no primary key to find the row by.");
    connection.ExecSql("update " + QuoteIdentifier(table) + " set " + QuoteIdentifier(origins[column].second) + " = ?1" + where, params);
    // No changed rows means the filter matched nothing, for example because another writer deleted
    // or re-keyed the row.
    if (sqlite3_changes64(connection.Handle()) == 0)
        throw Exception("Cannot update table \"" + table + "\": the row is no longer there.");
    // Only the local copy is updated, with no re-query, and the cell is marked as text so later
    // clicks treat it as a viewer value.
    Rows_[row][column] = value;
    StorageClasses_[row][column] = TStorageClass::Text;
    emit dataChanged(index(row, column), index(row, column));
}

int TSqlDataModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Rows_.size());
}

int TSqlDataModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Columns_.size(); }

QVariant TSqlDataModel::data(const QModelIndex& index, int role) const {
    // Only the display and tooltip roles carry values, so the grid has no edit or decoration data.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const QString& value = Rows_[index.row()][index.column()];
    // Display text is cut to 200 characters plus one marking character; a 250-character value
    // shows 201 characters, and the tooltip still gives the full text.
    if (role == Qt::DisplayRole && value.size() > 200) return value.left(200) + QChar(0x2026);
    return value;
}

QVariant TSqlDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return section < Columns_.size() ? Columns_[section] : QVariant();
    // Vertical header labels are 1-based row numbers.
    return section + 1;
}

bool TSqlDataModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && Query_ && Query_->Active() && !Query_->Eof();
}

void TSqlDataModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    std::vector<std::vector<QString>> rows;
    std::vector<std::vector<TStorageClass>> storageClasses;
    // Rows are collected before the insert notice. canFetchMore has already ruled out Eof, so at
    // least one row is read and the inserted range is never empty.
    while (!Query_->Eof() && static_cast<int>(rows.size()) < FetchStep) {
        std::vector<QString> row;
        std::vector<TStorageClass> storageClass;
        for (int i = 0; i < Query_->FieldCount(); ++i) {
            const std::string_view text = Query_->AsText(i);
            row.push_back(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            storageClass.push_back(Query_->StorageClass(i));
        }
        rows.push_back(std::move(row));
        storageClasses.push_back(std::move(storageClass));
        Query_->Next();
    }
    const int first = static_cast<int>(Rows_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    for (auto& row : rows) Rows_.push_back(std::move(row));
    // Storage classes are kept in a vector that runs parallel to Rows_, one entry per cell, so
    // lookups by row and column stay aligned.
    for (auto& classes : storageClasses)
        StorageClasses_.push_back(std::move(classes));
    endInsertRows();
}

QString TSqlDataModel::Value(int row, int column) const { return Rows_.at(row).at(column); }
QString TSqlDataModel::ColumnLabel(int column) const { return Columns_.value(column); }

bool TSqlDataModel::IsViewerValue(int row, int column) const {
    const TStorageClass storageClass = StorageClasses_.at(row).at(column);
    return storageClass == TStorageClass::Text || storageClass == TStorageClass::Blob;
}

TPanDBGrid::TPanDBGrid(QWidget* parent) : QTableView(parent), Model_(new TSqlDataModel(this)) {
    setObjectName("PanDBGrid");
    setModel(Model_);
    // Room for three digits and a line of text, in the grid's font at any scale.
    verticalHeader()->setMinimumWidth(fontMetrics().horizontalAdvance("999") + 8);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Select_ records how the user last selected cells (1 column, 2 row, 3 cell, 4 all);
        // SelectionText copies according to that mode.
        Select_ = {1, column, -1};
        setSelectionBehavior(QAbstractItemView::SelectItems);
        // Multi-selection is switched on only long enough for selectColumn to select every cell of
        // the column, then single selection returns.
        setSelectionMode(QAbstractItemView::MultiSelection);
        clearSelection();
        selectColumn(column);
        setSelectionMode(QAbstractItemView::SingleSelection);
    });
    connect(verticalHeader(), &QHeaderView::sectionClicked, this, [this](int row) {
        Select_ = {2, -1, row};
        setSelectionBehavior(QAbstractItemView::SelectRows);
        selectRow(row);
    });
    connect(this, &QTableView::clicked, this, [this](const QModelIndex& index) {
        Select_ = {3, index.column(), index.row()};
        setSelectionBehavior(QAbstractItemView::SelectItems);
        if (Model_->IsViewerValue(index.row(), index.column()))
            emit ViewerValueClicked(Model_->Value(index.row(), index.column()));
    });
    // The button found here acts as the corner button; clicking it selects everything and sets the
    // copy mode to the whole grid.
    if (auto* corner = findChild<QAbstractButton*>())
        connect(corner, &QAbstractButton::clicked, this, [this] {
            Select_ = {4, -1, -1};
            selectAll();
        });
}

QString TPanDBGrid::SelectionText() {
    if (Model_->rowCount() == 0) return {};
    const int columns = Model_->columnCount();
    QString text;
    switch (Select_.Mode) {
    case 1:
        // The model holds only fetched rows, so column and whole-grid copies fetch the rest first.
        // For example, column Name with rows A and B gives "Name\r\nA\r\nB\r\n".
        Model_->FetchAll();
        text = Model_->ColumnLabel(Select_.Column) + "\r\n";
        for (int row = 0; row < Model_->rowCount(); ++row) text += Model_->Value(row, Select_.Column) + "\r\n";
        break;
    case 2: {
        QStringList values;
        // Row and cell copies read only the stored row, so they need no further fetch.
        for (int column = 0; column < columns; ++column) values << Model_->Value(Select_.Row, column);
        text = values.join('\t');
        break;
    }
    case 3: text = Model_->Value(Select_.Row, Select_.Column); break;
    case 4: {
        Model_->FetchAll();
        QStringList labels;
        for (int column = 0; column < columns; ++column) labels << Model_->ColumnLabel(column);
        text = labels.join('\t') + "\r\n";
        for (int row = 0; row < Model_->rowCount(); ++row) {
            QStringList values;
            for (int column = 0; column < columns; ++column) values << Model_->Value(row, column);
            text += values.join('\t') + "\r\n";
        }
        break;
    }
    // No copy mode has been set yet, so the result is empty.
    default: break;
    }
    return text;
}

void TPanDBGrid::CopySelection() {
    if (Model_->rowCount() == 0) return;
    // The wait cursor covers FetchAll, which can read many rows.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString text = SelectionText();
    QApplication::restoreOverrideCursor();
    QApplication::clipboard()->setText(text);
}

int TPanDBGrid::CurrentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

void TPanDBGrid::MoveTo(int row) {
    // INT_MAX asks for the last row: all rows are fetched first so the clamp lands on the true
    // end.
    if (row == std::numeric_limits<int>::max()) Model_->FetchAll();
    if (Model_->rowCount() == 0) return;
    // Out-of-range requests are clamped; for example -5 goes to row 0.
    row = std::clamp(row, 0, Model_->rowCount() - 1);
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(Model_->index(row, column));
    // Keeps a row or cell copy following the cursor after it moves.
    if (Select_.Mode == 2 || Select_.Mode == 3) Select_.Row = row;
    scrollTo(currentIndex());
}

void TPanDBGrid::LimitColumnWidths() {
    resizeColumnsToContents();
    // Content-sized columns are capped at 200 pixels, so one long value cannot push the other
    // columns out of view.
    for (int column = 0; column < Model_->columnCount(); ++column)
        if (columnWidth(column) > 200) setColumnWidth(column, 200);
}

TViewDataForm::TViewDataForm(QWidget* parent) : QDialog(parent) {
    setObjectName("ViewDataForm");
    setWindowTitle("View Data");
    auto* layout = new QVBoxLayout(this);
    Grid_ = new TPanDBGrid(this);
    layout->addWidget(Grid_);
    auto* bottom = new QHBoxLayout;
    Count_ = new QLabel(this);
    Count_->setObjectName("lblRecordCount");
    bottom->addWidget(Count_, 1);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("btnClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(close);
    layout->addLayout(bottom);
    resize(720, 460);
}

bool TViewDataForm::Open(const QString& sql) {
    Grid_->DataModel()->Clear();
    Count_->clear();
    // The grid and count are already cleared, so without a connection the dialog opens empty.
    if (!Connection_) return false;
    try {
        auto query = std::make_unique<TSqliteQuery>(*Connection_);
        query->Open(sql.toStdString());
        if (CanCount_) {
            try {
                Count_->setText(QString::number(query->CountRecords()) + " Records");
            } catch (const std::exception&) {
                // After the first failed count this form never tries counting again.
                CanCount_ = false;
            }
        }
        Grid_->DataModel()->SetQuery(std::move(query));
        Grid_->LimitColumnWidths();
        return true;
    } catch (const std::exception& error) {
        // A failure to open is shown in the count label in place of the record count.
        Count_->setText(QString::fromStdString(error.what()));
        return false;
    }
}

void TViewDataForm::ShowQuery(const QString& sql) {
    Open(sql);
    exec();
    // Releases the query once the dialog closes, so no statement stays open between uses.
    Grid_->DataModel()->Clear();
}

} // namespace corvessa
