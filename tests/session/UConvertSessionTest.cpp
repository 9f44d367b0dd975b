// The convert session and its file: round trips of the four kinds key by key, ".bak" copies,
// foreign sections kept, the kind taken from the extension, IsModified, IsBlank, the recent lists
// and the default session folder.
#include "session/UConvertSession.h"

#include "base/UFileUtils.h"
#include "engine/UConvertOptions.h"
#include "engine/UDestSetOptions.h"
#include "engine/UItemMapOptions.h"
#include "engine/UQuerySourceOptions.h"
#include "engine/USchemaChoiceOptions.h"
#include "engine/USourceSetOptions.h"
#include "engine/UTableSourceOptions.h"
#include "platform/UAppSettings.h"
#include "platform/UFolders.h"
#include "platform/UIniFile.h"
#include "platform/USettingsStore.h"
#include "session/SessionTestModels.h"
#include "support/SqliteTestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace corvessa {
namespace {

using test::TTestCollectionDestOptions;

// Each test gets a fresh SQLite source with three numbered tables. One table name holds a space,
// so the table-set kinds can select "t1" and "t 2" and show that such names survive a save.
struct SessionTest : ::testing::Test {
    SessionTest() {
        source.CreateNumbersTable("people", 3);
        source.CreateNumbersTable("t1", 2);
        source.CreateNumbersTable("t 2", 4);
    }

    // Builds a session from the kind name alone through the test factory, so every model keeps its
    // defaults; ModifiedAndBlank relies on this for its IsBlank checks.
    std::unique_ptr<TConvertSession> NewSession(const std::string& convertType) {
        return factory.NewSession(TConvertTypeOptions::FromConvertType(convertType));
    }

    // A session of the kind with every model holding values that differ from the defaults.
    std::unique_ptr<TConvertSession> FilledSession(const std::string& convertType) {
        auto session = NewSession(convertType);
        TSourceOptions& sourceOptions = session->SourceSetOptions().SourceOptions();
        // Each source model gets a value of its own. Query sources get multi-line SQL with CRLF
        // breaks, which LoadedValuesReachTheModels expects back unchanged after a load.
        if (auto* query = dynamic_cast<TQuerySourceOptions*>(&sourceOptions)) {
            query->QueryOptions.Sql = "select id,\r\n  name from people;";
        } else if (auto* set = dynamic_cast<TNItemSourceSetOptions*>(&session->SourceSetOptions())) {
            auto& choice = dynamic_cast<TSchemaChoiceOptions&>(set->ChoiceOptions());
            choice.ItemsOptions.SelectedItems = {"t1", "t 2"};
            sourceOptions.SetItemName("t1");
        } else {
            sourceOptions.SetItemName("people");
        }
        // One-to-one kinds get columns and a collection. The N-to-N kind instead gets a collection
        // load type and an item map.
        if (!session->ConvertTypeOptions().IsNToN()) {
            // Columns are added name first, then id; the load test expects SelectedColumnNames as
            // {"name", "id"}, so the added order is what gets saved.
            sourceOptions.AddSelectedColumn(1, "name");
            sourceOptions.AddSelectedColumn(0, "id");
            sourceOptions.MapColumns = true;
            auto& dest = dynamic_cast<TTestCollectionDestOptions&>(session->DestSetOptions().DestOptions());
            dest.Collection = "people";
            dest.LoadType = "Replace";
            dest.AddColumn({"name", "", "", false});
            dest.AddColumn({"_id", "", "", false});
        } else {
            auto& destSet = dynamic_cast<TNItemDestSetOptions&>(session->DestSetOptions());
            dynamic_cast<test::TTestCollectionsContainOptions&>(destSet.ContainOptions()).LoadType = "Append";
            auto& map = dynamic_cast<TNToNItemMapOptions&>(session->ItemMapOptions());
            // The map items follow the order of the names given, so Items[1] is "t 2". Renaming
            // its destination to "second" gives the load test a non-default value to find.
            map.SourceColumnOptions().SetItemsFromNames({"t1", "t 2"});
            map.Items[1]->DestName = "second";
        }
        // The row and misc settings are set for every kind, so each file's tail keys always carry
        // non-default values.
        session->RowsSelectOptions().LoadRowsType = TLoadRowsType::Part;
        session->RowsSelectOptions().LoadRows = 5;
        session->RowsSelectOptions().SkipRows = 1;
        session->MiscOptions().ErrorsToAllow = 2;
        session->MiscOptions().LogFile = source.Folder().File("run.log");
        return session;
    }

