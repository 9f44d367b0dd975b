// The combined logon dialog "Corvessa Logon": the source page (the SQLite logon form) and the
// target page (the MongoDB logon form), "Ok" only when both connections are open.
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

    // The target page and its connection state; without one only the source is asked for.
    void SetTargetPage(QWidget* page, const QString& caption, std::function<bool()> isConnected,
                       std::function<void()> refresh);
    // Shows the dialog modally; true when afterwards both connections are open.
    bool ShowLogon();
    bool BothConnected() const;

    TSqliteLogonForm* SourcePage() const { return SourcePage_; }
    QTabWidget* Pages() const { return Pages_; }
    // "Ok": asks for the missing logon, else closes.
    void OkClicked();

private:
    void HelpClicked();

    TDBLogon& SourceLogon_;
    QTabWidget* Pages_;
    TSqliteLogonForm* SourcePage_;
    QWidget* TargetPage_ = nullptr;
    std::function<bool()> TargetConnected_;
    std::function<void()> TargetRefresh_;
};

} // namespace corvessa
