// Copying a table's indexes (CopyIndexes) onto its collection in FerretDB: fixture tables shaped
// like the Northwind and Sakila sample databases' (a composite key, unique, descending, NOCASE,
// partial and expression indexes), the indexes read back with listIndexes and the run log's lines;
// and the case-insensitive collation against a scripted server that takes it, or refuses it.
#include "destination/MongoDestTestSupport.h"
#include "destination/UMongoCollectionDestOptions.h"
#include "engine/EngineTestSupport.h"

#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "destination/UMongoIndexMaker.h"
#include "engine/UBadFileCreator.h"
#include "engine/UTableSourceOptions.h"
#include "mongo/ScriptedServer.h"
#include "mongo/bsonUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvessa::test {
namespace {

using Names = std::vector<std::string>;

class IndexCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Seven Customers indexes, each of a kind the copy treats differently: unique, a
        // descending two-column key whose PostalCode the first test renames, Email taking NOCASE
        // from its column, ContactName taking NOCASE in the index itself, a partial index, an
        // expression index, and Fax, which the first test leaves out. The two-column primary key
        // of the bracket-quoted [Order Details] makes SQLite's sqlite_autoindex_Order Details_1.
        // payment_id is a rowid alias with no index of its own, so sqlite_autoindex_payment_1
        // comes from the UNIQUE constraint.
        Db.Exec(R"(
            create table Customers(CustomerID TEXT PRIMARY KEY, CompanyName TEXT NOT NULL, ContactName TEXT,
                City TEXT, PostalCode TEXT, Email TEXT COLLATE NOCASE, Fax TEXT);
            insert into Customers values
                ('ALFKI', 'Alfreds Futterkiste', 'Maria Anders', 'Berlin', '12209', 'maria@alfki.de', NULL),
                ('BOLID', 'Bolido Comidas', 'Martin Sommer', 'Madrid', '28023', NULL, '(91) 555 91 99'),
                ('FRANR', 'France restauration', 'Carine Schmitt', 'Nantes', '44000', 'carine@franr.fr', NULL),
                ('MAGAA', 'Magazzini Alimentari', 'Giovanni Rovelli', 'Bergamo', '24100', NULL, NULL),
                ('FRANS', 'Franchi S.p.A.', 'Paolo Accorti', 'Torino', '10100', NULL, NULL),
                ('ROMEY', 'Romero y tomillo', 'Alejandra Camino', 'Madrid', '28001', NULL, NULL),
                ('VINET', 'Vins et alcools', 'Paul Henriot', 'Reims', '51100', NULL, NULL),
                ('LILAS', 'LILA-Supermercado', 'Carlos Gonzalez', 'Barquisimeto', '3508', NULL, NULL),
                ('LETSS', 'Let''s Stop N Shop', 'Jaime Yorres', 'San Francisco', '94117', NULL, NULL),
                ('MAISD', 'Maison Dewey', 'Catherine Dewey', 'Bruxelles', 'B-1180', NULL, NULL);
            create unique index ux_company on Customers(CompanyName);
            create index ix_city_postal on Customers(City DESC, PostalCode);
            create index ix_email on Customers(Email);
            create index ix_contact on Customers(ContactName COLLATE NOCASE);
            create index ix_madrid on Customers(City) where City = 'Madrid';
            create index ix_lower_contact on Customers(lower(ContactName));
            create index ix_fax on Customers(Fax);

            create table [Order Details](OrderID INTEGER NOT NULL, ProductID INTEGER NOT NULL,
                UnitPrice DECIMAL(10,2) NOT NULL DEFAULT 0, Quantity SMALLINT NOT NULL DEFAULT 1,
                Discount REAL NOT NULL DEFAULT 0, PRIMARY KEY(OrderID, ProductID));
            insert into [Order Details] values (10248, 11, 14, 12, 0), (10248, 42, 9.8, 10, 0),
                (10249, 14, 18.6, 9, 0.15), (10249, 51, 42.4, 40, 0);
            create index ix_product on [Order Details](ProductID);

            create table payment(payment_id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL,
                amount DECIMAL(5,2) NOT NULL, payment_date DATETIME NOT NULL, last_update TIMESTAMP,
                UNIQUE(customer_id, payment_date));
            insert into payment values (1, 1, 2.99, '2005-05-25 11:30:37', '2006-02-15 22:12:30'),
                (2, 1, 0.99, '2005-05-28 10:35:23', '2006-02-15 22:12:30'),
                (3, 2, 5, '2005-06-15 00:54:12', NULL);
            create index idx_fk_customer_id on payment(customer_id);
            )");
    }
    void TearDown() override {
        // Removes the bad file any run left for each table, so one test's file cannot show up in
        // the next.
        for (const char* table : {"customers", "order details", "payment"})
            DeleteFile(BadFileNameFor(table));
    }

    // Runs the table into the collection with all three schema keys on; columns empty: every
    // column under its own name, otherwise those columns to the fields.
    void RunTable(const std::string& table, const std::string& collection,
                  TLoadType loadType = TLoadType::Replace, const Names& columns = {},
                  const Names& fields = {}) {
        TTableSourceOptions source;
        source.SetItemName(table);
        // The column list is given only when fields are renamed or left out; MapColumns then ties
        // the selected columns to the fields by position.
        if (!columns.empty()) {
            source.SelectedColumnNames = columns;
            source.MapColumns = true;
        }
        TOneItemConversion conversion(source);
        conversion.Dest.Collection = collection;
        conversion.Dest.LoadType = loadType;
        conversion.MapFields(fields);
        // CopyIndexes is what these tests check; IdFromPrimaryKey is why a one-column key becomes
        // "_id" and is never logged as an index.
        conversion.Misc.TypesFromSchema = conversion.Misc.IdFromPrimaryKey = conversion.Misc.CopyIndexes = true;
        TGridDataConverter& converter = conversion.Converter;
        // EXPECT rather than ASSERT, so a failed run still goes on to the index checks and shows
        // what was made.
        EXPECT_TRUE(converter.Execute()) << converter.Status().LastError;
        EXPECT_EQ(converter.Status().ErrorRows, 0) << converter.Status().LastError;
        EXPECT_EQ(converter.Status().LastError, "");
    }

    // The collection's indexes but "_id_", each as "name key [unique]", sorted by name.
    Names IndexesOf(const std::string& collection) {
        // Only "firstBatch" is read, so an index past the server's first batch would not be
        // listed; these collections have a few indexes each.
        const IBSONDocument reply = Mongo.Wire().Command(BuildBSON({"listIndexes", collection}));
        Names indexes;
        for (const Variant& item : reply->Item("cursor").AsDocument()->Item("firstBatch").AsArray().Items) {
            const TBSONDocument& index = *item.AsDocument();
            const std::string name = VarToStr(index.Item("name"));
            // Every collection has "_id_", so it is left out to keep the expected lists to the
            // copied indexes.
            if (name == "_id_") continue;
            // Find gives null when the field is absent, and an absent "unique" counts as not
            // unique.
            const Variant* unique = index.Find("unique");
            // For example, name ux_company, key {CompanyName:1}, unique true gives "ux_company
            // {\"CompanyName\":1} unique".
            indexes.push_back(name + " " + BSONToJson(index.Item("key").AsDocument()) +
                              (unique != nullptr && unique->AsBool() ? " unique" : ""));
        }
        // Sorting makes the comparison independent of the server's order: "idx_" and "ix_" names
        // come before "sqlite_" and "ux_".
        std::sort(indexes.begin(), indexes.end());
        return indexes;
    }

    // The lines of the debug log that speak of indexes, without their time and level.
    static Names IndexLines() {
        Names lines;
        for (const std::string& line : SplitString(TDebugHelper::GetLog(), '\n')) {
            // Cutting at `Index "` drops the time and level in front; lines without it are
            // skipped, and TrimRight drops trailing whitespace.
            const size_t at = line.find("Index \"");
            if (at != std::string::npos) lines.push_back(TrimRight(line.substr(at)));
        }
        return lines;
    }

    SqliteSourceDatabase Db;
    TTestMongoDatabase Mongo{"indexes"};
};

