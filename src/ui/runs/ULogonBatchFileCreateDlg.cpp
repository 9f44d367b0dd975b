// The "Create Batch File" dialog.
#include "ui/runs/ULogonBatchFileCreateDlg.h"

#include "app/UConvertApp.h"
#include "ui/UDialogs.h"
#include "ui/runs/UFileNameEdit.h"
#include "ui/sched/UTaskListForm.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>
#include <exception>

namespace corvessa {

namespace {

QLabel* NewLabel(QWidget* parent, const char* name, const std::string& text) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setObjectName(name);
    // Plain text so logon text is shown literally even when it looks like markup; selectable so it
    // can be copied.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QGroupBox* LogonPanel(QWidget* parent, const char* name, const QString& title, const char* typeName,
                      const std::string& type, const char* optionName, const std::string& option) {
    auto* panel = new QGroupBox(title, parent);
    panel->setObjectName(name);
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(NewLabel(panel, typeName, type));
    layout->addWidget(NewLabel(panel, optionName, option));
    return panel;
}

// $VISUAL when set (started directly, without a shell), otherwise the desktop's opener.
void OpenInTextEditor(const QString& file) {
    // The variable is used as the program name with the file as its only argument, so a value
    // carrying its own arguments fails to start and the desktop's opener is used instead.
    const char* visual = std::getenv("VISUAL");
    if (visual != nullptr && *visual != '\0' && QProcess::startDetached(QString::fromLocal8Bit(visual), {file}))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

} // namespace

// A function-local static: one hook shared by every dialog, made on first use; assigning through
// the returned reference replaces it for later dialogs, and an empty function turns opening off.
std::function<void(const QString&)>& TLogonBatchFileCreateDlg::OpenBatchFileHook() {
    static std::function<void(const QString&)> hook = OpenInTextEditor;
    return hook;
}

std::function<void(const QString&, QWidget*)>& TLogonBatchFileCreateDlg::ScheduleTaskHook() {
    // The task window runs modally over the given parent with the new batch file already scheduled
    // in it.
    static std::function<void(const QString&, QWidget*)> hook = [](const QString& batchFile, QWidget* parent) {
        TTaskListForm tasks(parent);
        tasks.ScheduleBatchFile(batchFile);
        tasks.exec();
    };
    return hook;
}

TLogonBatchFileCreateDlg::TLogonBatchFileCreateDlg(TLogonBatchOptions& options, QWidget* parent)
    : QDialog(parent), Options_(options) {
    setObjectName("LogonBatchFileCreateDlg");
    setWindowTitle("Create Batch File");
    auto* layout = new QVBoxLayout(this);

    auto* files = new QFormLayout;
    SessionFile_ = new TFileNameEdit("edtSessionFile", this);
    SessionFile_->Filter = "Session files (*.uld *.ulq *.uls *.ula)|*.uld;*.ulq;*.uls;*.ula|All files (*)|*";
    SessionFile_->DialogTitle = "Session File";
    LogFile_ = new TFileNameEdit("edtLogFile", this);
    LogFile_->Filter = "Log files (*.log)|*.log|All files (*)|*";
    LogFile_->DefaultExt = "log";
    LogFile_->DialogTitle = "Log File";
    BatchFile_ = new TFileNameEdit("edtBatchFile", this);
    BatchFile_->Filter = "Shell scripts (*.sh)|*.sh";
    // The batch file only offers shell scripts; its default suffix comes from the batch options.
    BatchFile_->DefaultExt = TBatchOptions::DefaultExt;
    BatchFile_->DialogTitle = "Batch File";
    files->addRow("Session File", SessionFile_);
    files->addRow("Log File", LogFile_);
    files->addRow("Batch File", BatchFile_);
    layout->addLayout(files);
    // The fields start with the option's own names, which may be empty.
    SessionFile_->SetFileName(QString::fromStdString(options.SessionFile));
    LogFile_->SetFileName(QString::fromStdString(options.LogFile));
    BatchFile_->SetFileName(QString::fromStdString(options.BatchFile));
    // A session chosen by browsing proposes the log and batch files next to it.
    connect(SessionFile_, &TFileNameEdit::FileChosen, this, [this](const QString& file) {
        const std::string session = file.toStdString();
        LogFile_->SetFileName(QString::fromStdString(TBatchOptions::DefaultLogFileFor(session)));
        BatchFile_->SetFileName(QString::fromStdString(TBatchOptions::DefaultBatchFileFor(session)));
    });

    layout->addWidget(LogonPanel(this, "pnlSource", "Source", "lblSourceType", options.SourceTypeText(),
                                 "lblSourceOption", options.SourceOptionText()));
    layout->addWidget(LogonPanel(this, "pnlTarget", "Target", "lblTargetType", options.DestTypeText(),
                                 "lblTargetOption", options.DestOptionText()));

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    // "&&" shows one literal ampersand instead of marking a shortcut letter.
    auto* schedule = buttons->addButton("Create && Schedule Task", QDialogButtonBox::ActionRole);
    schedule->setObjectName("btnCreateSchedule");
    auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("btnCancel");
    layout->addWidget(buttons);
    // OK is not wired to accept directly, so a failed creation keeps the dialog open for
    // correction.
    connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
    connect(schedule, &QPushButton::clicked, this, [this] { CreateAndSchedule(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // 640 pixels wide and as tall as the layout needs.
    resize(640, sizeHint().height());
}

void TLogonBatchFileCreateDlg::TakeFileNames() {
    // Trimmed so stray spaces around a name do not end up in the file names.
    Options_.SessionFile = SessionFile_->FileName().trimmed().toStdString();
    Options_.LogFile = LogFile_->FileName().trimmed().toStdString();
    Options_.BatchFile = BatchFile_->FileName().trimmed().toStdString();
}

bool TLogonBatchFileCreateDlg::CreateFile() {
    TakeFileNames();
    // On failure Validate leaves its reason in ErrorMessage, which is shown below.
    if (!Options_.Validate()) {
        // The stored message keeps its old spelling; the screen shows it corrected.
        ShowMessage(this, QString::fromStdString(Options_.ErrorMessage).replace("sessoin", "session"),
                    TMessageKind::Warning);
        return false;
    }
    // Errors from writing the sections or the script arrive as exceptions and are shown as errors.
    try {
        Options_.CreateBatchFile();
    } catch (const std::exception& error) {
        ShowMessage(this, QString::fromStdString(error.what()), TMessageKind::Error);
        return false;
    }
    return true;
}

void TLogonBatchFileCreateDlg::Ok() {
    if (!CreateFile()) return;
    const QString batchFile = QString::fromStdString(Options_.BatchFile);
    // The confirmation comes first, then the editor; accept closes the dialog only after the file
    // exists.
    ShowMessage(this, "File " + batchFile + " Created.");
    if (OpenBatchFileHook()) OpenBatchFileHook()(batchFile);
    accept();
}

void TLogonBatchFileCreateDlg::CreateAndSchedule() {
    if (!CreateFile()) return;
    // The dialog is passed as parent so the task window sits modally over it.
    if (ScheduleTaskHook()) ScheduleTaskHook()(QString::fromStdString(Options_.BatchFile), this);
    accept();
}

bool RunBatchFileDialog(TLogonBatchOptions& options, QWidget* parent) {
    TLogonBatchFileCreateDlg dialog(options, parent);
    return dialog.exec() == QDialog::Accepted;
}

void ShowCreateBatchFileDialog(QWidget* parent) {
    auto* app = dynamic_cast<TConvertApp*>(TApp::Instance());
    // Outside the convert application, or without a batch file creator, the menu item does
    // nothing.
    if (app == nullptr || app->BatchFileCreator() == nullptr) return;
    const TLogonBatchFileCreator& creator = *app->BatchFileCreator();
    // Fresh options built from the creator's two logon settings; the dialog's result is not used.
    TLogonBatchOptions options(creator.SourceLogonOption, creator.DestLogonOption);
    RunBatchFileDialog(options, parent);
}

} // namespace corvessa
