// Cell helpers shared by the page grids (QTableWidget): check-box cells, read-only and editable
// text cells, list cells (a combo box in the cell), and the common lookups of the pages' lists.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class QComboBox;
class QTableWidget;
class QTableWidgetItem;
class QWidget;

namespace corvessa {

// The cell's item, created (empty, editable) when the cell has none.
QTableWidgetItem* GridItem(QTableWidget* grid, int row, int column);

bool IsCellChecked(QTableWidget* grid, int row, int column);
// Makes the cell a check box (not editable as text) with that state.
void SetCellChecked(QTableWidget* grid, int row, int column, bool checked);
// Ticks or unticks the check box of every row in the column, without signalling.
void CheckAllRows(QTableWidget* grid, int column, bool checked);
// The texts in textColumn of the rows whose checkColumn is ticked, in row order.
std::vector<std::string> CheckedRowTexts(QTableWidget* grid, int checkColumn, int textColumn);
QString CellText(QTableWidget* grid, int row, int column);
void SetCellText(QTableWidget* grid, int row, int column, const QString& text, bool editable = true);

// The list of a list cell, created on first use: editable lets the user type any text.
QComboBox* CellList(QTableWidget* grid, int row, int column, bool editable);
// The list of a list cell, or nothing when the cell has none.
QComboBox* ExistingCellList(QTableWidget* grid, int row, int column);

// The index of the entry equal to text without regard to case; -1 when there is none.
int IndexOfText(const QStringList& items, const QString& text);
int IndexOfText(const QComboBox* list, const QString& text);
// Selects the entry equal to text without regard to case (no selection when there is none).
void SelectText(QComboBox* list, const QString& text);
QStringList ListItems(const QComboBox* list);
// The chosen entry of a pick list; empty when there is no list or no entry is chosen.
std::string ChosenText(const QComboBox* list);

// Selects and focuses a grid row, as a page check does after its message.
void FocusGridRow(QTableWidget* grid, int row);

QStringList ToQStringList(const std::vector<std::string>& names);
std::vector<std::string> ToStdStrings(const QStringList& names);
inline QString Q(const std::string& text) { return QString::fromStdString(text); }
inline std::string S(const QString& text) { return text.toStdString(); }

} // namespace corvessa

#include <functional>

class QObject;

namespace corvessa {

class TDBDictionary;

// A control-event handler that hands any error escaping f to the window error handler: a change
// handler runs inside the window system's event dispatch, where errors must not escape.
std::function<void(QObject*)> GuardedEvent(std::function<void(QObject*)> f);

// The dictionary of the connected source database, or nothing before the logon.
TDBDictionary* OpenSourceDictionary();

// Shows a page check's message (a warning box).
void ShowPageMessage(QWidget* parent, const std::string& text);

} // namespace corvessa
