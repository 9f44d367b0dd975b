// The main window.
#include "ui/UMainForm.h"

#include "app/UApp.h"
#include "destination/UMongoObjectFactory.h"
#include "platform/UAppSettings.h"
#include "session/UTaskSession.h"
#include "sourcedb/UDBObjectFactory.h"
#include "ui/UAppearance.h"
#include "ui/UDBObjectView.h"
#include "ui/UDialogs.h"
#include "ui/UFormManager.h"
#include "ui/UHelp.h"
#include "ui/UMongoLogonForm.h"
#include "ui/UMongoQueryForm.h"
#include "ui/UPellwickLogonForm.h"
#include "ui/USqlForm.h"
#include "ui/editor/UWizardLauncher.h"
#include "ui/runs/ULogonBatchFileCreateDlg.h"
#include "ui/sched/UTaskListForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace corvessa {

namespace {
// A short helper for converting std::string to QString.
QString Q(const std::string& text) { return QString::fromStdString(text); }
} // namespace

// Builds a modal dialog with a two-column tree that SetInfo fills. Copy puts the raw text given to
// SetInfo on the clipboard, and Close rejects the dialog.
TPellwickInfoDlg::TPellwickInfoDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("PellwickInfoDlg");
    setWindowTitle("Database Information");
    auto* layout = new QVBoxLayout(this);
    Tree_ = new QTreeWidget(this);
    Tree_->setObjectName("tvInfo");
    Tree_->setHeaderLabels({"Name", "Value"});
    Tree_->setAlternatingRowColors(true);
    Tree_->setUniformRowHeights(true);
    Tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    Tree_->header()->setStretchLastSection(true);
    layout->addWidget(Tree_);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* copy = buttons->addButton("Copy", QDialogButtonBox::ActionRole);
    copy->setObjectName("btnCopy");
    QPushButton* close = buttons->addButton("Close", QDialogButtonBox::RejectRole);
    close->setObjectName("btnClose");
    // Copies Text_, the unparsed lines, not the rows of the tree.
    connect(copy, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(Text_); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 360);
}

namespace {

// A JSON value as a row's text: strings without quotes, lists of plain values on one line.
QString JsonValueText(const nlohmann::ordered_json& value) {
    // Examples: the string "3.2" gives 3.2 without quotes; [1,"a",true] gives "1, a, true";
    // [1,{...}] and any object give an empty text; 42 gives "42" through dump.
    if (value.is_string()) return Q(value.get<std::string>());
    if (value.is_array() && std::ranges::none_of(value, [](const nlohmann::ordered_json& item) {
            return item.is_structured();
        })) {
        QStringList items;
        for (const nlohmann::ordered_json& item : value)
            items << JsonValueText(item);
        return items.join(", ");
    }
    // An empty text marks a structured value, which AddJsonChildren then opens into child rows.
    if (value.is_structured()) return {};
    return Q(value.dump());
}

// Object members keep their key, while array elements show their index as "[0]", "[1]" and so on.
// Only values that JsonValueText left empty recurse, so a list of plain values stays a single row.
void AddJsonChildren(QTreeWidgetItem* parent, const nlohmann::ordered_json& value) {
    for (const auto& [key, child] : value.items()) {
        auto* item =
            new QTreeWidgetItem(parent, {Q(value.is_array() ? "[" + key + "]" : key), JsonValueText(child)});
        // An empty object or array also gets an empty text, but it has no items, so it ends up as
        // a leaf row.
        if (child.is_structured() && item->text(1).isEmpty()) AddJsonChildren(item, child);
    }
}

} // namespace

