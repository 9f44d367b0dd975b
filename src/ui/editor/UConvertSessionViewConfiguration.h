// The controllers of one session window: their creation for the session's kind, the binding of
// the session's option models and of the page packages, the change propagation between pages,
// and loading, saving and running through the form mapper, the save/load agent and the execute
// page.
#pragma once

#include "session/UConvertSessionObjectFactory.h"
#include "ui/editor/UDataConvertController.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa {

class TConvertSession;
class TConvertUIPackage;

// Registered names of the classes the configuration creates directly.
inline constexpr const char* RowsSelectControllerClass = "UConvertRowsSelectController.TConvertRowsSelectController";
inline constexpr const char* MiscControllerClass = "UConvertMiscController.TConvertMiscController";
inline constexpr const char* SchemaKeysControllerClass = "USchemaKeysController.TSchemaKeysController";
inline constexpr const char* SaveLoadAgentClass = "UConvertSessionSaveLoadAgent.TConvertSessionSaveLoadAgent";

// Runs LoadSessionOptions, SaveSessionOptions and validation over its controllers in list order
// (it does not own them).
class TConvertSessionFormMapper : public TObject {
    CORVESSA_CLASS(TConvertSessionFormMapper)

public:
    void Add(TDataConvertController* controller) { Controllers_.push_back(controller); }
    void LoadSessionOptions();
    void SaveSessionOptions();
    // ValidateAll of each in order; false at the first that fails.
    bool Validate();
    const std::vector<TDataConvertController*>& Controllers() const { return Controllers_; }

private:
    std::vector<TDataConvertController*> Controllers_;
};

// Saving and loading a session window's session (TConvertSessionSaveLoadAgent derives from it).
class TSessionSaveLoadAgent : public TObject {
    CORVESSA_CLASS(TSessionSaveLoadAgent)

public:
    virtual void SetFormMapper(TConvertSessionFormMapper* formMapper) { FormMapper_ = formMapper; }
    virtual void SetSession(TConvertSession* session) { Session_ = session; }
    // On closing: may ask "Save changed session now?"; false keeps the window open.
    virtual bool QuerySaveOnClose() = 0;
    // Validates all pages, stores them and asks for the file; false when nothing was saved.
    virtual bool SaveSessionAs() = 0;
    // The session loads the file and the pages show it.
    virtual void LoadSessionFile(const std::string& fileName) = 0;

protected:
    TConvertSessionFormMapper* FormMapper_ = nullptr;
    TConvertSession* Session_ = nullptr;
};

class TConvertSessionViewConfiguration : public TObject, public ISessionPart {
    CORVESSA_CLASS(TConvertSessionViewConfiguration)

public:
    TConvertSessionViewConfiguration();
    ~TConvertSessionViewConfiguration() override;

    void InitSessionPart(const TSessionPartArgs& args) override;
    // Builds the configuration for the session and its package (neither owned): controllers in
    // list order, the form mapper, the agent, model binding, then InitUI of every page.
    void Initialize(TConvertSession& session, TConvertUIPackage& package);

    void SourceSetChanged();
    void DestSetChanged();
    void FieldMapChanged();
    void View();
    bool QuerySaveOnClose();
    bool SaveSessionAs();
    void LoadSessionFile(const std::string& fileName);
    void SaveAll();
    // Runs the session; with resume, on from the checkpoint of its interrupted run.
    bool Run(bool resume = false);
    void Stop();

    TSourceSetController* SourceSetController() const { return SourceSet_; }
    TDestSetController* DestSetController() const { return DestSet_; }
    TItemMapController* ItemMapController() const { return ItemMap_; }
    TFieldMapController* FieldMapController() const { return FieldMap_; }
    TPreviewController* PreviewController() const { return Preview_; }
    TDataConvertController* RowsSelectController() const { return RowsSelect_; }
    TExecuteController* ExecuteController() const { return Execute_; }
    TDataConvertController* MiscController() const { return Misc_; }
    TDataConvertController* SchemaKeysController() const { return SchemaKeys_; }
    TConvertSessionFormMapper& FormMapper() { return FormMapper_; }
    TSessionSaveLoadAgent& Agent() { return *Agent_; }
    TConvertSession* Session() const { return Session_; }
    // The controllers in list order.
    std::vector<TDataConvertController*> Controllers() const;

private:
    TConvertSession* Session_ = nullptr;
    TConvertUIPackage* Package_ = nullptr;
    std::vector<std::unique_ptr<TDataConvertController>> ControllerList_;
    TConvertSessionFormMapper FormMapper_;
    std::unique_ptr<TSessionSaveLoadAgent> Agent_;
    TSourceSetController* SourceSet_ = nullptr;
    TDestSetController* DestSet_ = nullptr;
    TItemMapController* ItemMap_ = nullptr;
    TFieldMapController* FieldMap_ = nullptr;
    TPreviewController* Preview_ = nullptr;
    TDataConvertController* RowsSelect_ = nullptr;
    TExecuteController* Execute_ = nullptr;
    TDataConvertController* Misc_ = nullptr;
    TDataConvertController* SchemaKeys_ = nullptr;

    template <typename T> T* Keep(std::unique_ptr<T> controller);
};

} // namespace corvessa
