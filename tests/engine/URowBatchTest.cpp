// The row batch: the fate of every queued row from the writer's flush (written, refused with its
// message and its kept values, dropped after the failure budget), and a row-by-row writer as a
// batch of one.
#include "engine/URowBatch.h"
#include "support/TestDataWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace corvessa {
namespace {

using test::TTestDataWriter;

struct TFlushed {
    std::string Fates; // one letter per row: W written, R refused, D dropped
    std::vector<std::string> Refused; // "position|message|value" of each refused row
};

// Queues rows 1..rows (positions " Row n", one value "vn" each, made and freed per row) and
// flushes them with the budget.
TFlushed QueueAndFlush(TTestDataWriter& writer, int rows, int budget) {
    TRowBatch batch;
    batch.Start(&writer, 1);
    for (int n = 1; n <= rows; ++n) {
        const std::string value = "v" + std::to_string(n);
        const TDataValue values[] = {TDataValue::OfText(value)};
        writer.BeginRecord();
        writer.SetValue(0, values[0]);
        batch.Write(" Row " + std::to_string(n), values);
    }
    EXPECT_EQ(batch.Count(), static_cast<size_t>(rows));
    TFlushed flushed;
    std::vector<size_t> refusedRows;
    const TFlushCounts counts = batch.Flush(budget, [&](const TRefusedRow& row) {
        refusedRows.push_back(row.Index);
        EXPECT_EQ(row.Values.size(), 1u);
        flushed.Refused.push_back(std::string(row.Position) + "|" + std::string(row.Message) + "|" +
                                  TextOf(row.Values[0]));
    });
    EXPECT_EQ(batch.Count(), 0u);
    // The rows sent come first, the dropped ones after them.
    flushed.Fates = std::string(static_cast<size_t>(counts.Written + counts.Refused), 'W') +
                    std::string(static_cast<size_t>(counts.Dropped), 'D');
    for (size_t row : refusedRows) flushed.Fates[row] = 'R';
    EXPECT_EQ(static_cast<int>(refusedRows.size()), counts.Refused);
    return flushed;
}

TEST(RowBatch, GivesEveryQueuedRowItsFateInOrder) {
    struct Case {
        const char* Name;
        std::set<int> Failing; // records the writer refuses
        int Budget;
        std::string Fates;
    };
    const std::vector<Case> cases = {
        {"nothing refused", {}, 0, "WWWWW"},
        {"refusals without a budget", {2, 4}, 0, "WRWRW"},
        {"the budget used up at the first refusal drops the rest", {2, 4}, 1, "WRDDD"},
        {"the budget used up at the second", {2, 4}, 2, "WRWRD"},
        {"a budget not used up", {2, 4}, 3, "WRWRW"},
        {"the last row uses up the budget", {5}, 1, "WWWWR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestDataWriter writer({"v"});
        writer.BatchSize = 10;
        writer.FailWriteRecords = c.Failing;
        writer.FailureText = "duplicate key";
        const TFlushed flushed = QueueAndFlush(writer, 5, c.Budget);
        EXPECT_EQ(flushed.Fates, c.Fates);
        std::vector<std::string> refused;
        for (size_t row = 0; row < c.Fates.size(); ++row)
            if (c.Fates[row] == 'R')
                refused.push_back(" Row " + std::to_string(row + 1) + "|duplicate key|v" + std::to_string(row + 1));
        EXPECT_EQ(flushed.Refused, refused);
        EXPECT_EQ(writer.Written.size(), static_cast<size_t>(std::count(c.Fates.begin(), c.Fates.end(), 'W')));
    }
}

TEST(RowBatch, ARowByRowWriterIsABatchOfOne) {
    TTestDataWriter writer({"v"});
    writer.FailWriteRecords = {2};
    TRowBatch batch;
    batch.Start(&writer, 1);
    std::string fates;
    const auto flush = [&] {
        const TFlushCounts counts = batch.Flush(1, [&](const TRefusedRow&) { fates += 'R'; });
        fates += std::string(static_cast<size_t>(counts.Written), 'W') + std::string(static_cast<size_t>(counts.Dropped), 'D');
    };
    for (int n = 1; n <= 3; ++n) {
        writer.BeginRecord();
        writer.SetValue(0, TDataValue::OfText("v"));
        try {
            batch.Write(" Row " + std::to_string(n));
        } catch (const std::exception&) {
            fates += 'x'; // refused by Write itself: not queued
            EXPECT_EQ(batch.Count(), 0u);
            continue;
        }
        EXPECT_EQ(batch.Count(), 1u);
        EXPECT_TRUE(batch.IsFull());
        flush();
    }
    EXPECT_EQ(fates, "WxW");
    EXPECT_EQ(writer.Written.size(), 2u);
    EXPECT_EQ(writer.Calls, std::vector<std::string>{}) << "no batch was sent";
}

} // namespace
} // namespace corvessa
