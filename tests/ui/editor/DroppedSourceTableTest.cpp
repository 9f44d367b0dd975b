// A saved session whose source table has since been dropped opens for repair: the message names
// the table, the wizard shows the source step with no table chosen, and choosing another table
// leads on as in a new session.
#include "../UiTestSupport.h"

#include "support/TestFolders.h"
#include "ui/editor/UWizardLauncher.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

// The shown control of that name in any window of the wizard.
template <typename T> T* Visible(const QString& name) {
    for (QWidget* window : QApplication::topLevelWidgets())
        for (T* control : window->findChildren<T*>(name))
            if (control->isVisible()) return control;
    return nullptr;
}

TEST(DroppedSourceTable, TheSessionOpensAtTheSourceStepWithNoTableChosen) {
    test::TDialogRecorder dialogs;
    test::TLoggedOnPair pair{"create table dropped_table (id integer primary key, name text);"
                             "insert into dropped_table values (1, 'Ann');"
                             "create table people (id integer primary key, name text);",
                             "dropped"};
    test::TempDir dir;
    const std::string file = dir.File("dropped.uld");
    test::WriteFile(file, "[Convert]\nConvertType=TableToMongoCollection\nSourceType=Table\n"
                          "DestType=MongoCollection\nSourceSchema=\nShowViews=0\nSourceTable=dropped_table\n"
                          "Columns=0,1\nDestCollection=dropped_table\nLoadType=Append\nLoadRowsType=All\n"
                          "ErrorsToAllow=0\n");
    pair.Sqlite.Exec("drop table dropped_table;");
    pair.Sqlite.Close();

    int tableIndex = 0;
    QStringList messagesWhenShown;
    bool destAfterNext = false;
    test::WhenModal([&](QWidget*) {
        messagesWhenShown = dialogs.Messages;
        auto* tables = Visible<QComboBox>("cbbSourceTable");
        ASSERT_NE(tables, nullptr) << "the source step is not shown";
        tableIndex = tables->currentIndex();
        tables->setCurrentIndex(tables->findText("people"));
        Visible<QPushButton>("btnNext")->click();
        destAfterNext = Visible<QComboBox>("cbbDestCollection") != nullptr;
        Visible<QPushButton>("btnCancel")->click();
    });
    OpenSessionInWizard(nullptr, "TableToMongoCollection", file);
    EXPECT_EQ(messagesWhenShown, QStringList({"Source DB Table: \"dropped_table\" not exists."}));
    EXPECT_EQ(tableIndex, -1);
    EXPECT_TRUE(destAfterNext) << dialogs.Messages.join("|").toStdString();
}

} // namespace
} // namespace corvessa
