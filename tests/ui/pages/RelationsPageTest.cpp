// The Relations page of the many-tables wizard against a real SQLite file: the foreign keys among
// the chosen tables, the preview the engine builds for the rules chosen, and relations the user
// adds, through the session file and back.
#include "PageTestSupport.h"

#include "base/UFileUtils.h"
#include "engine/UBadFileCreator.h"
#include "engine/UItemMapOptions.h"
#include "engine/USchemaChoiceOptions.h"
#include "engine/USourceSetOptions.h"
#include "support/TestFolders.h"
#include "ui/editor/USetControllers.h"
#include "ui/editor/UWizardDialogs.h"
#include "ui/pages/UItemMapPage.h"
#include "ui/pages/URelationsPage.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <fstream>

namespace corvessa {
namespace {

// Customers with their orders with their items; notes name a customer without a constraint. The
// order of customer 0 has no parent and comes before every customer.
const char* const ShopSql =
    "create table customers (id integer primary key, name text);"
    "insert into customers values (1, 'ann'), (2, 'bob');"
    "create table orders (id integer primary key, customer_id integer references customers(id), total real);"
    "insert into orders values (10, 1, 2.5), (11, 1, 4.0), (12, 2, 1.0), (13, 0, 9.0);"
    "create table items (id integer primary key, order_id integer references orders(id), sku text);"
    "insert into items values (100, 10, 'pen'), (101, 10, 'ink'), (102, 11, 'pad');"
    "create table notes (id integer primary key, customer integer, body text);"
    "insert into notes values (1, 2, 'call back');";

class RelationsPage : public test::PageTest {
protected:
    void SetUp() override { Session = NewSession(); }

    std::unique_ptr<TConvertSession> NewSession() {
        auto session = test::NewSessionOfKind(Factory, "TableSetToMongoCollectionSet");
        session->DestSetOptions().AfterLoad();
        return session;
    }

    // The tables chosen on the source-set page and taken by the item-map page, as the wizard does.
    void ChooseTables(TConvertSession& session, const std::vector<std::string>& tables) {
        auto& set = dynamic_cast<TNItemSourceSetOptions&>(session.SourceSetOptions());
        dynamic_cast<TSchemaChoiceOptions&>(set.ChoiceOptions()).ItemsOptions.SelectedItems = tables;
        set.SelectItem(0);
        const TConvertTypeOptions& kind = session.ConvertTypeOptions();
        TItemMapDlg dialog;
        auto package = test::Made<TItemMapUIPackage>(Factory.NewItemMapUIPackage(kind));
        package->Bind(&dialog);
        auto controller = test::Made<TNToNItemMapController>(Factory.NewItemMapController(kind));
        controller->SetModel(&session.ItemMapOptions());
        controller->InitUI(package.get());
        controller->SourceSetChanged();
        controller->SaveSessionOptions();
    }

    static TNToNItemMapOptions& Map(TConvertSession& session) {
        return dynamic_cast<TNToNItemMapOptions&>(session.ItemMapOptions());
    }

    static QStringList Row(const QTableWidget* grid, int row) {
        QStringList texts;
        for (int column = rcChild; column <= rcParentColumns; ++column) texts << grid->item(row, column)->text();
        return texts;
    }

    static QComboBox* RuleCell(const TRelationsDlg& page, int row) {
        return qobject_cast<QComboBox*>(page.Grid()->cellWidget(row, rcRule));
    }

    static QJsonObject PreviewDocument(const TRelationsDlg& page) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(page.Preview()->toPlainText().toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << page.Preview()->toPlainText().toStdString();
        return document.object();
    }

