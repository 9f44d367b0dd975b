// The item-map page of many-to-many sessions: one grid ("Include", "Source Item", "Destination
// Item", "Fields", "Result", "Rows") shared by three column controllers over one
// TNToNItemMapOptions: the source tables, the collection each goes to (an existing one or "To Be
// Created"), and the field map of each table going into an existing collection, edited in the
// "Map Fields" dialog.
#pragma once

#include "base/UNameValueList.h"
#include "engine/UItemMapOptions.h"
#include "ui/editor/UDataConvertController.h"
#include "ui/pages/UFieldMapController.h"

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

namespace corvessa {

class TMongoCollectionItemMapDestColumnOptions;

// Grid columns of the item-map page.
enum TItemMapColumn { imcInclude = 0, imcSource = 1, imcDest = 2, imcFields = 3, imcResult = 4, imcRows = 5 };

class TItemMapUIPackage : public TPartUIPackage, public IItemMapColumnLayout {
    CORVESSA_CLASS(TItemMapUIPackage)
public:
    void Bind(QWidget* form) override;
    TItemMapColumnConfig& ItemMapColumnConfig() override { return ColumnConfig; }
    QTableWidget* ItemGrid = nullptr;
    QAbstractButton* SelectAllButton = nullptr;
    QAbstractButton* SelectNoneButton = nullptr;
    TItemMapColumnConfig ColumnConfig;
};

// --- source column ----------------------------------------------------------------------------

class TItemMapSourceColumnView : public TDataConvertView {
    CORVESSA_CLASS(TItemMapSourceColumnView)
public:
    explicit TItemMapSourceColumnView(TItemMapUIPackage& package);
    // One included row per name.
    void FillRows(const std::vector<std::string>& names);
    // Fills the rows when there are none; otherwise includes exactly the rows named (any case).
    void CheckRows(const std::vector<std::string>& names);
    void CheckAll(bool checked);
    std::vector<std::string> IncludedNames() const;
    bool AllIncluded() const;
    bool Validate() override;

protected:
    TItemMapUIPackage& Package_;
};

// Table sources: every chosen table takes part (no include column, no buttons); clicking a table
// name shows its rows.
class TTableItemMapSourceColumnView : public TItemMapSourceColumnView {
    CORVESSA_CLASS(TTableItemMapSourceColumnView)
public:
    explicit TTableItemMapSourceColumnView(TItemMapUIPackage& package);
    void ShowItemData(int row);
    std::string SourceSetName;
};

class TTableItemMapSourceColumnController : public TItemMapSourceColumnController {
    CORVESSA_CLASS(TTableItemMapSourceColumnController)
public:
    void SetModel(TDataConvertModel* model) override;
    void CreateView() override;
    void Refill() override;
    void LoadFromModel() override;
    void SaveToModel() override;
    TTableItemMapSourceColumnView* View() const { return static_cast<TTableItemMapSourceColumnView*>(DataView()); }

private:
    TNToNItemMapOptions* Options_ = nullptr;
};

// --- destination column -----------------------------------------------------------------------

class TItemMapDestColumnView : public TDataConvertView {
    CORVESSA_CLASS(TItemMapDestColumnView)
public:
    explicit TItemMapDestColumnView(TItemMapUIPackage& package);
    // The pick list := names followed by "To Be Created".
    void FillDestList(const std::vector<std::string>& names);
    // Proposes for every row the collection named after its table, else "To Be Created".
    void DefaultDests();
    // Adds name to the pick list when missing (any case), then chooses it in the row.
    void SetDest(int row, const std::string& name);
    std::string GetDest(int row) const;
    void LoadItems(const TItemMapItems& items);
    void SaveItems(TItemMapItems& items) const;
    bool Validate() override;

private:
    QComboBox* DestCell(int row);
    void SelectDest(int row, const QString& name);
    TItemMapUIPackage& Package_;
    QStringList DestList_;
};

class TMongoCollectionItemMapDestColumnView : public TItemMapDestColumnView {
    CORVESSA_CLASS(TMongoCollectionItemMapDestColumnView)
public:
    // Fills the pick list with the database's collections and proposes destinations.
    explicit TMongoCollectionItemMapDestColumnView(TItemMapUIPackage& package);
};

class TMongoCollectionItemMapDestColumnController : public TItemMapDestColumnController {
    CORVESSA_CLASS(TMongoCollectionItemMapDestColumnController)
public:
    void SetModel(TDataConvertModel* model) override;
    void CreateView() override;
    void LoadFromModel() override;
    void SaveToModel() override;
    void SourceSetChanged() override;
    void DestSetChanged() override;
    // Rows that were to be created show the collection the run created.
    void AfterRun() override;
    TMongoCollectionItemMapDestColumnView* View() const {
        return static_cast<TMongoCollectionItemMapDestColumnView*>(DataView());
    }

private:
    TNToNItemMapOptions* Options_ = nullptr;
};

// --- fields column ----------------------------------------------------------------------------

// "Map Fields": the field map of one source table into one existing collection.
class TMapFieldsDlg : public QDialog {
    Q_OBJECT
public:
    // "OK" accepts the dialog, "Cancel" rejects it.
    explicit TMapFieldsDlg(QWidget* parent = nullptr);
};

// Edits one table's field map in the "Map Fields" dialog through a field-map controller whose
// target column is a pick list.
class TFieldsMapper {
public:
    TFieldsMapper();
    ~TFieldsMapper();
    TSourceOptions* SourceOptions = nullptr;
    TDestOptions* DestOptions = nullptr;
    TNameValueList* FieldsMaps = nullptr;