TEST_F(IndexCopyTest, TheTablesIndexesAreMadeOverTheFieldsTheirColumnsFill) {
    // Clearing first leaves only this run's lines for IndexLines to count.
    TDebugHelper::ClearLog();
    // Fax is not converted; PostalCode goes to the field "Zip".
    RunTable("Customers", "customers", TLoadType::Replace,
             {"CustomerID", "CompanyName", "ContactName", "City", "PostalCode", "Email"},
             {"CustomerID", "CompanyName", "ContactName", "City", "Zip", "Email"});
    // FerretDB 1.24 takes no collation: the NOCASE indexes compare exactly, with a warning.
    EXPECT_EQ(IndexesOf("customers"), (Names{
                                          "ix_city_postal {\"City\":-1,\"Zip\":1}",
                                          "ix_contact {\"ContactName\":1}",
                                          "ix_email {\"Email\":1}",
                                          "ux_company {\"CompanyName\":1} unique",
                                      }));
    // Of the seven Customers indexes, three are refused with their reason and four are made, with
    // Zip in place of PostalCode.
    const Names lines = IndexLines();
    const Names expected = {
        "Index \"ix_madrid\" of table \"Customers\" is not copied: it is a partial index (WHERE ...).",
        "Index \"ix_lower_contact\" of table \"Customers\" is not copied: it indexes an expression.",
        "Index \"ix_fax\" of table \"Customers\" is not copied: column \"Fax\" is not converted.",
        "Index \"ux_company\" made on collection \"customers\": {\"CompanyName\":1}, unique",
        "Index \"ix_city_postal\" made on collection \"customers\": {\"City\":-1,\"Zip\":1}",
        "Index \"ix_email\" made on collection \"customers\": {\"Email\":1}",
        "Index \"ix_contact\" made on collection \"customers\": {\"ContactName\":1}",
    };
    // Each expected line must appear exactly once; their order is not checked.
    for (const std::string& line : expected)
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n"
                                                                   << JoinStrings(lines, "\n");
    // Both NOCASE indexes, ix_email from the column's collation and ix_contact from the index's,
    // get a warning. The server's text in parentheses is not fixed, so only the start is matched.
    for (const char* index : {"ix_email", "ix_contact"}) {
        const std::string warning =
            "Index \"" + std::string(index) +
            "\" on collection \"customers\" compares texts exactly: the server made no "
            "case-insensitive collation (";
        // Seven expected lines plus these two warnings make nine, so any other index line, such as
        // one for the primary key, makes the size check below fail.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&warning](const std::string& line) { return line.starts_with(warning); }),
                  1)
            << warning << "\n"
            << JoinStrings(lines, "\n");
    }
    // Nothing is said of the primary key: a one-column key is the "_id".
    EXPECT_EQ(lines.size(), expected.size() + 2) << JoinStrings(lines, "\n");
}

