// The schema keys' check boxes of the destination page.
#include "ui/pages/USchemaKeysPage.h"

#include "engine/UConvertOptions.h"

#include <QCheckBox>

namespace corvessa {

// All three check boxes are looked up by their form names; Save and Load read them through
// Package_ with no further checks.
void TSchemaKeysUIPackage::Bind(QWidget* form) {
    TypesFromSchemaBox = FindControl<QCheckBox>(form, "chkTypesFromSchema");
    IdFromPrimaryKeyBox = FindControl<QCheckBox>(form, "chkIdFromPrimaryKey");
    CopyIndexesBox = FindControl<QCheckBox>(form, "chkCopyIndexes");
}

void TSchemaKeysController::SetModel(TDataConvertModel* model) {
    TDataConvertController::SetModel(model);
    // Save and Load both check Options_ and Package_, and do nothing while either is null.
    Options_ = ModelAs<TConvertMiscOptions>(model);
}

void TSchemaKeysController::CreateView() {
    // No separate view object is made here: the controller keeps the package and moves the values
    // itself.
    Package_ = PackageAs<TSchemaKeysUIPackage>();
}

void TSchemaKeysController::SaveToModel() {
    if (Options_ == nullptr || Package_ == nullptr) return;
    Options_->TypesFromSchema = Package_->TypesFromSchemaBox->isChecked();
    Options_->IdFromPrimaryKey = Package_->IdFromPrimaryKeyBox->isChecked();
    Options_->CopyIndexes = Package_->CopyIndexesBox->isChecked();
}

void TSchemaKeysController::LoadFromModel() {
    if (Options_ == nullptr || Package_ == nullptr) return;
    // Load mirrors Save field by field, so a new key needs a line in both methods.
    Package_->TypesFromSchemaBox->setChecked(Options_->TypesFromSchema);
    Package_->IdFromPrimaryKeyBox->setChecked(Options_->IdFromPrimaryKey);
    Package_->CopyIndexesBox->setChecked(Options_->CopyIndexes);
}

} // namespace corvessa
