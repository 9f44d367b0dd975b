// The Qt application of the window tests (offscreen), the dialog recorder, modal helpers and the
// logged-on database pair.
#include "UiTestSupport.h"

#include "app/UClassRegistration.h"
#include "destination/UMongoConvertGlobalStore.h"
#include "destination/UMongoGlobalStore.h"
#include "engine/UDBConvertGlobalStore.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/USqliteDBLogonOption.h"
#include "support/MongoTestServer.h"
#include "ui/UAppearance.h"
#include "ui/UMainForm.h"
#include "ui/editor/UEditorRegistration.h"

#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <gtest/gtest.h>
#include <stdexcept>

namespace corvessa::test {

namespace {
// Writes a JSON layout for the offscreen plugin with one screen of TestScreenWidth by
// TestScreenHeight at 96 DPI and returns its path; the process id in the name keeps test processes
// running side by side from sharing one file.
std::string WriteScreenConfig() {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("corvessa-ui-screen-" + std::to_string(::getpid()) + ".json"))
                                 .string();
    std::ofstream(path) << R"({"screens": [{"name": "laptop", "x": 0, "y": 0, "width": )" << TestScreenWidth
                        << R"(, "height": )" << TestScreenHeight << R"(, "logicalDpi": 96}]})";
    return path;
}

class TQtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // The offscreen screen of a small laptop (1280x800), so that windows that outgrow a real
        // screen fail here too; its layout is given to the plugin as a configuration file.
        std::string screenConfig;
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        // The configuration is added only when no platform is set or it is plain offscreen; any
        // other platform value, such as one with options already given, is left as it is.
        if (platform == nullptr || std::string(platform) == "offscreen") {
            screenConfig = WriteScreenConfig();
            ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenConfig).c_str(), 1);
        }
        // QApplication keeps references to argc and argv for its whole life, so they are static
        // and outlive SetUp.
        static int argc = 1;
        static char name[] = "corvessa_ui_tests";
        static char* argv[] = {name, nullptr};
        Application = new QApplication(argc, argv);
        // By the time QApplication is constructed the platform plugin has been loaded with the
        // layout, so the temporary file is no longer needed.
        if (!screenConfig.empty()) std::filesystem::remove(screenConfig);
        QApplication::setApplicationName("Corvessa");
        SetUpAppearance();
        // The classes the program registers before it opens the main window.
        RegisterAllClasses();
        RegisterEditorClasses();
    }
    void TearDown() override {
        delete Application;
        Application = nullptr;
    }
    QApplication* Application = nullptr;
};

// gtest owns the environment and calls its SetUp once before the first test and TearDown after the
// last.
[[maybe_unused]] const auto* const Environment = ::testing::AddGlobalTestEnvironment(new TQtEnvironment);

// Checks for a visible active modal widget every 10 ms; with the 500 tries WhenModal gives, that
// is about 5 seconds before the test fails. Each retry is a new single-shot timer, so polling goes
// on inside the event loop the dialog's exec runs.
void PollModal(const std::function<void(QWidget*)>& action, int triesLeft) {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog && dialog->isVisible()) return action(dialog);
    if (triesLeft == 0) {
        ADD_FAILURE() << "no modal dialog appeared";
        return;
    }
    QTimer::singleShot(10, [action, triesLeft] { PollModal(action, triesLeft - 1); });
}
} // namespace

TDialogRecorder::TDialogRecorder() {
    // The hooks capture this, so they must not outlive the recorder; the destructor puts default
    // hooks back for that reason.
    DialogHooks().Message = [this](const QString& text, TMessageKind) { Messages << text; };
    DialogHooks().Confirm = [this](const QString& text) {
        Confirmations << text;
        return ConfirmAnswer;
    };
}

TDialogRecorder::~TDialogRecorder() { DialogHooks() = TDialogHooks(); }

void ConnectMongo(TMongoObjectFactory& factory, const std::string& database) {
    TMongoLogonOption& option = factory.GetLogon().GetLogonOption();
    option.Host = MongoTestServer().Host;
    option.Port = MongoTestServer().Port;
    option.Database = database;
    // The options must reach the connection before Connect, or it connects with the factory's
    // previous settings.
    option.ApplyToConnection(factory.GetConnection());
    factory.GetConnection().Connect();
}

void ConnectSqlite(TDBObjectFactory& factory, const std::string& file) {
    // dynamic_cast to a reference throws std::bad_cast if the factory's logon option is not the
    // SQLite one.
    auto& option = dynamic_cast<TSqliteDBLogonOption&>(factory.GetDBLogon().GetLogonOption());
    option.Database = file;
    option.ApplyToConnections(factory.GetConnection(), factory.GetDBLogon().SSHConnection());
    factory.GetDBLogon().Connect();
}

TLoggedOnPair::TLoggedOnPair(const std::string& sql, const std::string& mongoPrefix)
    : MongoDatabase(UniqueDatabaseName(mongoPrefix)) {
    // An empty sql skips filling; the test database's own handle is closed either way before the
    // factory opens the same file.
    if (!sql.empty()) Sqlite.Exec(sql);
    Sqlite.Close();
    ConnectSqlite(DB, Sqlite.Path());
    ConnectMongo(Mongo, MongoDatabase);
    // The factories are published only after both connections are up; the destructor clears the
    // same four.
    SetDBObjectFactory(&DB);
    SetMongoObjectFactory(&Mongo);
    SetDBConvertObjectFactory(&DBConvert);
    SetMongoConvertObjectFactory(&MongoConvert);
}

TLoggedOnPair::~TLoggedOnPair() {
    // The main window goes first, while the factories it was built over are still alive and
    // published.
    MainWindow_.reset();
    SetDBObjectFactory(nullptr);
    SetMongoObjectFactory(nullptr);
    SetDBConvertObjectFactory(nullptr);
    SetMongoConvertObjectFactory(nullptr);
}

TMainForm& TLoggedOnPair::MainWindow() {
    // Made once: later calls return the same window without running AfterLogon again.
    if (!MainWindow_) {
        MainWindow_ = std::make_unique<TMainForm>(DB, Mongo);
        MainWindow_->AfterLogon();
    }
    return *MainWindow_;
}

void WhenModal(std::function<void(QWidget* dialog)> action) {
    // A zero delay starts polling only when control is back in the event loop, which is after the
    // caller has started the dialog.
    QTimer::singleShot(0, [action] { PollModal(action, 500); });
}

} // namespace corvessa::test