TEST_F(IndexCopyTest, ACompositeKeyIsUniqueWhereItIsNotTheId) {
    // The key is the "_id": an index on one of its columns is one on that part of the "_id".
    RunTable("Order Details", "order_details");
    // The composite key is the "_id" document, so ix_product's key path is "_id.ProductID".
    EXPECT_EQ(IndexesOf("order_details"), (Names{"ix_product {\"_id.ProductID\":1}"}));
    // A field list that names "_id" keeps the key columns as fields: the key becomes a unique index.
    TDebugHelper::ClearLog();
    // UnitPrice goes to "_id", so OrderID and ProductID stay top-level fields and the key's
    // autoindex is made as a unique index over them.
    RunTable("Order Details", "order_details_mapped", TLoadType::Replace,
             {"OrderID", "ProductID", "UnitPrice", "Quantity", "Discount"},
             {"OrderID", "ProductID", "_id", "Quantity", "Discount"});
    EXPECT_EQ(IndexesOf("order_details_mapped"),
              (Names{"ix_product {\"ProductID\":1}",
                     "sqlite_autoindex_Order Details_1 {\"OrderID\":1,\"ProductID\":1} unique"}));
    // A whole-vector comparison checks the order too: the autoindex comes first, and there is no
    // warning.
    EXPECT_EQ(
        IndexLines(),
        (Names{"Index \"sqlite_autoindex_Order Details_1\" made on collection \"order_details_mapped\": "
               "{\"OrderID\":1,\"ProductID\":1}, unique",
               "Index \"ix_product\" made on collection \"order_details_mapped\": {\"ProductID\":1}"}));
}

