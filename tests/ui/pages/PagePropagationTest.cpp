// Change propagation between the pages inside the real wizards: choosing a table on the source
// page proposes the collection and refills the field map; a query proposes "Data"; a many-to-many
// source-set change reaches the item-map grid.
#include "PageTestSupport.h"

#include "session/UConvertTypeOptions.h"
#include "ui/editor/UConvertWizard.h"
#include "ui/editor/UWizardDlg.h"
#include "ui/pages/UFieldMapController.h"
#include "ui/pages/UItemMapPage.h"

#include <QAbstractButton>
#include <QPlainTextEdit>

namespace corvessa {
namespace {

using test::Child;

// Each test runs against the same two stores: a SQLite file holding orders (including a column
// named [a/b]) and customers, and a MongoDB database where SetUp gives only orders a collection.
// The tests rely on that difference: orders maps to an existing collection and customers does not.
class PagePropagation : public test::PageTest {
protected:
    void SetUp() override {
        // The one inserted document makes "orders" an existing collection with the fields id and
        // total. The first test expects exactly those two, without _id, as the target entries
        // offered for a row.
        Pair.Mongo.GetConnection().RunCommand("{insert: \"orders\", documents: [{_id: 1, id: 3, total: 1.5}]}");
    }
    test::TLoggedOnPair Pair{"create table orders (id integer, total real, [a/b] text);"
                             "insert into orders values (1, 2.5, 'x');"
                             "create table customers (id integer, name text);",
                             "pagesflow"};
};

// Reads the current text of the target combo box in every row of the field grid, top to bottom.
// Each row's fmcTarget cell must hold a QComboBox.
QStringList Targets(QTableWidget* grid) {
    QStringList targets;
    for (int row = 0; row < grid->rowCount(); ++row)
        targets << qobject_cast<QComboBox*>(grid->cellWidget(row, fmcTarget))->currentText();
    return targets;
}

TEST_F(PagePropagation, ChoosingATableProposesItsCollectionAndFieldMap) {
    const TConvertTypeOptions kind = TConvertTypeOptions::FromConvertType("TableToMongoCollection");
    T1To1Wizard wizard(kind, Factory);
    wizard.Build();
    TWizardDlg* source = wizard.SourceDialog();
    TWizardDlg* dest = wizard.DestDialog();

    // Choose sets the index and emits activated, as a user's pick does, so the source page's
    // change reaches the destination page.
    test::Choose(Child<QComboBox>(source, "cbbSourceTable"), "orders");
    EXPECT_EQ(Child<QComboBox>(dest, "cbbDestCollection")->currentText(), "orders");
    auto* grid = Child<QTableWidget>(dest, "grdFields");
    EXPECT_EQ(test::ColumnTexts(grid, fmcSource), QStringList({"id", "total", "a/b"}));
    // The source column "a/b" is proposed under the target name "a_b"; the other names pass
    // through unchanged.
    EXPECT_EQ(Targets(grid), QStringList({"id", "total", "a_b"}));
    // The collection exists: its fields are offered.
    EXPECT_EQ(test::Entries(qobject_cast<QComboBox*>(grid->cellWidget(0, fmcTarget))), QStringList({"id", "total"}));

    // A second table replaces the grid's rows rather than adding to them: the two customers
    // columns are all that remain.
    test::Choose(Child<QComboBox>(source, "cbbSourceTable"), "customers");
    EXPECT_EQ(Child<QComboBox>(dest, "cbbDestCollection")->currentText(), "customers");
    EXPECT_EQ(Targets(grid), QStringList({"id", "name"}));
    // customers has no MongoDB collection, so the target combo boxes offer no existing fields.
    EXPECT_EQ(test::Entries(qobject_cast<QComboBox*>(grid->cellWidget(0, fmcTarget))), QStringList());
    // The proposal is stored in the session as well, not only shown: the destination options hold
    // the same target columns.
    auto& destOptions = wizard.Session().DestSetOptions().DestOptions();
    EXPECT_EQ(destOptions.Columns, (std::vector<std::string>{"id", "name"}));
}

TEST_F(PagePropagation, AQueryProposesTheCollectionData) {
    const TConvertTypeOptions kind = TConvertTypeOptions::FromConvertType("QueryToMongoCollection");
    T1To1Wizard wizard(kind, Factory);
    wizard.Build();
    TWizardDlg* source = wizard.SourceDialog();
    Child<QPlainTextEdit>(source, "edtSql")->setPlainText("select id as code from orders");
    // Typing the SQL is not enough; the Get Fields click is what pushes the query to the
    // destination page. The alias "code" becomes the only target.
    Child<QAbstractButton>(source, "btnGetFields")->click();
    EXPECT_EQ(Child<QComboBox>(wizard.DestDialog(), "cbbDestCollection")->currentText(), "Data");
    EXPECT_EQ(Targets(Child<QTableWidget>(wizard.DestDialog(), "grdFields")), QStringList({"code"}));
}

TEST_F(PagePropagation, ManyToManySourceChangesReachTheItemMap) {
    const TConvertTypeOptions kind = TConvertTypeOptions::FromConvertType("TableSetToMongoCollectionSet");
    TNToNWizard wizard(kind, Factory);
    wizard.Build();
    // The recorder is created before SourceSetNext so any message box raised by that step is
    // caught. On failure, the last message is printed.
    test::TDialogRecorder dialogs;
    wizard.SourceSetNext();
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.LastMessage().toStdString();

    QTableWidget* grid = nullptr;
    // The item-map grid is searched for by name across every page of the wizard. If several pages
    // held one, the last match would be kept.
    for (TWizardDlg* dialog : wizard.Dialogs())
        if (auto* found = dialog->findChild<QTableWidget*>("grdTables")) grid = found;
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(test::ColumnTexts(grid, imcSource), QStringList({"orders", "customers"}));
    QStringList dests;
    for (int row = 0; row < grid->rowCount(); ++row)
        dests << qobject_cast<QComboBox*>(grid->cellWidget(row, imcDest))->currentText();
    // orders maps to its existing collection (created in SetUp). customers has none, so its
    // destination reads "To Be Created".
    EXPECT_EQ(dests, QStringList({"orders", "To Be Created"}));
}

} // namespace
} // namespace corvessa
