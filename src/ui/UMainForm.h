// The main window: menus, toolbar, the left panel with the source and target trees, tabbed child
// windows, the logon and logoff flows, the start page and the "Database Information" dialog.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace corvessa {

class TDBObjectFactory;
class TDBObjectView;
class TDBConvertFormManager;
class TMDIPager;
class TPellwickLogonForm;
class TMongoObjectFactory;
class TMongoObjectView;
class TMongoConvertFormManager;

// "Database Information": the system information as a list of names and values (a JSON reply,
// such as the MongoDB server's build information, opened up into its fields), with "Copy" for the
// whole text and "Close".
class TPellwickInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit TPellwickInfoDlg(QWidget* parent = nullptr);
    // Lines of "Name: value"; a line without a name is the operating system's.
    void SetInfo(const QString& text);
    QTreeWidget* InfoTree() const { return Tree_; }
    QString Text() const { return Text_; }

private:
    QTreeWidget* Tree_;
    QString Text_;
};

// The start page "Start a task - Corvessa": the four session kinds, their recent files and the
// "Do not show on start" box.
class TStartTaskDlg : public QDialog {
    Q_OBJECT
public:
    explicit TStartTaskDlg(QWidget* parent = nullptr);
    // The recent files listed under the "..." button of a kind (0 to 3, in the start page's order).
    QStringList RecentFiles(int kind) const;
    QToolButton* RecentButton(int kind) const { return RecentButtons_[kind]; }

    // The settings-store keys of the four recent-session lists.
    static const char* const RecentKeys[4];
    static const char* const Captions[4];
    // The icon names of the four kinds' images.
    static const char* const IconNames[4];
    // The object names of the main window's new-session and session-file commands of the four
    // kinds; the main window names its commands from these.
    static const char* const NewCommandNames[4];
    static const char* const OpenCommandNames[4];

private:
    // Hides the page, runs the main window's command of that name, then closes the page.
    void RunCommand(const char* actionName);
    QToolButton* RecentButtons_[4];
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    TMainForm(TDBObjectFactory& dbFactory, TMongoObjectFactory& mongoFactory, QWidget* parent = nullptr);
    ~TMainForm() override;

    // What showing the window does: the logon flow when a connection is closed, then, when both are
    // open, the wizard of the session file given (the program's lone parameter), or else the start
    // page once per process when ShowLaunch is set.
    void StartUp(const QString& sessionFile = QString());
    // Opens a session file in the wizard of the kind its extension names.
    void OpenSessionFile(const QString& fileName);
    // The logon flow: the logon dialog, then the trees, commands and caption.
    void Logon();
    // After a successful logon dialog: commands enabled, trees filled, caption set.
    void AfterLogon();
    void Logoff();
    bool LoggedOn() const;
    void ShowStartPage();

    void ViewTableData();
    void ViewCollectionData();
    TMongoConvertFormManager& MongoForms() const { return *MongoForms_; }
    TMongoObjectView& TargetView() const { return *TargetView_; }
    QTreeWidget* TargetTree() const { return TargetTree_; }
    TMDIPager& Pager() const { return *Pager_; }
    TDBConvertFormManager& SqlForms() const { return *SqlForms_; }
    TPellwickLogonForm& LogonForm() const { return *LogonForm_; }
    TDBObjectView& SourceView() const { return *SourceView_; }
    QTreeWidget* SourceTree() const { return SourceTree_; }
    QTabWidget* LeftPanel() const { return LeftPanel_; }
    QString ProviderName() const;
    // The start page's index of the session kind a file's extension names; -1 for another file.
    static int SessionKindOfFile(const QString& fileName);

private:
    QAction* AddAction(QMenu* menu, const QString& caption, const char* name, std::function<void()> run = {});
    void BuildMenus();
    void BuildToolBar();
    void BuildLeftPanel();
    void SetLoggedOnCommands(bool on);
    void OpenSqlFile();
    // "Open Session File...": any kind, the wizard chosen by the file's extension.
    void OpenAnySessionFile();
    void ShowDatabaseInformation();
    void UpdateCaption();
    // After a failed action: when the MongoDB server no longer answers, says so (the first time
    // with the reason), shows the caption without the connection and offers to log on again; the
    // open windows stay. True when it has told the user.
    bool NoticeLostMongoServer(const std::string& failure);

    TDBObjectFactory& DBFactory_;
    TMongoObjectFactory& MongoFactory_;
    std::unique_ptr<TPellwickLogonForm> LogonForm_;
    TMDIPager* Pager_;
    std::unique_ptr<TDBConvertFormManager> SqlForms_;
    std::unique_ptr<TMongoConvertFormManager> MongoForms_;
    TMongoObjectView* TargetView_;
    TDBObjectView* SourceView_;
    QTabWidget* LeftPanel_;
    QTreeWidget* SourceTree_;
    QTreeWidget* TargetTree_;
    QMenu* SourceMenu_;
    QMenu* TargetMenu_;
    QList<QAction*> SessionCommands_;   // the wizard commands (new and open session)
    QList<QAction*> LoggedOnCommands_;  // enabled while logged on
    QList<QWidget*> LoggedOnButtons_;
    bool StartPageShown_ = false;
    bool MongoOnline_ = false;      // logged on to MongoDB and not known to be lost since
    bool MongoLostNoticed_ = false; // the loss has been reported
};

} // namespace corvessa