TEST_F(IndexCopyTest, AUniqueConstraintIsAUniqueIndex) {
    // payment_id is the "_id", and UNIQUE(customer_id, payment_date) gives the unique autoindex.
    RunTable("payment", "payment");
    EXPECT_EQ(IndexesOf("payment"),
              (Names{"idx_fk_customer_id {\"customer_id\":1}",
                     "sqlite_autoindex_payment_1 {\"customer_id\":1,\"payment_date\":1} unique"}));
}

TEST_F(IndexCopyTest, AnEqualIndexIsFineAndAConflictingOneIsAWarning) {
    // A collection that has the same indexes already.
    Mongo.Wire().Command(JsonToBSON(R"({"createIndexes": "payment_again", "indexes": [
        {"key": {"customer_id": 1}, "name": "idx_fk_customer_id"},
        {"key": {"customer_id": 1, "payment_date": 1}, "name": "sqlite_autoindex_payment_1", "unique": true}]})"));
    TDebugHelper::ClearLog();
    // Append writes into the collection the createIndexes command made, and that collection
    // already holds both indexes.
    RunTable("payment", "payment_again", TLoadType::Append);
    EXPECT_EQ(Mongo.ReadAll("payment_again").size(), 3u);
    // An index with the same name and keys is only reported as present, with no warning.
    EXPECT_EQ(IndexLines(),
              (Names{"Index \"sqlite_autoindex_payment_1\" is on collection \"payment_again\" already",
                     "Index \"idx_fk_customer_id\" is on collection \"payment_again\" already"}));

    // A collection whose index of that name has other keys, and one with those keys under another
    // name: the rows are written, each index is a warning.
    Mongo.Wire().Command(JsonToBSON(R"({"createIndexes": "payment_taken", "indexes": [
        {"key": {"amount": 1}, "name": "idx_fk_customer_id"},
        {"key": {"customer_id": 1, "payment_date": 1}, "name": "by_customer", "unique": true}]})"));
    TDebugHelper::ClearLog();
    // Here idx_fk_customer_id's name is taken by other keys, and the autoindex's keys are taken by
    // by_customer.
    RunTable("payment", "payment_taken", TLoadType::Append);
    EXPECT_EQ(Mongo.ReadAll("payment_taken").size(), 3u);
    const Names lines = IndexLines();
    // ASSERT, so lines[1] below is only read when both lines exist.
    ASSERT_EQ(lines.size(), 2u) << JoinStrings(lines, "\n");
    // Only the start is fixed, since the server's message may go on.
    EXPECT_TRUE(
        lines[0].starts_with("Index \"sqlite_autoindex_payment_1\" is not made on collection "
                             "\"payment_taken\": Command \"createIndexes\" failed: Index already exists "
                             "with a different name: by_customer"))
        << lines[0];
    EXPECT_TRUE(
        lines[1].starts_with("Index \"idx_fk_customer_id\" is not made on collection \"payment_taken\": "
                             "Command \"createIndexes\" failed: An existing index has the same name"))
        << lines[1];
    // IndexLines strips the level, so the raw log is searched to see that this line is a warning.
    const std::string log = TDebugHelper::GetLog();
    EXPECT_NE(log.find("[warn]\tIndex \"idx_fk_customer_id\" is not made"), std::string::npos) << log;
}

