// The rows-select and misc pages.
#include "ui/runs/URunSettingsPages.h"

#include "base/UStrUtils.h"
#include "engine/UConvertOptions.h"
#include "ui/UDialogs.h"
#include "ui/editor/UChoiceLists.h"
#include "ui/runs/UFileNameEdit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvessa {

// --- rows select ------------------------------------------------------------------------------

void TConvertRowsSelectUIPackage::Bind(QWidget* form) {
    cbbConvertRows = FindControl<QComboBox>(form, "cbbConvertRows");
    edtConvertRows = FindControl<QSpinBox>(form, "edtConvertRows");
    edtSkipRows = FindControl<QSpinBox>(form, "edtSkipRows");
    lblSkipRows = FindControl<QLabel>(form, "lblSkipRows");
    // Both counts accept 0 to INT_MAX, so a negative row or skip count cannot be entered; the loop
    // uses both spin boxes, so the form needs them.
    for (QSpinBox* count : {edtConvertRows, edtSkipRows}) count->setRange(0, INT_MAX);
}

TConvertRowsSelectView::TConvertRowsSelectView(TConvertRowsSelectUIPackage& package) : Package_(package) {
    // The combo first shows or hides the count fields, then reports the change.
    SetEventHandler(package.cbbConvertRows, "OnChange", [this](QObject* sender) {
        ShowRowFields();
        Changed(sender);
    });
    SetEventHandler(package.edtConvertRows, "OnChange", [this](QObject* sender) { Changed(sender); });
    SetEventHandler(package.edtSkipRows, "OnChange", [this](QObject* sender) { Changed(sender); });
    RegisterEvent(package.cbbConvertRows, "OnChange");
    RegisterEvent(package.edtConvertRows, "OnChange");
    // Silenced while loading too: a load would otherwise store the page back into the model
    // ("PART" becoming "Part"), and the session would look changed.
    RegisterEvent(package.edtSkipRows, "OnChange");
    // Events are off so choosing the first value here is not reported as a change; items are added
    // only to an empty combo, so a list already filled by the form is kept.
    WithEventsDisabled(this, [&] {
        if (package.cbbConvertRows->count() == 0)
            package.cbbConvertRows->addItems(ChoiceCaptions(LoadRowsTypeChoices()));
        package.cbbConvertRows->setCurrentIndex(ChoiceIndex(LoadRowsTypeChoices(), TLoadRowsType::All));
        ShowRowFields();
    });
}

TLoadRowsType TConvertRowsSelectView::ChosenRowsType() const {
    // The index is mapped through the choice list, so the stored type does not depend on the
    // combo's item order.
    return ChoiceAt(LoadRowsTypeChoices(), Package_.cbbConvertRows->currentIndex());
}

void TConvertRowsSelectView::ShowRowFields() {
    // Only "Part" shows the count and skip fields; every other type hides them.
    const bool part = ChosenRowsType() == TLoadRowsType::Part;
    Package_.edtConvertRows->setVisible(part);
    Package_.edtSkipRows->setVisible(part);
    Package_.lblSkipRows->setVisible(part);
}

void TConvertRowsSelectController::SetModel(TDataConvertModel* model) {
    TDataConvertController::SetModel(model);
    Options_ = ModelAs<TConvertRowsSelectOptions>(model);
}

void TConvertRowsSelectController::CreateView() {
    Package_ = PackageAs<TConvertRowsSelectUIPackage>();
    auto view = std::make_unique<TConvertRowsSelectView>(*Package_);
    View_ = view.get();
    SetView(std::move(view));
}

void TConvertRowsSelectController::SaveToModel() {
    if (Options_ == nullptr || Package_ == nullptr) return;
    Options_->LoadRowsType = View_->ChosenRowsType();
    // For All the count is stored as 0; for any other type the spin box value is kept. The skip
    // count is stored even while hidden.
    Options_->LoadRows = Options_->LoadRowsType != TLoadRowsType::All ? Package_->edtConvertRows->value() : 0;
    Options_->SkipRows = Package_->edtSkipRows->value();
}

void TConvertRowsSelectController::LoadFromModel() {
    if (Options_ == nullptr || Package_ == nullptr) return;
    // Silenced so setting the widgets does not call Changed and make the loaded session look
    // edited.
    WithEventsDisabled(View_, [this] {
        const int index = ChoiceIndex(LoadRowsTypeChoices(), Options_->LoadRowsType);
        // A type missing from the choice list gives -1, and the combo keeps its current choice.
        if (index >= 0) Package_->cbbConvertRows->setCurrentIndex(index);
        View_->ShowRowFields();
        Package_->edtConvertRows->setValue(Options_->LoadRows);
        Package_->edtSkipRows->setValue(Options_->SkipRows);
    });
}

// --- misc -------------------------------------------------------------------------------------

