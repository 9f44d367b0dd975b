// Controllers of the session editor pages: a controller moves values between its page's controls
// (through its package and view) and one option model, validates them and reports changes. This
// header holds the base controller and the controller families the pages derive from; none of
// them touches a widget, so they can be driven without windows.
#pragma once

#include "engine/UDataConvertModel.h"
#include "ui/editor/UDataConvertView.h"
#include "ui/editor/UUIPackage.h"

#include <memory>
#include <string>
#include <vector>

class QObject;

namespace corvessa {

class TSourceOptions;
class TSourceSetOptions;
class TDestOptions;
class TDestSetOptions;
class TConvertSession;

class TDataConvertController : public TObject {
    CORVESSA_CLASS(TDataConvertController)

public:
    TDataConvertController() = default;
    TDataConvertController(const TDataConvertController&) = delete;
    TDataConvertController& operator=(const TDataConvertController&) = delete;
    ~TDataConvertController() override;

    // Set by whoever owns the controller.
    TNotifyEvent OnChanged;

    // Copies the control values into the model (nothing in the base).
    virtual void SaveToModel() {}
    // Shows the model's values (nothing in the base); wrap control updates in DisableEvents ...
    // EnableEvents of the view (WithEventsDisabled).
    virtual void LoadFromModel() {}
    // Casts the package and creates the view with SetView (nothing in the base).
    virtual void CreateView() {}
    // A composite binds its children here; the base fails when there are sub-controllers.
    virtual void InitUIForSubControllers();
    virtual bool Validate() { return true; }
    // Keeps the model; a page also keeps it as its own option class (called before InitUI).
    virtual void SetModel(TDataConvertModel* model) { Model_ = model; }

    // Keeps the package, CreateView, routes the view's OnChanged to ViewChanged, then
    // InitUIForSubControllers.
    void InitUI(TPartUIPackage* package);
    // SaveToModel, then NotifyChanged.
    void ViewChanged(QObject* sender);
    // Only when OnChanged is set: the model's AfterLoad (when there is a model), then OnChanged.
    void NotifyChanged(QObject* sender);
    // LoadFromModel, then every sub-controller's LoadSessionOptions. An error is logged as
    // "Class: <class>.LoadSessionOptions, <message>" and replaced by "Can not load session".
    void LoadSessionOptions();
    // Every sub-controller's SaveSessionOptions, then SaveToModel; errors as above with
    // ".SaveSessionOptions, " and "Can not save session".
    void SaveSessionOptions();
    // False when the view's Validate or Validate fails, else the sub-controllers' ValidateAll in
    // order, stopping at the first that fails.
    bool ValidateAll();
    // SaveSessionOptions, then NotifyChanged with no sender.
    void SaveAndNotify();

