// The MongoDB destination options: session-file keys and their round trips ("Collection",
// "LoadType", "DestFields", "CollectionMaps", "FieldsMaps"), field-map texts, the item-list
// validation messages, creation by qualified name, the lookups on the FerretDB test server, and a
// many-to-many run whose stored maps apply whether their collection exists or not, and whose item
// without a stored map takes every column.
#include "destination/MongoDestTestSupport.h"
#include "destination/UFieldsMapStringTranslator.h"
#include "destination/UMongoCollectionDestOptions.h"
#include "destination/UMongoCollectionItemMapDestColumnOptions.h"
#include "destination/UMongoCollectionsContainOptions.h"
#include "destination/UMongoDestClasses.h"
#include "destination/UMongoWriter.h"
#include "engine/EngineTestSupport.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "engine/UEngineClasses.h"
#include "engine/UItemMapOptions.h"
#include "engine/USchemaChoiceOptions.h"
#include "engine/UTableSourceOptions.h"
#include "platform/UMyIniFile.h"

#include <gtest/gtest.h>

namespace corvessa::test {
namespace {

using Names = std::vector<std::string>;

class MongoDestOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterEngineClasses();
        RegisterMongoDestClasses();
    }
    std::string SessionFile() const { return Dir.File("session.ulq"); }
    std::string ReadKey(const std::string& key) const { return TMyIniFile(SessionFile()).ReadString("Convert", key, "?"); }

    TempDir Dir;
    TTestMongoDatabase Mongo{"destopts"};
};

TEST_F(MongoDestOptionsTest, CollectionDestinationKeysRoundTrip) {
    TMongoCollectionDestOptions saved;
    saved.Collection = "orders";
    saved.LoadType = TLoadType::Replace;
    for (const char* name : {"a", "b", "c"}) saved.AddColumn({name, {}, {}, false});
    saved.Save(SessionFile(), "Convert");
    EXPECT_EQ(ReadKey("Collection"), "orders");
    EXPECT_EQ(ReadKey("LoadType"), "Replace");
    EXPECT_EQ(ReadKey("DestFields"), "a|b|c");

    TMongoCollectionDestOptions loaded;
    loaded.AddColumn({"left over", {}, {}, false});
    loaded.Load(SessionFile(), "Convert");
    EXPECT_EQ(loaded.Columns, (Names{"a", "b", "c"}));
    EXPECT_TRUE(loaded.Equals(saved));
    loaded.LoadType = TLoadType::Append;
    EXPECT_FALSE(loaded.Equals(saved));

    TMyIniFile(SessionFile()).WriteString("Convert", "DestFields", "  x|y  ");
    loaded.Load(SessionFile(), "Convert");
    EXPECT_EQ(loaded.Columns, (Names{"x", "y"}));
    TMyIniFile(SessionFile()).WriteString("Convert", "DestFields", "");
    loaded.Load(SessionFile(), "Convert");
    EXPECT_TRUE(loaded.Columns.empty());
    EXPECT_EQ(loaded.Desc(), "Collection: orders");
    EXPECT_EQ(loaded.TargetName(), "orders");
}

