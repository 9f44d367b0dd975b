// The composite package of a session window.
#include "ui/editor/UConvertUIPackage.h"

#include "ui/editor/UDataConvertController.h"

namespace corvessa {

namespace {

// Takes over an object made by name as a page package; an object of another class fails with the
// cast error naming TPartUIPackage.
std::unique_ptr<TPartUIPackage> AsPackage(std::unique_ptr<TObject> object) {
    return TakeAs<TPartUIPackage>(std::move(object), "TPartUIPackage");
}

} // namespace

void TConvertUIPackage::InitSessionPart(const TSessionPartArgs& args) {
    // Both pointers are required because every package below is made from the factory or for the
    // kind; a missing one throws before any member is set.
    if (args.Factory == nullptr || args.ConvertTypeOptions == nullptr)
        throw Exception(ClassName() + " needs the session factory and kind");
    TConvertSessionObjectFactory& factory = *args.Factory;
    const TConvertTypeOptions& kind = *args.ConvertTypeOptions;
    SourceArea_ = AsPackage(factory.NewSourceAreaUIPackage(kind));
    DestArea_ = AsPackage(factory.NewDestAreaUIPackage(kind));
    ItemMap_ = AsPackage(factory.NewItemMapUIPackage(kind));
    FieldMap_ = AsPackage(factory.NewFieldMapUIPackage(kind));
    Preview_ = AsPackage(factory.NewPreviewUIPackage(kind));
    // Rows select, misc and schema keys are made by their registered class names rather than
    // through the factory, so these three are the same for every session kind.
    RowsSelect_ = AsPackage(TRttiUtil::CreateObject(RowsSelectUIPackageClass));
    Execute_ = AsPackage(factory.NewExecuteUIPackage(kind));
    Misc_ = AsPackage(TRttiUtil::CreateObject(MiscUIPackageClass));
    SchemaKeys_ = AsPackage(TRttiUtil::CreateObject(SchemaKeysUIPackageClass));
}

void TConvertUIPackage::Bind(QWidget* form) {
    // Unset packages are skipped, so binding works before InitSessionPart has run or when a
    // package was left out.
    for (TPartUIPackage* package :
         {SourceArea_.get(), DestArea_.get(), ItemMap_.get(), FieldMap_.get(), Preview_.get(),
          RowsSelect_.get(), Execute_.get(), Misc_.get(), SchemaKeys_.get()})
        if (package) package->Bind(form);
}

void TConvertUIPackage::HandOverItemMapColumns() {
    auto* grid = dynamic_cast<IItemResultsGridPackage*>(Execute_.get());
    auto* layout = dynamic_cast<IItemMapColumnLayout*>(ItemMap_.get());
    // When either cast fails, nothing is handed over and no error is raised.
    if (grid && layout) grid->SetItemMapColumnConfig(layout->ItemMapColumnConfig());
}

void TBatchConvertUIPackage::Bind(QWidget* form) {
    // The base binds all nine packages first, so the execute and item-map packages are bound
    // before the handover.
    TConvertUIPackage::Bind(form);
    // The cast throws when the execute package lacks the results-grid interface;
    // HandOverItemMapColumns alone would skip that case without an error.
    CastTo<IItemResultsGridPackage>(ExecutePackage(), "TPartUIPackage", "TNItemConvertExecuteUIPackage");
    HandOverItemMapColumns();
}

} // namespace corvessa