// Each line becomes a row, split at the first ": ". A line without one is named "Operating System"
// and keeps the whole line as its value. For example, "Server: {...}" gives the name "Server" and
// a JSON value.
void TPellwickInfoDlg::SetInfo(const QString& text) {
    Text_ = text;
    Tree_->clear();
    for (const QString& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        const QString name = colon < 0 ? QString("Operating System") : line.left(colon);
        const QString value = colon < 0 ? line : line.mid(colon + 2);
        auto* item = new QTreeWidgetItem(Tree_, {name, value});
        // The value is parsed with exceptions off, so text that is not JSON gives a discarded
        // value and the line stays a plain row.
        const nlohmann::ordered_json reply =
            nlohmann::ordered_json::parse(value.toStdString(), nullptr, false);
        // Only objects open into children; a bare number, string or list stays as the row's text.
        if (!reply.is_object()) continue;
        // A reply opens into its fields; the row itself shows the version the reply names.
        item->setText(1, reply.contains("version") ? JsonValueText(reply.at("version")) : QString());
        // Children follow the reply's own key order, since ordered_json keeps members in insertion
        // order.
        AddJsonChildren(item, reply);
        item->setExpanded(true);
    }
}

// These four arrays share one index per session kind, 0 to 3. The same index is used with
// StartPageConvertTypes and follows the order of the extensions in SessionKindOfFile.
const char* const TStartTaskDlg::RecentKeys[4] = {
    "Software\\Quelvara\\Corvessa\\TableToCollectionSessions",
    "Software\\Quelvara\\Corvessa\\QueryToCollectionSessions",
    "Software\\Quelvara\\Corvessa\\TablesToCollectionsSessions",
    "Software\\Quelvara\\Corvessa\\SimilarTablesToCollectionSessions"};
// These are the object names that BuildMenus gives the File actions. RunCommand finds the actions
// by these names, so the two lists must stay in step.
const char* const TStartTaskDlg::NewCommandNames[4] = {"actTableToCollection", "actQueryToCollection",
                                                       "actTablesToCollections", "actTablesToCollection"};
const char* const TStartTaskDlg::OpenCommandNames[4] = {"actTableToCollectionSession", "actQueryToCollectionSession",
                                                        "actTablesToCollectionsSession", "actTablesToCollectionSession"};
const char* const TStartTaskDlg::Captions[4] = {"Convert From Table", "Convert From Query", "Convert All Tables",
                                                "Convert Similar Tables"};
const char* const TStartTaskDlg::IconNames[4] = {
    "corvessa-table-to-collection", "corvessa-query-to-collection", "corvessa-tables-to-collections",
    "corvessa-tables-to-collection"};

