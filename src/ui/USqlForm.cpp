// The SQL window, its colouring, DEFINE and "&name" substitution, recent files and the "Sql
// Message" dialog.
#include "ui/USqlForm.h"

#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "platform/UAppSettings.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USqliteConnection.h"
#include "ui/UAppearance.h"
#include "ui/UDialogs.h"
#include "ui/UPanDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFontDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <limits>
#include <sqlite3.h>

namespace corvessa {

// The rules are applied in this order, so a later match overrides an earlier one. A keyword inside
// a quoted string takes the string colour, and anything after "--" takes the comment colour.
TSqlHighlighter::TSqlHighlighter(QTextDocument* document) : TRuleHighlighter(document) {
    AddRule("\\b(select|from|where|and|or|not|null|is|in|like|between|insert|into|values|update|set|delete|create|"
            "table|index|unique|view|drop|alter|add|primary|key|foreign|references|default|as|on|join|left|right|"
            "inner|outer|group|by|order|having|limit|offset|union|all|distinct|case|when|then|else|end|pragma|"
            "begin|commit|rollback|transaction|exists|autoincrement|with|asc|desc|define)\\b",
            Qt::darkBlue, true, false, QRegularExpression::CaseInsensitiveOption);
    // The word boundaries skip digits that are part of a name: "t1" is not coloured, while "12.5"
    // is.
    AddRule("\\b\\d+(\\.\\d+)?\\b", Qt::darkMagenta);
    // A doubled quote stays inside the literal. Because the closing quote is optional, an
    // unterminated string is coloured to the end of the line.
    AddRule("'([^']|'')*'?", Qt::darkRed);
    AddRule("--[^\n]*", Qt::darkGreen, false, true);
}

namespace {
// Words separated by white space and control characters; a double-quoted part is one word.
QStringList SplitWords(const QString& text) {
    // The quote characters toggle quoting and are not kept. "DEFINE "a b"=1" gives the words
    // DEFINE and "a b=1". An empty pair "" still makes an empty word.
    QStringList words;
    QString word;
    bool quoted = false, inWord = false;
    for (const QChar c : text) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c.isSpace() || c.category() == QChar::Other_Control)) {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words << word;
    return words;
}
} // namespace

void TDefinedValuesParser::CollectDefines() {
    // The match is case-sensitive and runs from the first "DEFINE" in a line to the line's end. So
    // each line gives at most one match, wherever DEFINE stands in it.
    static const QRegularExpression define("DEFINE.*");
    Defines_.clear();
    for (const QString& line : Text_.split('\n')) {
        auto matches = define.globalMatch(line);
        while (matches.hasNext()) {
            QString found = matches.next().captured(0);
            // A single space is removed on each side of "=", so "x = 1" becomes one word "x=1".
            // With two spaces, "x  = 1" leaves "=1", which the check below rejects.
            found.replace(" =", "=").replace("= ", "=");
            const QStringList words = SplitWords(found);
            // The loop starts at 1 to skip the DEFINE word itself. A word without "=" or starting
            // with "=" is ignored, and "x=" defines x as empty text. Duplicates are all appended,
            // but ApplyDefines uses the first one it finds.
            for (int i = 1; i < words.size(); ++i) {
                const qsizetype equals = words[i].indexOf('=');
                if (equals > 0) Defines_.append({words[i].left(equals), words[i].mid(equals + 1)});
            }
        }
    }
}

void TDefinedValuesParser::ApplyDefines() {
    // With no definitions the text is left exactly as written, "&&" uses included.
    if (Defines_.isEmpty()) return;
    static const QRegularExpression use("&&([\\d|\\w]+)");
    QStringList names;
    auto matches = use.globalMatch(Text_);
    while (matches.hasNext()) names << matches.next().captured(1);
    for (const QString& name : names)
        for (const auto& [defined, value] : Defines_)
            if (defined.compare(name, Qt::CaseInsensitive) == 0) {
                // The text is replaced as spelled in the text, every occurrence at once. So "&&ID"
                // takes the value of DEFINE Id=5, because the names were compared without case.
                Text_.replace("&&" + name, value);
                break;
            }
}

QString TDefinedValuesParser::AskValue(QWidget* parent, const QString& name) {
    QString value;
    // A cancelled prompt gives an empty string, and the macro is then replaced by nothing.
    if (!AskText(parent, "Set Value", "Enter value for \"" + name + "\"", value)) return QString();
    return value;
}

