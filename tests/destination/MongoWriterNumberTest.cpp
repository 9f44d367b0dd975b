// The writer types an INTEGER or REAL value that carries its number exactly as it types the same
// value given as text alone: same BSON type, same value, bit for bit.
#include "destination/UMongoWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

using namespace corvessa;

TEST(MongoWriterNumber, ACarriedNumberTypesAsItsText) {
    struct TCase {
        TStorageClass Class;
        std::string Text;
        int64_t Integer;
        double Real;
    };
    const TCase cases[] = {
        {TStorageClass::Integer, "0", 0, 0},
        {TStorageClass::Integer, "-9223372036854775808", std::numeric_limits<int64_t>::min(), 0},
        {TStorageClass::Integer, "9223372036854775807", std::numeric_limits<int64_t>::max(), 0},
        {TStorageClass::Integer, "2147483648", 2147483648LL, 0},
        {TStorageClass::Real, "0.30000000000000004", 0, 0.1 + 0.2},
        {TStorageClass::Real, "-0.0", 0, -0.0},
        {TStorageClass::Real, "1e+300", 0, 1e300},
        {TStorageClass::Real, "3.0", 0, 3.0},
    };
    TMongoWriter fromText, fromNumber;
    fromText.SetColumns({"v"});
    fromNumber.SetColumns({"v"});
    for (const TCase& c : cases) {
        // Both writers begin a fresh record for each case, so each comparison sees only this
        // case's value in v.
        fromText.BeginRecord();
        fromNumber.BeginRecord();
        fromText.SetValue(0, {c.Class, c.Text, {}});
        TDataValue carried{c.Class, c.Text, {}};
        carried.HasNumber = true;
        carried.Integer = c.Integer;
        carried.Real = c.Real;
        fromNumber.SetValue(0, carried);
        const Variant& expected = fromText.RowDocument().Item("v");
        const Variant& actual = fromNumber.RowDocument().Item("v");
        // ASSERT stops the test on a type mismatch, because the AsInt64 or AsDouble reads below
        // would otherwise compare values of different kinds.
        ASSERT_EQ(actual.VarType(), expected.VarType()) << c.Text;
        if (c.Class == TStorageClass::Integer) {
            EXPECT_EQ(actual.AsInt64(), expected.AsInt64()) << c.Text;
        } else {
            EXPECT_EQ(std::bit_cast<uint64_t>(actual.AsDouble()),
                      std::bit_cast<uint64_t>(expected.AsDouble()))
                << c.Text;
        }
    }
}