    // The keys of the file's "Convert" section with their values, in file order.
    static std::vector<std::pair<std::string, std::string>> Keys(const std::string& fileName) {
        // Reads the section through TIniFile as well, so the saved file is checked through the
        // same reader the factory's files go through.
        TIniFile ini(fileName);
        std::vector<std::pair<std::string, std::string>> keys;
        for (const std::string& key : ini.ReadSection("Convert"))
            keys.emplace_back(key, ini.ReadString("Convert", key, ""));
        return keys;
    }

    // Drops the values so a test can compare only the order of the saved keys against its expected
    // lists.
    static std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& keys) {
        std::vector<std::string> names;
        for (const auto& [name, value] : keys)
            names.push_back(name);
        return names;
    }

    test::SqliteSourceDatabase source;
    test::TTestSessionObjectFactory factory;
};

// For each kind: the saved keys must match the expected list exactly and in order, and a load
// followed by a save must reproduce every key and value.
TEST_F(SessionTest, EveryKindRoundTripsKeyByKeyInModelOrder) {
    // These four kind keys open every file; saved[0] is checked to hold the convert type itself.
    const std::vector<std::string> kindKeys = {"ConvertType", "SourceType", "DestType", "SourceStoreType"};
    const std::vector<std::string> columnKeys = {"Columns", "SelectedColumnNames", "MapColumns"};
    const std::vector<std::string> destKeys = {"Collection", "LoadType", "DestFields"};
    const std::vector<std::string> tailKeys = {
        "LoadRowsType",     "LoadRows",    "SkipRows", "ErrorsToAllow", "LogFile",      "TypesFromSchema",
        "IdFromPrimaryKey", "CopyIndexes", "Verify",   "SyncCapture",   "SyncWatermark"};
    // Concatenates the key lists in the order given, so each case reads as the model order of its
    // file.
    auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Single-table kinds write their source keys after the column keys. Table-set kinds write the
    // schema choice keys first. The N-to-N kind replaces the destination keys with its own three.
    const struct Case {
        std::string convertType, ext;
        std::vector<std::string> keys;
    } cases[] = {
        {"TableToMongoCollection", ".uld",
         join({kindKeys, columnKeys, {"SourceSchema", "ShowViews", "SourceTable"}, destKeys, tailKeys})},
        {"QueryToMongoCollection", ".ulq", join({kindKeys, columnKeys, {"Sql"}, destKeys, tailKeys})},
        {"TableSetToMongoCollection", ".uls",
         join({kindKeys,
               {"SourceSchema", "ShowViews", "SelectedItems"},
               columnKeys,
               {"SourceTable"},
               destKeys,
               tailKeys})},
        {"TableSetToMongoCollectionSet", ".ula",
         join({kindKeys,
               {"SourceSchema", "ShowViews", "SelectedItems"},
               columnKeys,
               {"SourceTable"},
               {"LoadType", "IncludeAllSourceItems", "CollectionMaps"},
               tailKeys})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.convertType);
        // Two files per case, so the resaved keys can be compared with the first save's keys
        // without one file overwriting the other.
        const std::string first = source.Folder().File("first" + c.ext);
        const std::string second = source.Folder().File("second" + c.ext);
        auto session = FilledSession(c.convertType);
        session->Save(first);
        const auto saved = Keys(first);
        EXPECT_EQ(Names(saved), c.keys);
        EXPECT_EQ(saved[0].second, c.convertType);

        std::unique_ptr<TConvertSession> loaded = factory.LoadSession(first);
        EXPECT_EQ(loaded->ConvertTypeOptions().ConvertType, c.convertType);
        // DefaultExt holds the extension without its dot, e.g. ".ulq" gives "ulq".
        EXPECT_EQ(loaded->DefaultExt, c.ext.substr(1));
        EXPECT_TRUE(loaded->Equals(*session));
        // A session that was just loaded counts as unmodified.
        EXPECT_FALSE(loaded->IsModified());
        // Resaving the loaded session must write identical keys and values in the same order, so a
        // load loses, adds and reorders nothing.
        loaded->Save(second);
        EXPECT_EQ(Keys(second), saved);
    }
}

