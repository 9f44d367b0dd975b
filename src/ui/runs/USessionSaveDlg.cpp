// The "Save Session" dialog and the window saver.
#include "ui/runs/USessionSaveDlg.h"

#include "session/UTaskSession.h"
#include "ui/UDialogs.h"
#include "ui/runs/UFileNameEdit.h"
#include "ui/runs/ULogonBatchFileCreateDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvessa {

// OK and the batch button both go through Accept, so the name is checked before the dialog closes.
// Cancel rejects directly and leaves Result_ at its initial Cancel.
TSessionSaveDlg::TSessionSaveDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("SessionSaveDlg");
    setWindowTitle("Save Session");
    auto* layout = new QVBoxLayout(this);
    Description_ = new QLabel(this);
    Description_->setObjectName("lblDescription");
    // Plain text keeps a caption that holds markup characters from being read as rich text.
    Description_->setTextFormat(Qt::PlainText);
    Description_->setWordWrap(true);
    layout->addWidget(Description_);
    FileEdit_ = new TFileNameEdit("edtFileName", this);
    FileEdit_->DialogTitle = "Save Session";
    layout->addWidget(FileEdit_);

    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    // The doubled ampersand shows one "&" on the button instead of marking a mnemonic letter.
    auto* batch = buttons->addButton("Save && Make Batch File", QDialogButtonBox::ActionRole);
    batch->setObjectName("btnSaveAndMakeBatch");
    auto* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    cancel->setObjectName("btnCancel");
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { Accept(TSaveDialogResult::Ok); });
    connect(batch, &QPushButton::clicked, this, [this] { Accept(TSaveDialogResult::SaveAndMakeBatch); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The width is fixed at 560, while the height follows the layout's hint, so the dialog is only
    // as tall as its contents.
    resize(560, sizeHint().height());
}

void TSessionSaveDlg::SetFileName(const std::string& fileName) {
    FileEdit_->SetFileName(QString::fromStdString(fileName));
}

std::string TSessionSaveDlg::FileName() const {
    return FileEdit_->FileName().toStdString();
}

// The extension is kept here as well as in the edit, because Accept hands DefaultExt_ to
// CheckSessionFileName.
void TSessionSaveDlg::SetFilter(const std::string& filter, const std::string& defaultExt) {
    FileEdit_->Filter = filter;
    FileEdit_->DefaultExt = defaultExt;
    DefaultExt_ = defaultExt;
}

void TSessionSaveDlg::SetDescription(const std::string& text) {
    Description_->setText(QString::fromStdString(text));
    // A description longer than a line wraps: the dialog grows to show all of its lines.
    resize(width(), std::max(height(), layout()->totalHeightForWidth(width())));
}

// On failure the warning is shown, focus goes back to the text edit and the dialog stays open,
// with Result_ unchanged.
void TSessionSaveDlg::Accept(TSaveDialogResult result) {
    std::string fileName = FileName();
    std::string error;
    const bool ok = CheckSessionFileName(fileName, DefaultExt_, error);
    // The name is written back to the field only after a successful check, so FileName() after
    // exec returns the name as the check left it.
    if (ok) SetFileName(fileName);
    if (!ok) {
        // The message's misspelling stays in the core's text, not on the screen.
        ShowMessage(this, QString::fromStdString(error).replace("Sessoin", "session"), TMessageKind::Warning);
        FileEdit_->Edit()->setFocus();
        return;
    }
    Result_ = result;
    accept();
}

bool TGUISessionSaver::AskYesNo(const std::string& text) {
    return corvessa::AskYesNo(Parent_, QString::fromStdString(text));
}

// fileName is both input and output. After exec it holds whatever the field shows, even after
// Cancel, and the returned result tells the cases apart.
TSaveDialogResult TGUISessionSaver::RunSaveDialog(std::string& fileName, const std::string& caption) {
    TSessionSaveDlg dialog(Parent_);
    dialog.SetFileName(fileName);
    dialog.SetFilter(Session_.Filter, Session_.DefaultExt);
    dialog.SetDescription(caption);
    dialog.exec();
    fileName = dialog.FileName();
    return dialog.Result();
}

// Both factories ask for the active window when they are called, not when they are installed, so
// each dialog opens over the window in front at that moment. activeWindow can return null, which
// gives a dialog with no parent.
void InstallSessionDialogs() {
    SessionDialogs().NewSaver = [](TTaskSession& session) {
        return std::make_unique<TGUISessionSaver>(session, QApplication::activeWindow());
    };
    SessionDialogs().BatchFileDialog = [](TLogonBatchOptions& options) {
        return RunBatchFileDialog(options, QApplication::activeWindow());
    };
}

} // namespace corvessa
