// Types chosen per field: the type names a session may hold, every type's conversion of each kind
// of value through the writer (a value that does not convert fails its row with a message naming
// the field and the type), and the types' round trips through "DestTypes" and the field map's
// fourth part.
#include "destination/MongoDestTestSupport.h"
#include "destination/UFieldTypes.h"
#include "destination/UFieldsMapStringTranslator.h"
#include "destination/UMongoCollectionDestOptions.h"
#include "destination/UMongoWriter.h"
#include "engine/EngineTestSupport.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"
#include "engine/UTableSourceOptions.h"
#include "mongo/bsonUtils.h"
#include "platform/UMyIniFile.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace corvessa::test {
namespace {

using Names = std::vector<std::string>;

// Base type names ignore case and surrounding spaces. "auto" and the empty name both read as the
// automatic type, whose stored name is empty. The date keywords such as unixepoch also fold case,
// but date patterns like dd.mm.yyyy must match exactly.
TEST(FieldTypeNameTest, NamesReadToTheirTypeOrAreRefused) {
    const struct {
        const char* Name;
        const char* Read; // its stored name, or nullptr when it is no type
    } cases[] = {
        {"", ""},
        {"auto", ""},
        {" AUTO ", ""},
        {"Int32", "int32"},
        {"decimal", "decimal"},
        {"objectid", "objectid"},
        {"date", "date"},
        {"Date:UnixEpoch", "date:unixepoch"},
        {"date:unixms", "date:unixms"},
        {"date:julianday", "date:julianday"},
        {"date:dd.mm.yyyy", "date:dd.mm.yyyy"},
        {"date:mon dd, yyyy", "date:mon dd, yyyy"},
        {"date:DD.MM.YYYY", nullptr}, // format names are spelt exactly
        {"date:Auto Detect", nullptr},
        {"date:", nullptr},
        {"integer", nullptr},
        {"int", nullptr},
        {"string:x", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDestFieldType type;
        // ASSERT rather than EXPECT, so that a refused name never reaches FieldTypeName with an
        // unset type.
        ASSERT_EQ(TryReadFieldType(c.Name, type), c.Read != nullptr);
        if (c.Read != nullptr) {
            EXPECT_EQ(FieldTypeName(type), c.Read);
        }
    }
    try {
        // FieldTypeOfName is the throwing form: its message names the field and repeats the type
        // exactly as given.
        FieldTypeOfName("zip", "number");
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Field \"zip\" has an unknown type \"number\"");
    }
}

// The offered list starts with "auto", which reads back to the empty stored name. Every other
// choice is stored under its own spelling, so the chooser and the reader stay in agreement.
TEST(FieldTypeNameTest, EveryOfferedChoiceReadsBackToItself) {
    const Names& choices = FieldTypeChoices();
    ASSERT_GT(choices.size(), 14u);
    EXPECT_EQ(choices.front(), "auto");
    for (const std::string& choice : choices) {
        TDestFieldType type;
        ASSERT_TRUE(TryReadFieldType(choice, type)) << choice;
        EXPECT_EQ(FieldTypeName(type), choice == "auto" ? "" : choice);
    }
}

// A proposal needs every non-empty sample to agree. Either all must parse as JSON objects or
// arrays, or all must match one date pattern. Blank samples are skipped, and mixed,
// numeric-looking, blank or absent samples leave the column on auto.
TEST(FieldTypeNameTest, ATextColumnIsProposedJsonOrADateFormatByItsSamples) {
    const struct {
        Names Samples;
        const char* Proposed;
    } cases[] = {
        {{"{\"a\": 1}", "[1, 2]", "", "{}"}, "json"},
        {{"{\"a\": 1}", "{not json}"}, ""},
        {{"{\"a\": 1}", "plain"}, ""},
        {{"2021-01-01", "2024-02-29", ""}, "date:yyyy-mm-dd"},
        {{"31.12.2020", "01.02.2021"}, "date:dd.mm.yyyy"},
        {{"2021-01-01", "31.12.2020"}, ""}, // two formats
        {{"2021-01-01", "soon"}, ""},
        {{"20240101", "20231231"}, ""}, // numbers
        {{"12209", "WA1 1DP"}, ""},
        {{"", " "}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(JoinStrings(c.Samples, ", "));
        EXPECT_EQ(ProposeFieldType(c.Samples), c.Proposed);
    }
}

// Wraps raw bytes as a blob value, so that the byte cases differ from text with the same content.
TDataValue Bytes(const std::vector<unsigned char>& bytes) {
    return TDataValue::OfBytes(std::as_bytes(std::span(bytes)));
}

// Stored is the "kind:value" form from TypedValue. Boundaries include int32 accepting -2147483648
// but refusing 2147483648, one past its maximum, and decimal accepting 34 digits but refusing 35.
// Julian day 2440588.0 is noon, not midnight, of 1970-01-01, and unixms -1 is one millisecond
// before the epoch. An object id given as 24 hex characters or as 12 bytes yields the same
// lowercase id. Null passes through any type.
TEST(FieldTypeWriterTest, EachTypeConvertsTheValuesThatFitAndFailsTheRowOfOthers) {
    const std::vector<unsigned char> abc{'a', 'b', 'c'}, notUtf8{0xFF}, twoBytes{0x00, 0xFF};
    const std::vector<unsigned char> twelve{0x50, 0x7f, 0x1f, 0x77, 0xbc, 0xf8, 0x6c, 0xd7, 0x99, 0x43, 0x90, 0x11};
    const struct {
        const char* Type;
        TDataValue Value;
        const char* Stored; // nullptr: the row fails
    } cases[] = {
        {"string", TDataValue::OfInteger(5), "string:5"},
        {"string", TDataValue::OfReal(7), "string:7.0"},
        {"string", TDataValue::OfReal(1.5), "string:1.5"},
        {"string", TDataValue::OfText("00123"), "string:00123"},
        {"string", Bytes(abc), "string:abc"},
        {"string", Bytes(notUtf8), nullptr},
        {"string", TDataValue::OfText("\xFF"), nullptr},
        {"int32", TDataValue::OfText("05021"), "int32:5021"},
        {"int32", TDataValue::OfText(" +7 "), "int32:7"},
        {"int32", TDataValue::OfReal(3), "int32:3"},
        {"int32", TDataValue::OfInteger(-2147483648LL), "int32:-2147483648"},
        {"int32", TDataValue::OfInteger(2147483648LL), nullptr},
        {"int32", TDataValue::OfReal(2.5), nullptr},
        {"int32", TDataValue::OfText("WA1 1DP"), nullptr},
        {"int32", TDataValue::OfText("1.5"), nullptr},
        {"int32", TDataValue::OfText(""), nullptr},
        {"int64", TDataValue::OfInteger(9223372036854775807LL), "int64:9223372036854775807"},
        {"int64", TDataValue::OfText("-12"), "int64:-12"},
        {"int64", TDataValue::OfReal(9223372036854775808.0), nullptr},
        {"int64", Bytes(abc), nullptr},
        {"double", TDataValue::OfInteger(14), "double:14"},
        {"double", TDataValue::OfText("9.8"), "double:9.8"},
        {"double", TDataValue::OfText("1e3"), "double:1000"},
        {"double", TDataValue::OfText("inf"), nullptr},
        {"double", TDataValue::OfText("abc"), nullptr},
        {"decimal", TDataValue::OfText("12.50"), "decimal:12.50"},
        {"decimal", TDataValue::OfInteger(7), "decimal:7"},
        {"decimal", TDataValue::OfReal(9.8), "decimal:9.8"},
        {"decimal", TDataValue::OfText("1234567890123456789012345678901234"),
         "decimal:1234567890123456789012345678901234"},
        {"decimal", TDataValue::OfText("12345678901234567890123456789012345"), nullptr}, // 35 digits
        {"decimal", TDataValue::OfText("12,50"), nullptr},
        {"decimal", Bytes(abc), nullptr},
        {"bool", TDataValue::OfInteger(1), "bool:true"},
        {"bool", TDataValue::OfText("FALSE"), "bool:false"},
        {"bool", TDataValue::OfText("0"), "bool:false"},
        {"bool", TDataValue::OfInteger(2), nullptr},
        {"bool", TDataValue::OfReal(1), nullptr},
        {"bool", TDataValue::OfText("yes"), nullptr},
        {"date", TDataValue::OfText("2021-01-01 10:00"), "date:2021-01-01T10:00:00.000Z"},
        {"date", TDataValue::OfText("2021-01-01T10:00:00+02:00"), "date:2021-01-01T08:00:00.000Z"},
        {"date", TDataValue::OfText("01.02.2021"), nullptr},
        {"date", TDataValue::OfInteger(5), nullptr},
        {"date:dd.mm.yyyy", TDataValue::OfText("31.12.2020"), "date:2020-12-31T00:00:00.000Z"},
        {"date:dd.mm.yyyy", TDataValue::OfText("2020-12-31"), nullptr},
        {"date:yyyymmdd", TDataValue::OfInteger(20240229), "date:2024-02-29T00:00:00.000Z"},
        {"date:yyyymmdd", TDataValue::OfInteger(20230229), nullptr},
        {"date:unixepoch", TDataValue::OfInteger(0), "date:1970-01-01T00:00:00.000Z"},
        {"date:unixepoch", TDataValue::OfReal(1.5), "date:1970-01-01T00:00:01.500Z"},
        {"date:unixepoch", TDataValue::OfText("86400"), "date:1970-01-02T00:00:00.000Z"},
        {"date:unixepoch", TDataValue::OfInteger(1000000000000000LL), nullptr}, // past year 9999
        {"date:unixepoch", TDataValue::OfText("soon"), nullptr},
        {"date:unixms", TDataValue::OfInteger(-1), "date:1969-12-31T23:59:59.999Z"},
        {"date:julianday", TDataValue::OfReal(2440588.0), "date:1970-01-01T12:00:00.000Z"},
        {"date:julianday", TDataValue::OfReal(2459580.5), "date:2022-01-01T00:00:00.000Z"},
        {"json", TDataValue::OfText("{\"a\": 1}"), "doc:{\"a\":1}"},
        {"json", TDataValue::OfText("[1, 2]"), "array:[1,2]"},
        {"json", TDataValue::OfInteger(5), "int64:5"},
        {"json", TDataValue::OfText("plain"), nullptr},
        {"json", TDataValue::OfText("{bad}"), nullptr},
        {"binary", TDataValue::OfText("ab"), "binary0:6162"},
        {"binary", Bytes(twoBytes), "binary0:00FF"},
        {"binary", TDataValue::OfInteger(5), nullptr},
        {"objectid", TDataValue::OfText("507F1F77BCF86CD799439011"), "string:ObjectID(\"507f1f77bcf86cd799439011\")"},
        {"objectid", Bytes(twelve), "string:ObjectID(\"507f1f77bcf86cd799439011\")"},
        {"objectid", TDataValue::OfText("507f1f77bcf86cd79943901z"), nullptr},
        {"objectid", Bytes(abc), nullptr},
        {"auto", TDataValue::OfText("12209"), "int64:12209"},
        {"int32", TDataValue::Null(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Type) + " " + ValueExcerpt(c.Value));
        // A fresh writer for each case keeps a failed row from leaving values behind for the next
        // case.
        TMongoWriter writer;
        writer.SetColumns({"f"});
        writer.SetFieldTypes({c.Type});
        if (c.Stored != nullptr) {
            writer.SetValue(0, c.Value);
            EXPECT_EQ(TypedValue(writer.RowDocument(), "f"), c.Stored);
            continue;
        }
        try {
            writer.SetValue(0, c.Value);
            ADD_FAILURE() << "converted to " << TypedValue(writer.RowDocument(), "f");
        } catch (const EConvertError& e) {
            // The message uses the stored type name and ValueExcerpt, matching the wording the
            // writer produces.
            EXPECT_EQ(e.Message(), "Field \"f\": '" + ValueExcerpt(c.Value) + "' is not a valid " +
                                       FieldTypeName(FieldTypeOfName("f", c.Type)) + " value");
        }
    }
}

// The declared schema says String, Numeric and Integer, but the chosen types decide the stored
// value. zip is written as the number 12209, price as $numberDecimal and id as $oid in the
// extended JSON.
TEST(FieldTypeWriterTest, AChosenTypeWinsOverTheDeclaredTypeAndGoesIntoTheBsonAsItsType) {
    TMongoWriter writer;
    writer.SetColumns({"zip", "price", "id"});
    writer.SetSchemaRules({TColumnTyping::String, TColumnTyping::Numeric, TColumnTyping::Integer}, {});
    writer.SetFieldTypes({"int64", "decimal", "objectid"});
    writer.SetValue(0, TDataValue::OfText("12209"));
    writer.SetValue(1, TDataValue::OfText("19.90"));
    writer.SetValue(2, TDataValue::OfText("507f1f77bcf86cd799439011"));
    const std::string json = BSONToJson(writer.RowDocument());
    for (const char* field : {"\"zip\":12209", "\"price\":{\"$numberDecimal\":\"19.90\"}",
                              "\"id\":{\"$oid\":\"507f1f77bcf86cd799439011\"}"})
        EXPECT_NE(json.find(field), std::string::npos) << field << " in " << json;
    // Columns that are named afresh start as "auto".
    writer.SetColumns({"zip"});
    // After SetColumns the types are back to auto, so "05021" stays text with its leading zero.
    writer.SetValue(0, TDataValue::OfText("05021"));
    EXPECT_EQ(TypedValue(writer.RowDocument(), "zip"), "string:05021");
    // An unknown name is refused when the types are set, not later when a value is written.
    EXPECT_THROW(writer.SetFieldTypes({"int"}), EConvertError);
}

class FieldTypeSessionTest : public ::testing::Test {
protected:
    std::string SessionFile() const { return Dir.File("session.uld"); }
    // ReadKey opens the file afresh on each call, so it sees what Save wrote. It returns "?" for
    // an absent key, which keeps a missing key apart from an empty value.
    std::string ReadKey(const std::string& key) const { return TMyIniFile(SessionFile()).ReadString("Convert", key, "?"); }
    TempDir Dir;
};

TEST_F(FieldTypeSessionTest, DestTypesRoundTripsParallelToDestFields) {
    TMongoCollectionDestOptions saved;
    saved.AddColumn({"id", {}, {}, false, "int32"});
    saved.AddColumn({"name", {}, {}, false});
    saved.AddColumn({"born", {}, {}, false, "date:dd.mm.yyyy"});
    saved.Save(SessionFile(), "Convert");
    EXPECT_EQ(ReadKey("DestFields"), "id|name|born");
    // DestTypes runs in parallel to DestFields, with an empty slot for each field left on auto.
    EXPECT_EQ(ReadKey("DestTypes"), "int32||date:dd.mm.yyyy");
    TMongoCollectionDestOptions loaded;
    loaded.Load(SessionFile(), "Convert");
    EXPECT_EQ(loaded.FieldTypeOf(0), "int32");
    EXPECT_EQ(loaded.FieldTypeOf(1), "");
    EXPECT_EQ(loaded.FieldTypeOf(2), "date:dd.mm.yyyy");
    EXPECT_TRUE(loaded.Equals(saved));

    // Spelt another way, a type is kept under its own name; a shorter list leaves the rest "auto".
    TMyIniFile(SessionFile()).WriteString("Convert", "DestTypes", "INT64|Auto");
    loaded.Load(SessionFile(), "Convert");
    // FieldTypes lists only fields with a chosen type: "INT64" is kept as int64 for id, and "Auto"
    // adds nothing for name.
    EXPECT_EQ(loaded.FieldTypes, (TNameValueList{{"id", "int64"}}));

    // Without a chosen type the key goes, as in sessions made before.
    TMongoCollectionDestOptions plain;
    plain.AddColumn({"id", {}, {}, false});
    plain.Save(SessionFile(), "Convert");
    // "?" shows the key was removed, not written empty.
    EXPECT_EQ(ReadKey("DestTypes"), "?");
}

TEST_F(FieldTypeSessionTest, AnUnknownTypeOrTooManyTypesAreRefusedWhenLoaded) {
    const struct {
        const char* DestTypes;
        const char* Message;
    } cases[] = {
        {"int32|number", ": DestTypes=int32|number in [Convert]: Field \"name\" has an unknown type \"number\"."},
        {"int32||string", ": DestTypes=int32||string in [Convert] names 3 types for 2 fields."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.DestTypes);
        // Both keys are written before each Load, so every case reads the same two fields.
        TMyIniFile(SessionFile()).WriteString("Convert", "DestFields", "id|name");
        TMyIniFile(SessionFile()).WriteString("Convert", "DestTypes", c.DestTypes);
        TMongoCollectionDestOptions loaded;
        try {
            loaded.Load(SessionFile(), "Convert");
            ADD_FAILURE() << "loaded";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "Session file " + SessionFile() + c.Message);
        }
    }
}

TEST_F(FieldTypeSessionTest, TheFieldMapsFourthPartHoldsTheType) {
    SqliteSourceDatabase db;
    db.Exec("create table t(id INTEGER, name TEXT, born TEXT)");
    TTableSourceOptions source;
    source.SetItemName("t");
    source.ReadSourceInfo();
    TMongoCollectionDestOptions dest;
    TFieldsMapStringTranslator translator(source, dest);
    // Entries are separated by "|" and their parts by ";". The fourth part is the type, and an
    // empty fourth part means auto.
    const std::string text = "-1;id;_id;int32;0|-1;name;name;;0|-1;born;born;date:dd.mm.yyyy;0";
    translator.TextToMap(text);
    EXPECT_EQ(dest.Columns, (Names{"_id", "name", "born"}));
    // Types are keyed by destination name, "_id", not by the source column "id", and fields on
    // auto are absent. MapToText then reproduces the input text exactly.
    EXPECT_EQ(dest.FieldTypes, (TNameValueList{{"_id", "int32"}, {"born", "date:dd.mm.yyyy"}}));
    EXPECT_EQ(translator.MapToText(), text);

    try {
        translator.TextToMap("-1;id;_id;int;0");
        ADD_FAILURE() << "read";
    } catch (const EConvertError& e) {
        // The error names the destination field, "_id".
        EXPECT_EQ(e.Message(), "Field \"_id\" has an unknown type \"int\"");
    }
}

} // namespace
} // namespace corvessa::test
