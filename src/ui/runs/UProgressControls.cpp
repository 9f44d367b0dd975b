// Qt widgets behind the progress interfaces.
#include "ui/runs/UProgressControls.h"

#include "ui/UAppearance.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <algorithm>
#include <climits>

namespace corvessa {

namespace {
int ToInt(long long value) {
    // Clamps instead of wrapping: 3000000000 becomes INT_MAX (2147483647) rather than a negative
    // int.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}
} // namespace

TProgressBarControl::TProgressBarControl(QProgressBar* bar) : Bar_(bar) {}

void TProgressBarControl::SetMaximum(long long maximum) {
    // Bar_ is a QPointer, so after the widget is deleted it reads null and every call here does
    // nothing.
    if (!Bar_) return;
    Bar_->setMinimum(0);
    // The minimum is pinned to 0 and a negative maximum is raised to 0, so the range never
    // inverts.
    Bar_->setMaximum(std::max(0, ToInt(maximum)));
}

long long TProgressBarControl::Maximum() const {
    // Read back from the widget, so a clamped maximum is returned clamped.
    return Bar_ ? Bar_->maximum() : 0;
}

void TProgressBarControl::SetPosition(long long position) {
    if (Bar_) Bar_->setValue(ToInt(position));
}

long long TProgressBarControl::Position() const {
    return Bar_ ? Bar_->value() : 0;
}

TLabelControl::TLabelControl(QLabel* label) : Label_(label) {}

void TLabelControl::SetText(const std::string& text) {
    if (!Label_) return;
    // Plain text so run output containing tags is never read as rich text.
    Label_->setTextFormat(Qt::PlainText);
    Label_->setText(QString::fromStdString(text));
}

std::string TLabelControl::Text() const {
    return Label_ ? Label_->text().toStdString() : std::string();
}

void TLabelControl::SetHint(const std::string& hint) {
    if (Label_) Label_->setToolTip(QString::fromStdString(hint));
}

void TLabelControl::SetNoticeStyle() {
    if (Label_) Label_->setStyleSheet(TextColorStyle(NoticeTextColor()));
}

TMessageListControl::TMessageListControl(QWidget* list)
    : List_(qobject_cast<QListWidget*>(list)), Text_(qobject_cast<QPlainTextEdit*>(list)) {}

void TMessageListControl::Add(const std::string& line) {
    const QString text = QString::fromStdString(line);
    if (List_) {
        List_->addItem(text);
        List_->scrollToBottom();
    } else if (Text_) {
        Text_->appendPlainText(text);
    }
}

void TMessageListControl::Clear() {
    if (List_) List_->clear();
    if (Text_) Text_->clear();
}

} // namespace corvessa