    TPartUIPackage* UIPackage() const { return UIPackage_; }
    TDataConvertModel* Model() const { return Model_; }
    TDataConvertView* DataView() const { return View_.get(); }
    const std::vector<TDataConvertController*>& SubControllers() const { return SubControllerList_; }

protected:
    void SetView(std::unique_ptr<TDataConvertView> view) { View_ = std::move(view); }
    // Appends a child that this controller owns and routes the child's OnChanged to ViewChanged.
    TDataConvertController* AddSubController(std::unique_ptr<TDataConvertController> child);
    // The same for a child of a known class, returned as that class.
    template <typename T> T* AddSubController(std::unique_ptr<T> child) {
        T* added = child.get();
        AddSubController(std::unique_ptr<TDataConvertController>(std::move(child)));
        return added;
    }
    // The package as the page's own class, or the cast error naming TPartUIPackage as declared.
    template <typename T> T* PackageAs() const { return CheckedCast<T>(UIPackage_, "TPartUIPackage"); }
    // The model as the page's own option class, or the cast error naming TDataConvertModel.
    template <typename T> T* ModelAs(TDataConvertModel* model) const;

private:
    TPartUIPackage* UIPackage_ = nullptr;
    TDataConvertModel* Model_ = nullptr;
    std::unique_ptr<TDataConvertView> View_;
    std::vector<std::unique_ptr<TDataConvertController>> OwnedSubControllers_;
    std::vector<TDataConvertController*> SubControllerList_;
};

// Turns a created-by-name object into a controller of class T (cast error naming TObject).
template <typename T> std::unique_ptr<T> TakeAs(std::unique_ptr<TObject> object, const std::string& expected) {
    T* cast = CastTo<T>(object.get(), "TObject", expected);
    object.release();
    return std::unique_ptr<T>(cast);
}

// --- controller families ----------------------------------------------------------------------

// One source item page.
class TSourceController : public TDataConvertController {
    CORVESSA_CLASS(TSourceController)

public:
    virtual void SetSetType(const std::string& setType) { SetType_ = setType; }
    virtual void SelectSourceItem(const std::string& name) = 0;
    const std::string& SetType() const { return SetType_; }

protected:
    std::string SetType_ = "SetType1To1";
};

// The source area: one source item or a chosen set of them.
class TSourceSetController : public TDataConvertController {
    CORVESSA_CLASS(TSourceSetController)

public:
    void SetModel(TDataConvertModel* model) override;
    TSourceSetOptions* SourceSet() const { return SourceSet_; }

protected:
    TSourceSetOptions* SourceSet_ = nullptr;
};

// One destination page; it also knows the current source options.
class TDestController : public TDataConvertController {
    CORVESSA_CLASS(TDestController)

public:
    virtual void SourceSetChanged() {}
    // Shows the destination's data (the destination page's query window).
    virtual void View() = 0;
    void SetSourceOptions(TSourceOptions* sourceOptions) { SourceOptions_ = sourceOptions; }
    TSourceOptions* SourceOptions() const { return SourceOptions_; }

protected:
    TSourceOptions* SourceOptions_ = nullptr;
};

// The destination area: one destination or a set of them.
class TDestSetController : public TDataConvertController {
    CORVESSA_CLASS(TDestSetController)

public:
    void SetModel(TDataConvertModel* model) override;
    virtual void SetSourceSet(TSourceSetOptions* sourceSet) { SourceSet_ = sourceSet; }
    virtual void SourceSetChanged() = 0;
    virtual void View() = 0;
    TDestSetOptions* DestSet() const { return DestSet_; }
    TSourceSetOptions* SourceSet() const { return SourceSet_; }

protected:
    TDestSetOptions* DestSet_ = nullptr;
    TSourceSetOptions* SourceSet_ = nullptr;
};

// The page of what a set of destinations contains (many to many).
class TDestSetContainController : public TDataConvertController {
    CORVESSA_CLASS(TDestSetContainController)

public:
    // The source set now describes another item (nothing in the base).
    virtual void SourceSetChanged(TSourceOptions& sourceOptions);
};

class TItemMapController : public TDataConvertController {
    CORVESSA_CLASS(TItemMapController)

public:
    virtual void SourceSetChanged() = 0;
    virtual void DestSetChanged() = 0;
    virtual void AfterRun() = 0;
};

class TFieldMapController : public TDataConvertController {
    CORVESSA_CLASS(TFieldMapController)

public:
    // The date format detected for the column (empty in the base).
    virtual std::string DetectDateFormat(const std::string& columnName, int index);
    virtual void FillRows() = 0;
    virtual void FillTargets() = 0;
    // Refreshes the view only when it exists (models are bound before InitUI).
    virtual void SetDestOptions(TDestOptions* destOptions) { DestOptions_ = destOptions; }
    virtual void SourceSetChanged() = 0;
    virtual void DestSetChanged() = 0;
    void SetSourceOptions(TSourceOptions* sourceOptions) { SourceOptions_ = sourceOptions; }
    TSourceOptions* SourceOptions() const { return SourceOptions_; }
    TDestOptions* DestOptions() const { return DestOptions_; }

protected:
    TSourceOptions* SourceOptions_ = nullptr;
    TDestOptions* DestOptions_ = nullptr;
};

class TPreviewController : public TDataConvertController {
    CORVESSA_CLASS(TPreviewController)

public:
    virtual void Refresh() = 0;
    virtual void SourceSetChanged() = 0;
    virtual void FieldMapChanged() = 0;
    void SetSourceOptions(TSourceOptions* sourceOptions) { SourceOptions_ = sourceOptions; }
    void SetDestOptions(TDestOptions* destOptions) { DestOptions_ = destOptions; }
    TSourceOptions* SourceOptions() const { return SourceOptions_; }
    TDestOptions* DestOptions() const { return DestOptions_; }

protected:
    TSourceOptions* SourceOptions_ = nullptr;
    TDestOptions* DestOptions_ = nullptr;
};

// The execute page: runs the session and stops a running one.
class TExecuteController : public TDataConvertController {
    CORVESSA_CLASS(TExecuteController)

public:
    // The session to run; it also becomes the session of the controller's executor.
    virtual void SetSession(TConvertSession* session) { Session_ = session; }
    virtual bool Run() = 0;
    // Whether the next Run continues the interrupted run of the session's checkpoint.
    virtual void SetResume(bool resume) { (void)resume; }
    virtual void Stop() = 0;
    TConvertSession* Session() const { return Session_; }

protected:
    TConvertSession* Session_ = nullptr;
};

// --- the item-map page's shared grid ------------------------------------------------------------

// Grid column positions of the item-map page, handed to a results grid of the execute page.
struct TItemMapColumnConfig {
    int SourceItemColumn = 1;
    int ResultColumn = 4;
    int RowsColumn = 5;
    int DestItemColumn = 2;
};

// Implemented by the item-map package (TItemMapUIPackage), which owns the column layout.
class IItemMapColumnLayout {
public:
    virtual ~IItemMapColumnLayout() = default;
    virtual TItemMapColumnConfig& ItemMapColumnConfig() = 0;
};

// Implemented by the many-item execute package (TNItemConvertExecuteUIPackage): its results-grid
// part receives the item-map column layout.
class IItemResultsGridPackage {
public:
    virtual ~IItemResultsGridPackage() = default;
    virtual void SetItemMapColumnConfig(const TItemMapColumnConfig& config) = 0;
};

// The three column controllers of the item-map grid; all get the same TNToNItemMapOptions.
class TItemMapSourceColumnController : public TDataConvertController {
    CORVESSA_CLASS(TItemMapSourceColumnController)

public:
    // Refills the rows from the item names of the model's source set.
    virtual void Refill() = 0;
};

class TItemMapDestColumnController : public TDataConvertController {
    CORVESSA_CLASS(TItemMapDestColumnController)

public:
    virtual void SourceSetChanged() = 0;
    virtual void DestSetChanged() = 0;
    virtual void AfterRun() = 0;
    // The grid column positions this column works with.
    virtual TItemMapColumnConfig ColumnPositions() const { return {}; }
};

class TItemMapFiledsConfigColumnController : public TDataConvertController {
    CORVESSA_CLASS(TItemMapFiledsConfigColumnController)

public:
    virtual void RefreshMaps() = 0;
};

template <typename T> T* TDataConvertController::ModelAs(TDataConvertModel* model) const {
    return CheckedCast<T>(model, "TDataConvertModel");
}

} // namespace corvessa