// The left group opens saved sessions, with a drop-down of recent files for each kind. The right
// group starts the wizards. Both rows of a kind share its caption and icon.
TStartTaskDlg::TStartTaskDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("StartTaskDlg");
    setWindowTitle("Start a task - Corvessa");
    auto* layout = new QVBoxLayout(this);
    auto* saved = new QGroupBox("Open Saved Session", this);
    auto* savedGrid = new QGridLayout(saved);
    auto* wizard = new QGroupBox("Wizard", this);
    auto* wizardGrid = new QGridLayout(wizard);
    // The images scale with the font, so that they keep their place beside the text at any scale.
    const int imageSize = fontMetrics().height() * 3;
    auto newLink = [imageSize](int kind, QWidget* parent) {
        auto* link = new QPushButton(ThemeIcon(IconNames[kind]), Captions[kind], parent);
        link->setIconSize(QSize(imageSize, imageSize));
        link->setFlat(true);
        link->setStyleSheet("text-align: left; padding: 4px;");
        return link;
    };
    for (int kind = 0; kind < 4; ++kind) {
        QPushButton* link = newLink(kind, saved);
        link->setObjectName(QString("btnOpenSaved%1").arg(kind));
        connect(link, &QPushButton::clicked, this, [this, kind] { RunCommand(OpenCommandNames[kind]); });
        savedGrid->addWidget(link, kind, 0);
        auto* recent = new QToolButton(saved);
        recent->setObjectName(QString("btnRecent%1").arg(kind));
        recent->setText("...");
        recent->setToolTip("Recent session files");
        recent->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(recent);
        // The recent list is read once, when the page is built; files added later appear only in
        // the next page.
        TRecentList list;
        list.SetKey(RecentKeys[kind]);
        for (const std::string& file : list.Items()) {
            QAction* entry = menu->addAction(Q(file));
            // file is captured by value, because the loop variable is gone by the time the entry
            // is clicked.
            connect(entry, &QAction::triggered, this, [this, kind, file] {
                // The page is hidden first so the wizard does not open beneath it. Guarded reports
                // any error from the wizard, so accept still runs.
                hide();
                Guarded([this, kind, file] { OpenSessionInWizard(parentWidget(), StartPageConvertTypes[kind], file); })();
                accept();
            });
        }
        menu->setToolTipsVisible(true);
        recent->setMenu(menu);
        savedGrid->addWidget(recent, kind, 1);
        RecentButtons_[kind] = recent;
        QPushButton* start = newLink(kind, wizard);
        start->setObjectName(QString("btnWizard%1").arg(kind));
        connect(start, &QPushButton::clicked, this, [this, kind] { RunCommand(NewCommandNames[kind]); });
        wizardGrid->addWidget(start, kind, 0);
    }
    auto* sections = new QHBoxLayout;
    sections->addWidget(saved);
    sections->addWidget(wizard);
    layout->addLayout(sections);
    auto* bottom = new QHBoxLayout;
    auto* notShow = new QCheckBox("Do not show on start", this);
    notShow->setObjectName("chkNotShow");
    notShow->setChecked(!ShowLaunch());
    // Connected to clicked, not toggled, so only the user's clicks write the setting; the
    // setChecked call above does not.
    connect(notShow, &QCheckBox::clicked, this, [](bool checked) { SetShowLaunch(!checked); });
    bottom->addWidget(notShow, 1);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("btnClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(close);
    layout->addLayout(bottom);
}

// Hides the page, triggers the parent's action with that object name when one is found, then
// accepts, so exec returns after the command's own dialogs close. With no parent or no such
// action, nothing runs but the page still closes.
void TStartTaskDlg::RunCommand(const char* actionName) {
    hide();
    if (QWidget* owner = parentWidget())
        if (auto* action = owner->findChild<QAction*>(actionName)) action->trigger();
    accept();
}

// Reads the texts of the menu's actions, which are the file names listed for that kind; kind must
// be 0 to 3.
QStringList TStartTaskDlg::RecentFiles(int kind) const {
    QStringList files;
    for (QAction* action : RecentButtons_[kind]->menu()->actions()) files << action->text();
    return files;
}