namespace {
bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == '_'; }

// Calls found(start, length, name) for every "&name" outside quotes and "--" comments: one "&"
// after no name character, then a name that starts with a letter or "_".
template <typename F> void ForEachMacro(const QString& text, F found) {
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Inside quotes only the matching closing character ends the quote. A doubled '' closes
        // and at once reopens it, so an escaped quote still counts as quoted.
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '[') {
            quote = ']';
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '&') {
            // The whole run of "&" characters is measured, so a "&&name" of DEFINE is never read
            // as "&name".
            qsizetype end = i;
            while (end < text.size() && text[end] == '&') ++end;
            // "a&b" after a name character and "&&x" are both rejected. Only one lone "&" followed
            // by a letter or "_" starts a macro.
            const bool single = end == i + 1 && (i == 0 || !IsNameChar(text[i - 1]));
            if (single && end < text.size() && (text[end].isLetter() || text[end] == '_')) {
                qsizetype nameEnd = end;
                while (nameEnd < text.size() && IsNameChar(text[nameEnd])) ++nameEnd;
                // The start and length cover the "&" as well. In "id=&id1 " the call is at the "&"
                // with length 4 and name "id1".
                found(i, nameEnd - i, text.mid(end, nameEnd - end));
                end = nameEnd;
            }
            // Setting i to end - 1 makes the loop's ++i resume just after the "&" run or the name.
            i = end - 1;
        }
    }
}
} // namespace

QStringList FindMacros(const QString& text) {
    QStringList names;
    ForEachMacro(text, [&names](qsizetype, qsizetype, const QString& name) {
        // Each name is listed once, without regard to case, in order of first appearance and with
        // its first spelling.
        if (!names.contains(name, Qt::CaseInsensitive)) names << name;
    });
    return names;
}

// The text between matches is copied, and each macro whose name equals name (ignoring case) is
// swapped for value. For "a=&x and b=&X" with name "x" and value "1", the result is "a=1 and b=1".
QString ReplaceMacro(const QString& text, const QString& name, const QString& value) {
    QString result;
    qsizetype copied = 0;
    ForEachMacro(text, [&](qsizetype start, qsizetype length, const QString& found) {
        if (found.compare(name, Qt::CaseInsensitive) != 0) return;
        result += text.mid(copied, start - copied) + value;
        copied = start + length;
    });
    return result + text.mid(copied);
}

TSqlMruList::TSqlMruList() { List_.SetKey(std::string(ProductRegistryKey) + "\\SqlFileList"); }

