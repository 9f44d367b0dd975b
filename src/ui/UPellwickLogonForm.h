// The combined logon dialog "Corvessa Logon": the source page (the SQLite logon form) and the
// target page (the MongoDB logon form, with no Connect button of its own); "Ok" logs on each side
// that is not yet connected, from what its page shows, and closes when both connections are open.
#pragma once

#include <QDialog>
#include <functional>

class QTabWidget;

namespace corvessa {

class TDBLogon;
class TSqliteLogonForm;

class TPellwickLogonForm : public QDialog {
    Q_OBJECT
public:
    TPellwickLogonForm(TDBLogon& sourceLogon, QWidget* parent = nullptr);

    // The target page, its connection state and its logon (false, or an error, when it fails);
    // without a target page only the source is asked for.
    void SetTargetPage(QWidget* page, const QString& caption, std::function<bool()> isConnected,
                       std::function<void()> refresh, std::function<bool()> connect);
    // Shows the dialog modally; true when afterwards both connections are open.
    bool ShowLogon();
    bool BothConnected() const;

    TSqliteLogonForm* SourcePage() const { return SourcePage_; }
    QTabWidget* Pages() const { return Pages_; }
    // "Ok": logs on the sides not yet connected; on a failure shows its page and why, else closes.
    void OkClicked();

private:
    void HelpClicked();
    // Shows the page and runs its logon; false, with the error shown, when it fails.
    bool LogOnPage(QWidget* page, const std::function<bool()>& connect);

    TDBLogon& SourceLogon_;
    QTabWidget* Pages_;
    TSqliteLogonForm* SourcePage_;
    QWidget* TargetPage_ = nullptr;
    std::function<bool()> TargetConnected_;
    std::function<void()> TargetRefresh_;
    std::function<bool()> TargetConnect_;
};

} // namespace corvessa
