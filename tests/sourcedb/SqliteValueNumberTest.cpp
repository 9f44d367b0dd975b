// Values of INTEGER and REAL columns carry their number beside their text, and the two agree:
// the text reads back as exactly that number. Other storage classes carry no number.
#include "sourcedb/USqliteConnection.h"
#include "support/SqliteTestDatabase.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

using namespace corvessa;
using corvessa::test::SqliteTestDatabase;

// Rows are expected in insertion order. Five are integers (0, -1, both 64-bit limits, 42) and six
// are reals, including -0.0 and the subnormal -2.5e-310. Three are other classes: '12' stays text
// because column x has no declared type, so SQLite gives it no numeric affinity; then come a blob
// and a null.
TEST(SqliteValueNumber, NumbersAgreeWithTheirTexts) {
    SqliteTestDatabase db;
    db.Exec("create table v(x);"
            "insert into v values (0), (-1), (-9223372036854775808), (9223372036854775807), (42),"
            " (0.1), (-0.0), (3.0), (1e300), (-2.5e-310), (123456789012345678.0),"
            " ('12'), (x'01'), (null);");
    TSqliteConnection connection;
    connection.Database = db.Path();
    connection.Connect();
    TSqliteQuery query(connection);
    query.Open("select x from v order by rowid");
    int integers = 0, reals = 0, others = 0;
    for (; !query.Eof(); query.Next()) {
        const TDataValue value = query.Value(0);
        const std::string text = TextOf(value);
        const char* begin = text.data();
        const char* end = begin + text.size();
        switch (value.StorageClass) {
        case TStorageClass::Integer: {
            ++integers;
            ASSERT_TRUE(value.HasNumber) << text;
            int64_t parsed = 0;
            // from_chars has to consume the whole text, so any decimal point or trailing character
            // in an integer's text would fail here.
            ASSERT_EQ(std::from_chars(begin, end, parsed).ptr, end) << text;
            EXPECT_EQ(value.Integer, parsed) << text;
            EXPECT_EQ(value.Integer, query.AsInt64(0));
            break;
        }
        case TStorageClass::Real: {
            ++reals;
            ASSERT_TRUE(value.HasNumber) << text;
            double parsed = 0;
            // The real's text must parse back to exactly the stored double, so texts such as that
            // of 0.1 or 1e300 must be printed in a form that round-trips.
            ASSERT_EQ(std::from_chars(begin, end, parsed).ptr, end) << text;
            // Bit for bit, so that -0.0 and 0.0 are told apart.
            EXPECT_EQ(std::bit_cast<uint64_t>(value.Real), std::bit_cast<uint64_t>(parsed)) << text;
            // Only the sign is compared with AsDouble; this checks that reading through the query
            // keeps -0.0 negative.
            EXPECT_EQ(std::signbit(value.Real), std::signbit(query.AsDouble(0))) << text;
            break;
        }
        default:
            ++others;
            EXPECT_FALSE(value.HasNumber) << text;
        }
    }
    EXPECT_EQ(integers, 5);
    EXPECT_EQ(reals, 6);
    EXPECT_EQ(others, 3);
}
