// Messages, confirmations, text input, the error report with the debug log, the log window and
// the about box.
#include "ui/UDialogs.h"

#include "app/UApp.h"
#include "base/ULog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include <algorithm>
#include <memory>

namespace corvessa {

// Function-local static: it is built on first use, and every caller shares the one instance that
// tests fill in. An empty std::function means the real dialog runs.
TDialogHooks& DialogHooks() {
    static TDialogHooks hooks;
    return hooks;
}

// With the Message hook set, the hook gets the text and kind and no box opens. Otherwise the kind
// picks the QMessageBox call, and each box is titled with the application name.
void ShowMessage(QWidget* parent, const QString& text, TMessageKind kind) {
    if (DialogHooks().Message) return DialogHooks().Message(text, kind);
    const QString title = QApplication::applicationName();
    switch (kind) {
    case TMessageKind::Information: QMessageBox::information(parent, title, text); break;
    case TMessageKind::Warning: QMessageBox::warning(parent, title, text); break;
    case TMessageKind::Error: QMessageBox::critical(parent, title, text); break;
    }
}

// The text is built before the hook check, so a hooked test sees the same wording, detail
// included, with kind Error. The real box is titled "System Error" instead of the application
// name.
void ShowSystemError(QWidget* parent, const QString& detail) {
    const QString text = "The window could not be opened: " + detail +
                         "\nPlease report this failure to support (Help > Support Email).";
    if (DialogHooks().Message) return DialogHooks().Message(text, TMessageKind::Error);
    QMessageBox::critical(parent, "System Error", text);
}

// Shares the Confirm hook with AskYesNo, so one hook answers both kinds of question. Only the OK
// button yields true; any other way of closing the box yields false.
bool AskConfirmation(QWidget* parent, const QString& text) {
    if (DialogHooks().Confirm) return DialogHooks().Confirm(text);
    return QMessageBox::question(parent, QApplication::applicationName(), text,
                                 QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

bool AskYesNo(QWidget* parent, const QString& text) {
    if (DialogHooks().Confirm) return DialogHooks().Confirm(text);
    // Yes is passed as the default button, so pressing Enter answers Yes.
    return QMessageBox::question(parent, QApplication::applicationName(), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

// The hook gets value by reference and may write its answer into it. Its return value takes the
// place of the OK or Cancel choice.
bool AskText(QWidget* parent, const QString& title, const QString& prompt, QString& value) {
    if (DialogHooks().Input) return DialogHooks().Input(title, prompt, value);
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, value, &ok);
    // value is written only after OK, so the caller's text survives Cancel. An accepted empty
    // field still overwrites it with an empty string.
    if (ok) value = text;
    return ok;
}

namespace {

// Builds a modeless, read-only text dialog. WA_DeleteOnClose makes closing it delete it, so
// callers show it and keep no pointer.
QDialog* MakeTextWindow(QWidget* parent, const QString& title, const QString& text, const QString& objectName) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* memo = new QPlainTextEdit(text, dialog);
    memo->setObjectName("memLog");
    memo->setReadOnly(true);
    layout->addWidget(memo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // Close has the reject role, so clicking it rejects the dialog and, through delete-on-close,
    // frees it.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(760, 480);
    return dialog;
}

} // namespace

// Trace for " TMongoFactory: host unreachable\n at ...": trim, keep the text before the first
// newline ("TMongoFactory: host unreachable"), trim again, remove the anchored prefix ("host
// unreachable"), then capitalise the first letter ("Host unreachable").
QString ErrorHeadline(const std::string& message) {
    // Anchored at the start, so only a leading prefix followed by ": " is removed: "MongoWire", or
    // "Var" or "T" followed by a word that starts with a capital. Being static, the pattern is
    // compiled once.
    static const QRegularExpression internalPrefix(R"(^(MongoWire|Var[A-Z]\w*|T[A-Z]\w*): )");
    QString headline = QString::fromStdString(message).trimmed().section('\n', 0, 0).trimmed();
    headline.remove(internalPrefix);
    // Guarded because indexing an empty string is not allowed. An empty or blank message yields an
    // empty headline.
    if (!headline.isEmpty()) headline[0] = headline[0].toUpper();
    return headline;
}

// Unlike the text windows, this dialog has no delete-on-close, so the caller owns the result;
// ShowErrorReport holds it in a unique_ptr.
QDialog* NewErrorReport(QWidget* parent, const std::string& message) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName("ErrorReportDlg");
    dialog->setWindowTitle("Error");
    auto* layout = new QVBoxLayout(dialog);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(dialog);
    icon->setObjectName("lblErrorIcon");
    const int size = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    icon->setPixmap(dialog->style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size, size));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* label = new QLabel(ErrorHeadline(message), dialog);
    label->setObjectName("lblError");
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(label, 1);
    layout->addLayout(top);
    // The details box holds the full message untouched, prefix and later lines included. It starts
    // hidden so the dialog opens small.
    auto* details = new QPlainTextEdit(QString::fromStdString(message), dialog);
    details->setObjectName("memErrorDetails");
    details->setReadOnly(true);
    details->hide();
    layout->addWidget(details, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* detailsButton = buttons->addButton("Show details", QDialogButtonBox::ActionRole);
    detailsButton->setObjectName("btnShowDetails");
    // The lambda runs in the dialog's context, so the connection ends with the dialog. The button
    // text follows the visibility that was just set.
    QObject::connect(detailsButton, &QPushButton::clicked, dialog, [details, detailsButton] {
        details->setVisible(!details->isVisible());
        detailsButton->setText(details->isVisible() ? "Hide details" : "Show details");
    });
    QPushButton* logButton = buttons->addButton("Show Log", QDialogButtonBox::ActionRole);
    logButton->setObjectName("btnShowLog");
    // The log window is parented to the report, so it is also destroyed when the report is.
    QObject::connect(logButton, &QPushButton::clicked, dialog, [dialog] { ShowLogWindow(dialog); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(520, 160);
    return dialog;
}

// The hook gets the whole message, not the headline. The dialog is parented to the active window,
// which is null when no window is active, and the unique_ptr deletes it once exec returns.
void ShowErrorReport(const std::string& message) {
    if (DialogHooks().Message) return DialogHooks().Message(QString::fromStdString(message), TMessageKind::Error);
    const std::unique_ptr<QDialog> dialog(NewErrorReport(QApplication::activeWindow(), message));
    dialog->exec();
}

// Uses the same function-local static pattern as DialogHooks. Callers install or remove the
// observer by assigning to the returned reference.
std::function<bool(const std::string& message)>& FailureObserver() {
    static std::function<bool(const std::string&)> observer;
    return observer;
}

bool NoticeFailure(const std::string& message) {
    // A copy: the observer may replace itself while it asks the user.
    const std::function<bool(const std::string&)> observer = FailureObserver();
    // An empty observer yields false, so the caller goes on to show its own report.
    return observer && observer(message);
}

// The error is logged first, so it is recorded whatever follows. The observer may claim the
// failure; only when it does not, and the program is in window mode, does the report appear. The
// error memory is cleared in every case, so ShowLoggedErrors does not report the same failure
// again.
void HandleException(const std::string& message) {
    TLog::Global().Error(message);
    if (!NoticeFailure(message) && IsGUIMode()) ShowErrorReport(message);
    if (TMemoryLogAppender* errors = ErrorMemoryLog()) errors->Clear();
}

void ShowLoggedErrors(const std::string& title) {
    TMemoryLogAppender* errors = ErrorMemoryLog();
    // Nothing happens when there is no error memory or it is empty. Otherwise the report's
    // headline and details are the given title, not the logged text.
    if (!errors || errors->GetText().empty()) return;
    ShowErrorReport(title);
    errors->Clear();
}

void KeepOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr) return;
    const QRect available = screen->availableGeometry();
    // The frame the window manager adds counts against the screen too.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    const QSize room = available.size() - frame;
    // Capping the maximum size, not just the current size, keeps later resizes by hand within the
    // room.
    window->setMaximumSize(window->maximumSize().boundedTo(room));
    if (window->width() > room.width() || window->height() > room.height()) window->resize(window->size().boundedTo(room));
    QRect placed = window->frameGeometry();
    // Right and bottom are pulled in first, then left and top, so the top-left corner wins when
    // the frame is still too big. Example: free area 0..1919 with a frame spanning 1500..2300
    // moves to 1119..1919.
    if (!available.contains(placed)) {
        placed.moveRight(std::min(placed.right(), available.right()));
        placed.moveBottom(std::min(placed.bottom(), available.bottom()));
        placed.moveLeft(std::max(placed.left(), available.left()));
        placed.moveTop(std::max(placed.top(), available.top()));
        window->move(placed.topLeft());
    }
}

// The log text is copied once, when the window opens; later log entries do not appear in it.
void ShowLogWindow(QWidget* parent) {
    QDialog* window = MakeTextWindow(parent, "Log", QString::fromStdString(TDebugHelper::GetLog()), "LogForm");
    window->show();
}

void ShowAboutBox(QWidget* parent) {
    // %1 is filled with the build's version macro and %2 with the Qt version reported at run time
    // by qVersion.
    const QString text = QString("<h3>Corvessa %1</h3><p>Copies SQLite data into MongoDB.</p>"
                                 "<p>Built with Qt %2.</p>")
                             .arg(CORVESSA_VERSION, qVersion());
    // When hooked, the rich text goes to the Message hook as Information.
    if (DialogHooks().Message) return DialogHooks().Message(text, TMessageKind::Information);
    QMessageBox::about(parent, "About Corvessa", text);
}

} // namespace corvessa
