// The data grid of query results: a table model that streams rows from an open query as the view
// asks for them (so long results never freeze the window), writes a value back into the table a
// column comes from, the grid with row numbers, the selection-based copy modes and a navigator,
// and the "View Data" dialog over it.
#pragma once

#include "base/UDataValue.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

class QLabel;

namespace corvessa {

class TSqliteConnection;
class TSqliteQuery;

class TSqlDataModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TSqlDataModel(QObject* parent = nullptr);
    ~TSqlDataModel() override;

    // Takes the opened query and shows its first rows; the rest come with fetchMore.
    void SetQuery(std::unique_ptr<TSqliteQuery> query);
    void Clear();
    // Reads every remaining row, telling FetchProgress every ProgressRows rows.
    void FetchAll();
    // Writes value into the field of the table the column comes from, in the row whose primary
    // key the result holds, then into the grid. Raises Exception when the column is no table
    // column, the result lacks the table's primary key, or the row is no longer there.
    void UpdateValue(int row, int column, const QString& value);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    QString Value(int row, int column) const;
    QString ColumnLabel(int column) const;
    // The cell opens in the text viewer: a TEXT value, or a BLOB (shown as hexadecimal).
    bool IsViewerValue(int row, int column) const;

    static constexpr int FetchStep = 256;
    static constexpr int ProgressRows = 1000;

signals:
    void FetchProgress(int rows);

private:
    std::unique_ptr<TSqliteQuery> Query_;
    QStringList Columns_;
    std::vector<std::vector<QString>> Rows_;
    std::vector<std::vector<TStorageClass>> StorageClasses_;
};

// The selection mode of the grid: 1 column, 2 row, 3 cell, 4 all; -1 when not set.
struct TDBGridSelectOptions {
    int Mode = -1;
    int Column = -1;
    int Row = -1;
};

class TPanDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TPanDBGrid(QWidget* parent = nullptr);

    TSqlDataModel* DataModel() const { return Model_; }
    const TDBGridSelectOptions& SelectOptions() const { return Select_; }
    // The text of the selection by its mode; empty when there are no rows.
    QString SelectionText();
    // Puts the selection text on the clipboard (nothing when there are no rows).
    void CopySelection();
    // The navigator: moves the current row (the last row reads every remaining row first).
    void MoveTo(int row);
    int CurrentRow() const;
    // Narrows every column wider than 200 pixels to 200.
    void LimitColumnWidths();

signals:
    // A TEXT or BLOB cell was clicked: its whole text (BLOBs as hexadecimal).
    void ViewerValueClicked(const QString& text);

private:
    TSqlDataModel* Model_;
    TDBGridSelectOptions Select_;
};

// "View Data": a grid over one query with its record count, shown modally.
class TViewDataForm : public QDialog {
    Q_OBJECT
public:
    explicit TViewDataForm(QWidget* parent = nullptr);
    void Bind(TSqliteConnection* connection, bool canCount) { Connection_ = connection, CanCount_ = canCount; }
    // Opens the query and fills the grid; false with the error in the count label on failure.
    bool Open(const QString& sql);
    void ShowQuery(const QString& sql);
    TPanDBGrid* Grid() const { return Grid_; }
    QLabel* CountLabel() const { return Count_; }

private:
    TSqliteConnection* Connection_ = nullptr;
    bool CanCount_ = true;
    TPanDBGrid* Grid_;
    QLabel* Count_;
};

} // namespace corvessa
