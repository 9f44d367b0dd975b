// The MongoDB query window and collection tree against the real test server (FerretDB): find
// results as JSON with every value type, commands, errors shown as errors, View Collection from
// the tree, and Drop Collection after the question.
#include "UiTestSupport.h"

#include "base/ULog.h"
#include "destination/UMongoObjectFactory.h"
#include "platform/UAppSettings.h"
#include "sourcedb/UDBObjectFactory.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"
#include "ui/UFormManager.h"
#include "ui/UMainForm.h"
#include "ui/UMongoQueryForm.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTreeWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvessa {
namespace {

using test::TDialogRecorder;

class MongoQueryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The database name is set by the member initializer when the fixture is built, so it
        // exists before this connect; the inserts below go to that database.
        test::ConnectMongo(Mongo, DatabaseName);
        // Document 1 carries one value of each kind the find test looks for: string, double,
        // integer, boolean, an array mixing a number and a string, and a nested document. Document
        // 2 holds only text, so the result mixes documents of different shapes.
        Mongo.GetConnection().RunCommand(
            "{insert: \"c\", documents: [{_id: 1, text: \"x\", number: 2.5, whole: 7, flag: true, "
            "list: [1, \"two\"], inner: {k: \"v\"}}, {_id: 2, text: \"y\"}]}");
        // A second collection for the tree, which must still be there after "c" is dropped in
        // TreeViewsAndDropsCollections.
        Mongo.GetConnection().RunCommand("{insert: \"other\", documents: [{_id: 1}]}");
    }

    TMongoObjectFactory Mongo;
    std::string DatabaseName = test::UniqueDatabaseName("uiquery");
};

TEST_F(MongoQueryWindow, FindListsTheDocumentsAsJson) {
    TMongoQueryForm form(Mongo);
    form.SetQueryText("db.c.find()");
    form.Run();
    // The checks look for substrings, so field order and indentation only matter as far as the
    // `"key": value` spacing inside each part.
    const QString json = form.Result()->toPlainText();
    for (const char* part : {"\"text\": \"x\"", "\"number\": 2.5", "\"flag\": true", "\"two\"",
                             "\"k\": \"v\"", "\"text\": \"y\""})
        EXPECT_TRUE(json.contains(part)) << part << "\n" << json.toStdString();
    // For two documents the status reads "First 2 records in ", then the time, then " seconds. ".
    // The trailing space is part of the expected text.
    EXPECT_TRUE(form.StatusText().startsWith("First 2 records in ")) << form.StatusText().toStdString();
    EXPECT_TRUE(form.StatusText().endsWith(" seconds. "));

    // Only _id 2 matches the filter. "x" must be gone and "y" present, which also shows that a new
    // run replaces the pane instead of appending to it.
    form.SetQueryText("db.c.find({_id: 2}).limit(5)");
    form.Run();
    EXPECT_FALSE(form.Result()->toPlainText().contains("\"x\""));
    EXPECT_TRUE(form.Result()->toPlainText().contains("\"y\""));

    form.SetQueryText("db.c.find({_id: 99})");
    form.Run();
    // No matching document gives the literal text "Empty" rather than an empty pane, and the
    // status still reports a count of 0.
    EXPECT_EQ(form.Result()->toPlainText(), "Empty");
    EXPECT_TRUE(form.StatusText().startsWith("First 0 records"));
}

