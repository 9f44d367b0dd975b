// The read-ahead reader over a real SQLite table: it gives what the reader under it gives, position
// by position, across many chunks and rows larger than a chunk, failures included; it stops at the range's end; and
// closing it while its thread waits for room stops the thread.
#include "engine/UReadAheadDataReader.h"

#include "base/UExceptions.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/UDBReader.h"
#include "sourcedb/USourceDBRegistration.h"
#include "support/SqliteTestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvessa {
namespace {

class ReadAheadDataReader : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterSourceDBClasses();
        // 3,000 rows of every storage class; every 500th holds a text of 1.5 MiB, more than a chunk.
        Db.Exec("create table t(id integer, r real, b blob, s text);"
                "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                "insert into t select i, i * 0.25, case when i % 7 = 0 then null else randomblob(i % 40) end, "
                "case when i % 500 = 0 then printf('%.*c', 1572864, 'x') when i % 3 = 0 then null "
                "else 'row ' || i end from n;");
        Connection.Database = Db.Path();
        Connection.Connect();
        Factory.Connection = &Connection;
    }

    std::unique_ptr<TUniDBReader> OpenTable() {
        auto reader = Factory.CreateDataReader();
        reader->SourceType = "Table";
        reader->TableName = "t";
        reader->Sql = "select * from [t]";
        reader->Open();
        reader->GotoIndex(1);
        return reader;
    }

    // What the converter sees, position by position, as long as it goes on (and lastRow allows).
    static std::vector<std::string> Walk(TDataReader& reader, int lastRow) {
        std::vector<std::string> seen;
        for (;;) {
            std::string position = std::to_string(reader.CurrentIndex()) + reader.PositionDesc();
            const bool hasNext = reader.HasNext();
            seen.push_back(position + (hasNext ? " more" : " end"));
            if (!hasNext || (lastRow >= 0 && reader.CurrentIndex() > lastRow)) return seen;
            std::string row;
            for (int i = 0; i < reader.FieldCount(); ++i) {
                try {
                    const TDataValue value = reader.DataValue(i);
                    row += std::string(StorageClassName(value.StorageClass)) + ":" + TextOf(value) + "|";
                } catch (const std::exception& e) {
                    row += std::string("failed:") + e.what() + "|";
                }
            }
            seen.push_back(row);
            try {
                reader.Next();
            } catch (const std::exception& e) {
                seen.push_back(std::string("next failed:") + e.what());
            }
        }
    }

    test::SqliteTestDatabase Db;
    TSqliteConnection Connection;
    TDBConvertObjectFactory Factory;
};

TEST_F(ReadAheadDataReader, GivesWhatTheReaderGivesPositionByPosition) {
    for (const int lastRow : {-1, 1234, 0}) {
        SCOPED_TRACE(lastRow);
        auto plain = OpenTable();
        const std::vector<std::string> expected = Walk(*plain, lastRow);
        plain->Close();

        auto inner = OpenTable();
        TReadAheadDataReader reader(inner.get(), lastRow);
        EXPECT_EQ(reader.FieldCount(), 4);
        EXPECT_EQ(reader.FieldName(3), "s");
        EXPECT_EQ(reader.RecordCount(), 3000);
        EXPECT_EQ(Walk(reader, lastRow), expected);
        reader.Close();
    }
}

// Fails reading column 2 of every 700th row and moving on from every 900th.
class FailingReader : public TFilterDataReader {
public:
    using TFilterDataReader::TFilterDataReader;
    TDataValue DataValue(int i) override {
        if (i == 2 && CurrentIndex() % 700 == 0) throw Exception("column 2 of " + std::to_string(CurrentIndex()));
        return Inner->DataValue(i);
    }
    void Next() override {
        const int from = CurrentIndex();
        Inner->Next();
        if (from % 900 == 0) throw Exception("moving on from " + std::to_string(from));
    }
};

TEST_F(ReadAheadDataReader, GivesTheFailuresWhereTheReaderGaveThem) {
    auto plainInner = OpenTable();
    FailingReader plain(plainInner.get());
    const std::vector<std::string> expected = Walk(plain, -1);
    plainInner->Close();
    ASSERT_EQ(std::count(expected.begin(), expected.end(), "next failed:moving on from 1800"), 1);
    ASSERT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const std::string& row) { return row.find("failed:column 2 of 1400|") != std::string::npos; }),
              1);

    auto inner = OpenTable();
    FailingReader failing(inner.get());
    TReadAheadDataReader reader(&failing, -1);
    EXPECT_EQ(Walk(reader, -1), expected);
    reader.Close();
}

TEST_F(ReadAheadDataReader, ClosingWhileRowsWaitStopsTheThreadAndClosesTheReader) {
    auto inner = OpenTable();
    TReadAheadDataReader reader(inner.get(), -1);
    ASSERT_TRUE(reader.HasNext());
    reader.Next();
    reader.Close();
    EXPECT_EQ(inner->FieldCount(), 0) << "the reader under it is closed";
    EXPECT_THROW(reader.GotoIndex(1), Exception) << "a reader that has read ahead does not go back";
}

} // namespace
} // namespace corvessa