TMainForm::TMainForm(TDBObjectFactory& dbFactory, TMongoObjectFactory& mongoFactory, QWidget* parent)
    : QMainWindow(parent), DBFactory_(dbFactory), MongoFactory_(mongoFactory),
      LogonForm_(std::make_unique<TPellwickLogonForm>(dbFactory.GetDBLogon(), this)) {
    setObjectName("MainForm");
    setWindowTitle("Corvessa");
    auto* splitter = new QSplitter(this);
    // BuildLeftPanel must run before the splitter takes LeftPanel_ and before the object view
    // looks up cbbSchema and lblSchema by name.
    BuildLeftPanel();
    splitter->addWidget(LeftPanel_);
    auto* tabs = new QTabWidget(splitter);
    tabs->setObjectName("tsChildForms");
    tabs->setDocumentMode(true);
    splitter->addWidget(tabs);
    // Index 1 is the tab area; a stretch factor of 3 gives it most of the extra width.
    splitter->setStretchFactor(1, 3);
    setCentralWidget(splitter);
    Pager_ = new TMDIPager(tabs);
    SqlForms_ = std::make_unique<TDBConvertFormManager>(*Pager_, DBFactory_);
    MongoForms_ = std::make_unique<TMongoConvertFormManager>(*Pager_, MongoFactory_);
    auto* mongoLogon = new TMongoLogonForm(MongoFactory_.GetLogon(), TMongoLogonForm::umEmbedded);
    // The MongoDB logon form is embedded as the target page of the logon form. The three lambdas
    // give it the target's connected state, a status refresh and a connect call.
    LogonForm_->SetTargetPage(
        mongoLogon, "Mongo (Target)", [this] { return MongoFactory_.GetLogon().IsConnected(); },
        [mongoLogon] { mongoLogon->RefreshStatus(); }, [mongoLogon] { return mongoLogon->Connect(); });
    // BuildMenus must come after BuildLeftPanel, which makes the tree menus it fills, and before
    // BuildToolBar, which looks actions up by name and takes SessionCommands_ slices.
    BuildMenus();
    BuildToolBar();
    SourceView_ = new TDBObjectView(SourceTree_, LeftPanel_->findChild<QComboBox*>("cbbSchema"),
                                    LeftPanel_->findChild<QLabel*>("lblSchema"), SourceMenu_, this);
    // Has its own try/catch because the view calls OnViewData directly, not through a Guarded
    // slot.
    SourceView_->OnViewData = [this] {
        try {
            ViewTableData();
        } catch (const std::exception& error) {
            HandleException(error.what());
        }
    };
    TargetView_ = new TMongoObjectView(TargetTree_, TargetMenu_, this);
    TargetView_->OnViewData = [this] {
        try {
            ViewCollectionData();
        } catch (const std::exception& error) {
            HandleException(error.what());
        }
    };
    // Every command that needs a connection starts disabled until a logon succeeds.
    SetLoggedOnCommands(false);
    // statusBar() creates the status bar on its first call.
    statusBar();
    resize(1100, 720);
    // The observer is global. The destructor resets it, along with the wizard handler, so neither
    // calls into a destroyed window.
    FailureObserver() = [this](const std::string& failure) { return NoticeLostMongoServer(failure); };
    // After a session wizard closes, the target tree is reloaded only while MongoDB is considered
    // online.
    SessionWizardClosedHandler() = Guarded([this] {
        if (MongoOnline_) TargetView_->Refresh();
    });
}

TMainForm::~TMainForm() {
    FailureObserver() = nullptr;
    SessionWizardClosedHandler() = nullptr;
}

QString TMainForm::ProviderName() const { return Q(DBFactory_.GetConnection().ProviderName); }

// Without run, the action is disabled, as with Check Update. With run, the action is wrapped in
// Guarded, so an exception shows the error report instead of leaving the slot.
QAction* TMainForm::AddAction(QMenu* menu, const QString& caption, const char* name, std::function<void()> run) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    if (run)
        connect(action, &QAction::triggered, this, Guarded(std::move(run)));
    else
        action->setEnabled(false);
    return action;
}

void TMainForm::BuildLeftPanel() {
    LeftPanel_ = new QTabWidget(this);
    LeftPanel_->setObjectName("pcLeft");
    auto* sourcePage = new QWidget(LeftPanel_);
    auto* sourceLayout = new QVBoxLayout(sourcePage);
    auto* schemaRow = new QHBoxLayout;
    auto* schemaLabel = new QLabel("Schema", sourcePage);
    schemaLabel->setObjectName("lblSchema");
    auto* schema = new QComboBox(sourcePage);
    schema->setObjectName("cbbSchema");
    schemaRow->addWidget(schemaLabel);
    schemaRow->addWidget(schema, 1);
    sourceLayout->addLayout(schemaRow);
    SourceTree_ = new QTreeWidget(sourcePage);
    SourceTree_->setObjectName("tvSource");
    sourceLayout->addWidget(SourceTree_);
    LeftPanel_->addTab(sourcePage, "Source DB");
    TargetTree_ = new QTreeWidget(LeftPanel_);
    TargetTree_->setObjectName("tvTarget");
    TargetTree_->setHeaderHidden(true);
    LeftPanel_->addTab(TargetTree_, "Target MongoDB");
    SourceMenu_ = new QMenu(SourceTree_);
    SourceMenu_->setObjectName("pmSource");
    SourceMenu_->setToolTipsVisible(true);
    TargetMenu_ = new QMenu(TargetTree_);
    TargetMenu_->setObjectName("pmTarget");
    TargetMenu_->setToolTipsVisible(true);
}

