// The controller base: binding, change notification, loading, saving and validation through the
// sub-controllers; and the default operations of the controller families.
#include "ui/editor/UDataConvertController.h"

#include "base/ULog.h"
#include "engine/UDestSetOptions.h"
#include "engine/USourceSetOptions.h"

namespace corvessa {

TDataConvertController::~TDataConvertController() = default;

void TDataConvertController::InitUIForSubControllers() {
    // A controller with sub-controllers must override this; the base cannot know how to bind
    // children to parts of its package, so it throws rather than leave them unbound.
    if (!SubControllerList_.empty())
        throw Exception("Should inherited InitUIForSubControllers for " + ClassName());
}

void TDataConvertController::InitUI(TPartUIPackage* package) {
    // The package is stored before CreateView, which casts it to the page's own class.
    UIPackage_ = package;
    CreateView();
    // Without a view, control changes are not routed and only sub-controllers report.
    if (View_) View_->OnChanged = [this](QObject* sender) { ViewChanged(sender); };
    InitUIForSubControllers();
}

void TDataConvertController::ViewChanged(QObject* sender) {
    SaveToModel();
    NotifyChanged(sender);
}

void TDataConvertController::NotifyChanged(QObject* sender) {
    // With no listener, the model's AfterLoad is skipped as well.
    if (!OnChanged) return;
    if (Model_ != nullptr) Model_->AfterLoad();
    OnChanged(sender);
}

void TDataConvertController::LoadSessionOptions() {
    try {
        // The parent shows its values before its children, while saving runs children first, so a
        // parent's SaveToModel sees the children's values already in the model.
        LoadFromModel();
        for (TDataConvertController* child : SubControllerList_) child->LoadSessionOptions();
    } catch (const std::exception& error) {
        TLog::Global().Error("Class: " + ClassName() + ".LoadSessionOptions, " + error.what());
        // The original message appears only in the log; callers get the fixed message.
        throw Exception("Can not load session");
    }
}

void TDataConvertController::SaveSessionOptions() {
    try {
        for (TDataConvertController* child : SubControllerList_) child->SaveSessionOptions();
        SaveToModel();
    } catch (const std::exception& error) {
        TLog::Global().Error("Class: " + ClassName() + ".SaveSessionOptions, " + error.what());
        throw Exception("Can not save session");
    }
}

bool TDataConvertController::ValidateAll() {
    // The view is checked before the controller's own Validate, then children in order; the first
    // failure stops the rest.
    if (View_ && !View_->Validate()) return false;
    if (!Validate()) return false;
    for (TDataConvertController* child : SubControllerList_)
        if (!child->ValidateAll()) return false;
    return true;
}

void TDataConvertController::SaveAndNotify() {
    SaveSessionOptions();
    NotifyChanged(nullptr);
}

TDataConvertController* TDataConvertController::AddSubController(std::unique_ptr<TDataConvertController> child) {
    TDataConvertController* added = child.get();
    // A child's change goes through the parent's ViewChanged, so the parent saves its own values
    // and tells its listener, and the change bubbles up the controller tree.
    added->OnChanged = [this](QObject* sender) { ViewChanged(sender); };
    OwnedSubControllers_.push_back(std::move(child));
    SubControllerList_.push_back(added);
    return added;
}

void TSourceSetController::SetModel(TDataConvertModel* model) {
    TDataConvertController::SetModel(model);
    // The base keeps the model first; the typed cast then throws when the model is not
    // TSourceSetOptions.
    SourceSet_ = ModelAs<TSourceSetOptions>(model);
}

void TDestSetController::SetModel(TDataConvertModel* model) {
    TDataConvertController::SetModel(model);
    DestSet_ = ModelAs<TDestSetOptions>(model);
}

void TDestSetContainController::SourceSetChanged(TSourceOptions&) {}

std::string TFieldMapController::DetectDateFormat(const std::string&, int) {
    return "";
}

} // namespace corvessa
