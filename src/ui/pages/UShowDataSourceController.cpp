// The show-data page and its sample-grid filler.
#include "ui/pages/UShowDataSourceController.h"

#include "engine/USourceOptions.h"
#include "ui/pages/UPageGrid.h"

#include <QFontMetrics>
#include "base/ULog.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <algorithm>

namespace corvessa {

namespace {

// This pixel cap is applied after the columns are sized to their contents; column 0, the row
// numbers, is never capped.
constexpr int MaxSampleColumnWidth = 200;

} // namespace

void TShowDataSourceUIPackage::InitSessionPart(const TSessionPartArgs& args) {
    if (args.Factory == nullptr) throw Exception(ClassName() + " needs the session factory");
    // The inner package is made by the factory for args.ItemType and taken as a TPartUIPackage;
    // without a factory nothing can be built.
    Inner_ = TakeAs<TPartUIPackage>(args.Factory->NewSourceUIPackage(args.ItemType), "TPartUIPackage");
}

void TShowDataSourceUIPackage::Bind(QWidget* form) {
    // The inner package binds first; the grid and the label are optional and stay null on forms
    // that lack them.
    if (Inner_) Inner_->Bind(form);
    DataGrid = FindOptionalControl<QTableWidget>(form, "grdData");
    ErrorLabel = FindOptionalControl<QLabel>(form, "lblSourceError");
}

void TSourceDataGridMapper::FillGrid() {
    // Grid is set by InitUIForSubControllers and Options by SetModel; until both are there,
    // nothing is filled.
    if (Grid == nullptr || Options == nullptr) return;
    const auto& names = Options->OriginColumnNames;
    const auto& rows = Options->SampleRows;
    Grid->clear();
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    // One extra column holds the row numbers: 3 names give 4 columns, and no names still give 2.
    Grid->setColumnCount(names.empty() ? 2 : static_cast<int>(names.size()) + 1);
    // Likewise one header row: 10 sample rows give 11 rows, and none give 2.
    Grid->setRowCount(rows.empty() ? 2 : static_cast<int>(rows.size()) + 1);
    // Row 0 carries the names from column 1 on, leaving the corner cell empty.
    for (int c = 1; c <= static_cast<int>(names.size()); ++c)
        SetCellText(Grid, 0, c, Q(names[static_cast<size_t>(c - 1)]), false);
    for (int r = 1; r <= static_cast<int>(rows.size()); ++r) {
        // Row numbers count from 1, matching the grid row they stand in.
        SetCellText(Grid, r, 0, QString::number(r), false);
        const auto& values = rows[static_cast<size_t>(r - 1)];
        for (int c = 1; c <= static_cast<int>(values.size()); ++c)
            SetCellText(Grid, r, c, Q(values[static_cast<size_t>(c - 1)]), false);
    }
    // Each column as wide as its name and values as the font shows them, the row numbers too;
    // long values are cut at the widest column.
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // For example, a column measured at 340 pixels is cut to 200, while one of 120 keeps its
    // width.
    Grid->resizeColumnsToContents();
    for (int c = 1; c < Grid->columnCount(); ++c)
        Grid->setColumnWidth(c, std::min(Grid->columnWidth(c), MaxSampleColumnWidth));
}

void TShowDataSourceController::InitSessionPart(const TSessionPartArgs& args) {
    if (args.Factory == nullptr) throw Exception(ClassName() + " needs the session factory");
    Source_ = AddSubController(
        TakeAs<TSourceController>(args.Factory->NewSourceController(args.ItemType), "TSourceController"));
    // Changes on the inner page reach ChildChanged, which refills the grid before passing them on.
    Source_->OnChanged = [this](QObject* sender) { ChildChanged(sender); };
}

void TShowDataSourceController::SetModel(TDataConvertModel* model) {
    TSourceController::SetModel(model);
    if (Source_ != nullptr) Source_->SetModel(model);
    // The mapper reads the same model, seen as source options, for its names and rows.
    Mapper_.Options = ModelAs<TSourceOptions>(model);
}

void TShowDataSourceController::SetSetType(const std::string& setType) {
    TSourceController::SetSetType(setType);
    if (Source_ != nullptr) Source_->SetSetType(setType);
}

void TShowDataSourceController::InitUIForSubControllers() {
    auto* package = PackageAs<TShowDataSourceUIPackage>();
    if (Source_ != nullptr) Source_->InitUI(package->InnerPackage());
    // DataGrid may be null; FillGrid then returns at once.
    Mapper_.Grid = package->DataGrid;
}

void TShowDataSourceController::LoadFromModel() {
    Mapper_.FillGrid();
}

void TShowDataSourceController::SelectSourceItem(const std::string& name) {
    if (Source_ != nullptr) Source_->SelectSourceItem(name);
}

void TShowDataSourceController::ChildChanged(QObject* sender) {
    Mapper_.FillGrid();
    // The grid is refilled before the owner hears of the change, so it already shows the new
    // source's rows.
    ShowSourceError();
    ViewChanged(sender);
}

void TShowDataSourceController::ShowSourceError() {
    // Without options the error is empty; then nothing is logged and the label is hidden.
    const std::string error = Mapper_.Options == nullptr ? std::string() : Mapper_.Options->SampleError();
    if (!error.empty()) TLog::Global().Log(LogLevelWarn, "The source cannot be read: " + error);
    if (QLabel* label = PackageAs<TShowDataSourceUIPackage>()->ErrorLabel) {
        label->setText(Q(error));
        label->setVisible(!error.empty());
    }
}

} // namespace corvessa