// "KeyFields" is written only when there are key fields and removed when they are cleared; its
// parts are trimmed and empty ones dropped; the key fields reach the writer and make two
// destinations differ.
TEST_F(MongoDestOptionsTest, KeyFieldsRoundTripAndReachTheWriter) {
    TMongoCollectionDestOptions saved;
    saved.Collection = "orders";
    saved.LoadType = TLoadType::Merge;
    saved.AddColumn({"region", {}, {}, false});
    saved.Save(SessionFile(), "Convert");
    EXPECT_EQ(ReadKey("KeyFields"), "?");
    saved.KeyFields = {"region", "code"};
    saved.Save(SessionFile(), "Convert");
    EXPECT_EQ(ReadKey("LoadType"), "Merge");
    EXPECT_EQ(ReadKey("KeyFields"), "region|code");

    TMongoCollectionDestOptions loaded;
    loaded.Load(SessionFile(), "Convert");
    EXPECT_EQ(loaded.KeyFields, (Names{"region", "code"}));
    EXPECT_TRUE(loaded.Equals(saved));
    loaded.KeyFields = {"region"};
    EXPECT_FALSE(loaded.Equals(saved));
    TMyIniFile(SessionFile()).WriteString("Convert", "KeyFields", " a || b ");
    loaded.Load(SessionFile(), "Convert");
    EXPECT_EQ(loaded.KeyFields, (Names{"a", "b"}));

    loaded.PrepareConvert();
    EXPECT_EQ(loaded.MongoWriter().KeyFields, (Names{"a", "b"}));
    EXPECT_EQ(loaded.MongoWriter().LoadType, TLoadType::Merge);

    // Key fields cleared and saved again: the key is gone, and the session reads back with none.
    loaded.KeyFields.clear();
    loaded.Save(SessionFile(), "Convert");
    EXPECT_EQ(ReadKey("KeyFields"), "?");
    TMongoCollectionDestOptions reloaded;
    reloaded.Load(SessionFile(), "Convert");
    EXPECT_TRUE(reloaded.KeyFields.empty());
}

TEST_F(MongoDestOptionsTest, TheDestinationConfiguresItsWriterAndReadsTheCollectionsFields) {
    Mongo.Insert("existing", BuildBSON({"first", 1, "second", "x"}));
    TMongoCollectionDestOptions dest;
    dest.Collection = "existing";
    dest.LoadType = TLoadType::Replace;
    for (const char* name : {"a/b", "c"}) dest.AddColumn({name, {}, {}, false});
    dest.PrepareConvert();
    EXPECT_EQ(dest.ExistingFieldNames, (Names{"_id", "first", "second"}));
    TMongoWriter& writer = dest.MongoWriter();
    EXPECT_EQ(writer.CollectionName, "existing");
    EXPECT_EQ(writer.LoadType, TLoadType::Replace);
    EXPECT_EQ(writer.Columns(), (Names{"a_b", "c"}));
    EXPECT_EQ(writer.Connection(), &Mongo);
    EXPECT_TRUE(dest.NeedRefreshAfterNTo1First());
    dest.RefreshAfterNTo1First({"x", "y", "z"});
    EXPECT_EQ(writer.Columns(), (Names{"x", "y", "z"}));
    // The "_id" the writer makes for each row comes first.
    EXPECT_EQ(KeysOf(writer.RowDocument()), (Names{"_id", "x", "y", "z"}));

    dest.Collection = "missing";
    dest.AfterLoad();
    EXPECT_TRUE(dest.ExistingFieldNames.empty());
}

TEST_F(MongoDestOptionsTest, ClassesAreCreatedByTheirComposedNames) {
    EXPECT_EQ(MakeDestOptionsByName("MongoCollection")->ClassName(), "TMongoCollectionDestOptions");
    EXPECT_EQ(MakeDestSetContainOptionsByName("MongoCollection")->ClassName(), "TMongoCollectionsContainOptions");
    EXPECT_EQ(MakeItemMapDestColumnOptionsByName("MongoCollectionSet")->ClassName(),
              "TMongoCollectionItemMapDestColumnOptions");
}

