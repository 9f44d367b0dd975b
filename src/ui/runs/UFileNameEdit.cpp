// The file-name field and the filter conversion.
#include "ui/runs/UFileNameEdit.h"

#include "base/UStrUtils.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStringList>
#include <QToolButton>

namespace corvessa {

// Splits on '|' and keeps only the even-indexed parts, the descriptions, because Qt reads the
// patterns from the parentheses inside each description. Blank descriptions are skipped, and a
// trailing description without a pattern is still kept.
QString QtFileFilter(const std::string& filter) {
    QStringList descriptions;
    const std::vector<std::string> parts = SplitString(filter, '|');
    for (size_t i = 0; i < parts.size(); i += 2)
        if (!Trim(parts[i]).empty()) descriptions << QString::fromStdString(parts[i]);
    return descriptions.join(";;");
}

TFileNameEdit::TFileNameEdit(const QString& name, QWidget* parent) : QWidget(parent) {
    setObjectName(name + "Field");
    auto* layout = new QHBoxLayout(this);
    // No margins, so the edit and button take the same space a bare line edit would in a form
    // layout.
    layout->setContentsMargins(0, 0, 0, 0);
    Edit_ = new QLineEdit(this);
    Edit_->setObjectName(name);
    Browse_ = new QToolButton(this);
    Browse_->setObjectName(name + "Browse");
    Browse_->setText("...");
    Browse_->setToolTip("Browse");
    layout->addWidget(Edit_, 1);
    layout->addWidget(Browse_);
    connect(Browse_, &QToolButton::clicked, this, [this] { Browse(); });
}

QString TFileNameEdit::FileName() const {
    return Edit_->text();
}

void TFileNameEdit::SetFileName(const QString& fileName) {
    Edit_->setText(fileName);
}

void TFileNameEdit::Browse() {
    QFileDialog dialog(this, DialogTitle, Edit_->text(), QtFileFilter(Filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The chosen name is only written into the field, so the dialog does not ask about
    // overwriting.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!DefaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(DefaultExt));
    // Cancelling, or getting no file, leaves the field as it was and emits nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    Edit_->setText(dialog.selectedFiles().first());
    // Only browsing emits FileChosen; typing in the edit never does.
    emit FileChosen(Edit_->text());
}

} // namespace corvessa
