// The execute page's widgets seen through the progress interfaces of the run outputers: a
// QProgressBar as the bar, a QLabel as a status, percentage or notice label, and a QListWidget or
// QPlainTextEdit as the output list.
#pragma once

#include "session/UProgressOutputer.h"

#include <QPointer>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

namespace corvessa {

class TProgressBarControl : public IProgressBarControl {
public:
    explicit TProgressBarControl(QProgressBar* bar);
    void SetMaximum(long long maximum) override;
    long long Maximum() const override;
    void SetPosition(long long position) override;
    long long Position() const override;

private:
    QPointer<QProgressBar> Bar_;
};

class TLabelControl : public ITextControl {
public:
    explicit TLabelControl(QLabel* label);
    void SetText(const std::string& text) override;
    std::string Text() const override;
    void SetHint(const std::string& hint) override;
    void SetNoticeStyle() override;
    void EnableHint() override {}

private:
    QPointer<QLabel> Label_;
};

// Lines are appended at the end and scrolled into view.
class TMessageListControl : public IMessageListControl {
public:
    // list: a QListWidget or a QPlainTextEdit.
    explicit TMessageListControl(QWidget* list);
    void Add(const std::string& line) override;
    void Clear() override;

private:
    QPointer<QListWidget> List_;
    QPointer<QPlainTextEdit> Text_;
};

} // namespace corvessa