// Calls MakeMongoIndex directly against a scripted server, so the reply to createIndexes,
// including a refusal, is chosen by the test.
TEST(IndexCollationTest, ANocaseIndexGetsACaseInsensitiveCollationWhereTheServerTakesIt) {
    TMongoIndexSpec index;
    index.Name = "ix_email";
    index.Keys = {{"Email", 1}};
    // Both flags are set, so the spec asks for a unique, case-insensitive index.
    index.Unique = index.CaseInsensitive = true;
    // A successful createIndexes reply, ok 1, going from one index to two.
    const auto created = [](const TRequest& request) {
        return OpMsgWith(request.RequestID,
                         BuildBSON({"numIndexesBefore", 1, "numIndexesAfter", 2, "ok", 1.0}));
    };
    // A refusal, ok 0, whose errmsg the warning below must carry.
    const auto refused = [](const TRequest& request) {
        return OpMsgWith(request.RequestID,
                         BuildBSON({"ok", 0.0, "errmsg", "unknown option collation", "code", 197}));
    };
    // The index description each createIndexes request sent.
    const auto sentIndexes = [](TScriptedServer& server) {
        // Takes the first entry of the "indexes" array of each createIndexes request, in the order
        // the requests were sent.
        std::vector<std::string> indexes;
        for (const TRequest& request : server.Requests())
            if (request.CommandName() == "createIndexes")
                indexes.push_back(BSONToJson(request.Command->Item("indexes").AsArray().Items[0].AsDocument()));
        return indexes;
    };
    {
        // Hello answers the handshake, then created answers the one createIndexes request.
        TScriptedServer server({Hello(17), Answer(created)});
        TMongoWire wire("db");
        wire.Connect("127.0.0.1", server.Port());
        TDebugHelper::ClearLog();
        MakeMongoIndex(wire, "people", index);
        // Strength 2 compares letters without their case; the collation comes after the unique
        // flag.
        EXPECT_EQ(sentIndexes(server),
                  (std::vector<std::string>{"{\"key\":{\"Email\":1},\"name\":\"ix_email\",\"unique\":true,"
                                            "\"collation\":{\"locale\":\"en\",\"strength\":2}}"}));
        EXPECT_NE(
            TDebugHelper::GetLog().find(
                "Index \"ix_email\" made on collection \"people\": {\"Email\":1}, unique, case-insensitive"),
            std::string::npos)
            << TDebugHelper::GetLog();
    }
    {
        // A server that refuses the collation gets the index without one, and the log says so.
        TScriptedServer server({Hello(17), Answer(refused), Answer(created)});
        // The script is hello, a refusal, then success, so two createIndexes requests are
        // expected.
        TMongoWire wire("db");
        wire.Connect("127.0.0.1", server.Port());
        TDebugHelper::ClearLog();
        MakeMongoIndex(wire, "people", index);
        const std::vector<std::string> sent = sentIndexes(server);
        // ASSERT, so sent[1] is only read when the retry was sent.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1], "{\"key\":{\"Email\":1},\"name\":\"ix_email\",\"unique\":true}");
        const std::string log = TDebugHelper::GetLog();
        // The "\n" after "unique" shows the line ends there, without "case-insensitive".
        EXPECT_NE(log.find("Index \"ix_email\" made on collection \"people\": {\"Email\":1}, unique\n"),
                  std::string::npos)
            << log;
        // The warning carries the server's errmsg in parentheses after the failed command.
        EXPECT_NE(
            log.find("[warn]\tIndex \"ix_email\" on collection \"people\" compares texts exactly: the server "
                     "made no case-insensitive collation (Command \"createIndexes\" failed: unknown option "
                     "collation)"),
            std::string::npos)
            << log;
    }
}

} // namespace
} // namespace corvessa::test
