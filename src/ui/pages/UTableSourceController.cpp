// The table source page.
#include "ui/pages/UTableSourceController.h"

namespace corvessa {

void TTableSourceUIPackage::Bind(QWidget* form) {
    Schema.Bind(form);
    Table.Bind(form);
}

TTableSourceController::TTableSourceController() {
    // The sub-controllers are added here and their changes routed: schema changes drive the table
    // list, and table changes rename the item.
    Schema_ = AddSubController(std::make_unique<TSourceSchemaController>());
    Table_ = AddSubController(std::make_unique<TSourceTableController>());
    Schema_->OnChanged = [this](QObject* sender) { SchemaChanged(sender); };
    Table_->OnChanged = [this](QObject* sender) { TableChanged(sender); };
}

void TTableSourceController::SetModel(TDataConvertModel* model) {
    TSourceController::SetModel(model);
    Options_ = ModelAs<TTableSourceOptions>(model);
    // Each sub-controller edits its own part of the table source options, or gets null when there
    // are none.
    Schema_->SetModel(Options_ == nullptr ? nullptr : &Options_->SchemaOptions);
    Table_->SetModel(Options_ == nullptr ? nullptr : &Options_->TableOptions);
}

void TTableSourceController::InitUIForSubControllers() {
    auto* package = PackageAs<TTableSourceUIPackage>();
    Schema_->InitUI(&package->Schema);
    Table_->InitUI(&package->Table);
}

void TTableSourceController::SelectSourceItem(const std::string& name) {
    if (Options_ != nullptr) {
        // Name and title are set here because SelectTable blocks the list's signals, so
        // TableChanged does not run.
        Options_->ItemName = name;
        Options_->ItemTitle = name;
    }
    Table_->SelectTable(name);
}

void TTableSourceController::SchemaChanged(QObject*) {
    // Only the table list follows the schema; NotifyChanged is not called.
    if (Options_ != nullptr) Table_->SchemaChanged(Options_->SchemaOptions);
}

void TTableSourceController::TableChanged(QObject* sender) {
    if (Options_ != nullptr) {
        // For example, choosing "orders" sets both ItemName and ItemTitle to "orders".
        Options_->ItemName = Options_->TableOptions.SourceTable;
        Options_->ItemTitle = Options_->TableOptions.SourceTable;
    }
    NotifyChanged(sender);
}

} // namespace corvessa