    test::TLoggedOnPair Pair{ShopSql, "pagesrelations"};
    std::unique_ptr<TConvertSession> Session;
};

TEST_F(RelationsPage, ListsTheForeignKeysAmongTheChosenTablesOnly) {
    ChooseTables(*Session, {"customers", "orders", "items"});
    TRelationsDlg page;
    page.Load(Map(*Session), &Pair.DB.GetConnection());
    ASSERT_EQ(page.Grid()->rowCount(), 2);
    EXPECT_EQ(Row(page.Grid(), 0), QStringList({"orders", "customer_id", "customers", "id"}));
    EXPECT_EQ(Row(page.Grid(), 1), QStringList({"items", "order_id", "orders", "id"}));
    EXPECT_EQ(RuleCell(page, 0)->currentText(), "Reference");
    // Found foreign keys are not the user's to remove.
    page.Grid()->setCurrentCell(0, rcChild);
    EXPECT_FALSE(page.RemoveButton()->isEnabled());

    // Without orders chosen, the key of items to orders is not on offer.
    auto other = NewSession();
    ChooseTables(*other, {"customers", "items"});
    page.Load(Map(*other), &Pair.DB.GetConnection());
    EXPECT_EQ(page.Grid()->rowCount(), 0);
}

TEST_F(RelationsPage, ARuleChangeShapesThePreviewAndTheSession) {
    ChooseTables(*Session, {"customers", "orders", "items"});
    TRelationsDlg page;
    page.Load(Map(*Session), &Pair.DB.GetConnection());
    // Every relation a reference: the first customer as a flat document.
    EXPECT_EQ(PreviewDocument(page), QJsonObject({{"id", 1}, {"name", "ann"}}));

    RuleCell(page, 0)->setCurrentIndex(1); // orders: ArrayInParent
    QJsonObject customer = PreviewDocument(page);
    ASSERT_TRUE(customer["orders"].isArray()) << page.Preview()->toPlainText().toStdString();
    const QJsonArray orders = customer["orders"].toArray();
    ASSERT_EQ(orders.size(), 2);
    EXPECT_EQ(orders[0].toObject(), QJsonObject({{"id", 10}, {"total", 2.5}}));
    EXPECT_EQ(orders[1].toObject()["id"], 11);
    ASSERT_EQ(Map(*Session).RelationList.size(), 1U);
    EXPECT_EQ(Map(*Session).RelationList[0].Rule, TRelationRule::ArrayInParent);

    // Nested: the items inside each order, under the field name given.
    RuleCell(page, 1)->setCurrentIndex(1);
    page.Grid()->item(1, rcField)->setText("lines");
    customer = PreviewDocument(page);
    const QJsonArray lines = customer["orders"].toArray()[0].toObject()["lines"].toArray();
    EXPECT_EQ(lines, QJsonArray({QJsonObject({{"id", 100}, {"sku", "pen"}}), QJsonObject({{"id", 101}, {"sku", "ink"}})}));
    EXPECT_EQ(customer["orders"].toArray()[1].toObject()["lines"].toArray().size(), 1);
    EXPECT_EQ(RelationsText(Map(*Session).RelationList),
              "orders;customer_id;customers;id;ArrayInParent;|items;order_id;orders;id;ArrayInParent;lines");

    // EmbedInChild alone: the preview shows an item carrying its order.
    RuleCell(page, 0)->setCurrentIndex(0);
    RuleCell(page, 1)->setCurrentIndex(2);
    page.Grid()->item(1, rcField)->setText("");
    EXPECT_EQ(PreviewDocument(page),
              QJsonObject({{"id", 100},
                           {"order_id", 10},
                           {"sku", "pen"},
                           {"orders", QJsonObject({{"id", 10}, {"customer_id", 1}, {"total", 2.5}})}}));
}

// The orphan rule of a relation: chosen only for an array in the parent, and stored with it.
TEST_F(RelationsPage, OrphansCanBeKeptAsDocumentsOfAnArrayInTheParent) {
    ChooseTables(*Session, {"customers", "orders"});
    TRelationsDlg page;
    page.Load(Map(*Session), &Pair.DB.GetConnection());
    auto* orphans = qobject_cast<QComboBox*>(page.Grid()->cellWidget(0, rcOrphans));
    ASSERT_NE(orphans, nullptr);
    EXPECT_EQ(test::Entries(orphans), QStringList({"BadFile", "Document"}));
    EXPECT_EQ(orphans->currentText(), "BadFile");
    EXPECT_FALSE(orphans->isEnabled()); // a reference leaves no row without its document

    RuleCell(page, 0)->setCurrentIndex(1);
    EXPECT_TRUE(orphans->isEnabled());
    orphans->setCurrentIndex(1);
    EXPECT_EQ(RelationsText(Map(*Session).RelationList),
              "orders;customer_id;customers;id;ArrayInParent;;Document");

    // Shown again from the session's relations; back to the bad file, the entry loses its part.
    TRelationsDlg reopened;
    reopened.Load(Map(*Session), &Pair.DB.GetConnection());
    auto* shown = qobject_cast<QComboBox*>(reopened.Grid()->cellWidget(0, rcOrphans));
    EXPECT_EQ(shown->currentText(), "Document");
    shown->setCurrentIndex(0);
    EXPECT_EQ(RelationsText(Map(*Session).RelationList), "orders;customer_id;customers;id;ArrayInParent;");
    RuleCell(reopened, 0)->setCurrentIndex(2);
    EXPECT_FALSE(shown->isEnabled());
}

TEST_F(RelationsPage, ThePreviewLeavesTheOrphanFilesOfARunAlone) {
    ChooseTables(*Session, {"customers", "orders"});
    const std::string orphans = BadFileNameFor("orders_orphans");
    ForceDirectories(ExtractFilePath(orphans));
    std::ofstream(orphans) << "id,customer_id,total,orphan_reason\n13,0,9.0,no row\n";
    TRelationsDlg page;
    page.Load(Map(*Session), &Pair.DB.GetConnection());
    RuleCell(page, 0)->setCurrentIndex(1);
    // The order of customer 0 comes first and is an orphan; the preview passes over it.
    EXPECT_EQ(PreviewDocument(page)["orders"].toArray().size(), 2);
    EXPECT_TRUE(FileExists(orphans));
    std::ifstream kept(orphans);
    std::string header;
    std::getline(kept, header);
    EXPECT_EQ(header, "id,customer_id,total,orphan_reason");
}

TEST_F(RelationsPage, ARelationTheUserAddsIsSavedAndReadBack) {
    test::TempDir dir;
    const std::string file = dir.File("shop.ula");
    ChooseTables(*Session, {"customers", "orders", "notes"});
    {
        TRelationsDlg page;
        page.Load(Map(*Session), &Pair.DB.GetConnection());
        ASSERT_EQ(page.Grid()->rowCount(), 1);
        // "Add Relation...": notes.customer to customers.id, chosen in the dialog.
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<TAddRelationDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            test::Choose(dialog->ChildTable(), "notes");
            test::Choose(dialog->ParentTable(), "customers");
            dialog->ChildColumns()->findItems("customer", Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
            dialog->ParentColumns()->findItems("id", Qt::MatchExactly)[0]->setCheckState(Qt::Checked);
            dialog->accept();
        });
        page.AddButton()->click();
        ASSERT_EQ(page.Grid()->rowCount(), 2);
        EXPECT_EQ(Row(page.Grid(), 1), QStringList({"notes", "customer", "customers", "id"}));
        EXPECT_TRUE(page.RemoveButton()->isEnabled());
        RuleCell(page, 1)->setCurrentIndex(1);
        EXPECT_EQ(PreviewDocument(page)["notes"].toArray().size(), 0); // ann has no notes
        Session->Save(file);
    }
    auto loaded = NewSession();
    loaded->Load(file);
    EXPECT_EQ(Map(*loaded).RelationList, Map(*Session).RelationList);
    TRelationsDlg page;
    page.Load(Map(*loaded), &Pair.DB.GetConnection());
    ASSERT_EQ(page.Grid()->rowCount(), 2);
    EXPECT_EQ(Row(page.Grid(), 1), QStringList({"notes", "customer", "customers", "id"}));
    EXPECT_EQ(RuleCell(page, 1)->currentText(), "ArrayInParent");
    page.Grid()->setCurrentCell(1, rcChild);
    page.RemoveButton()->click();
    EXPECT_EQ(page.Grid()->rowCount(), 1);
    EXPECT_TRUE(Map(*loaded).RelationList.empty());
}

} // namespace
} // namespace corvessa