TEST_F(SessionTest, LoadedValuesReachTheModels) {
    const std::string file = source.Folder().File("q.ulq");
    FilledSession("QueryToMongoCollection")->Save(file);
    auto loaded = factory.LoadSession(file);
    auto& query = dynamic_cast<TQuerySourceOptions&>(loaded->SourceSetOptions().SourceOptions());
    EXPECT_EQ(query.QueryOptions.Sql, "select id,\r\n  name from people;");
    EXPECT_EQ(loaded->SourceSetOptions().SourceOptions().SelectedColumnNames,
              (std::vector<std::string>{"name", "id"}));
    EXPECT_EQ(loaded->DestSetOptions().DestOptions().Columns, (std::vector<std::string>{"name", "_id"}));
    EXPECT_EQ(loaded->RowsSelectOptions().LoadRows, 5);
    EXPECT_EQ(loaded->MiscOptions().ErrorsToAllow, 2);
    // A query session has one item. The N-to-N session below has one per mapped table, which is 2
    // here.
    EXPECT_EQ(loaded->ItemCount(), 1);
    EXPECT_EQ(loaded->GetDestItemName(), "people");
    // Description is "From : " plus the SQL, a CRLF, then "To : Collection: " plus the collection
    // name.
    EXPECT_EQ(loaded->Description(), "From : select id,\r\n  name from people;\r\nTo : Collection: people");
    // DisplayName is the full path of the file the session was loaded from.
    EXPECT_EQ(loaded->DisplayName(), file);

    const std::string setFile = source.Folder().File("n.ula");
    FilledSession("TableSetToMongoCollectionSet")->Save(setFile);
    auto set = factory.LoadSession(setFile);
    EXPECT_EQ(set->ItemCount(), 2);
    auto& map = dynamic_cast<TNToNItemMapOptions&>(set->ItemMapOptions());
    // ASSERT stops the test before Items[1] is read if the map lost an item.
    ASSERT_EQ(map.Items.size(), 2u);
    EXPECT_EQ(map.Items[1]->SourceName, "t 2");
    EXPECT_EQ(map.Items[1]->DestName, "second");
}

TEST_F(SessionTest, SecondSaveKeepsTheFirstAsBak) {
    const std::string file = source.Folder().File("people.uld");
    auto session = FilledSession("TableToMongoCollection");
    session->Save(file);
    const std::string firstText = test::ReadFile(file);
    // The first save has no earlier file to copy, so no ".bak" exists yet.
    EXPECT_FALSE(FileExists(file + ".bak"));
    session->MiscOptions().ErrorsToAllow = 9;
    // The second save copies the previous file to ".bak" before writing, so ".bak" holds the first
    // text byte for byte.
    session->Save(file);
    EXPECT_EQ(test::ReadFile(file + ".bak"), firstText);
    EXPECT_EQ(TIniFile(file).ReadString("Convert", "ErrorsToAllow", ""), "9");
    // The third save replaces ".bak" with the second save's file, which holds ErrorsToAllow 9, so
    // ".bak" keeps only the previous version.
    session->Save(file);
    EXPECT_EQ(TIniFile(file + ".bak").ReadString("Convert", "ErrorsToAllow", ""), "9");
}

