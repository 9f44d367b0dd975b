// The bounded-memory sort: records come back in key-byte order with equal keys in the order added,
// the same whether they stayed in memory or went through runs on disk.
#include "base/USortedRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace corvessa {
namespace {

using TRecords = std::vector<std::pair<std::string, std::string>>;

TRecords SortedBack(TSortedRecords& sorter) {
    sorter.Sort();
    TRecords records;
    std::string_view key, payload;
    while (sorter.Next(key, payload)) records.emplace_back(key, payload);
    return records;
}

TEST(SortedRecords, KeysComeBackInByteOrderEqualKeysInTheOrderAdded) {
    // Bytes above 0x7F sort after ASCII; a key sorts before the longer keys it begins; the empty
    // key first.
    const TRecords added{{"b", "1"}, {"a\xFF", "2"}, {"ab", "3"}, {"b", "4"}, {"", "5"}, {"a", "6"}, {"b", "7"}};
    const TRecords expected{{"", "5"}, {"a", "6"}, {"ab", "3"}, {"a\xFF", "2"}, {"b", "1"}, {"b", "4"}, {"b", "7"}};
    // A limit every record fits in, and one that writes a run for nearly every record.
    for (const size_t limit : {size_t(1) << 20, size_t(40)}) {
        SCOPED_TRACE(limit);
        TSortedRecords sorter(limit);
        for (const auto& [key, payload] : added) sorter.Add(key, payload);
        EXPECT_EQ(SortedBack(sorter), expected);
        EXPECT_EQ(sorter.Count(), 7);
        EXPECT_EQ(sorter.RunCount() > 1, limit == 40);
    }
}

TEST(SortedRecords, ManyRecordsThroughManyRunsMatchAStableSortInMemory) {
    std::mt19937 random(7);
    TRecords records;
    for (int i = 0; i < 20000; ++i) {
        std::string key(1 + random() % 4, '\0');
        for (char& c : key) c = static_cast<char>(random() % 6); // few distinct keys: many ties
        records.emplace_back(key, std::to_string(i) + std::string(random() % 50, 'x'));
    }
    TSortedRecords sorter(64 * 1024);
    for (const auto& [key, payload] : records) sorter.Add(key, payload);
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return KeyBytesLess(a.first, b.first); });
    EXPECT_EQ(SortedBack(sorter), records);
    EXPECT_GT(sorter.RunCount(), 10U);
}

TEST(SortedRecords, NoRecordsGiveNothing) {
    TSortedRecords sorter;
    EXPECT_TRUE(SortedBack(sorter).empty());
}

} // namespace
} // namespace corvessa
