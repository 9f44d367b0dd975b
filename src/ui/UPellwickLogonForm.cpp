// The combined logon dialog.
#include "ui/UPellwickLogonForm.h"

#include "sourcedb/UDBLogon.h"
#include "ui/UDialogs.h"
#include "ui/UHelp.h"
#include "ui/USqliteLogonForm.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace corvessa {

// The source page is always the first tab, and SetTargetPage may add the target page as a second.
// "Ok" goes to OkClicked rather than straight to accept, so the dialog only closes once the needed
// connections are open.
TPellwickLogonForm::TPellwickLogonForm(TDBLogon& sourceLogon, QWidget* parent)
    : QDialog(parent), SourceLogon_(sourceLogon) {
    setObjectName("PellwickLogonForm");
    setWindowTitle("Corvessa Logon");
    auto* layout = new QVBoxLayout(this);
    Pages_ = new QTabWidget(this);
    Pages_->setObjectName("pcLogon");
    SourcePage_ = new TSqliteLogonForm(sourceLogon, TFormUseMode::fumMultiLogon, Pages_);
    Pages_->addTab(SourcePage_, SourcePage_->Caption());
    layout->addWidget(Pages_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("Ok", QDialogButtonBox::AcceptRole);
    ok->setObjectName("btnOk");
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("btnCancel");
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName("btnHelpLogon");
    connect(ok, &QPushButton::clicked, this, &TPellwickLogonForm::OkClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, &TPellwickLogonForm::HelpClicked);
    layout->addWidget(buttons);
    resize(560, 340);
}

void TPellwickLogonForm::SetTargetPage(QWidget* page, const QString& caption, std::function<bool()> isConnected,
                                       std::function<void()> refresh, std::function<bool()> connect) {
    TargetPage_ = page;
    TargetConnected_ = std::move(isConnected);
    TargetRefresh_ = std::move(refresh);
    TargetConnect_ = std::move(connect);
    Pages_->addTab(page, caption);
}

bool TPellwickLogonForm::BothConnected() const {
    // Without a target page only the source connection counts, so an unset TargetConnected_ is
    // never called.
    return SourceLogon_.Connection().Connected() && (!TargetPage_ || TargetConnected_());
}

bool TPellwickLogonForm::ShowLogon() {
    SourcePage_->RefreshStatus();
    // Both pages are refreshed before the dialog shows, so each shows its connection's current
    // state; TargetRefresh_ may be unset.
    if (TargetRefresh_) TargetRefresh_();
    exec();
    // The result comes from the connections, not from how the dialog closed, so Cancel after a
    // successful logon still returns true.
    return BothConnected();
}

bool TPellwickLogonForm::LogOnPage(QWidget* page, const std::function<bool()>& connect) {
    // The failing page is brought to the front first, so the error message appears over the page
    // it belongs to.
    Pages_->setCurrentWidget(page);
    try {
        return connect();
    } catch (const std::exception& error) {
        ShowMessage(this, QString::fromStdString(error.what()), TMessageKind::Error);
        return false;
    }
}

void TPellwickLogonForm::OkClicked() {
    // Each side logs on only if it is not yet connected. A failed logon returns here and leaves
    // the dialog open on that page.
    if (!SourceLogon_.Connection().Connected() && !LogOnPage(SourcePage_, [this] { return SourcePage_->Connect(); }))
        return;
    if (TargetPage_ && !TargetConnected_() && !LogOnPage(TargetPage_, TargetConnect_)) return;
    // A logon that returned true without opening its connection reaches these checks, which name
    // the side still missing.
    if (!SourceLogon_.Connection().Connected()) {
        Pages_->setCurrentWidget(SourcePage_);
        ShowMessage(this, "Please log on to source " + QString::fromStdString(SourceLogon_.Connection().ProviderName));
    } else if (TargetPage_ && !TargetConnected_()) {
        Pages_->setCurrentWidget(TargetPage_);
        ShowMessage(this, "Please log on to MongoDB");
    } else {
        accept();
    }
}

void TPellwickLogonForm::HelpClicked() {
    // The help topic comes from the lowercased tab caption; a tab captioned "Source" would open
    // "logon/source_logon.html".
    QString caption = Pages_->tabText(Pages_->currentIndex()).toLower();
    OpenHelpTopic("logon/" + caption + "_logon.html");
}

} // namespace corvessa