void TMainForm::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setToolTipsVisible(true);
    // Indexed like TStartTaskDlg's arrays. SessionCommands_ receives the new-session actions at 0
    // to 3 and the open-session actions at 4 to 7, the slices BuildToolBar takes.
    const char* const newCaptions[4] = {"TableToCollection", "Query To Collection", "Tables To Collections",
                                        "Tables To 1 Collection"};
    for (int i = 0; i < 4; ++i) {
        SessionCommands_ << AddAction(file, newCaptions[i], TStartTaskDlg::NewCommandNames[i],
                                      [this, i] { RunNewSessionWizard(this, StartPageConvertTypes[i]); });
        SessionCommands_.last()->setIcon(ThemeIcon(TStartTaskDlg::IconNames[i]));
    }
    // Both tree menus share the same four action objects, so enabling or disabling them covers
    // every place they appear.
    for (QMenu* tree : {SourceMenu_, TargetMenu_})
        for (int i = 0; i < 4; ++i) tree->addAction(SessionCommands_[i]);
    LoggedOnCommands_ << AddAction(file, "Mongo Query", "actQueryTarget", [this] { MongoForms_->OpenEmpty("MongoDB: "); });
    LoggedOnCommands_.last()->setIcon(ThemeIcon("corvessa-mongo-query"));
    LoggedOnCommands_ << AddAction(file, "Open Sql File", "actOpenSql", [this] { OpenSqlFile(); });
    LoggedOnCommands_.last()->setIcon(ThemeIcon("document-open"));
    QMenu* open = file->addMenu("Open &Session");
    open->setObjectName("miOpenSession");
    open->setToolTipsVisible(true);
    const char* const openCaptions[4] = {"Table To Collection Session", "Query To Collection Session",
                                         "Tables To Collections Session", "Similar Tables To 1 Collection Session"};
    for (int i = 0; i < 4; ++i) {
        SessionCommands_ << AddAction(open, openCaptions[i], TStartTaskDlg::OpenCommandNames[i],
                                      [this, i] { ChooseAndOpenSession(this, StartPageConvertTypes[i]); });
        SessionCommands_.last()->setIcon(ThemeIcon(TStartTaskDlg::IconNames[i]));
    }
    // Adds all eight session commands to the logged-on list, so they are disabled while logged
    // off.
    LoggedOnCommands_ << SessionCommands_;
    file->addSeparator();
    // The keyboard's way to the four kinds and their files.
    QAction* newSession = AddAction(file, "&New Session...", "actNewSession", [this] { ShowStartPage(); });
    newSession->setIcon(ThemeIcon("document-new"));
    newSession->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    QAction* openSession = AddAction(file, "&Open Session File...", "actOpenSessionFile", [this] { OpenAnySessionFile(); });
    openSession->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    openSession->setIcon(ThemeIcon("document-open"));
    LoggedOnCommands_ << newSession << openSession;
    file->addSeparator();
    AddAction(file, "E&xit", "actExit", [this] { close(); })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* database = menuBar()->addMenu("&Database");
    // Logon and Database Information stay outside LoggedOnCommands_, so they remain enabled while
    // logged off.
    AddAction(database, "Logon", "actLogon", [this] { Logon(); })->setIcon(ThemeIcon("network-connect"));
    LoggedOnCommands_ << AddAction(database, "Logoff", "actLogoff", [this] { Logoff(); });
    LoggedOnCommands_.last()->setIcon(ThemeIcon("network-disconnect"));
    AddAction(database, "Database Information", "actDatabaseInformation", [this] { ShowDatabaseInformation(); });

    QMenu* tools = menuBar()->addMenu("&Tools");
    tools->setToolTipsVisible(true);
    LoggedOnCommands_ << AddAction(tools, "Create Batch File", "actCreateBatchFile",
                                   [this] { ShowCreateBatchFileDialog(this); });
    AddAction(tools, "Scheduled Tasks", "actScheduledTasks", [this] {
        TTaskListForm tasks(this);
        tasks.exec();
    });

    // Child windows are tabs: of the window commands only closing one applies (arranging, cascading,
    // minimizing and tiling have nothing to act on).
    QMenu* window = menuBar()->addMenu("&Window");
    QAction* closeTab =
        AddAction(window, "C&lose", "actWindowClose", [this] { Pager_->CloseTab(Pager_->Tabs()->currentIndex()); });
    closeTab->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4)});

    QMenu* help = menuBar()->addMenu("&Help");
    help->setToolTipsVisible(true);
    QAction* content = AddAction(help, "&Content", "actHelpContent", [] { OpenHelpTopic(); });
    content->setShortcut(QKeySequence(Qt::Key_F1));
    content->setIcon(ThemeIcon("help-contents"));
    AddAction(help, "Show Log", "actShowLog", [this] { ShowLogWindow(this); });
    AddAction(help, "Open Exception File", "actOpenExceptionFile", [] {
        const TApp* app = TApp::Instance();
        OpenLocalFile(Q(GetAppDataFolder(app ? app->AppName : "Corvessa") + "exception.log"));
    });
    AddAction(help, "Homepage", "actHomepage", [] { OpenHomepage(); });
    AddAction(help, "Support Email", "actSupportEmail", [] { OpenSupportRequest(); });
    // Added without run, so the action stays disabled; the tooltip says why.
    QAction* update = AddAction(help, "Check Update", "actCheckUpdate");
    update->setToolTip("There is no update service for this build");
    AddAction(help, "About Corvessa", "actAbout", [this] { ShowAboutBox(this); });
}