TEST_F(MongoDestOptionsTest, TheCollectionSetNamesDestinationsAfterItemsAndListsTheCollections) {
    Mongo.Insert("Orders", BuildBSON({"n", 1}));
    TMongoCollectionsContainOptions contain;
    EXPECT_EQ(contain.CollectionNames, (Names{"Orders"})) << "read when created";
    contain.LoadType = TLoadType::Replace;
    contain.Save(SessionFile(), "Convert");
    TMongoCollectionsContainOptions loaded;
    loaded.Load(SessionFile(), "Convert");
    EXPECT_EQ(loaded.LoadType, TLoadType::Replace);
    EXPECT_TRUE(loaded.Equals(contain));

    TMongoCollectionDestOptions dest;
    dest.AddColumn({"stale", {}, {}, false});
    contain.ConfigureDestOptions(dest, {"dbo\\orders/2020", "dbo.orders"});
    EXPECT_EQ(dest.Collection, "dbo_orders_2020");
    EXPECT_EQ(dest.LoadType, TLoadType::Replace);
    EXPECT_TRUE(dest.Columns.empty());

    Mongo.Insert("customers", BuildBSON({"n", 1}));
    contain.AfterLoad();
    EXPECT_EQ(contain.CollectionNames, (Names{"Orders", "customers"})) << "read again after a load";
    EXPECT_EQ(contain.Desc(), Mongo.Wire().Database());
}

// Making the options asks the server nothing: the collection list is asked for when first read.
TEST_F(MongoDestOptionsTest, TheCollectionSetAsksForItsCollectionsWhenFirstRead) {
    TMongoCollectionsContainOptions contain;
    Mongo.Insert("made after the options", BuildBSON({"n", 1}));
    EXPECT_EQ(contain.CollectionNames, (Names{"made after the options"}));
}

TEST_F(MongoDestOptionsTest, CollectionMapsAndFieldsMapsRoundTripThroughTheSessionFile) {
    TMongoCollectionItemMapDestColumnOptions saved;
    TItemMapItems items;
    saved.Items = &items;
    for (auto [selected, source, dest] : {std::tuple{true, "orders", "orders_c"}, std::tuple{false, "skipped", "x"},
                                          std::tuple{true, "dbo/lines", "To Be Created"}}) {
        auto item = std::make_unique<TItemMapItem>();
        item->Selected = selected;
        item->SourceName = source;
        item->DestName = dest;
        items.push_back(std::move(item));
    }
    saved.FieldsMaps = {{"orders", "-1;id;_id;;0|0;note;;;0"},
                        {"order lines", "-1;a b;field \"quoted\";;-1"},
                        {"plain", "-1;x;y"}};
    saved.Save(SessionFile(), "Convert");
    EXPECT_EQ(ReadKey("CollectionMaps"), "-1;orders;orders_c|0;skipped;x|-1;dbo/lines;To Be Created");
    EXPECT_EQ(ReadKey("FieldsMaps"),
              "orders=-1;id;_id;;0|0;note;;;0,\"order lines=-1;a b;field \"\"quoted\"\";;-1\",plain=-1;x;y");

    TMongoCollectionItemMapDestColumnOptions loaded;
    TItemMapItems loadedItems;
    loaded.Items = &loadedItems;
    loaded.Load(SessionFile(), "Convert");
    ASSERT_EQ(loadedItems.size(), 3u) << "unchecked items keep their collections";
    EXPECT_EQ(loadedItems[0]->SourceName, "orders");
    EXPECT_EQ(loadedItems[0]->DestName, "orders_c");
    EXPECT_FALSE(loadedItems[1]->Selected);
    EXPECT_EQ(loadedItems[1]->SourceName, "skipped");
    EXPECT_EQ(loadedItems[1]->DestName, "x");
    EXPECT_EQ(loadedItems[2]->DestName, "To Be Created");
    EXPECT_EQ(loaded.DestItemName(2), "To Be Created");
    loaded.Save(SessionFile(), "Convert");
    EXPECT_EQ(ReadKey("CollectionMaps"), "-1;orders;orders_c|0;skipped;x|-1;dbo/lines;To Be Created");
    EXPECT_EQ(loaded.FieldsMaps, saved.FieldsMaps);
    EXPECT_TRUE(loaded.Equals(saved));
    loaded.FieldsMaps.pop_back();
    EXPECT_FALSE(loaded.Equals(saved));

    // Booleans of the item list: "-1", "0" or the words; anything else fails the load.
    TMyIniFile(SessionFile()).WriteString("Convert", "CollectionMaps", "True;a;b|FALSE;c;d|1;e;f");
    loaded.Load(SessionFile(), "Convert");
    ASSERT_EQ(loadedItems.size(), 3u);
    EXPECT_EQ((std::vector<bool>{loadedItems[0]->Selected, loadedItems[1]->Selected, loadedItems[2]->Selected}),
              (std::vector<bool>{true, false, true}));
    TMyIniFile(SessionFile()).WriteString("Convert", "CollectionMaps", "yes;a;b");
    EXPECT_THROW(loaded.Load(SessionFile(), "Convert"), EConvertError);
}

