// Child windows as tabs of the main window: TMDIPager binds each tab to its window, closes,
// selects and renames them (tab popup "Close", "Rename"); the form managers open SQL windows
// and MongoDB query windows on it.
#pragma once

#include <QDialog>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>

class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;

namespace corvessa {

class TDBObjectFactory;
class TSqlForm;

// "Rename Tab Name".
class TTabRenameDlg : public QDialog {
    Q_OBJECT
public:
    explicit TTabRenameDlg(QWidget* parent = nullptr);
    // Shows the dialog with the current name; the new name, or empty after "Cancel".
    QString Ask(const QString& current);
    QLabel* CurrentName() const { return CurrentName_; }
    QLineEdit* NewName() const { return NewName_; }

private:
    QLabel* CurrentName_;
    QLineEdit* NewName_;
};

class TMDIPager : public QObject {
    Q_OBJECT
public:
    explicit TMDIPager(QTabWidget* tabs);

    // Adds the window as a new selected tab with that title; the strip becomes visible.
    void AddChild(QWidget* window, const QString& title);
    // Makes a window with create and adds it; when making it fails the "System Error" box shows,
    // no tab is added and the result is nullptr.
    template <typename T> T* OpenChild(const std::function<T*()>& create, const QString& title) {
        T* window = nullptr;
        try {
            window = create();
        } catch (const std::exception& error) {
            ShowCreateError(error.what());
            return nullptr;
        }
        AddChild(window, title);
        return window;
    }
    // Closes the tab's window: the tab before it is selected (the last when it was the first).
    void CloseTab(int index);
    void CloseAll();
    // Renames the tab and its window; a name of blanks changes nothing.
    void RenameTab(int index, const QString& name);
    int Count() const;
    void Select(int index);
    QTabWidget* Tabs() const { return Tabs_; }
    QMenu* PopupMenu() const { return Popup_; }
    TTabRenameDlg* RenameDialog() const { return RenameDlg_; }

private:
    void ShowCreateError(const char* detail);
    QTabWidget* Tabs_;
    QMenu* Popup_;
    TTabRenameDlg* RenameDlg_;
    int PopupIndex_ = -1;
};

// Opens SQL windows on the source database.
class TDBConvertFormManager {
public:
    TDBConvertFormManager(TMDIPager& pager, TDBObjectFactory& factory) : Pager_(pager), Factory_(factory) {}
    // Each returns the new window, or nullptr when it could not be made (the error was shown).
    TSqlForm* OpenEmpty(const QString& prefix);
    TSqlForm* OpenFile(const QString& prefix, const QString& fileName);
    TSqlForm* OpenAndRun(const QString& prefix, const QString& sql);
    void CloseAll() { Pager_.CloseAll(); }

private:
    TSqlForm* Open(const QString& title);
    TMDIPager& Pager_;
    TDBObjectFactory& Factory_;
    QString Prefix_; // the title prefix of the last window opened, for files of its recent list

public:
    // Makes the SQL windows; tests replace it to see a failing one.
    std::function<TSqlForm*()> CreateForm;
};

} // namespace corvessa