TEST_F(MongoQueryWindow, ObjectIdsAreShownAsTheShellWritesThemOrAsExtendedJson) {
    // The _id is written as a string in the shell's ObjectID notation, while name holds the same
    // notation around a value that is not hex.
    Mongo.GetConnection().RunCommand(
        R"json({insert: "ids", documents: [{_id: "ObjectID(\"5f1d7a3b9c0e4a2b8c6d4e1f\")", name: "ObjectID(\"x\")"}]})json");
    const auto typed = nlohmann::json::parse(
        Mongo.GetConnection().RunCommand(R"({count: "ids", query: {_id: {$type: "objectId"}}})"));
    // Makes sure the display checks below test how an ObjectId is shown, not how the value was
    // stored.
    ASSERT_EQ(typed.at("n"), 1) << "stored as an ObjectId";
    // The shell's form by default; relaxed Extended JSON when config.ini asks for it.
    const std::string configFile = GetAppDataFolder("Corvessa") + "config.ini";
    // First pass runs with the settings as they are (shell form expected); second pass writes
    // JsonForm=Relaxed and expects the $oid object. ReloadAppConfig before each form makes the new
    // form read the current file.
    for (const bool shell : {true, false}) {
        if (!shell) test::WriteFile(configFile, "[MongoDB]\nJsonForm=Relaxed\n");
        ReloadAppConfig();
        TMongoQueryForm form(Mongo);
        form.SetQueryText("db.ids.find()");
        form.Run();
        const QString json = form.Result()->toPlainText();
        // The relaxed form is matched with its exact newlines and its 4- and 8-space indentation,
        // so the pretty-printing layout is pinned too.
        EXPECT_TRUE(json.contains(shell
                                      ? R"json("_id": ObjectId("5f1d7a3b9c0e4a2b8c6d4e1f"))json"
                                      : "\"_id\": {\n        \"$oid\": \"5f1d7a3b9c0e4a2b8c6d4e1f\"\n    }"))
            << json.toStdString();
        EXPECT_TRUE(json.contains(R"json("name": "ObjectID(\"x\")")json"))
            << "a string that is no ObjectId stays a string";
    }
    // Deleting the file and reloading puts the default settings back for the tests that follow.
    std::filesystem::remove(configFile);
    ReloadAppConfig();
}

TEST_F(MongoQueryWindow, ErrorsAreShownAsErrors) {
    TMongoQueryForm form(Mongo);
    form.SetQueryText("db.c.find({_id: {$nosuchoperator: 1}})");
    form.Run();
    // The server's error text is not pinned. It must only not read as a success ("Executed") and
    // not be empty.
    EXPECT_NE(form.Result()->toPlainText(), "Executed");
    EXPECT_FALSE(form.Result()->toPlainText().isEmpty());
    // An error is recognised by the pane's style sheet naming red, and the status line stays empty
    // after a failed run.
    EXPECT_TRUE(form.Result()->styleSheet().contains("red"));
    EXPECT_TRUE(form.StatusText().isEmpty());

    // A query cut off inside its filter must end in the same red error style.
    form.SetQueryText("db.c.find({broken");
    form.Run();
    EXPECT_TRUE(form.Result()->styleSheet().contains("red")) << form.Result()->toPlainText().toStdString();
}

TEST_F(MongoQueryWindow, TreeViewsAndDropsCollections) {
    TDialogRecorder dialogs;
    // TMainForm needs a source connection as well, so a one-table SQLite file serves as the source
    // side.
    test::SqliteTestDatabase database;
    database.Exec("create table t (a integer)");
    database.Close();
    TDBObjectFactory source("Sqlite");
    source.GetConnection().Database = database.Path();
    source.GetConnection().Connect();
    TMainForm main(source, Mongo);
    // AfterLogon fills the target tree. The first child of its first top-level item must be the
    // "Collections" folder.
    main.AfterLogon();
    QTreeWidgetItem* collections = main.TargetTree()->topLevelItem(0)->child(0);
    ASSERT_EQ(collections->text(0), "Collections");
    QStringList names;
    for (int i = 0; i < collections->childCount(); ++i) names << collections->child(i)->text(0);
    // Sorted so the check does not depend on the order the tree lists collections.
    names.sort();
    EXPECT_EQ(names, (QStringList{"c", "other"}));

    // With no collection selected, the call only shows this message and opens no tab.
    main.ViewCollectionData();
    EXPECT_EQ(dialogs.LastMessage(), "Please select a collection.");
    for (int i = 0; i < collections->childCount(); ++i)
        if (collections->child(i)->text(0) == "c") main.TargetTree()->setCurrentItem(collections->child(i));
    main.ViewCollectionData();
    // Opening "c" adds exactly one pager tab. Its title is the generated query with limit(20)
    // after a leading space, and its widget is a query form that has already run.
    ASSERT_EQ(main.Pager().Count(), 1);
    EXPECT_EQ(main.Pager().Tabs()->tabText(0), " db.c.find().limit(20)");
    auto* form = qobject_cast<TMongoQueryForm*>(main.Pager().Tabs()->widget(0));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->Result()->toPlainText().contains("\"text\": \"x\""));

    // Declining the confirmation leaves both collections in the tree. The question names the
    // selected collection.
    dialogs.ConfirmAnswer = false;
    main.TargetView().DropCollection();
    EXPECT_EQ(dialogs.Confirmations.last(), "Drop collection c?");
    EXPECT_EQ(collections->childCount(), 2);
    dialogs.ConfirmAnswer = true;
    main.TargetView().DropCollection();
    // The folder item is looked up again after the confirmed drop, so the check does not rely on
    // the earlier item outliving the refresh.
    collections = main.TargetTree()->topLevelItem(0)->child(0);
    ASSERT_EQ(collections->childCount(), 1);
    EXPECT_EQ(collections->child(0)->text(0), "other");
}