TEST_F(SessionTest, LogonSectionsAndForeignKeysSurviveASave) {
    const std::string file = source.Folder().File("batch.uld");
    // The file already holds logon sections around "Convert", plus a key the session does not know
    // and a stale ConvertType.
    test::WriteFile(file,
                    "[SourceDB]\nsqlite_database=" + source.Path() +
                        "\nsqlite_password=00FF\n\n[Convert]\nKeptKey=kept\nConvertType=Old\n\n[TargetDB]\n"
                        "Host=localhost\nPort=27017\n");
    FilledSession("TableToMongoCollection")->Save(file);
    TIniFile ini(file);
    // Section order is kept: the session rewrites "Convert" in place rather than appending it.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"SourceDB", "Convert", "TargetDB"}));
    EXPECT_EQ(ini.ReadString("SourceDB", "sqlite_database", ""), source.Path());
    EXPECT_EQ(ini.ReadString("SourceDB", "sqlite_password", ""), "00FF");
    EXPECT_EQ(ini.ReadString("TargetDB", "Host", ""), "localhost");
    EXPECT_EQ(ini.ReadString("TargetDB", "Port", ""), "27017");
    // Unknown keys inside "Convert" stay, while known keys such as ConvertType get the session's
    // value.
    EXPECT_EQ(ini.ReadString("Convert", "KeptKey", ""), "kept");
    EXPECT_EQ(ini.ReadString("Convert", "ConvertType", ""), "TableToMongoCollection");
}

TEST_F(SessionTest, KindComesFromTheExtensionWhenTheFileDoesNotSayIt) {
    const std::string noKey = source.Folder().File("nokey.ulq");
    test::WriteFile(noKey,
                    "[Convert]\nSourceType=Query\nDestType=MongoCollection\nSql=select * from people\n");
    // The file has no ConvertType key, so the ".ulq" extension supplies the query kind and the
    // matching source model class.
    auto session = factory.LoadSession(noKey);
    EXPECT_EQ(session->ConvertTypeOptions().ConvertType, "QueryToMongoCollection");
    EXPECT_EQ(session->SourceSetOptions().SourceOptions().ClassName(), "TQuerySourceOptions");

    // An empty "SourceType" counts as no kind section: the extension decides the whole kind.
    const std::string emptyType = source.Folder().File("empty.ulq");
    // ConvertType and SourceType are present but empty.
    test::WriteFile(emptyType,
                    "[Convert]\nConvertType=\nSourceType=\nDestType=MongoCollection\nSql=select 1\n");
    auto fromExt = factory.LoadSession(emptyType);
    EXPECT_EQ(fromExt->ConvertTypeOptions().SourceType, "Query");
    EXPECT_EQ(fromExt->ConvertTypeOptions().ConvertType, "QueryToMongoCollection");
    EXPECT_EQ(fromExt->ConvertTypeOptions().DestType, "MongoCollection");
    // The save writes the derived SourceType back, so a reload finds the kind in the file itself.
    fromExt->Save(emptyType);
    EXPECT_EQ(TIniFile(emptyType).ReadString("Convert", "SourceType", ""), "Query");
    EXPECT_EQ(factory.LoadSession(emptyType)->SourceSetOptions().SourceOptions().ClassName(),
              "TQuerySourceOptions");

    // No section and no known extension: the source set cannot be built.
    const std::string unknown = source.Folder().File("plain.txt");
    test::WriteFile(unknown, "nothing here\n");
    try {
        // With neither keys nor a known extension the factory throws, and its message shows the
        // empty source type. FAIL is only reached if nothing was thrown.
        factory.LoadSession(unknown);
        FAIL() << "loaded a file of no kind";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error "
                                         "SourceType/ClassType: /SourceOptions");
    }
}

