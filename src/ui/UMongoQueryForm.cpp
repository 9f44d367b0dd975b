// The MongoDB query window, the collection tree and the query window manager.
#include "ui/UMongoQueryForm.h"

#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "destination/UMongoObjectFactory.h"
#include "mongo/UMongoUtil.h"
#include "platform/UAppSettings.h"
#include "ui/UAppearance.h"
#include "ui/UDialogs.h"
#include "ui/UFormManager.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

namespace corvessa {

namespace {
// Converts the library's UTF-8 std::string results and error texts for the Qt widgets.
QString Q(const std::string& text) { return QString::fromStdString(text); }
const char* const QueryFilter = "Mongo Query File (*.mq)";
} // namespace

// Later rules win: a field name in quotes is a field name, a "$" inside a string stays a string.
TMongoQueryHighlighter::TMongoQueryHighlighter(QTextDocument* document) : TRuleHighlighter(document) {
    // The look-behind keeps digits that follow a word character or "$" from being coloured as
    // numbers, so "field1" and "$1" stay whole while "-3.5e2" and "42" match.
    AddRule(R"((?<![\w$])-?\d+(\.\d+)?([eE][-+]?\d+)?\b)", Qt::darkMagenta);
    AddRule(R"(\b(true|false|null|undefined)\b)", Qt::darkBlue, true);
    AddRule(R"(\b(ObjectId|ISODate|Date|NumberLong|NumberInt|NumberDecimal|Timestamp|BinData|UUID|RegExp|MinKey|MaxKey)\b)",
            Qt::darkBlue, true);
    AddRule(R"(\$[A-Za-z_]\w*)", Qt::darkCyan, true);
    // The closing quote is optional, so a string the user has not yet closed is still coloured as
    // a string while typing.
    AddRule(R"("(?:[^"\\]|\\.)*"?|'(?:[^'\\]|\\.)*'?)", Qt::darkRed);
    // Only names followed by a colon match; because this rule comes after the string rule, a
    // quoted key such as "name": takes the field colour instead of the string colour.
    AddRule(R"(([A-Za-z_$][\w$.]*|"(?:[^"\\]|\\.)*")(?=\s*:))", Qt::darkCyan);
    // Added last so a comment's colour wins over every earlier rule, including strings and
    // operators inside it.
    AddRule(R"(//[^\n]*)", Qt::darkGreen, false, true);
}

TMongoQueryForm::TMongoQueryForm(TMongoObjectFactory& factory, QWidget* parent) : QWidget(parent), Factory_(factory) {
    setObjectName("MongoQueryForm");
    setWindowTitle("Query");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QToolBar(this);
    tools->setObjectName("tbQuery");
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(tools);
    QAction* run =
        tools->addAction(ThemeIcon("media-playback-start"), "Run", this, Guarded([this] { Run(); }));
    run->setObjectName("actRun");
    run->setToolTip("Execute");
    run->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
    // The run keys work wherever the focus is in this window, not only on its toolbar.
    run->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Adding the action to the form itself is what lets its shortcuts fire under the
    // WidgetWithChildrenShortcut context; the toolbar alone would not cover the editors.
    addAction(run);
    QAction* clear = tools->addAction(ThemeIcon("edit-clear"), "Clear", this, [this] { edtQuery->clear(); });
    clear->setObjectName("actClear");
    clear->setToolTip("Clear Text");
    tools
        ->addAction(ThemeIcon("document-open"), "Open", this, Guarded([this] {
                        const QString file =
                            QFileDialog::getOpenFileName(this, "Open Sql File", QString(), QueryFilter);
                        if (!file.isEmpty()) LoadFile(file);
                    }))
        ->setToolTip("Open Sql File");
    QAction* save = tools->addAction(ThemeIcon("document-save"), "Save", this, Guarded([this] {
                                         if (edtQuery->toPlainText().isEmpty()) return;
                                         QFileDialog dialog(this, "Save Sql", QString(), QueryFilter);
                                         dialog.setAcceptMode(QFileDialog::AcceptSave);
                                         dialog.setDefaultSuffix("mq");
                                         if (dialog.exec() == QDialog::Accepted)
                                             SaveFile(dialog.selectedFiles().value(0));
                                     }));
    save->setObjectName("actSaveQuery");
    save->setToolTip("Save Sql");
    save->setShortcut(QKeySequence::Save);
    // Same context as Run, so Save only reacts while this query window holds the focus and several
    // open query tabs do not compete for the key.
    save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(save);
    // The action is created disabled and this file never enables it; the tooltip gives the reason.
    QAction* stop = tools->addAction(ThemeIcon("process-stop"), "Stop Fetch");
    stop->setEnabled(false);
    stop->setToolTip("A query reads its documents at once");
    // Starts unchecked, which matches the editor's default; the toggled connection below switches
    // the wrap mode.
    QAction* wrap = tools->addAction(ThemeIcon("text-wrap"), "Word Wrap");
    wrap->setCheckable(true);
    wrap->setToolTip("Word Wrap");
    auto* splitter = new QSplitter(Qt::Vertical, this);
    edtQuery = new QPlainTextEdit(splitter);
    edtQuery->setObjectName("edtQuery");
    edtQuery->setFont(QFont("Monospace"));
    new TMongoQueryHighlighter(edtQuery->document());
    memJson = new QPlainTextEdit(splitter);
    memJson->setObjectName("memJson");
    memJson->setReadOnly(true);
    memJson->setFont(QFont("Monospace"));
    // Only the result pane gets a stretch factor, so extra height as the splitter grows goes to
    // the results rather than the query text.
    splitter->setStretchFactor(1, 3);
    connect(wrap, &QAction::toggled, this, [this](bool on) {
        edtQuery->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    });
    layout->addWidget(splitter, 1);
    QueryStatusBar_ = new QStatusBar(this);
    QueryStatusBar_->setObjectName("QueryStatusBar");
    layout->addWidget(QueryStatusBar_);
}

void TMongoQueryForm::SetQueryText(const QString& text) { edtQuery->setPlainText(text); }

QString TMongoQueryForm::StatusText() const { return QueryStatusBar_->currentMessage(); }

void TMongoQueryForm::Run() {
    // Clears the previous run's count so a failing run never leaves an old success message in
    // view.
    QueryStatusBar_->clearMessage();
    const std::string text = edtQuery->toPlainText().toStdString();
    TLog::Global().Debug(MaskSecrets(text)); // a typed createUser or saslStart holds a password
    // The wait cursor is reset after the try/catch, so it is restored whether the query succeeds
    // or throws.
    edtQuery->viewport()->setCursor(Qt::WaitCursor);
    QElapsedTimer timer;
    timer.start();
    try {
        std::vector<std::string> lines;
        // The connection is fetched for each run, so a window opened before a reconnect uses the
        // current connection; the JSON style of the output lines follows the MongoShellJson
        // setting.
        const int count =
            ExecuteQueryText(Factory_.GetConnection().RequireWire(), text, lines, 0,
                             AppConfig().MongoShellJson ? TJsonForm::Shell : TJsonForm::Relaxed);
        QStringList entries;
        for (const std::string& line : lines)
            entries << Q(line);
        // Removes the red colour a previous failure may have set.
        memJson->setStyleSheet(QString());
        memJson->setPlainText(entries.isEmpty() ? QString("Empty") : entries.join('\n'));
        memJson->moveCursor(QTextCursor::Start);
        // "First " is added only when the count is 20 or less; for example 5 documents in 1234 ms
        // give "First 5 records in 1.234 seconds. ", while 25 give "25 records in ...".
        QueryStatusBar_->showMessage((count <= 20 ? QString("First ") : QString()) + QString::number(count) +
                                    " records in " + QString::number(timer.elapsed() / 1000.0) + " seconds. ");
    } catch (const std::exception& error) {
        // Every failure is shown as the error it is, never as success.
        memJson->setStyleSheet("color: red");
        memJson->setPlainText(Q(error.what()));
        NoticeFailure(error.what());
    }
    edtQuery->viewport()->unsetCursor();
}

void TMongoQueryForm::LoadFile(const QString& fileName) {
    edtQuery->setPlainText(Q(ReadFileText(fileName.toStdString())));
}

bool TMongoQueryForm::SaveFile(const QString& fileName) {
    // Nothing is written for an empty query or file name, and the caller gets false without a
    // message.
    if (edtQuery->toPlainText().isEmpty() || fileName.isEmpty()) return false;
    WriteFileAtomically(fileName.toStdString(), edtQuery->toPlainText().toStdString());
    ShowMessage(this, "Mongo Query File \"" + fileName + "\" Saved");
    return true;
}

void TMongoQueryForm::ShowQuery(TMongoObjectFactory& factory, const QString& text, QWidget* parent) {
    // The dialog lives on the stack and the form is its child, so both are destroyed when exec
    // returns.
    QDialog dialog(parent);
    dialog.setWindowTitle("Query");
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new TMongoQueryForm(factory, &dialog);
    layout->addWidget(form);
    form->SetQueryText(text);
    // The query runs before exec, so the dialog opens already showing the results or the error.
    form->Run();
    dialog.resize(800, 600);
    dialog.exec();
}

TMongoObjectView::TMongoObjectView(QTreeWidget* tree, QMenu* menu, QWidget* window)
    : QObject(tree), Tree_(tree), Window_(window) {
    // Null when the menu is still empty; insertActions then appends, and the separator below is
    // skipped.
    QAction* first = menu->actions().value(0);
    actRefresh = new QAction(ThemeIcon("view-refresh"), "Refresh", menu);
    actRefresh->setObjectName("actRefreshMongo");
    actRefresh->setToolTip("Refresh Object Tree");
    actDropCollection = new QAction("Drop Collection", menu);
    actDropCollection->setObjectName("actDropCollection");
    actViewCollection = new QAction("View Collection", menu);
    actViewCollection->setObjectName("actViewCollection");
    menu->insertActions(first, {actRefresh, actDropCollection, actViewCollection});
    if (first) menu->insertSeparator(first);
    // All three start disabled; Bind enables Refresh, and SelectionChanged enables the other two
    // only while a collection is selected.
    for (QAction* action : {actRefresh, actDropCollection, actViewCollection}) action->setEnabled(false);
    Tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Tree_, &QTreeWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& at) { menu->popup(Tree_->viewport()->mapToGlobal(at)); });
    connect(Tree_, &QTreeWidget::itemSelectionChanged, this, &TMongoObjectView::SelectionChanged);
    // A double click on any item calls the callback, including the root and the "Collections"
    // node; the callback must handle the case where no collection is selected.
    connect(Tree_, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (OnViewData) OnViewData();
    });
    connect(actRefresh, &QAction::triggered, this, Guarded([this] { Refresh(); }));
    connect(actDropCollection, &QAction::triggered, this, Guarded([this] { DropCollection(); }));
    connect(actViewCollection, &QAction::triggered, this, [this] {
        if (OnViewData) OnViewData();
    });
}

