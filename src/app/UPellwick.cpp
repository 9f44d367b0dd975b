/*
 * Builds and frees the SQLite source and MongoDB destination object factories, publishes them to
 * the global stores, and runs the program through the command-line processor or through a window
 * runner installed at run time. The base CreateParts calls CreateObjectFactories before it asks
 * for the logon options, so both getters find their factories. The destructor calls FreeParts
 * while this class's members still exist. The conversion factories borrow the plain factories'
 * connections, so they are freed before them. TCorvessa::GetApp creates the single application
 * object and gives it its parts.
 */
#include "app/UPellwick.h"

#include "app/UCmdLineProcessor.h"
#include "base/UExceptions.h"
#include "base/ULog.h"
#include "destination/UMongoConvertGlobalStore.h"
#include "destination/UMongoConvertObjectFactory.h"
#include "destination/UMongoGlobalStore.h"
#include "destination/UMongoObjectFactory.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "platform/UAppSettings.h"
#include "platform/UProcessControl.h"
#include "session/UConvertSessionObjectFactory.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"

#include <iostream>
#include <sqlite3.h>
#include <unistd.h>

namespace corvessa {

namespace {
// A function-local static, so the runner exists on first use whatever the order of static
// initialisation; it stays empty until SetGUIRunner installs one.
TGUIRunner& GUIRunner() {
    static TGUIRunner runner;
    return runner;
}
} // namespace

void SetGUIRunner(TGUIRunner runner) { GUIRunner() = std::move(runner); }

TPellwick::TPellwick(std::vector<std::string> arguments, const std::string& programPath)
    : TConvertApp(std::move(arguments), programPath) {}

// FreeParts must run here: once the base destructor runs, the factory members are gone and the
// virtual FreeObjectFactories no longer reaches this override.
TPellwick::~TPellwick() { FreeParts(); }

void TPellwick::CreateObjectFactories() {
    DBObjectFactory_ = std::make_unique<TDBObjectFactory>("Sqlite");
    DBObjectFactory_->GetConnection().BusyTimeoutMs = AppConfig().SqliteBusyTimeout;
    MongoObjectFactory_ = std::make_unique<TMongoObjectFactory>();
    // The conversion sides share the one connection of their database.
    DBConvertObjectFactory_ = std::make_unique<TDBConvertObjectFactory>(&DBObjectFactory_->GetConnection());
    // Borrows the Mongo factory's connection and dictionary. The batch sizes and the local-time
    // flag come from the configuration.
    MongoConvertObjectFactory_ = std::make_unique<TMongoConvertObjectFactory>(
        &MongoObjectFactory_->GetConnection(), &MongoObjectFactory_->GetDictionary());
    MongoConvertObjectFactory_->SetInsertBatchSize(AppConfig().MongoInsertBatchSize);
    MongoConvertObjectFactory_->SetUpdateBatchSize(AppConfig().MongoUpdateBatchSize);
    MongoConvertObjectFactory_->SetLocalTime(AppConfig().LocalTime);
    SetDBObjectFactory(DBObjectFactory_.get());
    SetMongoObjectFactory(MongoObjectFactory_.get());
    SetDBConvertObjectFactory(DBConvertObjectFactory_.get());
    SetMongoConvertObjectFactory(MongoConvertObjectFactory_.get());
}

// Stores are cleared first. The conversion factories are then reset before the plain factories
// whose connections they point to.
void TPellwick::FreeObjectFactories() {
    SetDBObjectFactory(nullptr);
    SetMongoObjectFactory(nullptr);
    SetDBConvertObjectFactory(nullptr);
    SetMongoConvertObjectFactory(nullptr);
    MongoConvertObjectFactory_.reset();
    DBConvertObjectFactory_.reset();
    MongoObjectFactory_.reset();
    DBObjectFactory_.reset();
}

std::unique_ptr<TConvertSessionObjectFactory> TPellwick::CreateSessionObjectFactory() {
    return std::make_unique<TPellwickSessionObjectFactory>();
}

// Gives nullptr before CreateObjectFactories and after FreeObjectFactories.
TDBLogonOption* TPellwick::GetSourceLogonOption() {
    return DBObjectFactory_ ? &DBObjectFactory_->GetDBLogon().GetLogonOption() : nullptr;
}

TLogonOption* TPellwick::GetDestLogonOption() {
    return MongoObjectFactory_ ? &MongoObjectFactory_->GetLogon().GetLogonOption() : nullptr;
}

int TPellwick::RunCmdLine() {
    InstallStopSignalHandlers();
    TPellwickCmdLineProcessor processor(Arguments);
    processor.ProgramName = AppName;
    // isatty gives 1 only for a terminal, so output to a file or a pipe counts as not a terminal.
    processor.OutIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    processor.SetSessionObjectFactory(SessionObjectFactory());
    processor.SetDBObjectFactory(DBObjectFactory_.get());
    processor.SetMongoObjectFactory(MongoObjectFactory_.get());
    processor.SetDBConvertObjectFactory(DBConvertObjectFactory_.get());
    processor.SetMongoConvertObjectFactory(MongoConvertObjectFactory_.get());
    processor.Execute();
    return processor.ExitStatus;
}

int TPellwick::RunGUI() {
    // With no runner installed, a usage hint goes to stderr and the status is ExitUsageError.
    if (!GUIRunner()) {
        std::cerr << AppName << ": cannot open the main window: this build has no window mode.\n"
                  << "Run a session from the command line instead: " << AppName << " session=FILE\n";
        return ExitUsageError;
    }
    return GUIRunner()(*this);
}

std::string TPellwick::GetSystemInfo() const {
    std::string info = TApp::GetSystemInfo();
    if (DBObjectFactory_ && DBObjectFactory_->GetConnection().Connected())
        info += std::string("\nSource DB Version: SQLite ") + sqlite3_libversion();
    // A failing buildInfo call is logged only at debug level, so the text is still returned,
    // without the destination version.
    if (MongoObjectFactory_ && MongoObjectFactory_->GetConnection().IsConnected()) {
        try {
            info += "\nDest DB Version: " + MongoObjectFactory_->GetConnection().GetBuildInfo();
        } catch (const std::exception& error) {
            TLog::Global().Debug(std::string("buildInfo: ") + error.what());
        }
    }
    return info;
}

TPellwick& GetPellwickApp() {
    auto* app = dynamic_cast<TPellwick*>(TApp::Instance());
    if (!app) throw Exception("TPellwick not create.");
    return *app;
}

TApp& TCorvessa::GetApp(std::vector<std::string> arguments, const std::string& programPath) {
    // When an application object already exists, it is returned and the new arguments are ignored.
    // Otherwise the static holder keeps the new object alive until exit.
    if (TApp* existing = TApp::Instance()) return *existing;
    static std::unique_ptr<TCorvessa> app;
    app = std::make_unique<TCorvessa>(std::move(arguments), programPath);
    app->CreateParts();
    return *app;
}

} // namespace corvessa
