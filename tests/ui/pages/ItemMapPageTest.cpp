// The item-map page of many-to-many sessions against a real SQLite file and the real test server:
// proposed destinations, the field maps of tables going into existing collections, the "Map
// Fields" dialog, the checks before moving on, the results of a run, and the round trip through
// the session file.
#include "PageTestSupport.h"

#include "destination/UMongoCollectionItemMapDestColumnOptions.h"
#include "engine/UItemMapOptions.h"
#include "engine/USchemaChoiceOptions.h"
#include "engine/USourceSetOptions.h"
#include "support/TestFolders.h"
#include "ui/editor/USetControllers.h"
#include "ui/editor/UWizardDialogs.h"
#include "ui/pages/UItemMapPage.h"

#include <QAbstractButton>

namespace corvessa {
namespace {

using test::Child;
using test::TDialogRecorder;

// "orders" shares its name with the collection inserted in SetUp, while "customers" has no
// collection on the server.
const char* const TablesSql = "create table customers (id integer, name text);"
                              "insert into customers values (1, 'ann');"
                              "create table orders (id integer, total real, note text);"
                              "insert into orders values (7, 2.5, 'first');";

class ItemMapPage : public test::PageTest {
protected:
    void SetUp() override {
        // The "orders" collection has the fields _id, id and total but none named "note".
        Pair.Mongo.GetConnection().RunCommand("{insert: \"orders\", documents: [{_id: 1, id: 3, total: 1.5}]}");
        Session = NewSession();
    }

    std::unique_ptr<TConvertSession> NewSession() {
        auto session = test::NewSessionOfKind(Factory, "TableSetToMongoCollectionSet");
        session->DestSetOptions().AfterLoad();
        return session;
    }

    // The tables chosen on the source-set page, and the first of them selected, as "Next" does.
    static void ChooseTables(TConvertSession& session, const std::vector<std::string>& tables) {
        auto& set = dynamic_cast<TNItemSourceSetOptions&>(session.SourceSetOptions());
        dynamic_cast<TSchemaChoiceOptions&>(set.ChoiceOptions()).ItemsOptions.SelectedItems = tables;
        set.SelectItem(0);
    }

    // The returned list lives in the session's item-map options and maps each source table name to
    // its field-map text. Tests read and write stored maps through it directly.
    TNameValueList& FieldsMaps(TConvertSession& session) {
        auto& map = dynamic_cast<TNToNItemMapOptions&>(session.ItemMapOptions());
        return dynamic_cast<TMongoCollectionItemMapDestColumnOptions&>(map.DestColumnOptions()).FieldsMaps;
    }