void TMongoObjectView::Bind(TMongoObjectFactory* factory) {
    Factory_ = factory;
    Tree_->clear();
    // The factory must not be null. Refresh depends on this exact shape: the database as the
    // single top-level item and "Collections" as its first child.
    auto* root = new QTreeWidgetItem(Tree_, {Q(factory->GetDictionary().GetDatabaseName())});
    root->setIcon(0, ThemeIcon("corvessa-mongo-database"));
    (new QTreeWidgetItem(root, {"Collections"}))->setIcon(0, ThemeIcon("folder"));
    actRefresh->setEnabled(true);
    Refresh();
}

void TMongoObjectView::Refresh() {
    // Does nothing before Bind or after Clear, when there is no root item to fill.
    if (!Factory_ || Tree_->topLevelItemCount() == 0) return;
    const std::vector<std::string> names = Factory_->GetDictionary().GetCollectionNames();
    QTreeWidgetItem* root = Tree_->topLevelItem(0);
    QTreeWidgetItem* collections = root->child(0);
    // takeChildren detaches the old collection items and qDeleteAll frees them, so any earlier
    // selection of a collection is gone.
    qDeleteAll(collections->takeChildren());
    const QIcon icon = ThemeIcon("corvessa-collection");
    for (const std::string& name : names)
        (new QTreeWidgetItem(collections, {Q(name)}))->setIcon(0, icon);
    root->setExpanded(true);
    collections->setExpanded(true);
    Tree_->scrollToTop();
    // Recomputes the Drop and View states, because the item that was selected has just been
    // deleted.
    SelectionChanged();
}