TEST_F(SessionTest, ModifiedAndBlank) {
    const std::string file = source.Folder().File("m.uls");
    auto session = FilledSession("TableSetToMongoCollection");
    // A session that was never saved counts as modified.
    EXPECT_TRUE(session->IsModified());
    session->Save(file);
    EXPECT_FALSE(session->IsModified());
    // Changing any model value after a save makes the session modified again.
    session->RowsSelectOptions().SkipRows = 2;
    EXPECT_TRUE(session->IsModified());
    session->Save(file);
    EXPECT_FALSE(session->IsModified());
    // Deleting the saved file also makes it modified, although no model changed.
    std::filesystem::remove(file);
    EXPECT_TRUE(session->IsModified());

    // New table-set sessions are blank with nothing selected. New single-table and query sessions
    // are not blank, and neither is a filled table-set session.
    EXPECT_TRUE(NewSession("TableSetToMongoCollection")->IsBlank());
    EXPECT_TRUE(NewSession("TableSetToMongoCollectionSet")->IsBlank());
    EXPECT_FALSE(NewSession("TableToMongoCollection")->IsBlank());
    EXPECT_FALSE(NewSession("QueryToMongoCollection")->IsBlank());
    EXPECT_FALSE(session->IsBlank());
}

TEST_F(SessionTest, RecentListKeepsTenNewestFirst) {
    // Each kind keeps its recent list under its own key below the product registry key.
    const std::string key = std::string(ProductRegistryKey) + "\\TableToCollectionSessions";
    auto session = FilledSession("TableToMongoCollection");
    EXPECT_EQ(session->RecentList().Key(), key);
    // Twelve saves leave ten entries, newest first: s12 to s3, with s1 and s2 dropped.
    for (int i = 1; i <= 12; ++i)
        session->Save(source.Folder().File("s" + std::to_string(i) + ".uld"));
    std::vector<std::string> items = session->RecentList().Items();
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items.front(), source.Folder().File("s12.uld"));
    EXPECT_EQ(items.back(), source.Folder().File("s3.uld"));
    // Loading s5 moves it to the front without duplicating it, and the list still holds ten
    // entries.
    factory.LoadSession(source.Folder().File("s5.uld"));
    items = session->RecentList().Items();
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], source.Folder().File("s5.uld"));
    EXPECT_EQ(items[1], source.Folder().File("s12.uld"));
    EXPECT_EQ(std::count(items.begin(), items.end(), source.Folder().File("s5.uld")), 1);
    // The store keeps the list as numbered values; File1 is the front entry.
    EXPECT_EQ(TSettingsStore::ReadValue(key, "File1").value_or(""), source.Folder().File("s5.uld"));
    // Each kind has its own list.
    TRecentList queries;
    // The query kinds' list holds only ".ulq" names; an empty list passes this check.
    queries.SetKey(std::string(ProductRegistryKey) + "\\QueryToCollectionSessions");
    for (const std::string& name : queries.Items())
        EXPECT_EQ(ExtractFileExt(name), ".ulq") << name;
}

TEST(SessionFileNameTest, NameWithoutFolderGoesToTheDefaultSessionFolder) {
    // Session names without a folder go to "Corvessa/" under the documents folder.
    const std::string folder = IncludeTrailingPathDelimiter(DocumentsFolder()) + "Corvessa/";
    // The folder is removed first, so the test shows that CompleteSessionFileName creates it.
    std::filesystem::remove_all(folder);
    // Spaces become underscores and the default extension is appended.
    EXPECT_EQ(CompleteSessionFileName("my session", "uld"), folder + "my_session.uld");
    EXPECT_TRUE(DirectoryExists(folder));
    // Surrounding blanks are trimmed, and an extension already in the name is kept in place of the
    // default.
    EXPECT_EQ(CompleteSessionFileName("  two words.ulq ", "uld"), folder + "two_words.ulq");
    // A name that has a folder keeps that folder, spaces included, and only gains the extension.
    EXPECT_EQ(CompleteSessionFileName("/tmp/a b/x", "ula"), "/tmp/a b/x.ula");
    // A name of only blanks gives an empty result rather than a file name.
    EXPECT_EQ(CompleteSessionFileName("   ", "uld"), "");
    EXPECT_EQ(DefaultSessionFolder(), folder);
}

} // namespace
} // namespace corvessa