TSqlMessageForm::TSqlMessageForm(QWidget* parent) : QDialog(parent) {
    setObjectName("SqlMessageForm");
    setWindowTitle("Sql Message");
    auto* layout = new QVBoxLayout(this);
    Message_ = new QLabel(this);
    Message_->setObjectName("lblMessage");
    layout->addWidget(Message_);
    Sql_ = new QPlainTextEdit(this);
    Sql_->setObjectName("edtSql");
    Sql_->setReadOnly(true);
    // The highlighter is parented to the document, which owns and deletes it.
    new TSqlHighlighter(Sql_->document());
    layout->addWidget(Sql_);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("btnClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(600, 360);
}

void TSqlMessageForm::SetMessage(const QString& text, bool isError) {
    Message_->setText(text);
    Message_->setStyleSheet(isError ? TextColorStyle(ErrorTextColor()) : QString());
}

void TSqlMessageForm::SetSql(const QString& sql) { Sql_->setPlainText(sql); }

// The window is a toolbar, then a splitter with the editor above and the result stack below, then
// a status bar. On the result stack, page 0 is the grid with its navigator and page 1 is the
// memInfo text pane.
TSqlForm::TSqlForm(TDBObjectFactory& factory, QWidget* parent) : QWidget(parent), Factory_(factory) {
    setObjectName("SqlForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QToolBar(this);
    tools->setObjectName("tbSql");
    tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(tools);

    QAction* run = tools->addAction(ThemeIcon("media-playback-start"), "Run", this, &TSqlForm::Run);
    run->setObjectName("actRun");
    run->setToolTip("Execute");
    run->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
    // The run keys work wherever the focus is in this window, not only on its toolbar.
    run->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The action is also added to the form itself, since a WidgetWithChildrenShortcut shortcut
    // only fires for the widget the action belongs to.
    addAction(run);
    QAction* clear = tools->addAction(ThemeIcon("edit-clear"), "Clear", this, [this] { edtSql->clear(); });
    clear->setObjectName("actClear");
    clear->setToolTip("Clear Text");
    QAction* open = tools->addAction(ThemeIcon("document-open"), "Open", this, &TSqlForm::OpenClicked);
    open->setObjectName("actOpenSqlFile");
    open->setToolTip("Open Sql File");
    auto* recent = new QToolButton(this);
    recent->setObjectName("btnRecentSql");
    recent->setText("Recent");
    recent->setIcon(ThemeIcon("document-open-recent"));
    recent->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    recent->setToolTip("Recent Sql Files");
    recent->setPopupMode(QToolButton::InstantPopup);
    RecentMenu_ = new QMenu(recent);
    recent->setMenu(RecentMenu_);
    connect(RecentMenu_, &QMenu::aboutToShow, this, &TSqlForm::FillRecentMenu);
    tools->addWidget(recent);
    QAction* save = tools->addAction(ThemeIcon("document-save"), "Save", this, &TSqlForm::SaveClicked);
    save->setObjectName("actSaveSql");
    save->setToolTip("Save Sql");
    save->setShortcut(QKeySequence::Save);
    save->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(save);
    QAction* wrap = tools->addAction(ThemeIcon("text-wrap"), "Word Wrap");
    wrap->setObjectName("actWordWrap");
    wrap->setToolTip("Word Wrap");
    wrap->setCheckable(true);
    tools->addSeparator();
    // The status text is saved and put back after copying, so a progress message shown during the
    // copy does not stay.
    QAction* copy = tools->addAction(ThemeIcon("edit-copy"), "Copy", this, [this] {
        const QString status = StatusText();
        Grid_->CopySelection();
        StatusBar_->showMessage(status);
    });
    copy->setObjectName("actCopyFromGrid");
    copy->setToolTip("Copy From Grid");
    QAction* paste = tools->addAction(ThemeIcon("edit-paste"), "Paste", this, &TSqlForm::PasteToGrid);
    paste->setObjectName("actPasteToGrid");
    paste->setToolTip("Paste To Grid");
    // The Font action is not put on the toolbar; it appears only in the grid's context menu.
    QAction* font = new QAction("Font", this);
    font->setObjectName("actGridFont");
    font->setToolTip("Font");
    connect(font, &QAction::triggered, this, &TSqlForm::ChooseGridFont);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    edtSql = new QPlainTextEdit(splitter);
    edtSql->setObjectName("edtSql");
    edtSql->setFont(QFont("Monospace"));
    edtSql->setLineWrapMode(QPlainTextEdit::NoWrap);
    new TSqlHighlighter(edtSql->document());
    connect(wrap, &QAction::toggled, this, [this](bool on) {
        edtSql->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    });
    Results_ = new QStackedWidget(splitter);
    auto* gridPage = new QWidget(Results_);
    auto* gridLayout = new QVBoxLayout(gridPage);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    auto* navigator = new QToolBar(gridPage);
    navigator->setObjectName("nvGrid");
    gridLayout->addWidget(navigator);
    Grid_ = new TPanDBGrid(gridPage);
    gridLayout->addWidget(Grid_, 1);
    navigator->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    struct TMove {
        const char* Caption;
        const char* Icon;
        std::function<int()> Target;
    };
    // Each target is worked out at click time from the current row. "Last" passes the largest int,
    // and MoveTo takes that to mean the last row.
    const TMove moves[] = {{"First", "go-first", [] { return 0; }},
                           {"Prior", "go-previous", [this] { return Grid_->CurrentRow() - 1; }},
                           {"Next", "go-next", [this] { return Grid_->CurrentRow() + 1; }},
                           {"Last", "go-last", [] { return std::numeric_limits<int>::max(); }}};
    for (const TMove& entry : moves) {
        const char* caption = entry.Caption;
        const std::function<int()>& target = entry.Target;
        // The target is captured by value because moves is a local array that ends with the
        // constructor.
        QAction* move = navigator->addAction(ThemeIcon(entry.Icon), caption, this, [this, target] {
            const QString status = StatusText(); // reading the rest shows progress in its place
            Grid_->MoveTo(target());
            StatusBar_->showMessage(status);
        });
        move->setObjectName(QString("actNav") + caption);
        move->setToolTip(QString(caption) + " record");
    }
    // The context menu reuses the toolbar's Copy and Paste actions, so the shortcuts and handlers
    // are shared.
    GridMenu_ = new QMenu(Grid_);
    GridMenu_->setObjectName("pmGrid");
    GridMenu_->setToolTipsVisible(true);
    GridMenu_->addActions({font, copy, paste});
    Grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { GridMenu_->popup(Grid_->viewport()->mapToGlobal(at)); });
    connect(Grid_->DataModel(), &TSqlDataModel::FetchProgress, this, [this](int rows) {
        const QString text = "Executing... " + QString::number(rows) + " record(s)";
        StatusBar_->showMessage(text);
        emit ProgressShown(text);
        // Only repaints and other non-input events are handled while rows are read, so clicks
        // cannot start another run mid-fetch.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    memInfo = new QPlainTextEdit(Results_);
    memInfo->setObjectName("memInfo");
    memInfo->setReadOnly(true);
    // The order of the pages matters: Execute shows the grid with setCurrentIndex(0).
    Results_->addWidget(gridPage);
    Results_->addWidget(memInfo);
    // The result area gets twice the stretch of the editor.
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);
    StatusBar_ = new QStatusBar(this);
    StatusBar_->setObjectName("SqlStatusBar");
    layout->addWidget(StatusBar_);
    connect(Grid_, &TPanDBGrid::ViewerValueClicked, this, &TSqlForm::ShowViewerValue);
}

void TSqlForm::SetText(const QString& text) { edtSql->setPlainText(text); }

QString TSqlForm::StatusText() const { return StatusBar_->currentMessage(); }
bool TSqlForm::ShowsGrid() const { return Results_->currentWidget() != memInfo; }

void TSqlForm::AddInfo(const QString& line, bool error) {
    memInfo->appendPlainText(line);
    if (error) InfoError_ = true;
    // InfoError_ stays set until Run resets it, so one error line turns the whole pane the error
    // colour.
    memInfo->setStyleSheet(InfoError_ ? TextColorStyle(ErrorTextColor()) : QString());
}

void TSqlForm::ShowInfo() { Results_->setCurrentWidget(memInfo); }

// The first line, the "Executing..." placeholder, is dropped. A pane of one line becomes empty.
void TSqlForm::RemoveFirstInfoLine() { memInfo->setPlainText(memInfo->toPlainText().section('\n', 1)); }

void TSqlForm::AddAffected(long long count) {
    // Statements that changed nothing do not move the count.
    if (count <= 0) return;
    const long long before = Affected_;
    Affected_ += count;
    // The line is redrawn only when the total crosses a multiple of ProgressStep. With a step of
    // 1000, going from 950 to 1020 redraws, while going from 1020 to 1500 does not.
    if (Affected_ / ProgressStep == before / ProgressStep) return;
    // The first line of the pane ("Executing...") shows the progress.
    const QString text = "Executing... " + QString::number(Affected_) + " Affected";
    // Selecting the first block and inserting replaces that whole line, so the progress overwrites
    // the placeholder instead of adding lines.
    QTextCursor first(memInfo->document()->firstBlock());
    first.select(QTextCursor::BlockUnderCursor);
    first.insertText(text);
    emit ProgressShown(text);
    // Repaints only: a click cannot start another run or close the window under this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TSqlForm::ShowAffectedTotal() {
    RemoveFirstInfoLine();
    AddInfo(QString::number(Affected_) + " Affected", false);
    // The elapsed milliseconds are divided by 1000.0, so 1534 ms shows as "1.534 seconds. ".
    AddInfo(QString::number(Timer_.elapsed() / 1000.0) + " seconds. ", false);
}

void TSqlForm::RunScript(const QString& text) {
    // The statements are compiled and run one at a time, straight through SQLite, in the order
    // they appear in the text.
    sqlite3* db = Factory_.GetConnection().Handle();
    if (!db) {
        AddInfo("The database connection is not open.", true);
        AddInfo("", true);
        return;
    }
    const QByteArray sql = text.toUtf8();
    const char* at = sql.constData();
    const char* const end = at + sql.size();
    while (at < end) {
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        // The length is the number of UTF-8 bytes still left. tail comes back pointing just after
        // the statement just compiled.
        int rc = sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &statement, &tail);
        // Success with no statement means the rest held only whitespace or comments, so the code
        // moves past them.
        if (rc == SQLITE_OK && !statement) {
            if (tail <= at) break; // only blanks and comments remain
            at = tail;
            continue;
        }
        if (rc == SQLITE_OK) {
            // The change in the connection's total changes gives the rows this one statement
            // changed.
            const sqlite3_int64 before = sqlite3_total_changes64(db);
            // The rows of a query are stepped through and thrown away; only statements that change
            // data add to the count.
            while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            }
            const bool query = sqlite3_column_count(statement) > 0;
            // The message is read before finalizing, while it still describes this statement's
            // failure.
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(statement);
            if (rc == SQLITE_DONE) {
                if (!query) AddAffected(sqlite3_total_changes64(db) - before);
                at = tail;
                continue;
            }
            // The first failing statement ends the script. Statements that ran before it stay
            // applied, because no transaction is opened here.
            AddInfo(message, true);
        } else {
            AddInfo(QString::fromUtf8(sqlite3_errmsg(db)), true);
        }
        // A blank line follows each error in the pane.
        AddInfo("", true);
        return;
    }
}

