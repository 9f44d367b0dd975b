// The SQL window: an editor with SQL colouring, "Run" (F8, F5) of the selection or the whole text
// with DEFINE substitution and "&name" values asked for, the result grid with its navigator, font,
// copy and paste, or the messages pane; SQL files with their recent list; and the "Sql Message"
// dialog that shows an executed SQL text.
#pragma once

#include "session/UTaskSession.h"

#include "ui/URuleHighlighter.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QWidget>
#include <utility>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QStatusBar;

namespace corvessa {

class TDBObjectFactory;
class TPanDBGrid;

// SQL keywords, strings, numbers and comments in colour.
class TSqlHighlighter : public TRuleHighlighter {
public:
    explicit TSqlHighlighter(QTextDocument* document);
};

// DEFINE name = value lines and their "&&name" uses.
class TDefinedValuesParser {
public:
    void SetText(const QString& text) { Text_ = text; }
    const QString& Text() const { return Text_; }
    // Every word after DEFINE on a line (quotes group words) joins the defined list.
    void CollectDefines();
    // Replaces every "&&name" of a defined name by its value.
    void ApplyDefines();
    const QList<std::pair<QString, QString>>& Defines() const { return Defines_; }
    // Asks for a value in the "Set Value" box; empty when cancelled.
    static QString AskValue(QWidget* parent, const QString& name);

private:
    QString Text_;
    QList<std::pair<QString, QString>> Defines_;
};

// The "&name" values of a text: a name marked with one "&" (not "&&", not inside quotes),
// asked for before the text runs.
QStringList FindMacros(const QString& text);
// The text with every "&name" of that name (outside quotes, any case) replaced by value.
QString ReplaceMacro(const QString& text, const QString& name, const QString& value);

// The recent SQL files, newest first, under "Software\Quelvara\Corvessa\SqlFileList".
class TSqlMruList {
public:
    TSqlMruList();
    void AddFile(const std::string& fileName) { List_.Add(fileName); }
    std::vector<std::string> Files() const { return List_.Items(); }

private:
    TRecentList List_;
};

class TSqlMessageForm : public QDialog {
    Q_OBJECT
public:
    explicit TSqlMessageForm(QWidget* parent = nullptr);
    void SetMessage(const QString& text, bool isError);
    void SetSql(const QString& sql);
    QLabel* MessageLabel() const { return Message_; }
    QPlainTextEdit* SqlView() const { return Sql_; }

private:
    QLabel* Message_;
    QPlainTextEdit* Sql_;
};

class TSqlForm : public QWidget {
    Q_OBJECT
public:
    TSqlForm(TDBObjectFactory& factory, QWidget* parent = nullptr);

    void SetText(const QString& text);
    void LoadFile(const QString& fileName);
    bool SaveFile(const QString& fileName);
    // Runs the selected text, else the whole text.
    void Run();

    QPlainTextEdit* Editor() const { return edtSql; }
    TPanDBGrid* Grid() const { return Grid_; }
    QPlainTextEdit* InfoPane() const { return memInfo; }
    QString StatusText() const;
    bool ShowsGrid() const;
    // The grid's popup: "Font", "Copy", "Paste".
    QMenu* GridMenu() const { return GridMenu_; }
    // Writes the clipboard text into the selected field of the current row of the result.
    void PasteToGrid();
    // Opens the font dialog for the grid.
    void ChooseGridFont();

    // Affected rows between which a long script shows its progress.
    static constexpr long long ProgressStep = 1000;

signals:
    // A file of the recent list was chosen: the main window opens it in a new SQL window.
    void OpenFileRequested(const QString& fileName);
    // A long script or result shows how far it got (the text shown).
    void ProgressShown(const QString& text);

private:
    void Execute(QString text, bool count);
    // Runs the statements in order; the first failing one is listed in red and ends the script.
    void RunScript(const QString& text);
    void AddAffected(long long count);
    // Replaces the "Executing..." line by the affected rows and the time taken.
    void ShowAffectedTotal();
    void AddInfo(const QString& line, bool error);
    void ShowInfo();
    void RemoveFirstInfoLine();
    void OpenClicked();
    void SaveClicked();
    void FillRecentMenu();
    void ShowViewerValue(const QString& text);

    TDBObjectFactory& Factory_;
    QPlainTextEdit* edtSql;
    TPanDBGrid* Grid_;
    QPlainTextEdit* memInfo;
    QStackedWidget* Results_;
    QStatusBar* StatusBar_;
    QMenu* RecentMenu_;
    QMenu* GridMenu_;
    TDefinedValuesParser Parser_;
    TSqlMruList Mru_;
    QElapsedTimer Timer_;
    QDialog* TextViewer_ = nullptr;
    bool InfoError_ = false;
    long long Affected_ = 0;
};

} // namespace corvessa