TEST_F(MongoQueryWindow, TheDebugLogShowsTheQueryWithoutItsPasswords) {
    TDialogRecorder dialogs;
    // The log is cleared so the searches below only see this run.
    TDebugHelper::ClearLog();
    TMongoQueryForm form(Mongo);
    // A raw command document, not the db.collection form. Whether createUser succeeds does not
    // matter here; only the logged text is checked.
    form.SetQueryText("{createUser: \"logged\", pwd: \"Very-Secret-1\", roles: []}");
    form.Run();
    const std::string log = TDebugHelper::GetLog();
    EXPECT_NE(log.find("createUser: \"logged\""), std::string::npos) << log;
    EXPECT_EQ(log.find("Very-Secret-1"), std::string::npos) << log;
    EXPECT_NE(log.find("******"), std::string::npos) << log;
}

} // namespace
} // namespace corvessa

namespace corvessa {
namespace {

// The editor colours the parts of a query: each sample word gets the colour of its kind, and a
// "$" or a number inside a string stays part of the string.
TEST(MongoQueryHighlighting, EachPartOfAQueryGetsItsColour) {
    QTextDocument document;
    TMongoQueryHighlighter highlighter(&document);
    // One line holding a field name, an operator key, a constructor call, a number, a string
    // containing "$" and a digit, a boolean and a trailing comment.
    const QString query = R"({aggregate: "c", pipeline: [{$match: {_id: ObjectId("5f0c"), n: 42, s: "$x 7", ok: true}}]} // all)";
    document.setPlainText(query);
    highlighter.rehighlight();
    // The whole query is one line, so the first block's layout holds every format range after
    // rehighlight.
    const QList<QTextLayout::FormatRange> formats = document.firstBlock().layout()->formats();
    // Finds the given occurrence of part, then returns the foreground colour of the last format
    // range covering its first character, or an invalid colour if none covers it.
    const auto colourAt = [&](const QString& part, int occurrence = 0) {
        int at = -1;
        // at starts at -1 and each pass searches from at + 1. Occurrence 0 gives the first match,
        // occurrence 1 the second.
        for (int i = 0; i <= occurrence; ++i) at = query.indexOf(part, at + 1);
        QColor colour;
        for (const auto& range : formats)
            if (at >= range.start && at < range.start + range.length) colour = range.format.foreground().color();
        return colour;
    };
    EXPECT_EQ(colourAt("aggregate"), QColor(Qt::darkCyan)) << "a field name";
    EXPECT_EQ(colourAt("$match"), QColor(Qt::darkCyan));
    EXPECT_EQ(colourAt("ObjectId"), QColor(Qt::darkBlue));
    EXPECT_EQ(colourAt("42"), QColor(Qt::darkMagenta));
    EXPECT_EQ(colourAt("\"$x 7\""), QColor(Qt::darkRed));
    // The first "$x" in the query lies inside the string "$x 7", so string colour must win over
    // the colour "$match" gets as a key.
    EXPECT_EQ(colourAt("$x"), QColor(Qt::darkRed)) << "inside a string";
    EXPECT_EQ(colourAt("true"), QColor(Qt::darkBlue));
    EXPECT_EQ(colourAt("// all"), QColor(Qt::darkGreen));
}

} // namespace
} // namespace corvessa
