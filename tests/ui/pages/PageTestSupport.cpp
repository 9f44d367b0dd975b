// Shared set-up of the page tests.
#include "PageTestSupport.h"

#include "app/UClassRegistration.h"
#include "session/UConvertTypeOptions.h"
#include "ui/editor/UEditorRegistration.h"

namespace corvessa::test {

void RegisterPageTestClasses() {
    // The function-local static is initialised only once, even across test suites that each call
    // this from SetUpTestSuite, so both registrations run a single time. The cast to void only
    // marks the flag as used.
    static const bool registered = [] {
        RegisterAllClasses();
        RegisterEditorClasses();
        return true;
    }();
    (void)registered;
}

std::unique_ptr<TConvertSession> NewSessionOfKind(TConvertSessionObjectFactory& factory, const std::string& kind) {
    // The kind name is turned into type options first, then the factory builds the matching
    // session.
    return factory.NewSession(TConvertTypeOptions::FromConvertType(kind));
}

QStringList Entries(const QComboBox* list) {
    QStringList entries;
    for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
    return entries;
}

QStringList ColumnTexts(const QTableWidget* grid, int column) {
    QStringList texts;
    for (int row = 0; row < grid->rowCount(); ++row)
        texts << (grid->item(row, column) == nullptr ? QString() : grid->item(row, column)->text());
    return texts;
}

QStringList TickedTexts(const QTableWidget* grid, int checkColumn, int textColumn) {
    QStringList texts;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QTableWidgetItem* check = grid->item(row, checkColumn);
        // Rows with no item in the check column count as unticked. A ticked row must have an item
        // in the text column.
        if (check != nullptr && check->checkState() == Qt::Checked) texts << grid->item(row, textColumn)->text();
    }
    return texts;
}

void Choose(QComboBox* list, const QString& text) {
    const int index = list->findText(text);
    // A fatal assertion in a helper returns from the helper only; the calling test goes on after a
    // failed lookup.
    ASSERT_GE(index, 0) << "no entry " << text.toStdString();
    list->setCurrentIndex(index);
    // setCurrentIndex alone does not raise activated, which Qt emits only for user picks, so the
    // signal is emitted here to reach handlers that react to a user's choice.
    emit list->activated(index);
}

void Tick(QTableWidget* grid, int row, int column, bool checked) {
    // The cell must already hold an item. Changing its check state raises the grid's itemChanged
    // as a click would.
    grid->item(row, column)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

} // namespace corvessa::test