void TSqlForm::Run() {
    // The count, timer, status and info pane are reset for each run, and "Executing..." becomes
    // the placeholder line that the progress and total later replace.
    Affected_ = 0;
    Timer_.start();
    StatusBar_->clearMessage();
    InfoError_ = false;
    memInfo->clear();
    AddInfo("Executing...", false);
    // A selection separates its lines with U+2029. They are turned into '\n' so the DEFINE
    // handling, which splits on '\n', sees lines. With no selection the whole text runs.
    QString text = edtSql->textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n');
    if (text.isEmpty()) text = edtSql->toPlainText();
    const bool count = Factory_.GetDBDictionary().CanCountRecords(text.toStdString());
    Execute(text, count);
}

void TSqlForm::Execute(QString text, bool count) {
    TSqliteConnection& connection = Factory_.GetConnection();
    TLog::Global().Debug(text.toStdString());
    edtSql->viewport()->setCursor(Qt::WaitCursor);
    Parser_.SetText(text);
    Parser_.CollectDefines();
    Parser_.ApplyDefines();
    // DEFINE lines are directives of this window, not SQL.
    QStringList lines = Parser_.Text().split('\n');
    // Leading spaces are trimmed, but the match is case-sensitive, so "define" lines stay in the
    // SQL.
    lines.removeIf([](const QString& line) { return line.trimmed().startsWith("DEFINE"); });
    text = lines.join('\n');
    // The user is asked once for each distinct "&name", and every occurrence takes that answer.
    for (const QString& name : FindMacros(text))
        text = ReplaceMacro(text, name, TDefinedValuesParser::AskValue(this, name));
    const QString lower = text.trimmed().toLower();
    // The old result is cleared first, so a failed or non-query run never leaves an earlier result
    // in the grid.
    Grid_->DataModel()->Clear();
    // A WITH statement reads rows like a SELECT does.
    if (!lower.startsWith("select") && !lower.startsWith("pragma") && !lower.startsWith("with")) {
        ShowInfo();
        RunScript(text);
        ShowAffectedTotal();
    } else {
        if (lower.startsWith("pragma") || lower.contains(" pivot")) count = false;
        try {
            auto query = std::make_unique<TSqliteQuery>(connection);
            // The change count is taken before opening, so a WITH ... DELETE can report its rows.
            const sqlite3_int64 before = sqlite3_total_changes64(connection.Handle());
            query->Open(text.toStdString());
            if (query->FieldCount() == 0) {
                // A statement without a result set (a WITH ... DELETE, a PRAGMA that sets).
                AddAffected(sqlite3_total_changes64(connection.Handle()) - before);
                ShowAffectedTotal();
                ShowInfo();
                edtSql->viewport()->unsetCursor();
                return;
            }
            qint64 records = -1;
            if (count) {
                try {
                    // A failed count only hides the count in the status bar; the rows are still
                    // shown.
                    records = query->CountRecords();
                } catch (const std::exception&) {
                    count = false;
                }
            }
            // The model now owns the query and reads the rows from it in steps as the grid needs
            // them.
            Grid_->DataModel()->SetQuery(std::move(query));
            RemoveFirstInfoLine();
            Results_->setCurrentIndex(0);
            Grid_->LimitColumnWidths();
            // For example "42 record(s)  0.125 second(s)", or only the seconds when there is no
            // count.
            StatusBar_->showMessage((count ? QString::number(records) + " record(s)  " : QString()) +
                                    QString::number(Timer_.elapsed() / 1000.0) + " second(s)");
        } catch (const std::exception& error) {
            // The "Executing..." placeholder is replaced by the error text, trimmed of surrounding
            // whitespace.
            RemoveFirstInfoLine();
            AddInfo(QString::fromStdString(error.what()).trimmed(), true);
            ShowInfo();
        }
    }
    edtSql->viewport()->unsetCursor();
}

