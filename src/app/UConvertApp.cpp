// The conversion application's parts and their publication.
#include "app/UConvertApp.h"

#include "platform/UAppSettings.h"
#include "session/UConvertGlobalStore.h"
#include "session/UConvertSessionObjectFactory.h"
#include "session/USessionManager.h"

namespace corvessa {

// Each field is read through AppConfig() on its own; CreateParts assigns the result to the session
// object factory.
TConverterSettings ConfiguredConverterSettings() {
    return {.ReadAhead = AppConfig().ReadAhead,
            .NotCreateEmptyExportFile = AppConfig().NotCreateEmptyExportFile,
            .CountQueryRows = AppConfig().CountQueryRows};
}

TConvertApp::TConvertApp(std::vector<std::string> arguments, const std::string& programPath)
    : TDataApp(std::move(arguments), programPath) {}

TConvertApp::~TConvertApp() = default;

// The leaf's CreateObjectFactories must run before GetSourceLogonOption and GetDestLogonOption,
// which in TPellwick return nullptr while the factories are missing. The batch file creator must
// exist before the session manager, which keeps its pointer.
void TConvertApp::CreateParts() {
    SessionObjectFactory_ = CreateSessionObjectFactory();
    SessionObjectFactory_->ConverterSettings = ConfiguredConverterSettings();
    CreateObjectFactories();
    SetSessionObjectFactory(SessionObjectFactory_.get());
    BatchFileCreator_ = std::make_unique<TLogonBatchFileCreator>();
    BatchFileCreator_->SetSourceLogonOption(GetSourceLogonOption());
    BatchFileCreator_->SetDestLogonOption(GetDestLogonOption());
    SessionManager_ = std::make_unique<TSessionManager>(BatchFileCreator_.get());
    SetPublishedSessionManager(SessionManager_.get());
}

// Pointers are withdrawn from the stores before their objects are reset, and the session manager
// goes before the batch file creator it points to.
void TConvertApp::FreeParts() {
    SetSessionObjectFactory(nullptr);
    SetCurrentConvertTypeOptions(nullptr);
    SetPublishedSessionManager(nullptr);
    SessionObjectFactory_.reset();
    FreeObjectFactories();
    SessionManager_.reset();
    BatchFileCreator_.reset();
}

} // namespace corvessa