void TMainForm::BuildToolBar() {
    QToolBar* bar = addToolBar("Main");
    bar->setObjectName("tbMain");
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // findChild searches recursively, so it finds actions owned by the menus.
    bar->addAction(findChild<QAction*>("actLogon"));
    bar->addAction(findChild<QAction*>("actLogoff"));
    bar->addSeparator();
    auto addDropDown = [this, bar](const QString& text, const QString& hint, const char* name,
                                   const QString& icon, const QList<QAction*>& actions) {
        auto* button = new QToolButton(bar);
        button->setObjectName(name);
        button->setText(text);
        button->setIcon(ThemeIcon(icon));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setToolTip(hint);
        button->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(button);
        menu->setToolTipsVisible(true);
        menu->addActions(actions);
        button->setMenu(menu);
        bar->addWidget(button);
        // The drop-down buttons are widgets, not actions, so they are tracked in LoggedOnButtons_.
        LoggedOnButtons_ << button;
        return button;
    };
    addDropDown("Import", "Import", "btnImport", "document-new", SessionCommands_.mid(0, 4));
    // This action is reached only through the toolbar's drop-down and is added to
    // LoggedOnCommands_ by hand.
    auto* sqlQuery = new QAction(ThemeIcon("corvessa-sql-query"), "Sql Query", this);
    sqlQuery->setObjectName("actSqlQuery");
    connect(sqlQuery, &QAction::triggered, this,
            Guarded([this] { SqlForms_->OpenEmpty("Source " + ProviderName() + ":"); }));
    LoggedOnCommands_ << sqlQuery;
    addDropDown("Sql Query", "Sql Query", "btnSqlQuery", "corvessa-sql-query",
                {sqlQuery, findChild<QAction*>("actQueryTarget")});
    addDropDown("Open Session", "Open Session File", "btnOpenSession", "document-open",
                SessionCommands_.mid(4, 4));
    auto* start = new QToolButton(bar);
    start->setObjectName("btnSelectTask");
    start->setText("Select Task");
    start->setIcon(ThemeIcon("corvessa-start-page"));
    start->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    start->setToolTip("Select Task");
    connect(start, &QToolButton::clicked, this, Guarded([this] { ShowStartPage(); }));
    bar->addWidget(start);
    LoggedOnButtons_ << start;
}

