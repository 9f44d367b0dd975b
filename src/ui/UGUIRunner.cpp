// The window run: checks for a display, starts the Qt application with the unhandled-error
// handler, makes the source factory when the application has none, and runs the main window.
#include "ui/UGUIRunner.h"

#include "app/UApp.h"
#include "destination/UMongoGlobalStore.h"
#include "destination/UMongoObjectFactory.h"
#include "platform/UAppSettings.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "ui/UAppearance.h"
#include "ui/UDialogs.h"
#include "ui/UMainForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace corvessa {

namespace {

// Errors escaping an event handler reach HandleException instead of ending the program.
class TCorvessaApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            HandleException(error.what());
        } catch (...) {
            HandleException("Unknown error");
        }
        return false;
    }
};

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

} // namespace

int RunMainWindow(TApp& app) {
    if (!HasDisplay()) {
        std::cerr << app.AppName << ": cannot open the main window: no display (DISPLAY, WAYLAND_DISPLAY and "
                  << "QT_QPA_PLATFORM are not set).\n"
                  << "Run a session from the command line instead: " << app.AppName << " session=FILE\n";
        return ExitUsageError;
    }
    static int argc = 1;
    static char name[] = "corvessa";
    static char* argv[] = {name, nullptr};
    TCorvessaApplication application(argc, argv);
    QApplication::setApplicationName("Corvessa");
    // No display name: Qt would add it to every window title, which already names the program.
    QGuiApplication::setDesktopFileName(CORVESSA_APP_ID);
    SetUpAppearance();

    std::unique_ptr<TDBObjectFactory> ownSourceFactory;
    TDBObjectFactory* sourceFactory = GetDBObjectFactory();
    if (!sourceFactory) {
        ownSourceFactory = std::make_unique<TDBObjectFactory>("Sqlite");
        ownSourceFactory->GetConnection().BusyTimeoutMs = AppConfig().SqliteBusyTimeout;
        sourceFactory = ownSourceFactory.get();
        SetDBObjectFactory(sourceFactory);
    }
    std::unique_ptr<TMongoObjectFactory> ownMongoFactory;
    TMongoObjectFactory* mongoFactory = GetMongoObjectFactory();
    if (!mongoFactory) {
        ownMongoFactory = std::make_unique<TMongoObjectFactory>();
        mongoFactory = ownMongoFactory.get();
        SetMongoObjectFactory(mongoFactory);
    }
    int status = ExitSuccess;
    {
        TMainForm mainForm(*sourceFactory, *mongoFactory);
        mainForm.show();
        const QString sessionFile = QString::fromStdString(app.SessionFileToOpen());
        QTimer::singleShot(0, &mainForm, Guarded([&mainForm, sessionFile] { mainForm.StartUp(sessionFile); }));
        status = QApplication::exec();
    }
    if (ownSourceFactory) SetDBObjectFactory(nullptr);
    if (ownMongoFactory) SetMongoObjectFactory(nullptr);
    return status;
}

} // namespace corvessa
