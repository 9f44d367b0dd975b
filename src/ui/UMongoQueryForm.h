// The MongoDB side of the main window: the query window (a query text run as find or as a
// command, results as JSON), and the collection tree with Refresh, Drop Collection and View
// Collection.
#pragma once

#include "ui/URuleHighlighter.h"

#include <QDialog>
#include <QObject>
#include <QWidget>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QTabWidget;
class QTreeWidget;

namespace corvessa {

class TMongoObjectFactory;
class TMDIPager;

// Query texts in colour: operators and commands ("$match", "find"), the shell's value forms
// (ObjectId, ISODate, ...), field names, strings, numbers, true/false/null and // comments.
class TMongoQueryHighlighter : public TRuleHighlighter {
public:
    explicit TMongoQueryHighlighter(QTextDocument* document);
};

class TMongoQueryForm : public QWidget {
    Q_OBJECT
public:
    TMongoQueryForm(TMongoObjectFactory& factory, QWidget* parent = nullptr);

    void SetQueryText(const QString& text);
    // Runs the text; the result pane shows the documents as JSON, or the error.
    void Run();
    void LoadFile(const QString& fileName);
    bool SaveFile(const QString& fileName);
    // Runs the text in a modal dialog of its own.
    static void ShowQuery(TMongoObjectFactory& factory, const QString& text, QWidget* parent);

    QPlainTextEdit* Editor() const { return edtQuery; }
    QPlainTextEdit* Result() const { return memJson; }
    QString StatusText() const;

private:
    TMongoObjectFactory& Factory_;
    QPlainTextEdit* edtQuery;
    QPlainTextEdit* memJson;
    QStatusBar* QueryStatusBar_;
};

// The collection tree: root = database name, child "Collections" with the collection names.
class TMongoObjectView : public QObject {
    Q_OBJECT
public:
    TMongoObjectView(QTreeWidget* tree, QMenu* menu, QWidget* window);
    void Bind(TMongoObjectFactory* factory);
    void Refresh();
    void Clear();
    std::string GetSelectedCollection() const;
    void DropCollection();

    std::function<void()> OnViewData; // "View Collection" and double clicks
    QAction* actRefresh;
    QAction* actDropCollection;
    QAction* actViewCollection;

private:
    void SelectionChanged();
    QTreeWidget* Tree_;
    QWidget* Window_;
    TMongoObjectFactory* Factory_ = nullptr;
};

// Opens MongoDB query windows as tabs.
class TMongoConvertFormManager {
public:
    TMongoConvertFormManager(TMDIPager& pager, TMongoObjectFactory& factory) : Pager_(pager), Factory_(factory) {}
    TMongoQueryForm* OpenEmpty(const QString& prefix);
    TMongoQueryForm* OpenAndRun(const QString& prefix, const QString& text);

private:
    TMDIPager& Pager_;
    TMongoObjectFactory& Factory_;
};

} // namespace corvessa
