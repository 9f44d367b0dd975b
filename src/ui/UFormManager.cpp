// Tabbed child windows and the SQL window manager.
#include "ui/UFormManager.h"

#include "ui/UDialogs.h"
#include "ui/USqlForm.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>

namespace corvessa {

// The rows are the read-only current name, the editable new name, then OK and Cancel.
TTabRenameDlg::TTabRenameDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("TabRenameDlg");
    setWindowTitle("Rename Tab Name");
    auto* layout = new QFormLayout(this);
    CurrentName_ = new QLabel(this);
    CurrentName_->setObjectName("lblCurrentName");
    NewName_ = new QLineEdit(this);
    NewName_->setObjectName("edtNewName");
    layout->addRow("Current Tab name: ", CurrentName_);
    layout->addRow("New Tab name: ", NewName_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("OK");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

// Both fields start with the current name, and the new one is fully selected, so typing replaces
// it. Cancel returns an empty string, which RenameTab ignores like any blank name.
QString TTabRenameDlg::Ask(const QString& current) {
    CurrentName_->setText(current);
    NewName_->setText(current);
    NewName_->selectAll();
    return exec() == QDialog::Accepted ? NewName_->text() : QString();
}

// The pager is parented to the tab widget, so it lives as long as the tabs. The strip starts
// hidden and appears with the first tab. Tabs have no close buttons and cannot be dragged, so
// windows are closed through the popup or the Window menu.
TMDIPager::TMDIPager(QTabWidget* tabs) : QObject(tabs), Tabs_(tabs), RenameDlg_(new TTabRenameDlg(tabs)) {
    Tabs_->setTabsClosable(false);
    Tabs_->setMovable(false);
    Tabs_->setVisible(false);
    Popup_ = new QMenu(Tabs_);
    Popup_->setObjectName("pmTabs");
    // PopupIndex_ is the tab that was under the cursor when the menu opened; CloseTab ignores an
    // index out of range.
    Popup_->addAction("Close", this, [this] { CloseTab(PopupIndex_); })->setObjectName("miCloseTab");
    Popup_->addAction("Rename", this, [this] {
               // Checked again here because tabs can change between the menu opening and Rename
               // being chosen.
               if (PopupIndex_ < 0 || PopupIndex_ >= Count()) return;
               RenameTab(PopupIndex_, RenameDlg_->Ask(Tabs_->tabText(PopupIndex_)));
           })->setObjectName("miRenameTab");
    Tabs_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Tabs_->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // A click outside any tab gives -1 and shows no menu. Otherwise the tab is selected first,
        // so the user sees which window the command will act on.
        PopupIndex_ = Tabs_->tabBar()->tabAt(at);
        if (PopupIndex_ < 0) return;
        Tabs_->setCurrentIndex(PopupIndex_);
        Popup_->popup(Tabs_->tabBar()->mapToGlobal(at));
    });
}

void TMDIPager::AddChild(QWidget* window, const QString& title) {
    window->setWindowTitle(title);
    const int index = Tabs_->addTab(window, title);
    Tabs_->setCurrentIndex(index);
    Tabs_->setVisible(true);
}

// removeTab only takes the page off the strip; deleteLater frees it once control is back in the
// event loop, and hide takes it out of view at once. Example: closing index 2 of 4 selects 1;
// closing index 0 of 3 selects the new last tab, index 1.
void TMDIPager::CloseTab(int index) {
    if (index < 0 || index >= Count()) return;
    QWidget* window = Tabs_->widget(index);
    Tabs_->removeTab(index);
    window->deleteLater();
    window->hide();
    if (Count() == 0) {
        Tabs_->setVisible(false);
        return;
    }
    Select(index > 0 ? index - 1 : Count() - 1);
}

void TMDIPager::CloseAll() {
    // Runs from the last tab down, so each removal leaves the indexes still to visit unchanged.
    for (int index = Count() - 1; index >= 0; --index) CloseTab(index);
}

void TMDIPager::RenameTab(int index, const QString& name) {
    // The check uses the trimmed text only to reject names made of blanks; a name with blanks at
    // its edges is stored as typed.
    if (index < 0 || index >= Count() || name.trimmed().isEmpty()) return;
    Tabs_->setTabText(index, name);
    Tabs_->widget(index)->setWindowTitle(name);
}

int TMDIPager::Count() const { return Tabs_->count(); }

void TMDIPager::Select(int index) {
    Tabs_->setCurrentIndex(index);
    if (QWidget* window = Tabs_->widget(index)) window->raise();
}

// The box is parented to the top-level window that holds the tabs.
void TMDIPager::ShowCreateError(const char* detail) { ShowSystemError(Tabs_->window(), QString::fromUtf8(detail)); }

TSqlForm* TDBConvertFormManager::Open(const QString& title) {
    // CreateForm, when set, replaces the default maker, which builds a TSqlForm on the source
    // factory. OpenChild catches a std::exception thrown by either and returns nullptr.
    auto create = CreateForm ? CreateForm : std::function<TSqlForm*()>([this] { return new TSqlForm(Factory_); });
    TSqlForm* form = Pager_.OpenChild(create, title);
    if (!form) return nullptr;
    // Prefix_ is read when the signal arrives, so the new window takes the prefix of whichever
    // window was opened last.
    QObject::connect(form, &TSqlForm::OpenFileRequested, form, [this](const QString& file) {
        OpenFile(Prefix_, file);
    });
    return form;
}

TSqlForm* TDBConvertFormManager::OpenEmpty(const QString& prefix) {
    Prefix_ = prefix;
    // Example: the prefix "Source Sqlite:" gives the title "Source Sqlite: Query".
    return Open(prefix + " Query");
}

TSqlForm* TDBConvertFormManager::OpenFile(const QString& prefix, const QString& fileName) {
    Prefix_ = prefix;
    // The title uses only the file's name: "Source Sqlite:" and "/tmp/a.sql" give "Source Sqlite:
    // a.sql". The file is loaded after the tab is added.
    TSqlForm* form = Open(prefix + " " + QFileInfo(fileName).fileName());
    if (form) form->LoadFile(fileName);
    return form;
}

TSqlForm* TDBConvertFormManager::OpenAndRun(const QString& prefix, const QString& sql) {
    Prefix_ = prefix;
    // The title is the prefix, a space and the whole SQL text. The text is set before Run, so Run
    // executes exactly this SQL.
    TSqlForm* form = Open(prefix + " " + sql);
    if (!form) return nullptr;
    form->SetText(sql);
    form->Run();
    return form;
}

} // namespace corvessa
