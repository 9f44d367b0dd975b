// The create-table dialog: columns (name, type, default, not null, primary key, auto increment)
// and indexes of a new table, a preview of its SQL, and creation through the table creator; in
// read-only mode it shows the structure of an existing table.
#pragma once

#include "base/UNameValueList.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTableWidget;
class QTabWidget;
class QToolButton;
class QPushButton;

namespace corvessa {

class TDBDictionary;
class TSqlMessageForm;
class TTableCreator;
struct TTableInfo;

class TCreateTableDlg : public QDialog {
    Q_OBJECT
public:
    // Columns of the columns grid.
    enum { colFieldName, colDataType, colDefault, colNotNull, colPrimaryKey, colAutoIncrement };
    // Columns of the indexes grid.
    enum { colIndexName, colIndexColumns, colIndexType };

    explicit TCreateTableDlg(QWidget* parent = nullptr);
    ~TCreateTableDlg() override;

    void SetReadOnly();
    bool IsReadOnly() const { return ReadOnly_; }
    void SetTableCreator(TTableCreator* creator);
    void SetDictionary(TDBDictionary* dictionary);
    void SetSchema(const QString& schema);
    void SetTableName(const QString& name);
    QString GetTableName() const;
    void SetInitialColumns(const TNameValueList* columns) { InitialColumns_ = columns; }
    void LoadInitialColumns();
    void ShowTableInfo(const TTableInfo& info);
    bool ValidateInput();
    void BuildTableInfo(TTableInfo& info) const;
    void PreviewSql();
    void ViewForm();
    bool CreateTableFromInput();
    bool Created() const { return Created_; }

    // The grid buttons: insert after the selected row, delete the selected row.
    void InsertRow(QTableWidget* grid);
    void DeleteRow(QTableWidget* grid);
    void OkClicked();

    QTableWidget* ColumnsGrid() const { return Columns_; }
    QTableWidget* IndexesGrid() const { return Indexes_; }
    QLineEdit* TableNameEdit() const { return edtTableName; }
    QComboBox* FieldTypeMode() const { return cbbFieldType; }
    QPlainTextEdit* SqlView() const { return SqlView_; }
    QTabWidget* Pages() const { return Pages_; }
    TSqlMessageForm* MessageForm() const { return MessageForm_; }
    QToolButton* ViewButton() const { return btnView; }

private:
    void ClearGrids();
    void AddColumnRow(const QString& name, const QString& type, const QString& defaultValue, bool notNull,
                      bool primaryKey, bool autoIncrement);
    int AddIndexRow(const QString& name, const QString& columns, const QString& kind);
    QString UniqueFieldName(const std::string& name, std::vector<std::string>& used) const;
    void FieldTypeModeChanged(const QString& mode);
    void ColumnEdited(int row, int column);
    bool Fail(const QString& message, QTableWidget* grid = nullptr, int row = -1, int column = -1);
    QString Cell(const QTableWidget* grid, int row, int column) const;
    bool Checked(int row, int column) const;

    bool ReadOnly_ = false;
    bool Created_ = false;
    TTableCreator* Creator_ = nullptr;
    const TNameValueList* InitialColumns_ = nullptr;
    TNameValueList TypeMemory_;
    TSqlMessageForm* MessageForm_;
    QLabel* lblSchema;
    QComboBox* cbbSchema;
    QLineEdit* edtTableName;
    QComboBox* cbbFieldType;
    QTabWidget* Pages_;
    QWidget* IndexesPage_;
    QTableWidget* Columns_;
    QTableWidget* Indexes_;
    QList<QPushButton*> GridButtons_;
    QStackedWidget* Panels_;
    QPlainTextEdit* SqlView_;
    QToolButton* btnView;
};

} // namespace corvessa
