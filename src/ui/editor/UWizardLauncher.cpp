// Starting the session wizards from the main window.
#include "ui/editor/UWizardLauncher.h"

#include "session/UConvertGlobalStore.h"
#include "ui/editor/UConvertWizard.h"

#include <QFileDialog>
#include <QWidget>

namespace corvessa {

// Each entry is one of the four kinds SessionFileDialogFilter knows, so every start-page kind has
// a file filter.
const char* const StartPageConvertTypes[4] = {"TableToMongoCollection", "QueryToMongoCollection",
                                              "TableSetToMongoCollectionSet", "TableSetToMongoCollection"};

namespace {

void WizardClosed(QWidget* owner) {
    // The handler is copied before it is called, so code inside it may reassign
    // SessionWizardClosedHandler without destroying the function that is running.
    if (const std::function<void()> handler = SessionWizardClosedHandler()) handler();
    if (owner == nullptr) return;
    owner->raise();
    owner->activateWindow();
}

// The wizard's window belongs to the owner: it opens over it and stays in front of it.
std::unique_ptr<TConvertWizard> NewWizard(QWidget* owner, const std::string& convertType) {
    auto wizard = NewConvertWizard(TConvertTypeOptions::FromConvertType(convertType), GetSessionObjectFactory());
    // The window's own flags are passed back because setParent with only a parent resets them,
    // which would turn the dialog into a child widget drawn inside the owner.
    if (owner != nullptr) wizard->Window()->setParent(owner, wizard->Window()->windowFlags());
    return wizard;
}

} // namespace

std::function<void()>& SessionWizardClosedHandler() {
    // A function-local static holds one handler for the whole program, created on first use and
    // empty until a caller assigns it.
    static std::function<void()> handler;
    return handler;
}

std::string SessionFileDialogFilter(const std::string& convertType) {
    if (convertType == "TableToMongoCollection") return "Convert Table To Collection Session File (*.uld)";
    if (convertType == "QueryToMongoCollection") return "Convert Query To Collection Session File (*.ulq)";
    if (convertType == "TableSetToMongoCollectionSet") return "Convert Tables To Collections Session File (*.ula)";
    if (convertType == "TableSetToMongoCollection") return "Convert Similar Tables To 1 Collection Session File (*.uls)";
    return "";
}

void RunNewSessionWizard(QWidget* owner, const std::string& convertType) {
    // The wizard is a temporary, so it is destroyed at the end of this statement, after Run
    // returns and before the closed handler runs.
    NewWizard(owner, convertType)->Run();
    WizardClosed(owner);
}

void OpenSessionInWizard(QWidget* owner, const std::string& convertType, const std::string& fileName) {
    NewWizard(owner, convertType)->LoadSessionFile(fileName);
    WizardClosed(owner);
}

void ChooseAndOpenSession(QWidget* owner, const std::string& convertType) {
    QFileDialog dialog(owner, QObject::tr("Open Session"), QString(),
                       QString::fromStdString(SessionFileDialogFilter(convertType)));
    dialog.setObjectName("OpenSessionDialog");
    dialog.setDefaultSuffix(
        QString::fromStdString(GetSessionObjectFactory().GetSessionFileSetting(convertType).DefaultExt));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // A cancelled dialog, or one that returns no file, ends here without starting a wizard.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    OpenSessionInWizard(owner, convertType, dialog.selectedFiles().first().toStdString());
}

} // namespace corvessa