void TSqlForm::PasteToGrid() {
    const int row = Grid_->CurrentRow();
    const TDBGridSelectOptions& selection = Grid_->SelectOptions();
    // When a column is selected that column is used; otherwise the current cell's column is.
    const int column = selection.Column >= 0 ? selection.Column : Grid_->currentIndex().column();
    // Without a current row or column nothing is pasted.
    if (row < 0 || column < 0) return;
    try {
        Grid_->DataModel()->UpdateValue(row, column, QApplication::clipboard()->text());
    } catch (const std::exception& error) {
        // A failed write is reported in the info pane, which is then shown in place of the grid.
        AddInfo(QString::fromStdString(error.what()), true);
        AddInfo("", true);
        ShowInfo();
    }
}

void TSqlForm::ChooseGridFont() {
    bool chosen = false;
    const QFont font = QFontDialog::getFont(&chosen, Grid_->font(), this, "Font");
    if (chosen) Grid_->setFont(font);
}

void TSqlForm::LoadFile(const QString& fileName) {
    edtSql->setPlainText(QString::fromStdString(ReadFileText(fileName.toStdString())));
    Mru_.AddFile(fileName.toStdString());
}

bool TSqlForm::SaveFile(const QString& fileName) {
    // An empty editor is never saved, and returns false with no message.
    if (edtSql->toPlainText().isEmpty()) return false;
    WriteFileAtomically(fileName.toStdString(), edtSql->toPlainText().toStdString());
    Mru_.AddFile(fileName.toStdString());
    ShowMessage(this, "Sql File \"" + fileName + "\" Saved");
    return true;
}

