// The field-map page: one grid row per source column (include, source column, target field, date
// format, NULLIF, field type), the MongoDB view whose target column is an editable list (typed names allowed)
// or a pick list (existing fields only), and the MongoDB field-map controller that proposes,
// stores, loads and writes field maps as text. Many-to-many sessions have no such page
// (TNullFieldMapController).
#pragma once

#include "destination/UMongoCollectionDestOptions.h"
#include "session/UConvertSessionObjectFactory.h"
#include "ui/editor/UDataConvertController.h"

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QTableWidget;

namespace corvessa {

class TFieldMapUIPackage : public TPartUIPackage {
    CORVESSA_CLASS(TFieldMapUIPackage)
public:
    void Bind(QWidget* form) override;
    QCheckBox* MapColumnsBox = nullptr; // optional
    QTableWidget* FieldGrid = nullptr;
    QAbstractButton* SelectAllButton = nullptr;
    QAbstractButton* SelectNoneButton = nullptr;
    // The target column offers only its entries (the "Map Fields" dialog) instead of free text.
    bool TargetPickList = false;
};

// Grid columns of the field-map page.
enum TFieldMapColumn { fmcInclude = 0, fmcSource = 1, fmcTarget = 2, fmcDateFormat = 3, fmcNullIf = 4, fmcType = 5 };

class TFieldMapView : public TDataConvertView {
    CORVESSA_CLASS(TFieldMapView)
public:
    TFieldMapView(TFieldMapUIPackage& package, bool supportsNullIf);

    virtual void DateFormatChanged(int) {}
    virtual std::string GetTarget(int row) const = 0;
    virtual void SetTarget(int row, const std::string& name) = 0;
    virtual bool GetFlag(int) const { return false; }
    virtual void SetFlag(int, bool) {}
    bool Validate() override;

    // The grid, the buttons and the map check box.
    QTableWidget* Grid() const;
    // True without a map check box.
    bool MapColumns() const;
    void SetMapColumns(bool mapColumns);
    void CheckAll(bool checked);
    // The date-format column shows only while the destination detects date formats.
    void ShowDateFormats(bool shown);

    int RowCount() const;
    // Rows in this order; new rows get an empty target list cell.
    virtual void SetRowCount(int rows);
    bool IsIncluded(int row) const;
    void SetIncluded(int row, bool included);
    std::string SourceName(int row) const;
    void SetSourceName(int row, const std::string& name);
    std::string DateFormat(int row) const;
    void SetDateFormat(int row, const std::string& format);
    std::string NullIf(int row) const;
    void SetNullIf(int row, const std::string& text);
    // Target nothing, date format and NULLIF empty.
    void ClearRow(int row);
    // Target name, NULLIF "NULL".
    void MapRow(int row, const std::string& name);

    // Called with the row whose target entry the user chose.
    std::function<void(int row)> OnTargetChosen;

protected:
    void UpdateMapColumnsVisibility();
    TFieldMapUIPackage& Package_;
};

class TMongoCollectionFieldMapView : public TFieldMapView {
    CORVESSA_CLASS(TMongoCollectionFieldMapView)
public:
    TMongoCollectionFieldMapView(TFieldMapUIPackage& package, bool supportsNullIf);
    // The cell text of an editable list; the chosen entry of a pick list (empty when none).
    std::string GetTarget(int row) const override;
    // An editable list takes the name with "/" replaced by "_"; a pick list selects the entry
    // equal to the name (no selection when there is none).
    void SetTarget(int row, const std::string& name) override;
    void SetRowCount(int rows) override;
    // Every row's target entries := names without the first entry that is exactly "_id".
    void SetTargetList(const std::vector<std::string>& names);
    QComboBox* TargetCell(int row) const;
    // The row's field type: "" for "auto", else the chosen entry of the type list.
    std::string FieldType(int row) const;
    // Chooses the entry of the type ("" chooses "auto").
    void SetFieldType(int row, const std::string& type);
    QComboBox* TypeCell(int row) const;

private:
    QComboBox* CreateTargetCell(int row);
    QComboBox* CreateTypeCell(int row);
    QStringList TargetList_;
};

class TMongoCollectionFieldMapController : public TFieldMapController, public ISessionPart {
    CORVESSA_CLASS(TMongoCollectionFieldMapController)
public:
    void InitSessionPart(const TSessionPartArgs& args) override;
    void CreateView() override;
    void SetDestOptions(TDestOptions* destOptions) override;
    std::string DetectDateFormat(const std::string& columnName, int index) override;
    // One included row per source column, target cleared, NULLIF "NULL".
    void FillRows() override;
    // The targets offered: the collection's existing fields.
    void FillTargets() override;
    void SourceSetChanged() override;
    void DestSetChanged() override;
    // The chosen target's detected date format goes into the row; then the change goes up.
    void TargetChosen(int row);
    void SaveToModel() override;
    void LoadFromModel() override;

    // Proposes, when the source has a column for every row, a field for every column.
    void AutoMapIfComplete();
    void AutoMap();
    // "include;source;target;field type;flag" per row, joined by "|".
    std::string MapToText() const;
    void TextToMap(const std::string& text);

    TMongoCollectionFieldMapView* View() const { return static_cast<TMongoCollectionFieldMapView*>(DataView()); }

private:
    void OfferDateFormats();
    // The type proposed for the source column from its sample values, when it is a text column.
    std::string ProposedType(int column) const;
    TMongoCollectionDestOptions* MongoDest_ = nullptr;
    bool SupportsNullIf_ = false;
};

// The field-map page of sessions that have none: it does nothing and has no view.
class TNullFieldMapController : public TFieldMapController {
    CORVESSA_CLASS(TNullFieldMapController)
public:
    std::string DetectDateFormat(const std::string&, int) override { return ""; }
    void FillRows() override {}
    void FillTargets() override {}
    void SetDestOptions(TDestOptions*) override {}
    void SourceSetChanged() override {}
    void DestSetChanged() override {}
};

} // namespace corvessa
