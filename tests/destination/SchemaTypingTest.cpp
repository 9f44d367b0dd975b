// Typing from the SQLite schema: the typing decided from a declared type, and whole item runs from
// a database of declared types into FerretDB with TypesFromSchema and IdFromPrimaryKey, the
// documents read back and checked for one BSON type per field and for their "_id".
#include "destination/MongoDestTestSupport.h"
#include "destination/UMongoCollectionDestOptions.h"
#include "destination/UMongoWriter.h"
#include "engine/EngineTestSupport.h"

#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "engine/UBadFileCreator.h"
#include "engine/UQuerySourceOptions.h"
#include "engine/UTableSourceOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

namespace corvessa::test {
namespace {

using Names = std::vector<std::string>;

// ColumnTypingOf maps a declared type to the typing used for its column. The cases show that case
// does not matter ("int", "float") and that "BLOB" and an empty declared type fall back to the
// text rules.
TEST(ColumnTypingTest, DeclaredTypesGiveSqliteAffinityRefinedByTypeNames) {
    const struct {
        const char* Declared;
        TColumnTyping Typing;
    } cases[] = {
        {"INTEGER", TColumnTyping::Integer},
        {"int", TColumnTyping::Integer},
        {"UNSIGNED BIG INT", TColumnTyping::Integer},
        {"SMALLINT", TColumnTyping::Integer},
        {"POINT", TColumnTyping::Integer}, // "INT" wins, as in SQLite
        {"TEXT", TColumnTyping::String},
        {"NVARCHAR(40)", TColumnTyping::String},
        {"varying character(255)", TColumnTyping::String},
        {"CLOB", TColumnTyping::String},
        {"CHARINT", TColumnTyping::Integer}, // "INT" is looked for before "CHAR"
        {"BLOB", TColumnTyping::TextRules},
        {"", TColumnTyping::TextRules},
        {"REAL", TColumnTyping::Real},
        {"DOUBLE PRECISION", TColumnTyping::Real},
        {"float", TColumnTyping::Real},
        {"NUMERIC", TColumnTyping::Numeric},
        {"DECIMAL(10,2)", TColumnTyping::Numeric},
        {"MONEY", TColumnTyping::Numeric},
        {"BOOLEAN", TColumnTyping::Boolean},
        {"bool", TColumnTyping::Boolean},
        {"DATE", TColumnTyping::Date},
        {"DateTime", TColumnTyping::Date},
        {"TIMESTAMP", TColumnTyping::Date},
        {"TIME", TColumnTyping::Date},
        {"DATETIME(6)", TColumnTyping::Date},
        {"JSON", TColumnTyping::Json},
        {"jsonb", TColumnTyping::Json},
        {"STRING", TColumnTyping::Numeric}, // no affinity keyword: NUMERIC, as in SQLite
    };
    // Adding the declared type to the message names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(ColumnTypingOf(c.Declared), c.Typing) << c.Declared;
}

TEST(SchemaDateTest, WallClocksWithoutAnOffsetAreUtcUnlessLocalTimeIsAsked) {
    // Five hours west of UTC all year; the process's zone is restored afterwards.
    const char* zone = std::getenv("TZ");
    // The zone's text is copied before setenv, since the pointer getenv returned may not stay
    // valid after the environment changes.
    const std::string savedZone = zone != nullptr ? zone : "";
    setenv("TZ", "EST5", 1);
    // tzset makes the C library read the new TZ before any local time is converted.
    tzset();
    const struct {
        bool LocalTime;
        const char* Text;
        const char* Stored;
    } cases[] = {
        {false, "2021-01-01 10:00:00", "date:2021-01-01T10:00:00.000Z"},
        {true, "2021-01-01 10:00:00", "date:2021-01-01T15:00:00.000Z"},
        {true, "2021-01-01", "date:2021-01-01T05:00:00.000Z"},
        {true, "2021-01-01T10:00:00+01:00", "date:2021-01-01T09:00:00.000Z"},
        {true, "2021-01-01 10:00Z", "date:2021-01-01T10:00:00.000Z"},
    };
    for (const auto& c : cases) {
        // The writer is used without a database. SetSchemaRules gives column 0 the Date typing,
        // and RowDocument returns the current row's document without writing it.
        TMongoWriter writer;
        writer.SetLocalTime(c.LocalTime);
        writer.SetColumns({"at"});
        writer.SetSchemaRules({TColumnTyping::Date}, {});
        writer.SetValue(0, TDataValue::OfText(c.Text));
        EXPECT_EQ(TypedValue(writer.RowDocument(), "at"), c.Stored)
            << c.Text << (c.LocalTime ? " local" : " UTC");
    }
    // The saved zone is restored, or TZ is removed if it was not set, so later tests see the
    // process's own zone.
    if (zone != nullptr)
        setenv("TZ", savedZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// The BSON type of a typed value ("int64:5" gives "int64").
std::string TypeOf(const std::string& typed) {
    // With no ':' (as in "absent") find returns npos and the whole text is returned.
    return typed.substr(0, typed.find(':'));
}

// The server gave the document an ObjectId as its "_id".
bool HasObjectId(const TBSONDocument& document) {
    return TypedValue(document, "_id").find("ObjectID(") != std::string::npos;
}

class SchemaTypingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // customers has one column for each typing, and Note has no declared type at all.
        // order_details declares its key as (ProductID, OrderID), the reverse of the table's
        // column order. cheap is a view, and the misfits rows hold values that do not fit their
        // declared types.
        Db.Exec(R"(
            create table customers(CustomerId INTEGER PRIMARY KEY, Name NVARCHAR(40), PostalCode VARCHAR(10),
                Balance DECIMAL(10,2), Rate REAL, Active BOOLEAN, Joined DATE, LastSeen DATETIME,
                Prefs JSON, Photo BLOB, Note);
            insert into customers values
                (1, 'Ada', '12209', 120, 0.5, 1, '2021-01-01', '2021-01-01 10:00:00', '{"a": 1}', x'00FF', 'first'),
                (2, 'Bob', '05021', 12.5, 2, 'FALSE', '2021-02-03 04:05', '2021-06-30T12:00:00+02:00', '[1, 2]', NULL, 'second'),
                (3, 'Cy', 'WA1 1DP', 0, 1e300, 0, '2021-06-30T12:00:00.250Z', '2021-06-30 12:00:00.250', '{}', x'', 'third'),
                (4, 'Di', 70174, '7.25', -1, 'true', '2024-02-29 23:59:59', '2024-02-29T23:59:59-05:30', NULL, x'01', 'fourth');
            create table order_details(OrderID INTEGER, ProductID INTEGER, UnitPrice MONEY, Quantity SMALLINT,
                PRIMARY KEY(ProductID, OrderID));
            insert into order_details values (10248, 11, 14, 12), (10248, 42, 9.8, 10), (10249, 14, 18.6, 9);
            create view cheap as select OrderID, ProductID, UnitPrice from order_details where UnitPrice < 15;
            create table misfits(id INTEGER PRIMARY KEY, Joined DATE, Qty INTEGER, Flag BOOLEAN, Doc JSON);
            insert into misfits values (1, '2021-01-01', 5, 1, '{"k": 1}'), (2, 'soon', 'many', 7, 'plain'),
                (3, 'later', 1.5, 'yes', '[1]');
            )");
    }
    void TearDown() override {
        // Each item may leave a bad file named after its table or view; all four are removed after
        // every test.
        for (const char* table : {"customers", "order_details", "cheap", "misfits"})
            DeleteFile(BadFileNameFor(table));
    }

    // Runs the source into the collection with the schema keys on; fields empty: every column
    // under its own name.
    std::vector<IBSONDocument> Run(TSourceOptions& source, const std::string& collection,
                                   const Names& fields = {}, bool typesFromSchema = true,
                                   bool idFromPrimaryKey = true) {
        // The item loads with the Replace load type, and fields empty keeps every column under its
        // own name. The two flags switch the schema typing and the key-as-"_id" rule on or off
        // separately.
        TOneItemConversion conversion(source);
        conversion.Dest.Collection = collection;
        conversion.Dest.LoadType = TLoadType::Replace;
        conversion.MapFields(fields);
        conversion.Misc.TypesFromSchema = typesFromSchema;
        conversion.Misc.IdFromPrimaryKey = idFromPrimaryKey;
        TGridDataConverter& converter = conversion.Converter;
        // The item must run through with no error rows; LastError is shown on failure.
        EXPECT_TRUE(converter.Execute()) << converter.Status().LastError;
        EXPECT_EQ(converter.Status().ErrorRows, 0) << converter.Status().LastError;
        return Mongo.ReadAll(collection);
    }

    std::vector<IBSONDocument> RunTable(const std::string& table, const std::string& collection,
                                        const Names& fields = {}, bool typesFromSchema = true,
                                        bool idFromPrimaryKey = true) {
        TTableSourceOptions source;
        source.SetItemName(table);
        return Run(source, collection, fields, typesFromSchema, idFromPrimaryKey);
    }

    SqliteSourceDatabase Db;
    TTestMongoDatabase Mongo{"schema"};
};

TEST_F(SchemaTypingTest, EveryFieldHasTheOneTypeOfItsDeclaredType) {
    const std::vector<IBSONDocument> documents = RunTable("customers", "customers");
    ASSERT_EQ(documents.size(), 4u);
    // Prefs is left out of this map because its type follows each value (doc or array). A NULL
    // value leaves its field absent, and absent fields are skipped.
    const std::map<std::string, std::string> expected = {
        {"_id", "int64"},     {"Name", "string"}, {"PostalCode", "string"}, {"Balance", "double"},
        {"Rate", "double"},   {"Active", "bool"}, {"Joined", "date"},       {"LastSeen", "date"},
        {"Photo", "binary0"}, {"Note", "string"},
    };
    for (const IBSONDocument& document : documents) {
        for (const auto& [field, type] : expected) {
            const std::string typed = TypedValue(*document, field);
            if (typed != "absent") {
                EXPECT_EQ(TypeOf(typed), type) << field << " " << typed;
            }
        }
        // The key is the "_id", not a field of its own.
        EXPECT_EQ(TypedValue(*document, "CustomerId"), "absent");
    }
    const auto values = [&](const std::string& field) {
        Names all;
        for (const IBSONDocument& document : documents)
            all.push_back(TypedValue(*document, field));
        return all;
    };
    EXPECT_EQ(values("_id"), (Names{"int64:1", "int64:2", "int64:3", "int64:4"}));
    // With String typing, the leading zero of "05021" is kept and the stored integer 70174 becomes
    // the string "70174".
    EXPECT_EQ(values("PostalCode"),
              (Names{"string:12209", "string:05021", "string:WA1 1DP", "string:70174"}));
    // DECIMAL gives Numeric, and Numeric values are stored as doubles, so 120 becomes double:120.
    EXPECT_EQ(values("Balance"), (Names{"double:120", "double:12.5", "double:0", "double:7.25"}));
    // 1 and 'true' become true; 0 and 'FALSE' become false.
    EXPECT_EQ(values("Active"), (Names{"bool:true", "bool:false", "bool:false", "bool:true"}));
    // A date with a time keeps it: '2021-02-03 04:05' becomes 04:05:00.000Z, and the ".250Z" text
    // keeps its milliseconds.
    EXPECT_EQ(values("Joined"), (Names{"date:2021-01-01T00:00:00.000Z", "date:2021-02-03T04:05:00.000Z",
                                       "date:2021-06-30T12:00:00.250Z", "date:2024-02-29T23:59:59.000Z"}));
    // Offsets are converted to UTC; a text without one is UTC.
    EXPECT_EQ(values("LastSeen"), (Names{"date:2021-01-01T10:00:00.000Z", "date:2021-06-30T10:00:00.000Z",
                                         "date:2021-06-30T12:00:00.250Z", "date:2024-03-01T05:29:59.000Z"}));
    // A JSON object becomes a document, a JSON array becomes an array, and NULL leaves the field
    // absent.
    EXPECT_EQ(values("Prefs"), (Names{"doc:{\"a\":1}", "array:[1,2]", "doc:{}", "absent"}));
    // x'' gives an empty binary value, while NULL gives no field.
    EXPECT_EQ(values("Photo"), (Names{"binary0:00FF", "absent", "binary0:", "binary0:01"}));
}

TEST_F(SchemaTypingTest, WithoutTheKeysTheTextRulesTypeAsBefore) {
    // Both schema keys are off here.
    const std::vector<IBSONDocument> documents = RunTable("customers", "customers_plain", {}, false, false);
    ASSERT_EQ(documents.size(), 4u);
    // The first postal code fixes numbers for the field; dates without a "T" stay strings.
    EXPECT_EQ(TypedValue(*documents[0], "PostalCode"), "int64:12209");
    // CustomerId stays an ordinary field, and the server supplies "_id".
    EXPECT_EQ(TypedValue(*documents[0], "Joined"), "string:2021-01-01");
    EXPECT_EQ(TypedValue(*documents[0], "CustomerId"), "int64:1");
    EXPECT_TRUE(HasObjectId(*documents[0])) << TypedValue(*documents[0], "_id");
}

TEST_F(SchemaTypingTest, KeysBecomeTheId) {
    // A composite key: a document of its columns in key order, the columns not repeated.
    const std::vector<IBSONDocument> details = RunTable("order_details", "order_details");
    ASSERT_EQ(details.size(), 3u);
    // The key document follows the PRIMARY KEY order, ProductID then OrderID, not the table's
    // column order.
    EXPECT_EQ(TypedValue(*details[0], "_id"), "doc:{\"ProductID\":11,\"OrderID\":10248}");
    // KeysOf gives the stored order: the key columns appear only inside "_id".
    EXPECT_EQ(KeysOf(*details[0]), (Names{"_id", "UnitPrice", "Quantity"}));
    // MONEY gives Numeric, so even the integer 14 is stored as double:14.
    EXPECT_EQ(TypedValue(*details[0], "UnitPrice"), "double:14");
    EXPECT_EQ(TypedValue(*details[1], "UnitPrice"), "double:9.8");
    // SMALLINT contains "INT" and so gives Integer.
    EXPECT_EQ(TypedValue(*details[0], "Quantity"), "int64:12");

    // A view has no key: the server's ObjectId.
    const std::vector<IBSONDocument> cheap = RunTable("cheap", "cheap");
    ASSERT_EQ(cheap.size(), 2u);
    EXPECT_TRUE(HasObjectId(*cheap[0])) << TypedValue(*cheap[0], "_id");
    EXPECT_EQ(TypedValue(*cheap[0], "OrderID"), "int64:10248");

    // A field map that names "_id" wins over the key.
    const std::vector<IBSONDocument> mapped =
        RunTable("order_details", "order_details_mapped", {"OrderID", "_id", "UnitPrice", "Quantity"});
    ASSERT_EQ(mapped.size(), 3u);
    EXPECT_EQ(TypedValue(*mapped[0], "_id"), "int64:11");
    EXPECT_EQ(TypedValue(*mapped[0], "OrderID"), "int64:10248");
}

TEST_F(SchemaTypingTest, AQueryColumnTakesTheDeclaredTypeOfItsTableColumn) {
    TQuerySourceOptions query;
    query.QueryOptions.Sql =
        "select CustomerId, PostalCode, Joined, Balance * 2 as Doubled, '0' || PostalCode as Padded "
        "from customers order by CustomerId";
    const std::vector<IBSONDocument> documents = Run(query, "customer_query");
    ASSERT_EQ(documents.size(), 4u);
    // A query has no key: its key column stays a field.
    EXPECT_EQ(TypedValue(*documents[0], "CustomerId"), "int64:1");
    EXPECT_TRUE(HasObjectId(*documents[0])) << TypedValue(*documents[0], "_id");
    EXPECT_EQ(TypedValue(*documents[0], "PostalCode"), "string:12209");
    EXPECT_EQ(TypedValue(*documents[1], "Joined"), "date:2021-02-03T04:05:00.000Z");
    // Computed columns have no declared type: the text rules (numbers by storage class).
    EXPECT_EQ(TypedValue(*documents[0], "Doubled"), "int64:240");
    EXPECT_EQ(TypedValue(*documents[1], "Doubled"), "double:25");
    // The concatenation gives the text "012209", which stays a string.
    EXPECT_EQ(TypedValue(*documents[0], "Padded"), "string:012209");
}

TEST_F(SchemaTypingTest, ValuesThatDoNotFitKeepTheirOwnTypeAndAreCounted) {
    // Clearing the log first means the "kept as stored" lines checked below come from this run.
    TDebugHelper::ClearLog();
    const std::vector<IBSONDocument> documents = RunTable("misfits", "misfits");
    ASSERT_EQ(documents.size(), 3u);
    // 'soon' and 'later' cannot be read as dates, so they stay strings. 'many' and 1.5 do not fit
    // INTEGER and keep their own type.
    EXPECT_EQ(TypedValue(*documents[0], "Joined"), "date:2021-01-01T00:00:00.000Z");
    EXPECT_EQ(TypedValue(*documents[1], "Joined"), "string:soon");
    EXPECT_EQ(TypedValue(*documents[1], "Qty"), "string:many");
    EXPECT_EQ(TypedValue(*documents[2], "Qty"), "double:1.5");
    // 7 is not taken as a boolean and stays int64; 'yes' stays a string.
    EXPECT_EQ(TypedValue(*documents[1], "Flag"), "int64:7");
    EXPECT_EQ(TypedValue(*documents[2], "Flag"), "string:yes");
    // 'plain' is not JSON and stays a string, while '[1]' parses to an array.
    EXPECT_EQ(TypedValue(*documents[1], "Doc"), "string:plain");
    EXPECT_EQ(TypedValue(*documents[2], "Doc"), "array:[1]");
    const std::string log = TDebugHelper::GetLog();
    // Each field's count is the number of its values kept as stored: Joined 2, Qty 2, Flag 2 and
    // Doc 1, and a count of 1 uses the singular "value".
    for (const char* line : {"Field Joined: 2 values kept as stored", "Field Qty: 2 values kept as stored",
                             "Field Flag: 2 values kept as stored", "Field Doc: 1 value kept as stored"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

} // namespace
} // namespace corvessa::test