TEST_F(MongoDestOptionsTest, FieldMapTextsMapColumnsBothWays) {
    SqliteSourceDatabase db;
    db.Exec("create table t(id INTEGER, name TEXT, note TEXT)");
    TTableSourceOptions source;
    source.SetItemName("t");
    source.ReadSourceInfo();
    ASSERT_EQ(source.OriginColumnNames, (Names{"id", "name", "note"}));
    TMongoCollectionDestOptions dest;
    TFieldsMapStringTranslator translator(source, dest);

    translator.TextToMap("-1;id;_id;;0|0;name;;;0|-1;note;remark;date:dd.mm.yyyy;-1");
    EXPECT_EQ(source.SelectedColumnNames, (Names{"id", "note"}));
    EXPECT_EQ(source.Columns, (Names{"0", "2"}));
    EXPECT_EQ(dest.Columns, (Names{"_id", "remark"}));
    EXPECT_TRUE(dest.DateFormats.empty()) << "the MongoDB matcher takes no date formats";
    EXPECT_EQ(dest.FlaggedColumns, (Names{"remark"}));

    translator.TextToMap("-1;id;_id|True;name;title");
    EXPECT_EQ(dest.Columns, (Names{"_id", "title"}));
    EXPECT_TRUE(dest.FlaggedColumns.empty());

    for (const char* bad : {"", "x;id;_id;;0", "-1;id;_id|"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(translator.TextToMap(bad), EConvertError);
    }
    try {
        translator.TextToMap("maybe;id;_id");
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'maybe' is not a valid boolean value");
    }

    source.SelectAllColumns();
    dest.ClearColumns();
    for (const char* name : {"id", "name", "note"}) dest.AddColumn({name, {}, {}, false});
    const std::string text = translator.MapToText();
    EXPECT_EQ(text, "-1;id;id;;0|-1;name;name;;0|-1;note;note;;0");
    translator.TextToMap(text);
    EXPECT_EQ(dest.Columns, (Names{"id", "name", "note"}));

    source.OriginColumnNames[1] = "na;me";
    EXPECT_THROW(translator.MapToText(), EConvertError) << "a name that would not read back is refused";
}

TEST(MongoItemListTest, ValidationNamesTheFirstIncompleteRow) {
    struct TCase {
        std::vector<std::pair<bool, std::string>> Rows;
        std::string Message;
    };
    const std::vector<TCase> cases = {
        {{{true, "a"}, {true, "b"}}, ""},
        {{{false, ""}, {true, "b"}}, ""},
        {{{true, "a"}, {false, ""}, {true, ""}, {true, ""}}, "please config dest collection #3"},
        {{{false, "a"}, {false, "b"}}, "please select collections"},
        {{}, "please select collections"},
    };
    for (const TCase& test : cases) {
        TItemMapItems items;
        for (const auto& [selected, dest] : test.Rows) {
            auto item = std::make_unique<TItemMapItem>();
            item->Selected = selected;
            item->SourceName = "s";
            item->DestName = dest;
            items.push_back(std::move(item));
        }
        EXPECT_EQ(ValidateCollectionItems(items), test.Message);
    }
}

// Tables t1 (its collection exists, with a stored map), t2 (no collection yet, no stored map) and t3
// (no collection yet, with a stored map) into as many collections.
TEST_F(MongoDestOptionsTest, ManyToManyAppliesStoredMapsAndMapsEveryColumnOfAnItemWithoutOne) {
    SqliteSourceDatabase db;
    db.Exec("create table t1(id INTEGER, name TEXT, secret TEXT); insert into t1 values(1, 'one', 'hidden');"
            "create table t2(code TEXT, amount REAL); insert into t2 values('x', 2.5), ('y', NULL);"
            "create table t3(k INTEGER, v TEXT, secret TEXT); insert into t3 values(7, 'seven', 'hidden');");
    Mongo.Insert("t1", BuildBSON({"_id", 0, "title", "old"}));

    TNItemSourceSetOptions source("Table", SetTypeNToN);
    dynamic_cast<TSchemaChoiceOptions&>(source.ChoiceOptions()).ItemsOptions.SelectedItems = {"t1", "t2", "t3"};
    TNItemDestSetOptions dest("MongoCollection");
    TNToNItemMapOptions map("TableSet", "MongoCollectionSet");
    map.SetSourceSet(&source);
    map.SetDestSet(&dest);
    map.SourceColumnOptions().SetItemsFromNames({"t1", "t2", "t3"});
    map.Items[0]->DestName = "t1";
    map.Items[1]->DestName = ToBeCreatedDestName;
    map.Items[2]->DestName = ToBeCreatedDestName;
    auto& column = dynamic_cast<TMongoCollectionItemMapDestColumnOptions&>(map.DestColumnOptions());
    column.FieldsMaps = {{"t1", "-1;id;_id;;0|-1;name;title;;0|0;secret;;;0"},
                         {"t3", "-1;k;_id;;0|-1;v;v;;0|0;secret;;;0"}};
    dynamic_cast<TMongoCollectionsContainOptions&>(dest.ContainOptions()).LoadType = TLoadType::Append;

    TConvertRowsSelectOptions rows;
    rows.LoadRowsType = TLoadRowsType::All;
    TConvertMiscOptions misc;
    for (int i = 0; i < map.ItemCount(); ++i) {
        map.SelectItem(i);
        TConvertItem item;
        item.SourceOptions = &source.SourceOptions();
        item.DestOptions = &dest.DestOptions();
        item.RowsSelectOptions = &rows;
        item.MiscOptions = &misc;
        TGridDataConverter converter;
        converter.Item = &item;
        converter.Execute();
        EXPECT_EQ(converter.Status().ErrorRows, 0) << converter.Status().LastError;
        map.AfterConvertItem(i);
    }
    const auto t1 = Mongo.ReadAll("t1");
    ASSERT_EQ(t1.size(), 2u);
    EXPECT_EQ(KeysOf(*t1[1]), (Names{"_id", "title"}));
    EXPECT_EQ(TypedValue(*t1[1], "_id"), "int64:1");
    EXPECT_EQ(TypedValue(*t1[1], "title"), "string:one");
    const auto t2 = Mongo.ReadAll("t2");
    ASSERT_EQ(t2.size(), 2u);
    EXPECT_EQ(TypedValue(*t2[0], "code"), "string:x");
    EXPECT_EQ(TypedValue(*t2[0], "amount"), "double:2.5");
    EXPECT_EQ(TypedValue(*t2[1], "amount"), "absent");
    EXPECT_EQ(NameValue(column.FieldsMaps, "t2"), "-1;code;code;;0|-1;amount;amount;;0");
    EXPECT_EQ(map.Items[1]->DestName, "t2");
    const auto t3 = Mongo.ReadAll("t3");
    ASSERT_EQ(t3.size(), 1u);
    EXPECT_EQ(KeysOf(*t3[0]), (Names{"_id", "v"}));
    EXPECT_EQ(TypedValue(*t3[0], "_id"), "int64:7");
}

} // namespace
} // namespace corvessa::test
