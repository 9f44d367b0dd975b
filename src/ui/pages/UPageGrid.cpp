// Cell helpers of the page grids.
#include "ui/pages/UPageGrid.h"

#include "sourcedb/UDBDictionary.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USqliteConnection.h"
#include "ui/UDialogs.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QTableWidget>

namespace corvessa {

QTableWidgetItem* GridItem(QTableWidget* grid, int row, int column) {
    // An item is created only when the cell has none, and setItem hands it to the grid.
    QTableWidgetItem* item = grid->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem();
        grid->setItem(row, column, item);
    }
    return item;
}

bool IsCellChecked(QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    // A cell with no item counts as unchecked, and so does a partly checked one.
    return item != nullptr && item->checkState() == Qt::Checked;
}

void SetCellChecked(QTableWidget* grid, int row, int column, bool checked) {
    QTableWidgetItem* item = GridItem(grid, row, column);
    // Adds the checkable flag and removes editing, so a click toggles the box instead of opening a
    // text editor. All other flags are kept.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void CheckAllRows(QTableWidget* grid, int column, bool checked) {
    // The blocker suppresses the change signal of every row, so the caller must refresh anything
    // that depends on the ticks.
    const QSignalBlocker blocker(grid);
    for (int row = 0; row < grid->rowCount(); ++row) SetCellChecked(grid, row, column, checked);
}

std::vector<std::string> CheckedRowTexts(QTableWidget* grid, int checkColumn, int textColumn) {
    std::vector<std::string> texts;
    for (int row = 0; row < grid->rowCount(); ++row)
        if (IsCellChecked(grid, row, checkColumn)) texts.push_back(CellText(grid, row, textColumn).toStdString());
    return texts;
}

QString CellText(QTableWidget* grid, int row, int column) {
    const QTableWidgetItem* item = grid->item(row, column);
    return item == nullptr ? QString() : item->text();
}

void SetCellText(QTableWidget* grid, int row, int column, const QString& text, bool editable) {
    QTableWidgetItem* item = GridItem(grid, row, column);
    item->setText(text);
    // Only the editable flag changes; every other flag of the item is kept.
    item->setFlags(editable ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable);
}

QComboBox* ExistingCellList(QTableWidget* grid, int row, int column) {
    return qobject_cast<QComboBox*>(grid->cellWidget(row, column));
}

QComboBox* CellList(QTableWidget* grid, int row, int column, bool editable) {
    // The editable setting and the empty selection apply only when the list is first created. An
    // existing list is returned unchanged, even if editable differs.
    QComboBox* list = ExistingCellList(grid, row, column);
    if (list == nullptr) {
        list = new QComboBox();
        list->setEditable(editable);
        list->setCurrentIndex(-1);
        grid->setCellWidget(row, column, list);
    }
    return list;
}

int IndexOfText(const QStringList& items, const QString& text) {
    for (int i = 0; i < items.size(); ++i)
        if (items[i].compare(text, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int IndexOfText(const QComboBox* list, const QString& text) {
    return IndexOfText(ListItems(list), text);
}

void SelectText(QComboBox* list, const QString& text) {
    // When nothing matches, the index becomes -1 and the selection is cleared.
    list->setCurrentIndex(IndexOfText(list, text));
}

QStringList ListItems(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

std::string ChosenText(const QComboBox* list) {
    // Relies on currentIndex, not on the text: an editable list with typed text but no chosen
    // entry yields an empty string.
    return list == nullptr || list->currentIndex() < 0 ? std::string() : list->currentText().toStdString();
}

void FocusGridRow(QTableWidget* grid, int row) {
    grid->setFocus();
    grid->selectRow(row);
    // Keeps the current column when there is one, otherwise column 0.
    grid->setCurrentCell(row, grid->currentColumn() < 0 ? 0 : grid->currentColumn());
}

QStringList ToQStringList(const std::vector<std::string>& names) {
    QStringList list;
    for (const std::string& name : names) list << QString::fromStdString(name);
    return list;
}

std::vector<std::string> ToStdStrings(const QStringList& names) {
    std::vector<std::string> list;
    for (const QString& name : names) list.push_back(name.toStdString());
    return list;
}

std::function<void(QObject*)> GuardedEvent(std::function<void(QObject*)> f) {
    // f is moved into the returned handler, and each event builds a guarded call and runs it at
    // once.
    return [f = std::move(f)](QObject* sender) { Guarded([&] { f(sender); })(); };
}

TDBDictionary* OpenSourceDictionary() {
    TDBObjectFactory* factory = GetDBObjectFactory();
    if (factory == nullptr) return nullptr;
    TDBDictionary& dictionary = factory->GetDBDictionary();
    // Returns null when the dictionary has no connection or the connection is not open, even
    // though the dictionary itself exists.
    return dictionary.Connection() != nullptr && dictionary.Connection()->Connected() ? &dictionary : nullptr;
}

void ShowPageMessage(QWidget* parent, const std::string& text) {
    ShowMessage(parent, QString::fromStdString(text), TMessageKind::Warning);
}

} // namespace corvessa
