// Item maps over real SQLite tables: one-to-one, many tables into one destination (the writer
// started once per run and continued for the later tables, the first table's field map applied by
// name to them, their own further columns kept), and many-to-many with unselected items and "To Be
// Created" destinations.
#include "engine/EngineTestSupport.h"

#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "engine/UEngineClasses.h"
#include "engine/UItemMapOptions.h"
#include "engine/USchemaChoiceOptions.h"
#include "engine/UTableSourceOptions.h"

#include <gtest/gtest.h>

namespace corvessa::test {
namespace {

using Names = std::vector<std::string>;

// The name is ignored, and each call hands the destination set a new sink destination.
std::unique_ptr<TDestOptions> MakeSink(const std::string&) {
    return std::make_unique<TSinkDestOptions>();
}
// The same for the container part of a many-to-many destination set.
std::unique_ptr<TDestSetContainOptions> MakeSinkContain(const std::string&) {
    return std::make_unique<TSinkContainOptions>();
}

// Destination names per item position, as a destination column would keep them.
class TListDestColumnOptions : public TItemMapDestColumnOptions {
    CORVESSA_CLASS(TListDestColumnOptions)
public:
    // Indexed by the item's original position, and read with at(), so a position past the list
    // throws std::out_of_range.
    Names DestNames;
    // Every source name the map selects, in order, so a test can see which items were visited.
    Names SelectedSources;
    std::string DestItemName(int index) const override { return DestNames.at(static_cast<size_t>(index)); }
    void SelectSourceItem(const std::string& sourceName) override { SelectedSources.push_back(sourceName); }
    // "unresolvable" throws, to drive the map's failure path. Any other name comes back unchanged,
    // so the placeholder handling below is the map's own.
    std::string ResolveDestName(const std::string& name) override {
        if (name == "unresolvable") throw Exception("cannot resolve " + name);
        return name;
    }
};

class ItemMapOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterEngineClasses();
        Db.CreateNumbersTable("t1", 3);
        // t2 has t1's id, name and score in another order plus an extra column, so the field map
        // must go by name. t3 lacks score and name and adds note. The expected texts show t1 as
        // id, name, score with rows like "1,row 1,1.5".
        Db.Exec("create table t2(name TEXT, id INTEGER, extra TEXT, score REAL);"
                "insert into t2 values('second', 21, 'more', 21.5), ('second b', 22, NULL, 22.5);"
                "create table t3(id INTEGER, note TEXT);"
                "insert into t3 values(31, 'n');");
    }
    SqliteSourceDatabase Db;
};

TEST_F(ItemMapOptionsTest, OneToOneHasOneItemAndKeepsNoKeys) {
    T1ItemSourceSetOptions source("Table");
    T1ItemDestSetOptions dest("MongoCollection", MakeSink);
    T1To1ItemMapOptions map;
    map.SetSourceSet(&source);
    map.SetDestSet(&dest);
    EXPECT_EQ(map.ItemCount(), 1);
    const std::string fileName = Db.Folder().File("one.uld");
    map.Save(fileName, "Convert");
    // Saving writes no file at all and the map equals a default one: a one-to-one map has nothing
    // to keep.
    EXPECT_FALSE(FileExists(fileName));
    EXPECT_TRUE(map.Equals(T1To1ItemMapOptions()));
}

