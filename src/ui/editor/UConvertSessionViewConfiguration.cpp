// The controllers of one session window and the change propagation between its pages.
#include "ui/editor/UConvertSessionViewConfiguration.h"

#include "engine/UConvertOptions.h"
#include "engine/UDestSetOptions.h"
#include "engine/UItemMapOptions.h"
#include "engine/USourceSetOptions.h"
#include "engine/UTableSourceOptions.h"
#include "session/UConvertSession.h"
#include "ui/editor/UConvertUIPackage.h"

namespace corvessa {

// Controllers run in the order they were added, which Initialize makes the order of
// ControllerList_.
void TConvertSessionFormMapper::LoadSessionOptions() {
    for (TDataConvertController* controller : Controllers_) controller->LoadSessionOptions();
}

void TConvertSessionFormMapper::SaveSessionOptions() {
    for (TDataConvertController* controller : Controllers_) controller->SaveSessionOptions();
}

bool TConvertSessionFormMapper::Validate() {
    // Stops at the first failure, so controllers after it are not validated.
    for (TDataConvertController* controller : Controllers_)
        if (!controller->ValidateAll()) return false;
    return true;
}

TConvertSessionViewConfiguration::TConvertSessionViewConfiguration() = default;
// Destroys Agent_ before ControllerList_ (members go in reverse declaration order), which releases
// the agent and then every controller; the typed pointers and the form mapper only borrow them.
TConvertSessionViewConfiguration::~TConvertSessionViewConfiguration() = default;

// Does nothing; all setup happens in Initialize.
void TConvertSessionViewConfiguration::InitSessionPart(const TSessionPartArgs&) {}

// Moves ownership into ControllerList_ and returns the raw pointer for the typed field, so the
// order of the Keep calls is the list order.
template <typename T> T* TConvertSessionViewConfiguration::Keep(std::unique_ptr<T> controller) {
    T* kept = controller.get();
    ControllerList_.push_back(std::move(controller));
    return kept;
}

void TConvertSessionViewConfiguration::Initialize(TConvertSession& session, TConvertUIPackage& package) {
    Session_ = &session;
    Package_ = &package;
    // The agent is created by its registered class name, then given the form mapper it will load,
    // save and validate through.
    Agent_ = TakeAs<TSessionSaveLoadAgent>(TRttiUtil::CreateObject(SaveLoadAgentClass), "TSessionSaveLoadAgent");
    Agent_->SetFormMapper(&FormMapper_);

    TConvertSessionObjectFactory& factory = session.Factory();
    const TConvertTypeOptions& kind = session.ConvertTypeOptions();
    // Creation order (source set, destination set, item map, field map, preview, rows select,
    // execute, misc, schema keys) is the order of Controllers() and of every form-mapper pass.
    SourceSet_ = Keep(TakeAs<TSourceSetController>(factory.NewSourceSetController(kind), "TSourceSetController"));
    DestSet_ = Keep(TakeAs<TDestSetController>(factory.NewDestSetController(kind), "TDestSetController"));
    ItemMap_ = Keep(TakeAs<TItemMapController>(factory.NewItemMapController(kind), "TItemMapController"));
    FieldMap_ = Keep(TakeAs<TFieldMapController>(factory.NewFieldMapController(kind), "TFieldMapController"));
    Preview_ = Keep(TakeAs<TPreviewController>(factory.NewPreviewController(kind), "TPreviewController"));
    RowsSelect_ = Keep(
        TakeAs<TDataConvertController>(TRttiUtil::CreateObject(RowsSelectControllerClass), "TDataConvertController"));
    Execute_ = Keep(TakeAs<TExecuteController>(factory.NewExcuteController(kind), "TExecuteController"));
    Misc_ =
        Keep(TakeAs<TDataConvertController>(TRttiUtil::CreateObject(MiscControllerClass), "TDataConvertController"));
    SchemaKeys_ = Keep(TakeAs<TDataConvertController>(TRttiUtil::CreateObject(SchemaKeysControllerClass),
                                                      "TDataConvertController"));

    // Only these three controllers report changes; their callbacks fan out through
    // SourceSetChanged, DestSetChanged and FieldMapChanged below.
    SourceSet_->OnChanged = [this](QObject*) { SourceSetChanged(); };
    DestSet_->OnChanged = [this](QObject*) { DestSetChanged(); };
    FieldMap_->OnChanged = [this](QObject*) { FieldMapChanged(); };
    // The form mapper gets the same pointers in the same order but does not own them.
    for (const auto& controller : ControllerList_) FormMapper_.Add(controller.get());

    TSourceSetOptions& sourceSet = session.SourceSetOptions();
    TDestSetOptions& destSet = session.DestSetOptions();
    // A window opens a session whose table was dropped, for the table to be chosen again.
    if (auto* table = dynamic_cast<TTableSourceOptions*>(&sourceSet.SourceOptions()))
        table->ReadMissingTableAsEmpty = true;
    // Every model and option is bound before any InitUI call below.
    Agent_->SetSession(&session);
    SourceSet_->SetModel(&sourceSet);
    DestSet_->SetModel(&destSet);
    DestSet_->SetSourceSet(&sourceSet);
    ItemMap_->SetModel(&session.ItemMapOptions());
    FieldMap_->SetSourceOptions(&sourceSet.SourceOptions());
    FieldMap_->SetDestOptions(&destSet.DestOptions());
    Preview_->SetSourceOptions(&sourceSet.SourceOptions());
    Preview_->SetDestOptions(&destSet.DestOptions());
    RowsSelect_->SetModel(&session.RowsSelectOptions());
    Execute_->SetSession(&session);
    Misc_->SetModel(&session.MiscOptions());
    // The misc and schema-keys controllers share the session's MiscOptions as their model.
    SchemaKeys_->SetModel(&session.MiscOptions());

    SourceSet_->InitUI(package.SourceAreaPackage());
    DestSet_->InitUI(package.DestAreaPackage());
    ItemMap_->InitUI(package.ItemMapPackage());
    FieldMap_->InitUI(package.FieldMapPackage());
    Preview_->InitUI(package.PreviewPackage());
    RowsSelect_->InitUI(package.RowsSelectPackage());
    package.HandOverItemMapColumns();
    Execute_->InitUI(package.ExecutePackage());
    Misc_->InitUI(package.MiscPackage());
    SchemaKeys_->InitUI(package.SchemaKeysPackage());
}

// Copies the raw pointers only; ownership stays in ControllerList_.
std::vector<TDataConvertController*> TConvertSessionViewConfiguration::Controllers() const {
    std::vector<TDataConvertController*> list;
    for (const auto& controller : ControllerList_) list.push_back(controller.get());
    return list;
}

// A source change reaches the destination set first, then the item map, the field map and the
// preview.
void TConvertSessionViewConfiguration::SourceSetChanged() {
    DestSet_->SourceSetChanged();
    ItemMap_->SourceSetChanged();
    FieldMap_->SourceSetChanged();
    Preview_->SourceSetChanged();
}

// A destination change leaves the source set and the preview untouched.
void TConvertSessionViewConfiguration::DestSetChanged() {
    ItemMap_->DestSetChanged();
    FieldMap_->DestSetChanged();
}

void TConvertSessionViewConfiguration::FieldMapChanged() {
    Preview_->FieldMapChanged();
}

void TConvertSessionViewConfiguration::View() {
    DestSet_->View();
}

bool TConvertSessionViewConfiguration::QuerySaveOnClose() {
    return Agent_->QuerySaveOnClose();
}

bool TConvertSessionViewConfiguration::SaveSessionAs() {
    return Agent_->SaveSessionAs();
}

void TConvertSessionViewConfiguration::LoadSessionFile(const std::string& fileName) {
    Agent_->LoadSessionFile(fileName);
}

void TConvertSessionViewConfiguration::SaveAll() {
    // Stores every page through the form mapper without running Validate.
    FormMapper_.SaveSessionOptions();
}

bool TConvertSessionViewConfiguration::Run(bool resume) {
    // The resume flag is set on the execute controller before each run.
    Execute_->SetResume(resume);
    return Execute_->Run();
}

void TConvertSessionViewConfiguration::Stop() {
    Execute_->Stop();
}

} // namespace corvessa