void TSqlForm::OpenClicked() {
    const QString file = QFileDialog::getOpenFileName(this, "Open Sql File", QString(), "Sql file (*.sql)");
    if (!file.isEmpty()) LoadFile(file);
}

void TSqlForm::SaveClicked() {
    if (edtSql->toPlainText().isEmpty()) return;
    QFileDialog dialog(this, "Save Sql", QString(), "Sql file (*.sql)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("sql");
    // Only the first selected file is saved.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) SaveFile(dialog.selectedFiles().first());
}

void TSqlForm::FillRecentMenu() {
    // The menu is rebuilt every time it opens, so it always reflects the current recent-files
    // list. An entry emits OpenFileRequested rather than loading the file itself.
    RecentMenu_->clear();
    for (const std::string& file : Mru_.Files()) {
        const QString path = QString::fromStdString(file);
        RecentMenu_->addAction(QFileInfo(path).fileName(), this, [this, path] { emit OpenFileRequested(path); });
    }
}

void TSqlForm::ShowViewerValue(const QString& text) {
    // The viewer is built on first use and then reused, shown without blocking the window.
    if (!TextViewer_) {
        TextViewer_ = new QDialog(this);
        TextViewer_->setWindowTitle("Text");
        auto* layout = new QVBoxLayout(TextViewer_);
        auto* memo = new QPlainTextEdit(TextViewer_);
        memo->setObjectName("memText");
        memo->setReadOnly(true);
        layout->addWidget(memo);
        TextViewer_->resize(600, 400);
    }
    // The text box is found again by its object name, "memText".
    TextViewer_->findChild<QPlainTextEdit*>("memText")->setPlainText(text);
    TextViewer_->show();
}

} // namespace corvessa
