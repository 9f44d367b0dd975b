// The set-level composites: children made through the session factory, their models and packages.
#include "ui/editor/USetControllers.h"

#include "engine/UDestSetOptions.h"
#include "engine/USourceSetOptions.h"

namespace corvessa {

namespace {

// Every InitSessionPart below needs the factory that the args carry; a null factory throws with
// the calling class's name instead of being dereferenced.
TConvertSessionObjectFactory& FactoryOf(const TSessionPartArgs& args, const std::string& className) {
    if (args.Factory == nullptr) throw Exception(className + " needs the session factory");
    return *args.Factory;
}

} // namespace

// --- packages ---------------------------------------------------------------------------------

void TNItemSourceSetUIPackage::InitSessionPart(const TSessionPartArgs& args) {
    // The choice page's package is built for args.ItemType and owned by this package from then on.
    ChoicePackage_ = TakeAs<TPartUIPackage>(
        FactoryOf(args, ClassName()).NewSourceSetChoiceUIPackage(args.ItemType), "TPartUIPackage");
}

// Binding only forwards to the choice package; before InitSessionPart has run there is none and
// nothing is bound.
void TNItemSourceSetUIPackage::Bind(QWidget* form) {
    if (ChoicePackage_) ChoicePackage_->Bind(form);
}

void TNItemDestSetUIPackage::InitSessionPart(const TSessionPartArgs& args) {
    ContainPackage_ = TakeAs<TPartUIPackage>(
        FactoryOf(args, ClassName()).NewDestSetContainUIPackage(args.ItemType), "TPartUIPackage");
}

void TNItemDestSetUIPackage::Bind(QWidget* form) {
    if (ContainPackage_) ContainPackage_->Bind(form);
}

// --- source area ------------------------------------------------------------------------------

void T1ItemSourceSetController::InitSessionPart(const TSessionPartArgs& args) {
    auto child = TakeAs<TSourceController>(FactoryOf(args, ClassName()).NewSourceController(args.ItemType),
                                           "TSourceController");
    // The raw pointer is taken before ownership moves into AddSubController; the object itself
    // does not move, so the pointer stays valid while the sub-controller list holds it.
    Source_ = child.get();
    AddSubController(std::move(child));
}

// The base SetModel runs first; the child then gets SourceSet_'s source options, and keeps its
// model unchanged when either pointer is null.
void T1ItemSourceSetController::SetModel(TDataConvertModel* model) {
    TSourceSetController::SetModel(model);
    if (Source_ && SourceSet_) Source_->SetModel(&SourceSet_->SourceOptions());
}

void T1ItemSourceSetController::InitUIForSubControllers() {
    // The single source page shares this controller's own package instead of having one of its
    // own.
    if (Source_) Source_->InitUI(UIPackage());
}

void TNItemSourceSetController::InitSessionPart(const TSessionPartArgs& args) {
    // The set type is kept for SetType(); only the choice controller is made here, not a source
    // controller.
    SetType_ = args.SetType;
    auto child = TakeAs<TDataConvertController>(
        FactoryOf(args, ClassName()).NewSourceSetChoiceController(args.ItemType), "TDataConvertController");
    Choice_ = child.get();
    AddSubController(std::move(child));
}

void TNItemSourceSetController::SetModel(TDataConvertModel* model) {
    TSourceSetController::SetModel(model);
    auto* set = ModelAs<TNItemSourceSetOptions>(model);
    // When ModelAs gives no N-item set, the choice child's model is left untouched.
    if (Choice_ && set) Choice_->SetModel(&set->ChoiceOptions());
}

void TNItemSourceSetController::InitUIForSubControllers() {
    auto* package = PackageAs<TNItemSourceSetUIPackage>();
    // The child gets the choice page's package, or null when PackageAs finds no
    // TNItemSourceSetUIPackage.
    if (Choice_) Choice_->InitUI(package == nullptr ? nullptr : package->ChoicePackage());
}

void TNItemSourceSetController::SaveChoice() {
    // Does nothing until InitSessionPart has made the choice child.
    if (Choice_) Choice_->SaveAndNotify();
}

// --- destination area -------------------------------------------------------------------------

void T1ItemDestSetController::InitSessionPart(const TSessionPartArgs& args) {
    auto child = TakeAs<TDestController>(FactoryOf(args, ClassName()).NewDestController(args.ItemType),
                                         "TDestController");
    Dest_ = child.get();
    AddSubController(std::move(child));
}

void T1ItemDestSetController::SetModel(TDataConvertModel* model) {
    TDestSetController::SetModel(model);
    if (Dest_ && DestSet_) Dest_->SetModel(&DestSet_->DestOptions());
}

void T1ItemDestSetController::InitUIForSubControllers() {
    if (Dest_) Dest_->InitUI(UIPackage());
}

void T1ItemDestSetController::SetSourceSet(TSourceSetOptions* sourceSet) {
    TDestSetController::SetSourceSet(sourceSet);
    // Passes the set's source options, or null when the set is cleared, so the destination page
    // never keeps options of an old set.
    if (Dest_) Dest_->SetSourceOptions(sourceSet == nullptr ? nullptr : &sourceSet->SourceOptions());
}

void T1ItemDestSetController::SourceSetChanged() {
    if (Dest_) Dest_->SourceSetChanged();
}

void T1ItemDestSetController::View() {
    if (Dest_) Dest_->View();
}

void TNItemDestSetController::InitSessionPart(const TSessionPartArgs& args) {
    TConvertSessionObjectFactory& factory = FactoryOf(args, ClassName());
    auto child = TakeAs<TDestSetContainController>(factory.NewDestSetContainController(args.ItemType),
                                                   "TDestSetContainController");
    Contain_ = child.get();
    AddSubController(std::move(child));
    // Dest_ is owned here directly instead of through AddSubController; it gets a model in
    // SetModel but never an InitUI call.
    Dest_ = TakeAs<TDestController>(factory.NewDestController(args.ItemType), "TDestController");
}

void TNItemDestSetController::SetModel(TDataConvertModel* model) {
    TDestSetController::SetModel(model);
    auto* set = ModelAs<TNItemDestSetOptions>(model);
    // Without an N-item set model neither child gets a model.
    if (set == nullptr) return;
    if (Contain_) Contain_->SetModel(&set->ContainOptions());
    if (Dest_) Dest_->SetModel(&set->DestOptions());
}

void TNItemDestSetController::InitUIForSubControllers() {
    auto* package = PackageAs<TNItemDestSetUIPackage>();
    if (Contain_) Contain_->InitUI(package == nullptr ? nullptr : package->ContainPackage());
}

void TNItemDestSetController::SourceSetChanged() {
    // Does nothing while no source set is known; Dest_ is not told about the change.
    if (Contain_ && SourceSet_) Contain_->SourceSetChanged(SourceSet_->SourceOptions());
}

void TNItemDestSetController::View() {
    if (Dest_) Dest_->View();
}

// --- item map ---------------------------------------------------------------------------------

void TNToNItemMapController::InitSessionPart(const TSessionPartArgs& args) {
    TConvertSessionObjectFactory& factory = FactoryOf(args, ClassName());
    // A missing session kind throws before any column is created.
    if (args.ConvertTypeOptions == nullptr) throw Exception(ClassName() + " needs the session kind");
    const TConvertTypeOptions& kind = *args.ConvertTypeOptions;
    // The source column is made for kind.SourceType; the destination and fields columns are made
    // for kind.DestType.
    auto source = TakeAs<TItemMapSourceColumnController>(factory.NewItemMapSourceColumnController(kind.SourceType),
                                                         "TItemMapSourceColumnController");
    auto dest = TakeAs<TItemMapDestColumnController>(factory.NewItemMapDestColumnController(kind.DestType),
                                                     "TItemMapDestColumnController");
    auto fields = TakeAs<TItemMapFiledsConfigColumnController>(
        factory.NewItemMapFieldsConfigColumnController(kind.DestType), "TItemMapFiledsConfigColumnController");
    // Pointers are taken before ownership moves; the columns are added in the order source,
    // destination, fields.
    SourceColumn_ = source.get();
    DestColumn_ = dest.get();
    FieldsColumn_ = fields.get();
    AddSubController(std::move(source));
    AddSubController(std::move(dest));
    AddSubController(std::move(fields));
}

void TNToNItemMapController::SetModel(TDataConvertModel* model) {
    TItemMapController::SetModel(model);
    // Every column gets the same whole model, because all three work on one item-map options
    // object.
    for (TDataConvertController* column : SubControllers()) column->SetModel(model);
}

void TNToNItemMapController::InitUIForSubControllers() {
    auto* layout = CastTo<IItemMapColumnLayout>(UIPackage(), "TPartUIPackage", "TItemMapUIPackage");
    for (TDataConvertController* column : SubControllers()) column->InitUI(UIPackage());
    // The destination column's positions are copied into the layout only after every column has
    // run InitUI; with no layout or no destination column the layout's config is left unchanged.
    if (layout && DestColumn_) layout->ItemMapColumnConfig() = DestColumn_->ColumnPositions();
}

void TNToNItemMapController::SourceSetChanged() {
    if (SourceColumn_) SourceColumn_->Refill();
    if (DestColumn_) DestColumn_->SourceSetChanged();
    // The fields column refreshes its maps only after the source and destination columns have
    // reacted.
    if (FieldsColumn_) FieldsColumn_->RefreshMaps();
}

void TNToNItemMapController::DestSetChanged() {
    if (DestColumn_) DestColumn_->DestSetChanged();
    // A destination change skips the source column; only the destination and fields columns react.
    if (FieldsColumn_) FieldsColumn_->RefreshMaps();
}

void TNToNItemMapController::AfterRun() {
    // Only the destination column does anything after a run.
    if (DestColumn_) DestColumn_->AfterRun();
}

} // namespace corvessa
