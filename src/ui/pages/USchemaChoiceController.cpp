// The source-set page of table-set sessions.
#include "ui/pages/USchemaChoiceController.h"

#include "ui/pages/UPageGrid.h"

#include <QAbstractButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>

namespace corvessa {

void TSourceItemsUIPackage::Bind(QWidget* form) {
    // The grid is tried as "grdTableList", then "grdCollectionList"; if neither is found, the last
    // lookup asks for "grdTableList" as a required control.
    ItemGrid = FindOptionalControl<QTableWidget>(form, "grdTableList");
    if (ItemGrid == nullptr) ItemGrid = FindOptionalControl<QTableWidget>(form, "grdCollectionList");
    if (ItemGrid == nullptr) ItemGrid = FindControl<QTableWidget>(form, "grdTableList");
    SelectAllButton = FindControl<QAbstractButton>(form, "btnSelectAll");
    SelectNoneButton = FindControl<QAbstractButton>(form, "btnSelectNone");
}

TSourceItemsView::TSourceItemsView(TSourceItemsUIPackage& package) : Package_(package) {
    // Column 0 holds the check and column 1 the name, so at least two columns are needed.
    if (Package_.ItemGrid->columnCount() < 2) Package_.ItemGrid->setColumnCount(2);
    SetEventHandler(Package_.SelectAllButton, "OnClick", [this](QObject*) { CheckAll(true); });
    SetEventHandler(Package_.SelectNoneButton, "OnClick", [this](QObject*) { CheckAll(false); });
}

void TSourceItemsView::FillItems(const std::vector<std::string>& names) {
    QTableWidget* grid = Package_.ItemGrid;
    const QSignalBlocker blocker(grid);
    // Every row is rebuilt and checked, with signals blocked so the grid sends no change events
    // while it is filled.
    grid->setRowCount(0);
    grid->setRowCount(static_cast<int>(names.size()));
    for (int row = 0; row < grid->rowCount(); ++row) {
        SetCellChecked(grid, row, 0, true);
        SetCellText(grid, row, 1, Q(names[static_cast<size_t>(row)]), false);
    }
}

void TSourceItemsView::CheckItems(const std::vector<std::string>& names) {
    QTableWidget* grid = Package_.ItemGrid;
    const QSignalBlocker blocker(grid);
    // Names are matched exactly as strings; rows not named are unchecked, and names with no row
    // are ignored.
    for (int row = 0; row < grid->rowCount(); ++row) {
        const std::string name = S(CellText(grid, row, 1));
        SetCellChecked(grid, row, 0, std::find(names.begin(), names.end(), name) != names.end());
    }
}

void TSourceItemsView::CheckAll(bool checked) {
    CheckAllRows(Package_.ItemGrid, 0, checked);
}

std::vector<std::string> TSourceItemsView::TickedNames() const {
    // Gives the column 1 texts of the rows checked in column 0.
    return CheckedRowTexts(Package_.ItemGrid, 0, 1);
}

bool TSourceItemsView::Validate() {
    if (TickedNames().empty()) {
        ShowPageMessage(Package_.ItemGrid, "Please select items.");
        Package_.ItemGrid->setFocus();
        return false;
    }
    return true;
}

void TSourceItemsController::SetModel(TDataConvertModel* model) {
    TDataConvertController::SetModel(model);
    Options_ = ModelAs<TSourceItemsOptions>(model);
}

void TSourceItemsController::CreateView() {
    SetView(std::make_unique<TSourceItemsView>(*PackageAs<TSourceItemsUIPackage>()));
}

void TSourceItemsController::LoadFromModel() {
    if (View() == nullptr || Options_ == nullptr) return;
    // Only rows that already exist are checked, so this step depends on FillItems having run
    // first.
    WithEventsDisabled(View(), [this] { View()->CheckItems(Options_->SelectedItems); });
}

void TSourceItemsController::SaveToModel() {
    // The selection is taken again from the grid's checked rows and replaces the stored list.
    if (View() != nullptr && Options_ != nullptr) Options_->SelectedItems = View()->TickedNames();
}

void TSourceItemsController::FillItems(const std::vector<std::string>& names) {
    if (View() != nullptr) View()->FillItems(names);
}

void TSchemaChoiceUIPackage::Bind(QWidget* form) {
    Schema.Bind(form);
    Items.Bind(form);
}

TSchemaChoiceController::TSchemaChoiceController() {
    Schema_ = AddSubController(std::make_unique<TSourceSchemaController>());
    Items_ = AddSubController(std::make_unique<TSourceItemsController>());
    // Only schema changes are listened to; they refill the item list.
    Schema_->OnChanged = [this](QObject* sender) { SchemaChanged(sender); };
}

void TSchemaChoiceController::SetModel(TDataConvertModel* model) {
    TDataConvertController::SetModel(model);
    Options_ = ModelAs<TSchemaChoiceOptions>(model);
    Schema_->SetModel(Options_ == nullptr ? nullptr : &Options_->SchemaOptions);
    Items_->SetModel(Options_ == nullptr ? nullptr : &Options_->ItemsOptions);
    // SetModel and InitUIForSubControllers can come in either order, so both call FillIfReady,
    // which fills only once the package and the options both exist.
    FillIfReady();
}

void TSchemaChoiceController::InitUIForSubControllers() {
    auto* package = PackageAs<TSchemaChoiceUIPackage>();
    Schema_->InitUI(&package->Schema);
    Items_->InitUI(&package->Items);
    FillIfReady();
}

void TSchemaChoiceController::SchemaChanged(QObject*) {
    if (Options_ == nullptr) return;
    // The table list is refreshed before the grid is refilled; FillItems checks every new row, so
    // earlier ticks are lost.
    Options_->SchemaOptions.RefreshTableList();
    Items_->FillItems(Options_->SchemaOptions.TableList);
}

void TSchemaChoiceController::FillIfReady() {
    // Nothing is filled until both the UI package and the options are set.
    if (UIPackage() != nullptr && Options_ != nullptr) Items_->FillItems(Options_->SchemaOptions.TableList);
}

} // namespace corvessa