TEST_F(ItemMapOptionsTest, ManyToOneStartsTheSharedWriterOncePerRunAndMapsLaterTablesByName) {
    TNItemSourceSetOptions source("Table", SetTypeNTo1);
    dynamic_cast<TSchemaChoiceOptions&>(source.ChoiceOptions()).ItemsOptions.SelectedItems = {"t1", "t2",
                                                                                              "t3"};
    T1ItemDestSetOptions dest("MongoCollection", MakeSink);
    TNTo1ItemMapOptions map;
    map.SetSourceSet(&source);
    map.SetDestSet(&dest);
    ASSERT_EQ(map.ItemCount(), 3);

    // The first table's field map: id -> key, score -> value; name is left out. A later table's
    // columns that t1 does not have go to fields of their own names.
    auto& sink = dynamic_cast<TSinkDestOptions&>(dest.DestOptions());
    // With MapColumns on, the selected source columns pair up with the sink columns by position:
    // id to key, score to value.
    source.SourceOptions().SelectedColumnNames = {"id", "score"};
    source.SourceOptions().MapColumns = true;
    sink.Columns = {"key", "value"};

    TConvertRowsSelectOptions rows;
    TConvertMiscOptions misc;
    TConvertItem item;
    TGridDataConverter converter;
    converter.Item = &item;
    std::string flags;
    TDebugHelper::ClearLog();
    // Two runs, each begun with StartRun, check that the shared writer is started once per run and
    // not once per table.
    for (int run = 0; run < 2; ++run) {
        item.StartRun();
        for (int i = 0; i < map.ItemCount(); ++i) {
            map.SelectItem(i);
            const TDestOptions& d = dest.DestOptions();
            // One flag pair per item: S for a shared destination, F for the first item of the run.
            flags += std::string(d.IsSharedDest ? "S" : "-") + (d.IsFirstItem ? "F" : "-") + " ";
            item.SourceOptions = &source.SourceOptions();
            item.DestOptions = &dest.DestOptions();
            item.RowsSelectOptions = &rows;
            item.MiscOptions = &misc;
            item.IsMultiItem = true;
            converter.Execute();
            EXPECT_EQ(converter.Status().ErrorRows, 0) << i;
        }
        EXPECT_EQ(source.SourceOptions().SelectedColumnNames, (Names{"id", "score"}))
            << "the session's column choice is the first table's again";
    }
    // Each run appends "SF S- S- ", which is 9 characters, so two runs give 18. Halving keeps the
    // first run's flags only.
    flags.resize(flags.size() / 2);
    EXPECT_EQ(flags, "SF S- S- ");
    // Per run, the first table starts the writer with BeforeWork, each later table continues it
    // with ContinueWork, and every table ends with AfterWork.
    const Names oneRunCalls{"BeforeWork", "AfterWork", "ContinueWork", "AfterWork", "ContinueWork", "AfterWork"};
    Names calls = oneRunCalls;
    calls.insert(calls.end(), oneRunCalls.begin(), oneRunCalls.end());
    EXPECT_EQ(sink.Writer().Calls, calls);
    // t2's rows carry id and score through the map plus extra under its own name. Its NULL extra
    // leaves an empty text after the last comma. t3 gives id and note only.
    const Names oneRun{"1,1.5", "2,2.5", "3,3.5", "21,21.5,more", "22,22.5,", "31,n"};
    Names twoRuns = oneRun;
    twoRuns.insert(twoRuns.end(), oneRun.begin(), oneRun.end());
    EXPECT_EQ(WrittenTexts(sink.Writer()), twoRuns);
    // After t3 the writer's columns are key and note: value is gone since t3 has no score.
    EXPECT_EQ(sink.Writer().Columns(), (Names{"key", "note"})) << "t3 has no score, and a note";
    EXPECT_EQ(sink.Columns, (Names{"key", "value"})) << "the session's field list is the first table's again";
    const std::string log = TDebugHelper::GetLog();
    EXPECT_NE(log.find("Columns of table \"t2\" that the first table does not have are converted under their own "
                       "names: \"extra\"."),
              std::string::npos);
    EXPECT_NE(log.find("Columns of table \"t3\" that the first table does not have are converted under their own "
                       "names: \"note\"."),
              std::string::npos);
    EXPECT_NE(log.find("Column \"score\" of the first table's field map is not in table \"t3\""),
              std::string::npos);
    // t1's own column name, which the map leaves out, is never named in the log. t2's name is one
    // t1 has, so it is not treated as a further column either.
    EXPECT_EQ(log.find("\"name\""), std::string::npos) << "t1's own column that its map leaves out stays out";
}

