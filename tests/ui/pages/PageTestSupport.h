// Shared set-up of the page tests: every class registered, this product's session factory, a
// logged-on SQLite file and MongoDB database, and small helpers to create the pages the way the
// session factory does and to act on grid and list controls as a user would.
#pragma once

#include "../UiTestSupport.h"

#include "base/URttiUtil.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"
#include "ui/editor/UDataConvertController.h"

#include <QComboBox>
#include <QStringList>
#include <QTableWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace corvessa::test {

// Registers every class once, before the first page test.
void RegisterPageTestClasses();

// A session of the kind ("TableToMongoCollection", ...) made by the product's factory.
std::unique_ptr<TConvertSession> NewSessionOfKind(TConvertSessionObjectFactory& factory, const std::string& kind);

// A factory-made object as the class the test expects.
template <typename T> std::unique_ptr<T> Made(std::unique_ptr<TObject> object) {
    return TakeAs<T>(std::move(object), T::StaticClassName());
}

// The entries of a list control, and the names in one column of a grid.
QStringList Entries(const QComboBox* list);
QStringList ColumnTexts(const QTableWidget* grid, int column);
// The rows whose check-box cell in column is ticked.
QStringList TickedTexts(const QTableWidget* grid, int checkColumn, int textColumn);
// The user picks the entry equal to text.
void Choose(QComboBox* list, const QString& text);
// The user ticks or unticks a check-box cell.
void Tick(QTableWidget* grid, int row, int column, bool checked);

class PageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterPageTestClasses(); }
    TPellwickSessionObjectFactory Factory;
};

} // namespace corvessa::test