void TMainForm::SetLoggedOnCommands(bool on) {
    for (QAction* action : LoggedOnCommands_) action->setEnabled(on);
    for (QWidget* button : LoggedOnButtons_) button->setEnabled(on);
}

// Logged on means the logon form reports both the source and the target as connected.
bool TMainForm::LoggedOn() const { return LogonForm_->BothConnected(); }

// Runs from a zero-delay timer after the window is shown. It logs on if needed; once logged on, a
// session file given at start opens instead of the start page, and the start page shows at most
// once per window.
void TMainForm::StartUp(const QString& sessionFile) {
    if (!LoggedOn()) Logon();
    if (LoggedOn() && !sessionFile.isEmpty()) return OpenSessionFile(sessionFile);
    if (LoggedOn() && ShowLaunch() && !StartPageShown_) {
        StartPageShown_ = true;
        ShowStartPage();
    }
}

void TMainForm::Logon() {
    // A false result from ShowLogon leaves the commands and trees as they are.
    if (!LogonForm_->ShowLogon()) return;
    AfterLogon();
}

// Enables the commands, binds both trees, names the left tabs and resets both loss flags, so a
// later loss is noticed afresh.
void TMainForm::AfterLogon() {
    SetLoggedOnCommands(true);
    SourceView_->Bind(&DBFactory_);
    LeftPanel_->setTabText(0, ProviderName() + " (Source)");
    TargetView_->Bind(&MongoFactory_);
    LeftPanel_->setTabText(1, "Mongo (Target)");
    MongoOnline_ = true;
    MongoLostNoticed_ = false;
    UpdateCaption();
}

// Offline, the title reads "Corvessa -- Source <provider>: <source connection>  Target Mongo: not
// connected".
void TMainForm::UpdateCaption() {
    const QString target =
        MongoOnline_ ? Q(MongoFactory_.GetLogon().GetConnectionName()) : QString("not connected");
    setWindowTitle("Corvessa -- Source " + ProviderName() + ": " +
                   Q(DBFactory_.GetDBDictionary().GetConnectionName()) + "  Target Mongo" + ": " + target);
}

// While online, an error is checked with a ping; a missing, closed or silent wire marks the server
// lost, updates the title and offers a new logon. The result true tells NoticeFailure that the
// user was told, so no error report appears. Returns false when it said nothing.
bool TMainForm::NoticeLostMongoServer(const std::string& failure) {
    TMongoConnection& connection = MongoFactory_.GetConnection();
    if (MongoOnline_) {
        // A wire that broke down is known to be gone; one that looks open is asked.
        if (connection.Wire && connection.Wire->Connected() && connection.Wire->Ping()) return false;
        MongoOnline_ = false;
        UpdateCaption();
        const QString server = Q(MongoFactory_.GetLogon().GetConnectionName());
        MongoLostNoticed_ = true;
        if (AskYesNo(this, "The connection to the MongoDB server " + server + " was lost:\n" +
                               ErrorHeadline(failure) + "\n\nLog on again? The open windows stay open."))
            Logon();
        return true;
    }
    // Once the loss is known, a command that finds no connection offers the logon again.
    if (!MongoLostNoticed_ || (connection.Wire && connection.Wire->Connected()) ||
        ErrorHeadline(failure) != "Not connected")
        return false;
    if (AskYesNo(this, "Not connected to the MongoDB server.\n\nLog on again?")) Logon();
    return true;
}

