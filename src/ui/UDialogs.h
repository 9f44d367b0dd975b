// The small dialogs every window uses: a message, a confirmation, a text input and the error
// dialog with the debug log. Tests replace them through the hooks to answer without a modal loop.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <string>

namespace corvessa {

enum class TMessageKind { Information, Warning, Error };

struct TDialogHooks {
    // Each hook, when set, answers in place of the modal dialog.
    std::function<void(const QString& text, TMessageKind kind)> Message;
    std::function<bool(const QString& text)> Confirm;
    std::function<bool(const QString& title, const QString& prompt, QString& value)> Input;
};
TDialogHooks& DialogHooks();

void ShowMessage(QWidget* parent, const QString& text, TMessageKind kind = TMessageKind::Information);
// The "System Error" box: a window could not be made; asks the user to report it to support.
void ShowSystemError(QWidget* parent, const QString& detail);
// OK and Cancel; true for OK.
bool AskConfirmation(QWidget* parent, const QString& text);
// Yes and No, Yes the default; true for Yes. Answered by the Confirm hook when it is set.
bool AskYesNo(QWidget* parent, const QString& text);
// An input box; false when cancelled (value then unchanged).
bool AskText(QWidget* parent, const QString& title, const QString& prompt, QString& value);

// The error report of window mode: an error icon, the error's first line without the name of the
// part that raised it, the whole text behind "Show details" and the debug log one click away.
void ShowErrorReport(const std::string& message);
// That dialog, made but not shown.
QDialog* NewErrorReport(QWidget* parent, const std::string& message);
// The first line of an error message without the internal prefix a part puts before it
// ("MongoWire: not connected" -> "Not connected").
QString ErrorHeadline(const std::string& message);
// Shown every failure before the error report; true when it has told the user itself (the main
// window does so when the failure was the loss of the MongoDB server).
std::function<bool(const std::string& message)>& FailureObserver();
// Hands a failure to the observer; true when it has told the user itself.
bool NoticeFailure(const std::string& message);
// Logs the error at error level; in window mode shows the error report unless the failure observer
// has told the user; clears the error memory.
void HandleException(const std::string& message);
// After a run: when the error memory holds text, shows the report with the title and clears it.
void ShowLoggedErrors(const std::string& title);

// Keeps a window within the free area of its screen: never larger (also when resized by hand) and
// moved back onto it when it lies partly off it. Windows call it when they are shown.
void KeepOnScreen(QWidget* window);

// The "Log" window: the debug memory log, read-only.
void ShowLogWindow(QWidget* parent);
// The about box.
void ShowAboutBox(QWidget* parent);

} // namespace corvessa

namespace corvessa {

// A slot that hands any error escaping f to HandleException, as the window platform's
// unhandled-error event would.
template <typename F> auto Guarded(F f) {
    return [f]() mutable {
        try {
            f();
        } catch (const std::exception& error) {
            HandleException(error.what());
        }
    };
}

} // namespace corvessa