void TMongoObjectView::Clear() {
    Tree_->clear();
    Factory_ = nullptr;
    for (QAction* action : {actRefresh, actDropCollection, actViewCollection}) action->setEnabled(false);
}

std::string TMongoObjectView::GetSelectedCollection() const {
    QTreeWidgetItem* item = Tree_->currentItem();
    // Only third-level items are collections: the root has no parent and "Collections" has no
    // grandparent, so selecting either one gives an empty name.
    if (!item || !item->isSelected() || !item->parent() || !item->parent()->parent()) return "";
    return item->text(0).toStdString();
}

void TMongoObjectView::SelectionChanged() {
    const bool collection = Factory_ && !GetSelectedCollection().empty();
    actDropCollection->setEnabled(collection);
    actViewCollection->setEnabled(collection);
}

void TMongoObjectView::DropCollection() {
    const std::string name = GetSelectedCollection();
    // ShowMessage returns void, so its call can serve as this void method's return value.
    if (name.empty()) return ShowMessage(Window_, "Please select a collection.");
    if (!AskConfirmation(Window_, "Drop collection " + Q(name) + "?")) return;
    // The name goes into the command as a JSON string, so no name can change the command.
    Factory_->GetConnection().RunCommand("{drop:" + nlohmann::json(name).dump() + "}");
    // The tree is reloaded from the server, so it only lists collections that still exist.
    Refresh();
}

TMongoQueryForm* TMongoConvertFormManager::OpenEmpty(const QString& prefix) {
    return Pager_.OpenChild<TMongoQueryForm>([this] { return new TMongoQueryForm(Factory_); }, prefix + " Query");
}

TMongoQueryForm* TMongoConvertFormManager::OpenAndRun(const QString& prefix, const QString& text) {
    // The tab caption is the prefix followed by the whole query text. OpenChild may return null,
    // in which case nothing is run.
    auto* form = Pager_.OpenChild<TMongoQueryForm>([this] { return new TMongoQueryForm(Factory_); }, prefix + " " + text);
    if (!form) return nullptr;
    form->SetQueryText(text);
    form->Run();
    return form;
}

} // namespace corvessa