    test::TLoggedOnPair Pair{TablesSql, "pagesitems"};
    std::unique_ptr<TConvertSession> Session;
};

// The item-map dialog with its page, made and bound as the wizard does.
struct TItemMapDialog {
    TItemMapDialog(TConvertSessionObjectFactory& factory, TConvertSession& session) {
        const TConvertTypeOptions& kind = session.ConvertTypeOptions();
        Package = test::Made<TItemMapUIPackage>(factory.NewItemMapUIPackage(kind));
        Package->Bind(&Dialog);
        Controller = test::Made<TNToNItemMapController>(factory.NewItemMapController(kind));
        Controller->SetModel(&session.ItemMapOptions());
        Controller->InitUI(Package.get());
        Grid = test::Child<QTableWidget>(&Dialog, "grdTables");
    }
    // Each dest cell holds a combo, and qobject_cast gives null if the cell holds another widget.
    QComboBox* DestCell(int row) const { return qobject_cast<QComboBox*>(Grid->cellWidget(row, imcDest)); }
    // Rows with no destination chosen give an empty entry.
    QStringList Dests() const {
        QStringList dests;
        for (int row = 0; row < Grid->rowCount(); ++row)
            dests << (DestCell(row)->currentIndex() < 0 ? QString() : DestCell(row)->currentText());
        return dests;
    }
    // The cast gives the fields column's own controller so tests can call ConfigRow. A reference
    // cast throws std::bad_cast on another type.
    TMongoCollectionItemMapFiledsConfigColumnController& Fields() const {
        return dynamic_cast<TMongoCollectionItemMapFiledsConfigColumnController&>(*Controller->FieldsColumn());
    }
    // Dialog is declared first and so is destroyed after the package and controller bound to it.
    TItemMapDlg Dialog;
    std::unique_ptr<TItemMapUIPackage> Package;
    std::unique_ptr<TNToNItemMapController> Controller;
    QTableWidget* Grid;
};

TEST_F(ItemMapPage, ChosenTablesGetTheirCollectionOrToBeCreated) {
    ChooseTables(*Session, {"customers", "orders"});
    TItemMapDialog dialog(Factory, *Session);
    dialog.Controller->SourceSetChanged();

    EXPECT_EQ(test::ColumnTexts(dialog.Grid, imcSource), QStringList({"customers", "orders"}));
    // "customers" has no collection of its name and gets "To Be Created". "orders" goes to its own
    // collection.
    EXPECT_EQ(dialog.Dests(), QStringList({"To Be Created", "orders"}));
    // The destination list offers the existing collections first, then "To Be Created".
    EXPECT_EQ(test::Entries(dialog.DestCell(0)), QStringList({"orders", "To Be Created"}));
    // Every chosen table takes part: no include column, no buttons.
    EXPECT_TRUE(dialog.Grid->isColumnHidden(imcInclude));
    EXPECT_TRUE(Child<QAbstractButton>(&dialog.Dialog, "btnSelectAll")->isHidden());
    EXPECT_TRUE(dialog.Grid->isColumnHidden(imcResult));
    EXPECT_TRUE(dialog.Grid->isColumnHidden(imcRows));
    EXPECT_EQ(dialog.Package->ItemMapColumnConfig().DestItemColumn, imcDest);

    // The table going into the existing collection has the proposal: each column to the field
    // of its own name where the collection has one.
    EXPECT_EQ(NameValue(FieldsMaps(*Session), "orders"), "-1;id;id;;0|-1;total;total;;0|-1;note;;;0");
    EXPECT_EQ(NameValue(FieldsMaps(*Session), "customers"), "");

    TDialogRecorder dialogs;
    dialog.Controller->SaveSessionOptions();
    auto& map = dynamic_cast<TNToNItemMapOptions&>(Session->ItemMapOptions());
    ASSERT_EQ(map.Items.size(), 2u);
    // Each item holds the include flag, the source name and the destination name.
    EXPECT_EQ(*map.Items[0], (TItemMapItem{true, "customers", "To Be Created"}));
    EXPECT_EQ(*map.Items[1], (TItemMapItem{true, "orders", "orders"}));
    // The proposal leaves the note column without a field: the check says which one.
    EXPECT_FALSE(dialog.Controller->ValidateAll());
    // "collection #2" is the 1-based grid row and "field #3 note" the unmapped column. The failing
    // row becomes current.
    EXPECT_EQ(dialogs.Messages, QStringList({"please config collection #2 orders field #3 note"}));
    EXPECT_EQ(dialog.Grid->currentRow(), 1);
}

TEST_F(ItemMapPage, ChecksRunInColumnOrderWithTheirMessages) {
    ChooseTables(*Session, {"customers", "orders"});
    TItemMapDialog dialog(Factory, *Session);
    dialog.Controller->SourceSetChanged();
    TDialogRecorder dialogs;
    struct TCase {
        const char* Name;
        std::function<void()> Edit;
        const char* Message;
    };
    // The cases are not reset, so each edit adds to the ones before it. A later case still gives
    // its own message because the checks run by column: rows first, then the destination of every
    // row, then the fields.
    const TCase cases[] = {
        {"complete maps", [&] { SetNameValue(FieldsMaps(*Session), "orders", "-1;id;id;;0|-1;total;total;;0|0;note;;;0"); },
         ""},
        {"an entry without its source column",
         [&] { SetNameValue(FieldsMaps(*Session), "orders", "-1;;id;;0"); }, "please config collection #2 orders field #1 "},
        {"an unreadable entry", [&] { SetNameValue(FieldsMaps(*Session), "orders", "maybe;id;id;;0"); },
         "please config collection #2 orders field #1 id"},
        {"a destination changed without its fields",
         [&] { test::Choose(dialog.DestCell(0), "orders"); }, "please config collection #1 customers fields"},
        {"a row without destination", [&] { dialog.DestCell(1)->setCurrentIndex(-1); }, "please config dest collection #2"},
        {"no rows", [&] { dialog.Grid->setRowCount(0); }, "please select items"},
    };
    // No SourceSetChanged between cases: the state carries over on purpose.
    for (const TCase& c : cases) {
        c.Edit();
        dialogs.Messages.clear();
        const bool valid = dialog.Controller->ValidateAll();
        EXPECT_EQ(valid, std::string(c.Message).empty()) << c.Name;
        EXPECT_EQ(dialogs.Messages, valid ? QStringList() : QStringList({c.Message})) << c.Name;
    }
}

TEST_F(ItemMapPage, FieldsOfARowToBeCreatedNeedADestinationFirst) {
    ChooseTables(*Session, {"customers", "orders"});
    TItemMapDialog dialog(Factory, *Session);
    dialog.Controller->SourceSetChanged();
    TDialogRecorder dialogs;
    // Clicking the fields cell of a row still "To Be Created" shows this message instead of
    // opening "Map Fields".
    emit dialog.Grid->cellClicked(0, imcFields);
    EXPECT_EQ(dialogs.Messages, QStringList({"You need choice a destination item before config fields."}));
}

TEST_F(ItemMapPage, MapFieldsDialogEditsTheStoredMapOfTheRow) {
    ChooseTables(*Session, {"customers", "orders"});
    TItemMapDialog dialog(Factory, *Session);
    dialog.Controller->SourceSetChanged();

    QStringList offered;
    // Inside the modal "Map Fields" window, the row of "note" is pointed at "total", the "total"
    // row is unticked, and OK stores the grid.
    test::WhenModal([&offered](QWidget* shown) {
        EXPECT_EQ(shown->windowTitle(), "Map Fields");
        auto* grid = Child<QTableWidget>(shown, "grdFields");
        auto* target = qobject_cast<QComboBox*>(grid->cellWidget(2, fmcTarget));
        offered = test::Entries(target);
        // The pick list offers the collection's fields only.
        EXPECT_FALSE(target->isEditable());
        target->setCurrentIndex(target->findText("total"));
        grid->item(1, fmcInclude)->setCheckState(Qt::Unchecked);
        Child<QAbstractButton>(shown, "btnOK")->click();
    });
    emit dialog.Grid->cellClicked(1, imcFields);
    // The pick list holds the collection's fields without "_id".
    EXPECT_EQ(offered, QStringList({"id", "total"}));
    // After OK the stored map has "total" unticked and "note" mapped to "total".
    EXPECT_EQ(NameValue(FieldsMaps(*Session), "orders"), "-1;id;id;;0|0;total;total;;0|-1;note;total;;0");

    // "Cancel" keeps the stored map.
    test::WhenModal([](QWidget* shown) {
        qobject_cast<QTableWidget*>(Child<QTableWidget>(shown, "grdFields"))->item(0, fmcInclude)->setCheckState(Qt::Unchecked);
        Child<QAbstractButton>(shown, "btnCancel")->click();
    });
    // ConfigRow(1) opens the same dialog for row 1 as clicking its fields cell.
    dialog.Fields().ConfigRow(1);
    EXPECT_EQ(NameValue(FieldsMaps(*Session), "orders"), "-1;id;id;;0|0;total;total;;0|-1;note;total;;0");
}

TEST_F(ItemMapPage, AfterARunCreatedCollectionsAreShown) {
    ChooseTables(*Session, {"customers", "orders"});
    TItemMapDialog dialog(Factory, *Session);
    dialog.Controller->SourceSetChanged();
    dialog.Controller->SaveSessionOptions();
    auto& map = dynamic_cast<TNToNItemMapOptions&>(Session->ItemMapOptions());
    // What a run does to the first item: it selects it, which names the collection after the table.
    map.SelectItem(0);
    EXPECT_EQ(map.Items[0]->DestName, "customers");

    // AfterRun shows the created collection in the first row and adds it to the other rows' lists
    // after "To Be Created".
    dialog.Controller->AfterRun();
    EXPECT_EQ(dialog.Dests(), QStringList({"customers", "orders"}));
    EXPECT_EQ(test::Entries(dialog.DestCell(1)), QStringList({"orders", "To Be Created", "customers"}));
}

TEST_F(ItemMapPage, RoundTripThroughTheSessionFileAndProposalsForEmptyMaps) {
    test::TempDir dir;
    const std::string file = dir.File("tables.ula");
    ChooseTables(*Session, {"customers", "orders"});
    {
        TItemMapDialog dialog(Factory, *Session);
        dialog.Controller->SourceSetChanged();
        // The stored map differs from the proposal, so the reload shows that a non-empty map is
        // kept and not proposed again.
        SetNameValue(FieldsMaps(*Session), "orders", "-1;id;total;;0|0;total;;;0|0;note;;;0");
        dialog.Controller->SaveSessionOptions();
        // Session->Save writes the whole session, item map included, to one file.
        Session->Save(file);
    }
    auto loaded = NewSession();
    loaded->Load(file);
    {
        TItemMapDialog dialog(Factory, *loaded);
        dialog.Controller->LoadSessionOptions();
        EXPECT_EQ(test::ColumnTexts(dialog.Grid, imcSource), QStringList({"customers", "orders"}));
        EXPECT_EQ(dialog.Dests(), QStringList({"To Be Created", "orders"}));
        EXPECT_EQ(NameValue(FieldsMaps(*loaded), "orders"), "-1;id;total;;0|0;total;;;0|0;note;;;0");
        dialog.Controller->SaveSessionOptions();
        // Saving the reloaded page gives item-map options equal to the first session's.
        EXPECT_TRUE(loaded->ItemMapOptions().Equals(Session->ItemMapOptions()));
    }
    // A table going into an existing collection whose stored map is empty gets the proposal.
    SetNameValue(FieldsMaps(*loaded), "orders", "");
    TItemMapDialog dialog(Factory, *loaded);
    dialog.Controller->LoadSessionOptions();
    // The emptied map is replaced by the proposal when the page loads.
    EXPECT_EQ(NameValue(FieldsMaps(*loaded), "orders"), "-1;id;id;;0|-1;total;total;;0|-1;note;;;0");
}

} // namespace
} // namespace corvessa