    // Shows the stored map of the table (or the proposal) in the dialog; true after "OK".
    bool Edit(const std::string& sourceName);
    // The proposal: each column to the collection's field of its own name.
    void ResetMap();
    std::string MapText() const;
    // The dialog and its field-map controller, created on first use.
    TMapFieldsDlg& Dialog();
    TMongoCollectionFieldMapController& FieldMap();

private:
    std::unique_ptr<TMapFieldsDlg> Dialog_;
    TFieldMapUIPackage Package_;
    std::unique_ptr<TMongoCollectionFieldMapController> FieldMap_;
};

class TItemMapFiledsConfigColumnView : public TDataConvertView {
    CORVESSA_CLASS(TItemMapFiledsConfigColumnView)
public:
    explicit TItemMapFiledsConfigColumnView(TItemMapUIPackage& package);
    // Clicking a "Fields" cell: the row's field map, once the row has an existing collection.
    void FieldsClicked(int row);
    std::function<void(int row)> OnConfigRow;

private:
    TItemMapUIPackage& Package_;
};

class TMongoCollectionItemMapFiledsConfigColumnController : public TItemMapFiledsConfigColumnController {
    CORVESSA_CLASS(TMongoCollectionItemMapFiledsConfigColumnController)
public:
    void SetModel(TDataConvertModel* model) override;
    void CreateView() override;
    // Points the session's source and destination options at the row's table and collection.
    void SelectRowItem(int row);
    void ConfigRow(int row);
    void DefaultRow(int row);
    void DefaultAll();
    void RefreshMaps() override { DefaultAll(); }
    void StoreMap(int row);
    // Rows going into an existing collection without a stored map get the proposal.
    void LoadFromModel() override;
    // Every included row going into an existing collection has a complete stored map.
    bool Validate() override;

private:
    QTableWidget* Grid() const;
    std::string RowSource(int row) const;
    std::string RowDest(int row) const;
    bool RowHasExistingDest(int row) const;
    TNToNItemMapOptions* Options_ = nullptr;
    TMongoCollectionItemMapDestColumnOptions* DestColumn_ = nullptr;
    TFieldsMapper Mapper_;
};

} // namespace corvessa
