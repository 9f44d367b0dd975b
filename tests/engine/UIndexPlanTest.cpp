// Which of a table's indexes an item copies, over which reader columns, and what it says of the
// ones it cannot copy as they are.
#include "engine/UConvertItemPlan.h"
#include "sourcedb/UTableStruct.h"

#include <gtest/gtest.h>

namespace corvessa::test {
namespace {

using Names = std::vector<std::string>;

TSqliteIndexKey Key(const std::string& column, const std::string& collation = "BINARY", bool notNull = false,
                    bool descending = false) {
    return {column, false, descending, collation, notNull};
}

// A planned index as "name: column/direction ... [unique] [skips-missing] [nocase] [pk]".
std::string Describe(const TIndexPlan& plan, const Names& readerColumns) {
    std::string text = plan.Name + ":";
    // key.Column is a position in readerColumns, not the source name, so by_c's key "C" comes out
    // as reader column "c". A descending key prints as -1.
    for (const TIndexKeyPlan& key : plan.Keys)
        text += " " + readerColumns[static_cast<size_t>(key.Column)] + (key.Descending ? "/-1" : "/1");
    if (plan.Unique) text += " unique";
    if (plan.SkipsMissing) text += " skips-missing";
    if (plan.CaseInsensitive) text += " nocase";
    if (plan.PrimaryKey) text += " pk";
    return text;
}

TEST(IndexPlanTest, IndexesAreCopiedOverTheReaderColumnsOrLeftOutWithAWarning) {
    TTableStruct table;
    table.Table = "t";
    // The expected lists below are planned in table order. sqlite_autoindex_t_1 is kept and marked
    // pk. one_key is absent from both lists. uniq_c gets skips-missing because its key is not NOT
    // NULL, while uniq_ab, with NOT NULL keys, does not. The collation names match regardless of
    // case, so "nocase" with NOCASE and "nocase" keys gets the nocase mark. The fifth field set
    // true makes "partial" a partial index. The key with an empty column and its second field true
    // makes "expression" an expression index.
    table.Indexes = {
        {"sqlite_autoindex_t_1", true, {}, "pk", false, {Key("a", "BINARY", true), Key("b", "BINARY", true)}},
        {"one_key", true, {}, "pk", false, {Key("a")}},
        {"by_c", false, {}, "c", false, {Key("C", "BINARY", false, true), Key("a")}},
        {"uniq_c", true, {}, "u", false, {Key("c")}},
        {"uniq_ab", true, {}, "c", false, {Key("a", "BINARY", true), Key("b", "BINARY", true)}},
        {"nocase", false, {}, "c", false, {Key("c", "NOCASE"), Key("d", "nocase")}},
        {"mixed", false, {}, "c", false, {Key("c", "NOCASE"), Key("a")}},
        {"trimmed", false, {}, "c", false, {Key("d", "RTRIM")}},
        {"partial", false, {}, "c", true, {Key("c")}},
        {"expression", false, {}, "c", false, {Key("c"), {"", true, false, "BINARY", false}}},
        {"left_out", false, {}, "c", false, {Key("c"), Key("e")}},
    };
    const Names reader{"a", "b", "c", "d"};
    TConvertItemPlan plan;
    // PlanIndexes fills plan.Indexes and returns the warnings, both in the order of table.Indexes.
    const Names warnings = PlanIndexes(plan, reader, table);
    Names planned;
    for (const TIndexPlan& index : plan.Indexes)
        planned.push_back(Describe(index, reader));
    EXPECT_EQ(planned, (Names{
                           "sqlite_autoindex_t_1: a/1 b/1 unique pk",
                           "by_c: c/-1 a/1",
                           "uniq_c: c/1 unique skips-missing",
                           "uniq_ab: a/1 b/1 unique",
                           "nocase: c/1 d/1 nocase",
                           "mixed: c/1 a/1",
                           "trimmed: d/1",
                       }));
    // The shared tail of the warnings for indexes that are copied but lose their collation: mixed,
    // whose NOCASE is on only some keys, and trimmed, which is RTRIM.
    const std::string exactly =
        "\" of table \"t\" is copied comparing texts exactly, without its collation: ";
    EXPECT_EQ(warnings,
              (Names{
                  "Index \"mixed" + exactly + "NOCASE on some of its columns only.",
                  "Index \"trimmed" + exactly + "d RTRIM.",
                  "Index \"partial\" of table \"t\" is not copied: it is a partial index (WHERE ...).",
                  "Index \"expression\" of table \"t\" is not copied: it indexes an expression.",
                  "Index \"left_out\" of table \"t\" is not copied: column \"e\" is not converted.",
              }));
}

} // namespace
} // namespace corvessa::test