TEST_F(ItemMapOptionsTest, ManyToManySkipsUnselectedItemsAndCreatesNamedDestinations) {
    // A table name with a slash and a backslash, to check that a created destination replaces both
    // with underscores.
    Db.Exec("create table [a/b\\c](v TEXT); insert into [a/b\\c] values('slashes');");
    TNItemSourceSetOptions source("Table", SetTypeNToN);
    dynamic_cast<TSchemaChoiceOptions&>(source.ChoiceOptions()).ItemsOptions.SelectedItems = {"t1", "t2",
                                                                                              "t3", "a/b\\c"};
    TNItemDestSetOptions dest("MongoCollection", MakeSink, MakeSinkContain);
    TListDestColumnOptions* destColumn = nullptr;
    TNToNItemMapOptions map("TableSet", "MongoCollectionSet", MakeItemMapSourceColumnOptions,
                            [&destColumn](const std::string&) {
                                auto column = std::make_unique<TListDestColumnOptions>();
                                destColumn = column.get();
                                return column;
                            });
    map.SetSourceSet(&source);
    map.SetDestSet(&dest);
    // Items are made in this order. Item 1, t2, is then unselected, so ItemCount counts only the
    // three selected ones.
    map.SourceColumnOptions().SetItemsFromNames({"t1", "t2", "t3", "a/b\\c"});
    map.Items[1]->Selected = false;
    // One name per original position. "unused" belongs to the skipped t2 and is never read. Both
    // spellings of "To Be Created" are taken as the placeholder regardless of case, so t3 and
    // a/b\c get names from their sources: "t3" and "a_b_c".
    destColumn->DestNames = {"first", "unused", "to be CREATED", "To Be Created"};
    ASSERT_EQ(map.ItemCount(), 3);

    auto& sink = dynamic_cast<TSinkDestOptions&>(dest.DestOptions());
    // The sink's column list follows each table's selected columns, so t1 gives id,name,score.
    sink.SourceColumns = &source.SourceOptions().SelectedColumnNames;
    TConvertRowsSelectOptions rows;
    TConvertMiscOptions misc;
    TConvertItem item;
    TGridDataConverter converter;
    converter.Item = &item;
    Names collections;
    // SelectItem takes a position among the selected items. Positions 0, 1 and 2 reach original
    // items 0, 2 and 3.
    for (int i = 0; i < map.ItemCount(); ++i) {
        map.SelectItem(i);
        item.SourceOptions = &source.SourceOptions();
        item.DestOptions = &dest.DestOptions();
        item.RowsSelectOptions = &rows;
        item.MiscOptions = &misc;
        converter.Execute();
        collections.push_back(sink.Collection + ":" + JoinStrings(sink.Columns, ","));
        // Each item here is its own writer session, which is why the calls are three
        // BeforeWork/AfterWork pairs with no ContinueWork.
        map.AfterConvertItem(i);
    }
    EXPECT_EQ(collections, (Names{"first:id,name,score", "t3:id,note", "a_b_c:v"}));
    EXPECT_EQ(destColumn->SelectedSources, (Names{"t1", "t3", "a/b\\c"}));
    // The name derived for a placeholder is stored back on the item.
    EXPECT_EQ(map.Items[2]->DestName, "t3");
    EXPECT_EQ(map.Items[1]->DestName, "") << "the unselected item is never touched";
    EXPECT_EQ(WrittenTexts(sink.Writer()),
              (Names{"1,row 1,1.5", "2,row 2,2.5", "3,row 3,3.5", "31,n", "slashes"}));
    EXPECT_EQ(sink.Writer().Calls,
              (Names{"BeforeWork", "AfterWork", "BeforeWork", "AfterWork", "BeforeWork", "AfterWork"}));

    try {
        // Only three items are selected, so position 3 has no original index and throws.
        map.SelectItem(3);
        FAIL() << "selected an item beyond the selected ones";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TNToNItemMapOptions.GetOriginIndex(3)");
    }
}

TEST_F(ItemMapOptionsTest, FailingDestinationNameIsLoggedAndKept) {
    TNItemSourceSetOptions source("Table", SetTypeNToN);
    dynamic_cast<TSchemaChoiceOptions&>(source.ChoiceOptions()).ItemsOptions.SelectedItems = {"t1"};
    TNItemDestSetOptions dest("MongoCollection", MakeSink, MakeSinkContain);
    TListDestColumnOptions* destColumn = nullptr;
    TNToNItemMapOptions map("TableSet", "MongoCollectionSet", MakeItemMapSourceColumnOptions,
                            [&destColumn](const std::string&) {
                                auto column = std::make_unique<TListDestColumnOptions>();
                                destColumn = column.get();
                                return column;
                            });
    map.SetSourceSet(&source);
    map.SetDestSet(&dest);
    map.SourceColumnOptions().SetItemsFromNames({"t1"});
    destColumn->DestNames = {"unresolvable"};
    TDebugHelper::ClearLog();
    // Selecting still goes ahead when resolving fails. The error is logged, and the unresolved
    // name stays on both the item and the sink's collection.
    map.SelectItem(0);
    EXPECT_EQ(map.Items[0]->DestName, "unresolvable");
    EXPECT_EQ(dynamic_cast<TSinkDestOptions&>(dest.DestOptions()).Collection, "unresolvable");
    EXPECT_EQ(destColumn->SelectedSources, Names{"t1"});
    EXPECT_NE(TDebugHelper::GetLog().find("[error]\tcannot resolve unresolvable"), std::string::npos);
}