void TMainForm::Logoff() {
    MongoFactory_.GetLogon().Disconnect();
    DBFactory_.GetConnection().Disconnect();
    // If either side is still connected, the window stays as it is; only a full disconnect
    // disables the commands, clears the trees and closes every child window.
    if (DBFactory_.GetConnection().Connected() || MongoFactory_.GetLogon().IsConnected()) return;
    SetLoggedOnCommands(false);
    SourceView_->Clear();
    TargetView_->Clear();
    MongoOnline_ = false;
    MongoLostNoticed_ = false;
    setWindowTitle("Corvessa -- Not Logged On");
    Pager_->CloseAll();
}

void TMainForm::ShowStartPage() {
    TStartTaskDlg page(this);
    page.exec();
}

void TMainForm::ViewTableData() {
    const std::string object = SourceView_->GetSelectedObject();
    // An empty selection only shows a message. Otherwise the dictionary's SELECT for the schema
    // and object opens in a new SQL window and runs.
    if (object.empty()) return ShowMessage(this, "Please select a " + ProviderName() + " table or view.");
    TDBDictionary& dictionary = DBFactory_.GetDBDictionary();
    SqlForms_->OpenAndRun("Source " + ProviderName() + ":", Q(dictionary.GetSelectSql(SourceView_->GetSchema(), object)));
}

void TMainForm::ViewCollectionData() {
    const std::string collection = TargetView_->GetSelectedCollection();
    if (collection.empty()) return ShowMessage(this, "Please select a collection.");
    // Opens with an empty title prefix and a find query limited to 20 documents of the selected
    // collection.
    MongoForms_->OpenAndRun("", Q("db." + collection + ".find().limit(20)"));
}

void TMainForm::OpenSqlFile() {
    QFileDialog dialog(this, "Open Sql File", QString(), "Sql File (*.sql)");
    dialog.setDefaultSuffix("sql");
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    SqlForms_->OpenFile("Source " + ProviderName() + ":", dialog.selectedFiles().first());
}

void TMainForm::OpenAnySessionFile() {
    // The first filter accepts all four extensions, followed by one filter per kind.
    QStringList filters{"Session Files (*.uld *.ulq *.ula *.uls)"};
    for (const char* kind : StartPageConvertTypes) filters << Q(SessionFileDialogFilter(kind));
    QFileDialog dialog(this, "Open Session", QString(), filters.join(";;"));
    dialog.setObjectName("OpenSessionDialog");
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    OpenSessionFile(dialog.selectedFiles().first());
}

void TMainForm::OpenSessionFile(const QString& fileName) {
    // The kind comes from the extension alone; an unknown one shows a message naming the file.
    const int kind = SessionKindOfFile(fileName);
    if (kind < 0) return ShowMessage(this, "Not a session file: " + fileName);
    OpenSessionInWizard(this, StartPageConvertTypes[kind], fileName.toStdString());
}

int TMainForm::SessionKindOfFile(const QString& fileName) {
    // In the start page's order of the kinds.
    static const char* const extensions[4] = {"uld", "ulq", "ula", "uls"};
    // The suffix is lowercased, so "A.ULQ" becomes "ulq", which is kind 1. A file with no suffix
    // gives -1.
    const QString extension = QFileInfo(fileName).suffix().toLower();
    for (int kind = 0; kind < 4; ++kind)
        if (extension == extensions[kind]) return kind;
    return -1;
}

void TMainForm::ShowDatabaseInformation() {
    TPellwickInfoDlg dialog(this);
    // The application's system information text is split into rows by SetInfo.
    dialog.SetInfo(Q(TApp::GetApp().GetSystemInfo()));
    dialog.exec();
}

} // namespace corvessa
