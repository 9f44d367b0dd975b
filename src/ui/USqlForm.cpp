// The SQL window, its colouring, DEFINE substitution, recent files and the "Sql Message" dialog.
#include "ui/USqlForm.h"

#include "app/UAppSettings.h"
#include "app/UFileUtils.h"
#include "log/ULog.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USqliteConnection.h"
#include "ui/UDialogs.h"
#include "ui/UPanDBGrid.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <sqlite3.h>

namespace corvessa {

TSqlHighlighter::TSqlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void TSqlHighlighter::highlightBlock(const QString& text) {
    static const QRegularExpression keywords(
        "\\b(select|from|where|and|or|not|null|is|in|like|between|insert|into|values|update|set|delete|create|"
        "table|index|unique|view|drop|alter|add|primary|key|foreign|references|default|as|on|join|left|right|"
        "inner|outer|group|by|order|having|limit|offset|union|all|distinct|case|when|then|else|end|pragma|"
        "begin|commit|rollback|transaction|exists|autoincrement|with|asc|desc|define)\\b",
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression numbers("\\b\\d+(\\.\\d+)?\\b");
    static const QRegularExpression strings("'([^']|'')*'?");
    static const QRegularExpression comments("--[^\n]*");
    QTextCharFormat keyword;
    keyword.setForeground(Qt::darkBlue);
    keyword.setFontWeight(QFont::Bold);
    QTextCharFormat number;
    number.setForeground(Qt::darkMagenta);
    QTextCharFormat string;
    string.setForeground(Qt::darkRed);
    QTextCharFormat comment;
    comment.setForeground(Qt::darkGreen);
    comment.setFontItalic(true);
    for (const auto& [pattern, format] : {std::pair{&keywords, keyword}, std::pair{&numbers, number},
                                          std::pair{&strings, string}, std::pair{&comments, comment}}) {
        auto matches = pattern->globalMatch(text);
        while (matches.hasNext()) {
            const auto match = matches.next();
            setFormat(static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()), format);
        }
    }
}

namespace {
// Words separated by white space and control characters; a double-quoted part is one word.
QStringList SplitWords(const QString& text) {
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
    static const QRegularExpression define("DEFINE.*");
    Defines_.clear();
    for (const QString& line : Text_.split('\n')) {
        auto matches = define.globalMatch(line);
        while (matches.hasNext()) {
            QString found = matches.next().captured(0);
            found.replace(" =", "=").replace("= ", "=");
            const QStringList words = SplitWords(found);
            for (int i = 1; i < words.size(); ++i) {
                const qsizetype equals = words[i].indexOf('=');
                if (equals > 0) Defines_.append({words[i].left(equals), words[i].mid(equals + 1)});
            }
        }
    }
}

void TDefinedValuesParser::ApplyDefines() {
    if (Defines_.isEmpty()) return;
    static const QRegularExpression use("&&([\\d|\\w]+)");
    QStringList names;
    auto matches = use.globalMatch(Text_);
    while (matches.hasNext()) names << matches.next().captured(1);
    for (const QString& name : names)
        for (const auto& [defined, value] : Defines_)
            if (defined.compare(name, Qt::CaseInsensitive) == 0) {
                Text_.replace("&&" + name, value);
                break;
            }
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
    Message_->setStyleSheet(isError ? "color: red" : "color: black");
}

void TSqlMessageForm::SetSql(const QString& sql) { Sql_->setPlainText(sql); }

TSqlForm::TSqlForm(TDBObjectFactory& factory, QWidget* parent) : QWidget(parent), Factory_(factory) {
    setObjectName("SqlForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tools = new QToolBar(this);
    tools->setObjectName("tbSql");
    layout->addWidget(tools);

    QAction* run = tools->addAction("Run", this, &TSqlForm::Run);
    run->setObjectName("actRun");
    run->setToolTip("Execute");
    run->setShortcuts({QKeySequence(Qt::Key_F8), QKeySequence(Qt::Key_F5)});
    run->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QAction* clear = tools->addAction("Clear", this, [this] { edtSql->clear(); });
    clear->setObjectName("actClear");
    clear->setToolTip("Clear Text");
    QAction* open = tools->addAction("Open", this, &TSqlForm::OpenClicked);
    open->setObjectName("actOpenSqlFile");
    open->setToolTip("Open Sql File");
    auto* recent = new QToolButton(this);
    recent->setObjectName("btnRecentSql");
    recent->setText("Recent");
    recent->setToolTip("Recent Sql Files");
    recent->setPopupMode(QToolButton::InstantPopup);
    RecentMenu_ = new QMenu(recent);
    recent->setMenu(RecentMenu_);
    connect(RecentMenu_, &QMenu::aboutToShow, this, &TSqlForm::FillRecentMenu);
    tools->addWidget(recent);
    QAction* save = tools->addAction("Save", this, &TSqlForm::SaveClicked);
    save->setObjectName("actSaveSql");
    save->setToolTip("Save Sql");
    QAction* wrap = tools->addAction("Word Wrap");
    wrap->setObjectName("actWordWrap");
    wrap->setToolTip("Word Wrap");
    wrap->setCheckable(true);
    tools->addSeparator();
    QAction* copy = tools->addAction("Copy", this, [this] { Grid_->CopySelection(); });
    copy->setObjectName("actCopyFromGrid");
    copy->setToolTip("Copy From Grid");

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
    Grid_ = new TPanDBGrid(Results_);
    memInfo = new QPlainTextEdit(Results_);
    memInfo->setObjectName("memInfo");
    memInfo->setReadOnly(true);
    Results_->addWidget(Grid_);
    Results_->addWidget(memInfo);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);
    StatusBar_ = new QStatusBar(this);
    StatusBar_->setObjectName("SqlStatusBar");
    layout->addWidget(StatusBar_);
    connect(Grid_, &TPanDBGrid::LongValueClicked, this, &TSqlForm::ShowLongValue);
}

void TSqlForm::SetText(const QString& text) { edtSql->setPlainText(text); }

QString TSqlForm::StatusText() const { return StatusBar_->currentMessage(); }
bool TSqlForm::ShowsGrid() const { return Results_->currentWidget() == Grid_; }

void TSqlForm::AddInfo(const QString& line, bool error) {
    memInfo->appendPlainText(line);
    if (error) InfoError_ = true;
    memInfo->setStyleSheet(InfoError_ ? "color: red" : "color: black");
}

void TSqlForm::ShowInfo() { Results_->setCurrentWidget(memInfo); }

void TSqlForm::Run() {
    Timer_.start();
    StatusBar_->clearMessage();
    InfoError_ = false;
    memInfo->clear();
    AddInfo("Executing...", false);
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
    lines.removeIf([](const QString& line) { return line.trimmed().startsWith("DEFINE"); });
    text = lines.join('\n');
    const QString lower = text.trimmed().toLower();
    Grid_->DataModel()->Clear();
    // A WITH statement reads rows like a SELECT does.
    if (!lower.startsWith("select") && !lower.startsWith("pragma") && !lower.startsWith("with")) {
        ShowInfo();
        const sqlite3_int64 before = connection.Connected() ? sqlite3_total_changes64(connection.Handle()) : 0;
        try {
            TSqliteScript script(connection);
            script.Execute(text.toStdString());
        } catch (const std::exception& error) {
            AddInfo(QString::fromStdString(error.what()), true);
            AddInfo("", true);
        }
        const sqlite3_int64 affected =
            connection.Connected() ? sqlite3_total_changes64(connection.Handle()) - before : 0;
        memInfo->setPlainText(memInfo->toPlainText().section('\n', 1));
        AddInfo(QString::number(affected) + " Affected", false);
        AddInfo(QString::number(Timer_.elapsed() / 1000.0) + " seconds. ", false);
    } else {
        if (lower.startsWith("pragma") || lower.contains(" pivot")) count = false;
        try {
            auto query = std::make_unique<TSqliteQuery>(connection);
            query->Open(text.toStdString());
            qint64 records = -1;
            if (count) {
                try {
                    records = query->CountRecords();
                } catch (const std::exception&) {
                    count = false;
                }
            }
            Grid_->DataModel()->SetQuery(std::move(query));
            memInfo->setPlainText(memInfo->toPlainText().section('\n', 1));
            Results_->setCurrentWidget(Grid_);
            Grid_->LimitColumnWidths();
            StatusBar_->showMessage((count ? QString::number(records) + " record(s)  " : QString()) +
                                    QString::number(Timer_.elapsed() / 1000.0) + " second(s)");
        } catch (const std::exception& error) {
            memInfo->setPlainText(memInfo->toPlainText().section('\n', 1));
            AddInfo(QString::fromStdString(error.what()).trimmed(), true);
            ShowInfo();
        }
    }
    edtSql->viewport()->unsetCursor();
}

void TSqlForm::LoadFile(const QString& fileName) {
    edtSql->setPlainText(QString::fromStdString(ReadFileText(fileName.toStdString())));
    Mru_.AddFile(fileName.toStdString());
}

bool TSqlForm::SaveFile(const QString& fileName) {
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
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) SaveFile(dialog.selectedFiles().first());
}

void TSqlForm::FillRecentMenu() {
    RecentMenu_->clear();
    for (const std::string& file : Mru_.Files()) {
        const QString path = QString::fromStdString(file);
        RecentMenu_->addAction(QFileInfo(path).fileName(), this, [this, path] { emit OpenFileRequested(path); });
    }
}

void TSqlForm::ShowLongValue(const QString& text) {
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
    TextViewer_->findChild<QPlainTextEdit*>("memText")->setPlainText(text);
    TextViewer_->show();
}

} // namespace corvessa