TEST_F(ItemMapOptionsTest, TableSourceColumnReadsItsListWithFallBacks) {
    struct Case {
        std::string Keys;
        Names Items;
    };
    // SelectedItems wins over SelectedTables, which wins over Tables. A quoted name keeps its
    // space. IncludeAllSourceItems=0 with no list gives no items.
    const Case cases[] = {
        {"SelectedItems=\"my table\",t1\nTables=zz\n", {"my table", "t1"}},
        {"SelectedTables=t2,t3\nTables=zz\n", {"t2", "t3"}},
        {"Tables=t3\n", {"t3"}},
        {"IncludeAllSourceItems=0\n", {}},
    };
    for (const Case& c : cases) {
        const std::string fileName = Db.Folder().File("m.ula");
        WriteFile(fileName, "[Convert]\n" + c.Keys);
        TItemMapItems items;
        TTableItemMapSourceColumnOptions column;
        column.Items = &items;
        column.Load(fileName, "Convert");
        Names names;
        for (const auto& entry : items) {
            // Every loaded entry starts selected and with no destination name.
            EXPECT_TRUE(entry->Selected);
            EXPECT_TRUE(entry->DestName.empty());
            names.push_back(entry->SourceName);
        }
        EXPECT_EQ(names, c.Items) << c.Keys;
    }

    TItemMapSourceColumnOptions base;
    const std::string fileName = Db.Folder().File("base.ula");
    base.IncludeAllSourceItems = false;
    base.Save(fileName, "Convert");
    // The base class saves only its flag, written as 0.
    EXPECT_EQ(ReadFile(fileName), "[Convert]\nIncludeAllSourceItems=0\n");
    TItemMapSourceColumnOptions loaded;
    loaded.Load(fileName, "Convert");
    EXPECT_FALSE(loaded.IncludeAllSourceItems);
}

TEST_F(ItemMapOptionsTest, DestinationColumnsAndNames) {
    TSinkDestOptions dest;
    dest.AddColumn({"a", "yyyy-mm-dd", "NULL", true});
    dest.AddMappedColumn({"b", "yyyy", "", false});
    dest.AddColumn({"c", "", "", false});
    EXPECT_EQ(dest.ColumnCount(), 3);
    EXPECT_EQ(dest.DateFormatOf(0), "yyyy-mm-dd");
    EXPECT_EQ(dest.DateFormatOf(1), "") << "the disabled matcher keeps no mapped format";
    EXPECT_EQ(dest.NullIfOf(0), "NULL");
    EXPECT_TRUE(dest.IsFlagged(0));
    EXPECT_FALSE(dest.IsFlagged(2));

    TSinkDestOptions other;
    other.AddColumn({"a", "yyyy-mm-dd", "NULL", false});
    other.AddColumn({"b", "", "", false});
    other.AddColumn({"c", "", "", false});
    // Equals compares names and formats but not the flags, and compares names case-sensitively, as
    // the "C" change shows.
    EXPECT_TRUE(dest.Equals(other)) << "flags are not compared";
    other.Columns[2] = "C";
    EXPECT_FALSE(dest.Equals(other));
    dest.ClearColumns();
    EXPECT_EQ(dest.ColumnCount(), 0);

    TSinkContainOptions contain;
    // Slashes and backslashes in a source name both become underscores.
    EXPECT_EQ(contain.DestNameFromSource("a\\b/c"), "a_b_c");
}

} // namespace
} // namespace corvessa::test