void TConvertMiscUIPackage::Bind(QWidget* form) {
    edtErrorsToAllow = FindControl<QSpinBox>(form, "edtErrorsToAllow");
    edtLogFile = FindControl<QLineEdit>(form, "edtLogFile");
    chkVerify = FindControl<QCheckBox>(form, "chkVerify");
    cbbSyncCapture = FindControl<QComboBox>(form, "cbbSyncCapture");
    edtSyncWatermark = FindControl<QLineEdit>(form, "edtSyncWatermark");
    // Null unless the edit sits inside a file-name field; then the separate btnLogFile, if the
    // form has one, is used for browsing.
    LogFileField = qobject_cast<TFileNameEdit*>(edtLogFile->parentWidget());
    LogFileButton = FindOptionalControl<QAbstractButton>(form, "btnLogFile");
    // Any int is accepted, negatives included.
    edtErrorsToAllow->setRange(INT_MIN, INT_MAX);
}

// Opens an existing file for append so it is never truncated; only when it is missing is it
// created exclusively, then removed again so the check leaves no empty file. For "/nodir/x.log"
// both opens fail with ENOENT and errorText becomes "No such file or directory".
bool CanWriteLogFile(const std::string& fileName, std::string& errorText) {
    int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    bool made = false;
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        made = fd >= 0;
    }
    if (fd < 0) {
        errorText = std::strerror(errno);
        return false;
    }
    ::close(fd);
    // Only a file this call created is removed; an existing log is left untouched.
    if (made) ::unlink(fileName.c_str());
    return true;
}

void TConvertMiscController::SetModel(TDataConvertModel* model) {
    TDataConvertController::SetModel(model);
    Options_ = ModelAs<TConvertMiscOptions>(model);
}

void TConvertMiscController::CreateView() {
    Package_ = PackageAs<TConvertMiscUIPackage>();
    QLineEdit* edit = Package_->edtLogFile;
    // Read-only, so names arrive only through browsing or loading, each passing textChanged and
    // therefore the check.
    edit->setReadOnly(true);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this] { CheckLogFile(); });
    // The field's own browse button is configured when present; otherwise a separate button opens
    // a plain save dialog; with neither there is no browsing.
    if (auto* field = qobject_cast<TFileNameEdit*>(Package_->LogFileField)) {
        field->Filter = "Log files (*.log)|*.log|All files (*)|*";
        field->DefaultExt = "log";
        field->DialogTitle = "Log File";
    } else if (auto* button = qobject_cast<QAbstractButton*>(Package_->LogFileButton)) {
        QObject::connect(button, &QAbstractButton::clicked, edit, [this] { BrowseLogFile(); });
    }
    // The signal is connected above, so this default name is checked as well.
    edit->setText(QString::fromStdString(DefaultRunLogFileName()));
}

void TConvertMiscController::BrowseLogFile() {
    const QString file = QFileDialog::getSaveFileName(Package_->edtLogFile->window(), "Log File",
                                                      Package_->edtLogFile->text(), "Log files (*.log);;All files (*)");
    if (!file.isEmpty()) Package_->edtLogFile->setText(file);
}

void TConvertMiscController::CheckLogFile() {
    QLineEdit* edit = Package_->edtLogFile;
    const std::string fileName = edit->text().toStdString();
    if (fileName.empty()) return;
    std::string error;
    if (CanWriteLogFile(fileName, error)) return;
    // The warning is shown over the window, then the field is emptied; that empty text re-enters
    // CheckLogFile and returns at once, so there is no loop.
    ShowMessage(edit->window(),
                QString::fromStdString("Can not create log file \"" + fileName + "\": " + error +
                                       ", please select another file."),
                TMessageKind::Warning);
    edit->clear();
}

void TConvertMiscController::SaveToModel() {
    if (Options_ == nullptr || Package_ == nullptr) return;
    Options_->ErrorsToAllow = Package_->edtErrorsToAllow->value();
    Options_->LogFile = Package_->edtLogFile->text().toStdString();
    Options_->Verify = Package_->chkVerify->isChecked();
    // Index 1 means watermark; any other index, -1 included, means triggers.
    Options_->SyncCapture =
        Package_->cbbSyncCapture->currentIndex() == 1 ? TSyncCapture::Watermark : TSyncCapture::Triggers;
    // Trimmed, so a watermark of only spaces is stored empty.
    Options_->SyncWatermark = Trim(Package_->edtSyncWatermark->text().toStdString());
}

void TConvertMiscController::LoadFromModel() {
    if (Options_ == nullptr || Package_ == nullptr) return;
    Package_->edtErrorsToAllow->setValue(Options_->ErrorsToAllow);
    // Loading a name fires the log file check too, which may warn and clear it.
    Package_->edtLogFile->setText(QString::fromStdString(Options_->LogFile));
    Package_->chkVerify->setChecked(Options_->Verify);
    Package_->cbbSyncCapture->setCurrentIndex(Options_->SyncCapture == TSyncCapture::Watermark ? 1 : 0);
    Package_->edtSyncWatermark->setText(QString::fromStdString(Options_->SyncWatermark));
}

} // namespace corvessa
