// The MongoDB destination pages and the field-map page against the real test server: the proposed
// collection, the load type and its round trip, the targets offered by an existing collection,
// the automatic field proposals, the field types proposed and kept, the field-map checks, and the
// field-map text.
#include "PageTestSupport.h"

#include "destination/UMongoCollectionDestOptions.h"
#include "destination/UMongoCollectionsContainOptions.h"
#include "engine/USourceSetOptions.h"
#include "engine/UTableSourceOptions.h"
#include "platform/UMyIniFile.h"
#include "support/TestFolders.h"
#include "ui/UMongoQueryForm.h"
#include "ui/editor/UEditorControls.h"
#include "ui/editor/UWizardDialogs.h"
#include "ui/pages/UFieldMapController.h"
#include "ui/pages/UMongoCollectionDestController.h"
#include "ui/pages/UPageGrid.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace corvessa {
namespace {

using test::Child;
using test::TDialogRecorder;

// Two source tables: "people" has a bracket-quoted column "a/b", so the field proposal must turn
// the slash into a usable field name, and "wide" has five untyped columns so the field-map checks
// can address rows 2 and 5.
const char* const SourceSql = "create table people (id integer, name text, [a/b] text);"
                              "insert into people values (1, 'ann', 'x');"
                              "create table wide (c1, c2, c3, c4, c5);"
                              "insert into wide values (1, 2, 3, 4, 5);";

// Each test gets fresh source and server databases from Pair, one "staff" document inserted in
// SetUp, and a TableToMongoCollection session whose source and destination options are cast to
// their concrete types so tests can read and set their fields directly.
class DestPages : public test::PageTest {
protected:
    void SetUp() override {
        // The "staff" collection has to exist before any dialog is built: the collection combo
        // lists existing collections when it is made, and the field tests read its field names
        // "_id", "name" and "age".
        Pair.Mongo.GetConnection().RunCommand(
            "{insert: \"staff\", documents: [{_id: 1, name: \"ann\", age: 40}]}");
        Session = test::NewSessionOfKind(Factory, "TableToMongoCollection");
        // A dynamic_cast to a reference throws std::bad_cast when the session kind gives other
        // option types, so a wrong kind fails SetUp instead of leaving a null pointer for the
        // tests.
        Source = &dynamic_cast<TTableSourceOptions&>(Session->SourceSetOptions().SourceOptions());
        Dest = &dynamic_cast<TMongoCollectionDestOptions&>(Session->DestSetOptions().DestOptions());
    }

    // The source options read the table as choosing it on the source page does.
    void ChooseTable(const std::string& table) {
        // SetItemName comes before AfterLoad so that the options read the table just named. Tests
        // that add a table through Pair.Sqlite close that connection before calling this.
        Source->SetItemName(table);
        Source->AfterLoad();
    }

    // Pair is a member, so it is built with the fixture and before SetUp, which needs its server
    // connection for the insert.
    test::TLoggedOnPair Pair{SourceSql, "pagesdest"};
    std::unique_ptr<TConvertSession> Session;
    // Source and Dest point into options owned by Session and stay valid only while Session holds
    // the same session.
    TTableSourceOptions* Source = nullptr;
    TMongoCollectionDestOptions* Dest = nullptr;
};

// The one-collection page and the field-map page on one destination dialog, bound like the wizard
// binds them.
struct TCollectionDialog {
    // The order follows the wizard: both packages are bound to the one dialog, and then each
    // controller gets its models before InitUI receives its package. The widget lookups come last
    // so they find the controls the bound dialog holds.
    TCollectionDialog(TConvertSessionObjectFactory& factory, TConvertSession& session) {
        const TConvertTypeOptions& kind = session.ConvertTypeOptions();
        DestPackage = test::Made<TMongoCollectionDestUIPackage>(factory.NewDestUIPackage(kind.DestType));
        FieldPackage = test::Made<TFieldMapUIPackage>(factory.NewFieldMapUIPackage(kind));
        DestPackage->Bind(&Dialog);
        FieldPackage->Bind(&Dialog);
        DestPage = test::Made<TMongoCollectionDestController>(factory.NewDestController(kind.DestType));
        DestPage->SetModel(&session.DestSetOptions().DestOptions());
        DestPage->SetSourceOptions(&session.SourceSetOptions().SourceOptions());
        DestPage->InitUI(DestPackage.get());
        // DestChanges counts the dest page's change notifications. Tests use it to tell user
        // edits, which notify, from LoadSessionOptions, which does not.
        DestPage->OnChanged = [this](QObject*) { ++DestChanges; };
        FieldMap = test::Made<TMongoCollectionFieldMapController>(factory.NewFieldMapController(kind));
        FieldMap->SetSourceOptions(&session.SourceSetOptions().SourceOptions());
        FieldMap->SetDestOptions(&session.DestSetOptions().DestOptions());
        FieldMap->InitUI(FieldPackage.get());
        Collection = test::Child<QComboBox>(&Dialog, "cbbDestCollection");
        LoadType = test::Child<QComboBox>(&Dialog, "cbbLoadType");
        Grid = test::Child<QTableWidget>(&Dialog, "grdFields");
    }
    // Targets collects each row's target through the view in row order, converting from
    // std::string. An unset target gives an empty entry.
    QStringList Targets() const {
        QStringList targets;
        for (int row = 0; row < Grid->rowCount(); ++row) targets << QString::fromStdString(FieldMap->View()->GetTarget(row));
        return targets;
    }
    // Dialog is declared before the packages and controllers, so it is destroyed after them and
    // the controllers never outlive the widgets they were bound to.
    TSetMongoCollectionDlg Dialog;
    std::unique_ptr<TMongoCollectionDestUIPackage> DestPackage;
    std::unique_ptr<TFieldMapUIPackage> FieldPackage;
    std::unique_ptr<TMongoCollectionDestController> DestPage;
    std::unique_ptr<TMongoCollectionFieldMapController> FieldMap;
    // Collection, LoadType and Grid are children owned by Dialog and live only as long as Dialog.
    QComboBox* Collection;
    QComboBox* LoadType;
    QTableWidget* Grid;
    int DestChanges = 0;
};

TEST_F(DestPages, CollectionPageProposesTheSourceItemAndChecksTheName) {
    ChooseTable("people");
    TCollectionDialog dialog(Factory, *Session);
    // Before SourceSetChanged the combo offers only the existing collections, here just "staff".
    // The source item is not yet proposed.
    EXPECT_EQ(test::Entries(dialog.Collection), QStringList({"staff"}));

    // SourceSetChanged proposes the chosen table's name. It shows "people", notifies exactly once
    // and stores the name in Dest->Collection.
    dialog.DestPage->SourceSetChanged();
    EXPECT_EQ(dialog.Collection->currentText(), "people");
    EXPECT_EQ(dialog.DestChanges, 1);
    EXPECT_EQ(Dest->Collection, "people");

    // A query source's item is called "Data".
    auto query = test::NewSessionOfKind(Factory, "QueryToMongoCollection");
    // The query session chooses no table, and its proposed collection is the item name "Data".
    TCollectionDialog queryDialog(Factory, *query);
    queryDialog.DestPage->SourceSetChanged();
    EXPECT_EQ(queryDialog.Collection->currentText(), "Data");

    // The recorder collects the messages the checks show. It is cleared before each case so only
    // that case's message is compared.
    TDialogRecorder dialogs;
    const struct {
        const char* Text;
        bool Valid;
    } cases[] = {{"", false}, {"   ", false}, {"staff", true}, {" new one ", true}};
    for (const auto& c : cases) {
        dialog.Collection->setEditText(c.Text);
        dialogs.Messages.clear();
        // The bracketed text in the failure output makes the empty and blank cases tell apart.
        EXPECT_EQ(dialog.DestPage->ValidateAll(), c.Valid) << "[" << c.Text << "]";
        EXPECT_EQ(dialogs.Messages, c.Valid ? QStringList() : QStringList({"Input collection name"})) << c.Text;
    }
    // Typing is a change: the collection name as typed, untrimmed.
    EXPECT_EQ(Dest->Collection, " new one ");
}

TEST_F(DestPages, ViewShowsTheCollectionsDocumentsInAQueryWindow) {
    TCollectionDialog dialog(Factory, *Session);
    dialog.Collection->setEditText("staff");
    QString query, result;
    // WhenModal runs the callback on the next modal window. It reads the query form's editor and
    // result and then closes the window so that View() returns.
    test::WhenModal([&](QWidget* shown) {
        auto* form = Child<TMongoQueryForm>(shown, "MongoQueryForm");
        query = form->Editor()->toPlainText();
        result = form->Result()->toPlainText();
        shown->close();
    });
    dialog.DestPage->View();
    // The query is built from the collection name, and its result holds the "ann" document
    // inserted in SetUp.
    EXPECT_EQ(query, "db.staff.find()");
    EXPECT_TRUE(result.contains("\"ann\"")) << result.toStdString();
}

TEST_F(DestPages, LoadTypeSelectsItsEntryAndNoLoadTypeSelectsNone) {
    TCollectionDialog dialog(Factory, *Session);
    // The combo lists the load types in the order Append, Replace, Upsert, Merge.
    EXPECT_EQ(ListItems(dialog.LoadType), QStringList({"Append", "Replace", "Upsert", "Merge"}));
    const struct {
        TLoadType Stored;
        const char* Shown;
    } cases[] = {{TLoadType::Replace, "Replace"}, {TLoadType::Append, "Append"}, {TLoadType::Merge, "Merge"},
                 {TLoadType::Upsert, "Upsert"},   {TLoadType::None, ""}};
    for (const auto& c : cases) {
        Dest->LoadType = c.Stored;
        dialog.DestPage->LoadSessionOptions();
        // At index -1 the shown text is taken as an empty string so the None case compares with
        // "".
        EXPECT_EQ(dialog.LoadType->currentIndex() < 0 ? QString() : dialog.LoadType->currentText(), c.Shown)
            << c.Shown;
        dialog.DestPage->SaveSessionOptions();
        EXPECT_EQ(Dest->LoadType, c.Stored) << c.Shown;
    }
    // Five loads and saves raised no change notification.
    EXPECT_EQ(dialog.DestChanges, 0) << "loading is no user edit";

    test::TempDir dir;
    const std::string file = dir.File("people.uld");
    // Choosing a load type and typing a collection each notify once, which makes 2.
    test::Choose(dialog.LoadType, "Replace");
    dialog.Collection->setEditText("staff");
    EXPECT_EQ(dialog.DestChanges, 2);
    // The destination options are written to the "Convert" section of the file. A fresh session
    // loads them into equal options, and a dialog built on it shows both values.
    Session->DestSetOptions().Save(file, "Convert");
    auto loaded = test::NewSessionOfKind(Factory, "TableToMongoCollection");
    loaded->DestSetOptions().Load(file, "Convert");
    EXPECT_TRUE(loaded->DestSetOptions().Equals(Session->DestSetOptions()));
    TCollectionDialog reopened(Factory, *loaded);
    reopened.DestPage->LoadSessionOptions();
    EXPECT_EQ(reopened.Collection->currentText(), "staff");
    EXPECT_EQ(reopened.LoadType->currentText(), "Replace");
}

// The key-field entry beside the load type, on the one-collection page and on the collection-set
// page: enabled for Upsert and Merge only; names typed with commas are stored trimmed, a stored list
// is shown, and an emptied entry stores none.
TEST_F(DestPages, KeyFieldsEntryServesUpsertAndMerge) {
    TCollectionDialog dialog(Factory, *Session);
    // The one-collection page and the collection-set page each have their own "edtKeyFields"
    // entry, looked up on their own dialogs.
    auto* collectionKeys = Child<QLineEdit>(&dialog.Dialog, "edtKeyFields");
    auto setSession = test::NewSessionOfKind(Factory, "TableSetToMongoCollectionSet");
    auto& contain = dynamic_cast<TMongoCollectionsContainOptions&>(
        dynamic_cast<TNItemDestSetOptions&>(setSession->DestSetOptions()).ContainOptions());
    // The set page is built the way the collection-set test builds it: the package is bound to its
    // own dialog, and the model is set before InitUI.
    TDestMongoCollectionListDlg setDialog;
    auto package =
        test::Made<TMongoCollectionsContainUIPackage>(Factory.NewDestSetContainUIPackage("MongoCollection"));
    package->Bind(&setDialog);
    auto setPage = test::Made<TMongoCollectionsContainController>(
        Factory.NewDestSetContainController("MongoCollection"));
    setPage->SetModel(&contain);
    setPage->InitUI(package.get());
    auto* setKeys = Child<QLineEdit>(&setDialog, "edtKeyFields");
    auto* group = Child<TRadioGroup>(&setDialog, "rgConvertType");

    const struct {
        const char* LoadType;
        bool Enabled;
    } loadTypes[] = {{"Append", false}, {"Upsert", true}, {"Replace", false}, {"Merge", true}};
    for (const auto& c : loadTypes) {
        test::Choose(dialog.LoadType, c.LoadType);
        EXPECT_EQ(collectionKeys->isEnabled(), c.Enabled) << c.LoadType;
        // The set page's radio group takes an index, and indexOf finds the load type's position
        // among the group's items, which are the same four names as the combo.
        group->SetItemIndex(static_cast<int>(group->Items().indexOf(c.LoadType)));
        EXPECT_EQ(setKeys->isEnabled(), c.Enabled) << c.LoadType;
    }

    const struct {
        const char* Typed;
        std::vector<std::string> Stored;
        const char* Shown;
    } entries[] = {{" customer , order_date ", {"customer", "order_date"}, "customer, order_date"},
                   {"code,,", {"code"}, "code"},
                   {"", {}, ""}};
    for (const auto& c : entries) {
        collectionKeys->setText(c.Typed);
        // On the one-collection page setText alone updates Dest->KeyFields. The set page stores
        // its entry only when SaveSessionOptions runs.
        EXPECT_EQ(Dest->KeyFields, c.Stored) << c.Typed; // typing is a change
        dialog.DestPage->LoadSessionOptions();
        EXPECT_EQ(collectionKeys->text(), c.Shown) << c.Typed;

        setKeys->setText(c.Typed);
        setPage->SaveSessionOptions();
        EXPECT_EQ(contain.KeyFields, c.Stored) << c.Typed;
        // Overwriting the entry with "left over" shows that LoadSessionOptions replaces the text
        // with the stored list instead of keeping stale text.
        setKeys->setText("left over");
        setPage->LoadSessionOptions();
        EXPECT_EQ(setKeys->text(), c.Shown) << c.Typed;
    }

    // A loaded Merge session shows its keys in an enabled entry.
    Dest->LoadType = TLoadType::Merge;
    // The load type is set in the model without any user choice. LoadSessionOptions still enables
    // the entry, so enabling follows the loaded load type too.
    Dest->KeyFields = {"region"};
    dialog.DestPage->LoadSessionOptions();
    EXPECT_TRUE(collectionKeys->isEnabled());
    EXPECT_EQ(collectionKeys->text(), "region");
}

TEST_F(DestPages, CollectionSetPageListsCollectionsAndKeepsTheLoadType) {
    auto session = test::NewSessionOfKind(Factory, "TableSetToMongoCollectionSet");
    auto& contain = dynamic_cast<TMongoCollectionsContainOptions&>(
        dynamic_cast<TNItemDestSetOptions&>(session->DestSetOptions()).ContainOptions());
    TDestMongoCollectionListDlg dialog;
    auto package = test::Made<TMongoCollectionsContainUIPackage>(Factory.NewDestSetContainUIPackage("MongoCollection"));
    package->Bind(&dialog);
    auto page = test::Made<TMongoCollectionsContainController>(Factory.NewDestSetContainController("MongoCollection"));
    page->SetModel(&contain);
    page->InitUI(package.get());
    // Column 0 of the collection list shows the existing collections, here only "staff".
    EXPECT_EQ(test::ColumnTexts(Child<QTableWidget>(&dialog, "grdCollectionList"), 0), QStringList({"staff"}));

    // The items of the one-collection list, in its order, with "Replace" chosen in a new dialog.
    TDestMongoCollectionListDlg fresh;
    // A dialog with no model yet has "Replace", index 1, chosen.
    EXPECT_EQ(Child<TRadioGroup>(&fresh, "rgConvertType")->Items(), QStringList({"Append", "Replace", "Upsert", "Merge"}));
    EXPECT_EQ(Child<TRadioGroup>(&fresh, "rgConvertType")->ItemIndex(), 1);
    auto* group = Child<TRadioGroup>(&dialog, "rgConvertType");
    // Each stored load type selects its index in the group's order, and saving gives the same
    // value back. None selects -1 and saves as None.
    for (const auto& [stored, index] : std::vector<std::pair<TLoadType, int>>{
             {TLoadType::Append, 0}, {TLoadType::Replace, 1}, {TLoadType::Merge, 3}, {TLoadType::None, -1}}) {
        contain.LoadType = stored;
        page->LoadSessionOptions();
        EXPECT_EQ(group->ItemIndex(), index) << index;
        page->SaveSessionOptions();
        EXPECT_EQ(contain.LoadType, stored) << index;
    }
    // The checks pass even with the load type last set to None.
    EXPECT_TRUE(page->ValidateAll());
}

TEST_F(DestPages, FieldMapProposesAFieldOfTheColumnsOwnName) {
    ChooseTable("people");
    TCollectionDialog dialog(Factory, *Session);
    // SourceSetChanged fills one row per column of "people", with every row ticked. Each target is
    // the column's own name, with "a/b" written as "a_b".
    dialog.FieldMap->SourceSetChanged();
    EXPECT_EQ(test::ColumnTexts(dialog.Grid, fmcSource), QStringList({"id", "name", "a/b"}));
    EXPECT_EQ(test::TickedTexts(dialog.Grid, fmcInclude, fmcSource), QStringList({"id", "name", "a/b"}));
    EXPECT_EQ(dialog.Targets(), QStringList({"id", "name", "a_b"}));
    // The date-format and null-if columns are hidden on this page.
    EXPECT_TRUE(dialog.Grid->isColumnHidden(fmcDateFormat));
    EXPECT_TRUE(dialog.Grid->isColumnHidden(fmcNullIf));
    // The proposal is stored at once.
    EXPECT_EQ(Dest->Columns, (std::vector<std::string>{"id", "name", "a_b"}));
    EXPECT_TRUE(Source->MapColumns);

    // An existing collection offers its fields, without "_id".
    dialog.Collection->setEditText("staff");
    // Typing the name of an existing collection fills ExistingFieldNames with all its fields,
    // "_id" included.
    EXPECT_EQ(Dest->ExistingFieldNames, (std::vector<std::string>{"_id", "name", "age"}));
    dialog.FieldMap->DestSetChanged();
    // After DestSetChanged the target pick list drops "_id". The targets already proposed stay,
    // even though "id" and "a_b" are not fields of "staff".
    EXPECT_EQ(test::Entries(dialog.FieldMap->View()->TargetCell(0)), QStringList({"name", "age"}));
    EXPECT_EQ(dialog.Targets(), QStringList({"id", "name", "a_b"}));
}

TEST_F(DestPages, FieldMapChecksTellWhichRowToFix) {
    ChooseTable("wide");
    TCollectionDialog dialog(Factory, *Session);
    TDialogRecorder dialogs;
    // Edit changes the fresh proposal, Message is the expected text (empty when the map is valid),
    // and SelectedRow is the row the check must make current, or -1 to skip that comparison.
    struct TCase {
        const char* Name;
        std::function<void(TMongoCollectionFieldMapView&)> Edit;
        const char* Message; // empty: valid
        int SelectedRow;
    };
    // Messages number rows from 1, so row index 1 is "field #2". A duplicate is reported at the
    // later row and names the earlier one, and the later row becomes current. An excluded row's
    // empty target is not checked. "C2" next to "c2" passes, so the duplicate check compares
    // case-sensitively.
    const TCase cases[] = {
        {"proposal", [](TMongoCollectionFieldMapView&) {}, "", -1},
        {"nothing included", [](TMongoCollectionFieldMapView& view) { view.CheckAll(false); },
         "please select table fields.", -1},
        {"second row without target", [](TMongoCollectionFieldMapView& view) { view.SetTarget(1, ""); },
         "please config field #2", 1},
        {"empty target of an excluded row",
         [](TMongoCollectionFieldMapView& view) {
             view.SetTarget(1, "");
             view.SetIncluded(1, false);
         },
         "", -1},
        {"rows 2 and 5 into x",
         [](TMongoCollectionFieldMapView& view) {
             view.SetTarget(1, "x");
             view.SetTarget(4, "x");
         },
         "field #5 should not same as field #2 please change it.", 4},
        {"targets differing in case", [](TMongoCollectionFieldMapView& view) { view.SetTarget(0, "C2"); }, "", -1},
    };
    for (const TCase& c : cases) {
        // SourceSetChanged rebuilds the proposal before each case, so each edit starts again from
        // all five rows ticked with their own names as targets.
        dialog.FieldMap->SourceSetChanged();
        dialog.Grid->clearSelection();
        c.Edit(*dialog.FieldMap->View());
        dialogs.Messages.clear();
        const bool valid = dialog.FieldMap->ValidateAll();
        EXPECT_EQ(valid, std::string(c.Message).empty()) << c.Name;
        EXPECT_EQ(dialogs.Messages, valid ? QStringList() : QStringList({c.Message})) << c.Name;
        if (c.SelectedRow >= 0) {
            EXPECT_EQ(dialog.Grid->currentRow(), c.SelectedRow) << c.Name;
        }
    }
}

TEST_F(DestPages, FieldMapTextListsEveryRow) {
    // The new table goes in through the SQLite connection, which is then closed so the source
    // options can read the table.
    Pair.Sqlite.Exec("create table pair (id integer, name text);");
    Pair.Sqlite.Close();
    ChooseTable("pair");
    TCollectionDialog dialog(Factory, *Session);
    TMongoCollectionFieldMapController& map = *dialog.FieldMap;
    map.SourceSetChanged();
    // MapToText joins rows with '|' and fields with ';': include flag (-1 ticked, 0 not), source,
    // target, type and a last field. The unticked row with a cleared target therefore gives
    // "0;name;;;0".
    test::Tick(dialog.Grid, 1, fmcInclude, false);
    map.View()->SetTarget(1, "");
    EXPECT_EQ(map.MapToText(), "-1;id;id;;0|0;name;;;0");

    // TextToMap sets the ticks and targets from the text. The last field's "-1" on the second row
    // comes back as 0.
    map.TextToMap("0;id;;;0|-1;name;label;;-1");
    EXPECT_EQ(test::TickedTexts(dialog.Grid, fmcInclude, fmcSource), QStringList({"name"}));
    EXPECT_EQ(dialog.Targets(), QStringList({"", "label"}));
    EXPECT_EQ(map.MapToText(), "0;id;;;0|-1;name;label;;0") << "the MongoDB page keeps no flags";

    // A non-numeric include field such as "yes" throws EConvertError.
    EXPECT_THROW(map.TextToMap("yes;id;id;;0"), EConvertError);
}

TEST_F(DestPages, FieldMapRoundTripsThroughTheSessionFile) {
    ChooseTable("people");
    test::TempDir dir;
    const std::string file = dir.File("people.uld");
    {
        TCollectionDialog dialog(Factory, *Session);
        dialog.DestPage->SourceSetChanged();
        dialog.FieldMap->SourceSetChanged();
        // "name" (row 1) is unticked and the target of "a/b" (row 2) becomes "ab".
        test::Tick(dialog.Grid, 1, fmcInclude, false);
        dialog.FieldMap->View()->SetTarget(2, "ab");
        dialog.DestPage->SaveSessionOptions();
        dialog.FieldMap->SaveSessionOptions();
        // Source->Columns stores the included columns by position as text, "0" and "2".
        // SelectedColumnNames keeps their source names, and Dest->Columns holds only the targets
        // of the included rows.
        EXPECT_EQ(Source->Columns, (std::vector<std::string>{"0", "2"}));
        EXPECT_EQ(Source->SelectedColumnNames, (std::vector<std::string>{"id", "a/b"}));
        EXPECT_EQ(Dest->Columns, (std::vector<std::string>{"id", "ab"}));
        // Both option sets write into the "Convert" section of the same file.
        Session->SourceSetOptions().Save(file, "Convert");
        Session->DestSetOptions().Save(file, "Convert");
    }
    auto loaded = test::NewSessionOfKind(Factory, "TableToMongoCollection");
    loaded->SourceSetOptions().Load(file, "Convert");
    loaded->DestSetOptions().Load(file, "Convert");
    TCollectionDialog reopened(Factory, *loaded);
    reopened.FieldMap->LoadSessionOptions();
    // All three source columns come back as rows. Only the saved ones are ticked, and the unticked
    // "name" row shows an empty target because no target of it was stored.
    EXPECT_EQ(test::ColumnTexts(reopened.Grid, fmcSource), QStringList({"id", "name", "a/b"}));
    EXPECT_EQ(test::TickedTexts(reopened.Grid, fmcInclude, fmcSource), QStringList({"id", "a/b"}));
    EXPECT_EQ(reopened.Targets(), QStringList({"id", "", "ab"}));
    // Saving after the reload gives options equal to the first session's on both sides, so the
    // round trip keeps everything.
    reopened.FieldMap->SaveSessionOptions();
    EXPECT_TRUE(loaded->SourceSetOptions().Equals(Session->SourceSetOptions()));
    EXPECT_TRUE(loaded->DestSetOptions().Equals(Session->DestSetOptions()));
}

TEST_F(DestPages, FieldMapProposesTypesOfTextColumnsAndKeepsTheChosenTypes) {
    // The text columns hold JSON text with a NULL, ISO dates with one empty string, and codes with
    // leading zeros. "at" has no declared type and holds dotted dates, and "amount" is real.
    Pair.Sqlite.Exec("create table typed (id integer, doc text, born text, code varchar(10), at, amount real);"
                     "insert into typed values (1, '{\"a\": 1}', '2021-01-01', '12209', '31.12.2020', 1.5);"
                     "insert into typed values (2, '[1, 2]', '2024-02-29', 'WA1 1DP', '01.02.2021', 2);"
                     "insert into typed values (3, NULL, '', '05021', '02.03.2022', 3);");
    Pair.Sqlite.Close();
    ChooseTable("typed");
    test::TempDir dir;
    const std::string file = dir.File("typed.uld");
    // The types lambda reads the text of each row's type combo in row order.
    const auto types = [](const TCollectionDialog& dialog) {
        QStringList shown;
        for (int row = 0; row < dialog.Grid->rowCount(); ++row)
            shown << dialog.FieldMap->View()->TypeCell(row)->currentText();
        return shown;
    };
    {
        TCollectionDialog dialog(Factory, *Session);
        dialog.FieldMap->SourceSetChanged();
        // Unlike date format and null-if, the type column is shown on this page.
        EXPECT_FALSE(dialog.Grid->isColumnHidden(fmcType));
        // Types are proposed from the values: "json" for doc, "date:yyyy-mm-dd" for born despite
        // its empty string, and "date:dd.mm.yyyy" for the untyped "at" column. id, code and amount
        // get "auto".
        EXPECT_EQ(types(dialog), QStringList({"auto", "json", "date:yyyy-mm-dd", "auto", "date:dd.mm.yyyy", "auto"}));
        QComboBox* code = dialog.FieldMap->View()->TypeCell(3);
        // "auto" is the first entry, so index 0 at the born cell sets it back to "auto".
        EXPECT_EQ(code->itemText(0), "auto");
        code->setCurrentIndex(code->findText("string"));
        QComboBox* born = dialog.FieldMap->View()->TypeCell(2);
        born->setCurrentIndex(0);
        // The dest page's SourceSetChanged after the edits leaves the chosen types in place for
        // the save.
        dialog.DestPage->SourceSetChanged();
        dialog.FieldMap->SaveSessionOptions();
        // FieldTypes keeps only the rows whose type isn't "auto", keyed by source name, so born,
        // now "auto", is absent.
        EXPECT_EQ(Dest->FieldTypes, (TNameValueList{{"doc", "json"}, {"code", "string"}, {"at", "date:dd.mm.yyyy"}}));
        EXPECT_EQ(dialog.FieldMap->MapToText(),
                  "-1;id;id;;0|-1;doc;doc;json;0|-1;born;born;;0|-1;code;code;string;0|-1;at;at;date:dd.mm.yyyy;0|"
                  "-1;amount;amount;;0");
        Session->SourceSetOptions().Save(file, "Convert");
        Session->DestSetOptions().Save(file, "Convert");
    }
    // DestTypes stores one type per row joined by '|', empty for "auto": six rows give five
    // separators.
    EXPECT_EQ(TMyIniFile(file).ReadString("Convert", "DestTypes", ""), "|json||string|date:dd.mm.yyyy|");
    auto loaded = test::NewSessionOfKind(Factory, "TableToMongoCollection");
    loaded->SourceSetOptions().Load(file, "Convert");
    loaded->DestSetOptions().Load(file, "Convert");
    TCollectionDialog reopened(Factory, *loaded);
    reopened.FieldMap->LoadSessionOptions();
    // The stored choices, the "auto" of the date column included, not the proposals.
    EXPECT_EQ(types(reopened), QStringList({"auto", "json", "auto", "string", "date:dd.mm.yyyy", "auto"}));
    // TextToMap replaces all rows with the two given. An empty type shows as "auto".
    reopened.FieldMap->TextToMap("-1;id;id;int32;0|-1;doc;doc;;0");
    EXPECT_EQ(types(reopened), QStringList({"int32", "auto"}));
}

} // namespace
} // namespace corvessa
