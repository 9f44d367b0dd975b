// Documents shaped by relations, in whole ".ula" runs over a real SQLite file into the FerretDB
// test server: child rows as arrays of their parent's document (two levels deep, a parent without
// children, orphans in their bad file), the parent's document inside each child, composite keys,
// relations the user declares between tables without constraints, embedded values typed by their
// declared types, a document over the server's size limit that fails its row alone, and the
// verification of a parent document whose embedded child was changed on the server.
#include "destination/MongoDestTestSupport.h"
#include "reliability/ReliabilityTestSupport.h"
#include "session/SessionRunFixture.h"

#include "app/UClassRegistration.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/ULogger.h"
#include "base/UStrUtils.h"
#include "destination/UMongoConvertGlobalStore.h"
#include "destination/UMongoGlobalStore.h"
#include "destination/UMongoLogonOption.h"
#include "destination/UMongoObjectFactory.h"
#include "engine/UBadFileCreator.h"
#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "engine/UItemMapOptions.h"
#include "engine/URelations.h"
#include "mongo/bsonUtils.h"
#include "session/UConvertOutputer.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionExecutor.h"
#include "session/UConvertSessionObjectFactory.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

namespace corvessa::test {
namespace {

using Lines = std::vector<std::string>;

// A shop: customer 2 has no orders; order 13 belongs to no customer; line (99, 1) to no order, and
// line (13, 1) to the orphan order. The lines' key is composite.
constexpr const char* ShopSql =
    "create table customers(id INTEGER PRIMARY KEY, name TEXT);"
    "insert into customers values(3, 'cy'), (1, 'ann'), (2, 'bob');"
    "create table orders(id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customers(id), total REAL);"
    "insert into orders values(12, 1, 2.5), (10, 1, 7.0), (11, 3, 1.25), (13, 9, 4.0);"
    "create table lines(order_id INTEGER REFERENCES orders(id), line INTEGER, product TEXT,"
    " PRIMARY KEY(order_id, line));"
    "insert into lines values(10, 2, 'jam'), (10, 1, 'tea'), (12, 1, 'cup'), (13, 1, 'pen'), (99, 1, 'ink');"
    // No constraint: albums by artist and title, tracks naming both; track 4 has no album.
    "create table albums(artist TEXT, title TEXT, year INTEGER);"
    "insert into albums values('Nico', 'Chelsea Girl', 1967), ('Can', 'Tago Mago', 1971);"
    "create table tracks(id INTEGER PRIMARY KEY, artist TEXT, album TEXT, name TEXT);"
    "insert into tracks values(1, 'Can', 'Tago Mago', 'Halleluwah'), (2, 'Nico', 'Chelsea Girl', 'Fairest'),"
    " (3, 'Can', 'Tago Mago', 'Oh Yeah'), (4, 'Can', 'Soundtracks', 'Mother Sky');";

std::string Session(const std::string& tables, const std::string& relations) {
    std::string maps;
    for (const std::string& table : SplitString(tables, ','))
        maps += (maps.empty() ? "-1;" : "|-1;") + table + ";" + table;
    return "[Convert]\nConvertType=TableSetToMongoCollectionSet\nSourceType=TableSet\nDestType=MongoCollectionSet\n"
           "SourceStoreType=\nLoadRowsType=All\nLoadRows=0\nSkipRows=0\nErrorsToAllow=50\nLogFile=\n"
           "TypesFromSchema=1\nIdFromPrimaryKey=1\n"
           "SourceSchema=\nShowViews=0\nSelectedItems=" +
           tables + "\nIncludeAllSourceItems=1\nLoadType=Replace\nCollectionMaps=" + maps +
           "\nFieldsMaps=orders=-1;id;_id;;0|-1;customer_id;customer_id;;0|-1;total;total;;0\n"
           "Relations=" +
           relations + "\n";
}

class RelationRun : public TSessionRunFixture {
protected:
    RelationRun() : TSessionRunFixture(ShopSql, "relations") {}

    // Writes the session file, runs it and returns the log's messages.
    Lines Run(const std::string& name, const std::string& text) { return TSessionRunFixture::Run(*Load(name, text)); }

    // The collection's documents as JSON, in the server's order; an "_id" the server made is left out.
    Lines Documents(const std::string& collection) {
        static const std::regex madeId(R"re("_id":\{"\$oid":"[0-9a-fA-F]+"\},)re");
        Lines documents;
        for (const IBSONDocument& document : Mongo.ReadAll(collection))
            documents.push_back(std::regex_replace(BSONToJson(document), madeId, ""));
        return documents;
    }
};

bool HasLineStartingWith(const Lines& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(), [&start](const std::string& line) { return line.starts_with(start); });
}

Lines CsvLines(const std::string& fileName) {
    Lines lines;
    for (const std::string& line : SplitString(ReadFile(fileName), '\n'))
        if (!Trim(line).empty()) lines.push_back(Trim(line));
    return lines;
}

TEST_F(RelationRun, CustomersHoldTheirOrdersEachWithItsLinesAndOrphansGoToTheirBadFile) {
    const Lines log = Run("shop.ula", Session("customers", "orders;customer_id;customers;id;ArrayInParent;|"
                                                           "lines;order_id;orders;id;ArrayInParent;items"));
    // In key order; each order by its field map without the column that points back at the
    // customer; the lines in their key order, without "order_id"; bob's orders an empty array.
    EXPECT_EQ(Documents("customers"),
              (Lines{R"({"_id":1,"name":"ann","orders":[{"_id":10,"total":7.0,"items":[{"line":1,"product":"tea"},{"line":2,"product":"jam"}]},{"_id":12,"total":2.5,"items":[{"line":1,"product":"cup"}]}]})",
                     R"({"_id":2,"name":"bob","orders":[]})",
                     R"({"_id":3,"name":"cy","orders":[{"_id":11,"total":1.25,"items":[]}]})"}));
    // The tables embedded are not checked: they get no collection of their own.
    EXPECT_TRUE(Documents("orders").empty());
    EXPECT_TRUE(Documents("lines").empty());
    EXPECT_TRUE(HasLineStartingWith(log, "3 records, 3 rows embedded as orders, 1 orphan row of orders in the bad file, "
                                         "3 rows embedded as orders.items, 2 orphan rows of lines in the bad file"))
        << JoinStrings(log, "\n");
    EXPECT_EQ(CsvLines(BadFileNameFor("shop_orders_orphans")),
              (Lines{"\xEF\xBB\xBF\"id\",\"customer_id\",\"total\",\"orphan_reason\"",
                     R"x("13","9","4.0","no row of ""customers"" has (id) = (9)")x"}));
    EXPECT_EQ(CsvLines(BadFileNameFor("shop_lines_orphans")),
              (Lines{"\xEF\xBB\xBF\"order_id\",\"line\",\"product\",\"orphan_reason\"",
                     R"x("99","1","ink","no row of ""orders"" has (id) = (99)")x",
                     R"x("13","1","pen","its parent row in ""orders"" is an orphan")x"}));
}

// Orphans kept as documents: the orphan order and the orphan lines go into the collections of
// their tables (whose items are not checked), by their field maps with the columns that point at
// the parent and their keys as "_id"; no bad file is written, and a second Replace run holds the
// same documents.
TEST_F(RelationRun, OrphansKeptAsDocumentsGoIntoTheirTablesCollections) {
    const std::string session = Session("customers", "orders;customer_id;customers;id;ArrayInParent;;Document|"
                                                     "lines;order_id;orders;id;ArrayInParent;items;Document");
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const Lines log = Run("kept.ula", session);
        EXPECT_TRUE(HasLineStartingWith(log, "3 records, 3 rows embedded as orders, 1 orphan row of orders kept as "
                                             "documents in orders, 3 rows embedded as orders.items, 2 orphan rows of "
                                             "lines kept as documents in lines"))
            << JoinStrings(log, "\n");
        EXPECT_EQ(Documents("customers").size(), 3U);
        EXPECT_EQ(Documents("orders"), (Lines{R"({"_id":13,"customer_id":9,"total":4.0})"}));
        EXPECT_EQ(Documents("lines"), (Lines{R"({"_id":{"order_id":99,"line":1},"product":"ink"})",
                                             R"({"_id":{"order_id":13,"line":1},"product":"pen"})"}));
        EXPECT_FALSE(FileExists(BadFileNameFor("kept_orders_orphans")));
        EXPECT_FALSE(FileExists(BadFileNameFor("kept_lines_orphans")));
    }

    // A child table checked too is written by its own item, orphans included: not twice.
    const Lines log = Run("both.ula", Session("customers,orders", "orders;customer_id;customers;id;ArrayInParent;;Document"));
    EXPECT_TRUE(HasLineStartingWith(log, "3 records, 3 rows embedded as orders, 1 orphan row of orders kept as "
                                         "documents in orders"))
        << JoinStrings(log, "\n");
    EXPECT_EQ(Documents("orders").size(), 4U);
    EXPECT_FALSE(FileExists(BadFileNameFor("both_orders_orphans")));
}

// The collection of a table that is only embedded is stored in the session file with its item
// unchecked: the table is not converted on its own, its rows are embedded under that name, its
// orphans kept as documents go into that collection, and the session saved again keeps the entry.
TEST_F(RelationRun, AnUncheckedTableKeepsItsCollectionForItsOrphans) {
    const std::string maps = "CollectionMaps=-1;customers;customers|0;orders;order_docs";
    const std::string session =
        ReplaceAll(ReplaceAll(Session("customers", "orders;customer_id;customers;id;ArrayInParent;;Document"),
                              "CollectionMaps=-1;customers;customers", maps),
                   "SelectedItems=customers", "SelectedItems=customers,orders");
    ASSERT_NE(session.find(maps), std::string::npos) << session;
    const Lines log = Run("unchecked.ula", session);
    // The array is named after the collection, as for a checked table.
    EXPECT_TRUE(HasLineStartingWith(log, "3 records, 3 rows embedded as order_docs, 1 orphan row of orders kept as "
                                         "documents in order_docs"))
        << JoinStrings(log, "\n");
    EXPECT_NE(std::find(log.begin(), log.end(), "Total Convert Records: 3"), log.end()) << JoinStrings(log, "\n");
    EXPECT_EQ(Documents("order_docs"), (Lines{R"({"_id":13,"customer_id":9,"total":4.0})"}));
    EXPECT_TRUE(Documents("orders").empty());

    const std::unique_ptr<TConvertSession> loaded = SessionFactory.LoadSession(Dir.File("unchecked.ula"));
    EXPECT_EQ(loaded->ItemCount(), 1);
    loaded->Save(Dir.File("saved.ula"));
    EXPECT_NE(ReadFile(Dir.File("saved.ula")).find(maps), std::string::npos) << ReadFile(Dir.File("saved.ula"));
}

// An orphan the server refuses as a document (its "_id" is taken, and Append drops nothing) goes to
// the bad file after all, its reason followed by the server's, and is named in the log.
TEST_F(RelationRun, AnOrphanRefusedAsADocumentGoesToTheBadFile) {
    Mongo.Insert("orders", BuildBSON({"_id", static_cast<int64_t>(13)}));
    const std::string session = Session("customers", "orders;customer_id;customers;id;ArrayInParent;;Document");
    const Lines log = Run("refused.ula", ReplaceAll(session, "LoadType=Replace", "LoadType=Append"));
    EXPECT_TRUE(HasLineStartingWith(log, "3 records, 3 rows embedded as orders, 1 orphan row of orders in the bad file"))
        << JoinStrings(log, "\n");
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("Orphan row of \"orders\" not kept as a document in orders: ") != std::string::npos;
    })) << JoinStrings(log, "\n");
    const Lines bad = CsvLines(BadFileNameFor("refused_orders_orphans"));
    ASSERT_EQ(bad.size(), 2U);
    EXPECT_TRUE(bad[1].starts_with(R"x("13","9","4.0","no row of ""customers"" has (id) = (9); as a document: )x"))
        << bad[1];
    EXPECT_EQ(Documents("orders"), (Lines{R"({"_id":13})"}));
}

TEST_F(RelationRun, EmbeddedValuesAreTypedByTheirColumnsDeclaredTypes) {
    Sqlite.Exec("create table kits(id INTEGER PRIMARY KEY, name TEXT);"
                "insert into kits values(1, 'box');"
                "create table parts(id INTEGER PRIMARY KEY, kit_id INTEGER, code TEXT, made DATE, fits BOOLEAN);"
                "insert into parts values(1, 1, '007', '2024-05-01', 1), (2, 1, '12', '2024-05-02', 0);");
    Sqlite.Close();
    Run("typed.ula", Session("kits", "parts;kit_id;kits;id;ArrayInParent;"));
    // TypesFromSchema is on: a TEXT column stays a string, BOOLEAN is true or false, DATE a date.
    EXPECT_EQ(Documents("kits"), (Lines{R"({"_id":1,"name":"box","parts":[)"
                                        R"({"id":1,"code":"007","made":{"$date":"2024-05-01T00:00:00.000Z"},"fits":true},)"
                                        R"({"id":2,"code":"12","made":{"$date":"2024-05-02T00:00:00.000Z"},"fits":false}]})"}));
}

// Element documents are refilled from one parent to the next: a later parent with fewer children,
// emptier values (a NULL is left out) or fewer nested rows keeps nothing of an earlier one.
TEST_F(RelationRun, AParentGetsNothingOfTheChildrenOfTheParentBefore) {
    Sqlite.Exec("create table shelves(id INTEGER PRIMARY KEY, label TEXT);"
                "insert into shelves values(1, 'a'), (2, 'b'), (3, 'c'), (4, 'd');"
                "create table boxes(id INTEGER PRIMARY KEY, shelf_id INTEGER, colour TEXT, size INTEGER);"
                "insert into boxes values(1, 1, 'red', 5), (2, 1, 'blue', 7), (3, 1, 'green', 9),"
                " (4, 2, NULL, NULL), (5, 4, 'grey', 3), (6, 4, 'pink', NULL);"
                "create table things(id INTEGER PRIMARY KEY, box_id INTEGER, name TEXT);"
                "insert into things values(1, 1, 'x'), (2, 1, 'y'), (3, 2, 'z'), (4, 3, 'v'), (5, 6, 'w');");
    Sqlite.Close();
    Run("refill.ula", Session("shelves", "boxes;shelf_id;shelves;id;ArrayInParent;|things;box_id;boxes;id;ArrayInParent;"));
    EXPECT_EQ(Documents("shelves"),
              (Lines{R"({"_id":1,"label":"a","boxes":[{"id":1,"colour":"red","size":5,"things":[{"id":1,"name":"x"},{"id":2,"name":"y"}]},)"
                     R"({"id":2,"colour":"blue","size":7,"things":[{"id":3,"name":"z"}]},)"
                     R"({"id":3,"colour":"green","size":9,"things":[{"id":4,"name":"v"}]}]})",
                     R"({"_id":2,"label":"b","boxes":[{"id":4,"things":[]}]})",
                     R"({"_id":3,"label":"c","boxes":[]})",
                     R"({"_id":4,"label":"d","boxes":[{"id":5,"colour":"grey","size":3,"things":[]},)"
                     R"({"id":6,"colour":"pink","things":[{"id":5,"name":"w"}]}]})"}));
}

TEST_F(RelationRun, AChildTableCheckedToo_IsWrittenBothWays) {
    Run("both.ula", Session("customers,orders", "orders;customer_id;customers;id;ArrayInParent;"));
    EXPECT_EQ(Documents("customers").size(), 3U);
    EXPECT_EQ(Documents("orders"), (Lines{R"({"_id":10,"customer_id":1,"total":7.0})",
                                          R"({"_id":11,"customer_id":3,"total":1.25})",
                                          R"({"_id":12,"customer_id":1,"total":2.5})",
                                          R"({"_id":13,"customer_id":9,"total":4.0})"}));
}

TEST_F(RelationRun, DeclaredRelationsOnCompositeKeysEmbedEitherWay) {
    const Lines log = Run("music.ula", Session("albums,tracks", "tracks;artist,album;albums;artist,title;ArrayInParent;|"
                                                               "tracks;artist,album;albums;artist,title;EmbedInChild;"));
    // An album with its tracks, without the two columns that point back at it; the tracks have no
    // stored field map, so their columns keep their names.
    EXPECT_EQ(Documents("albums"),
              (Lines{R"({"artist":"Can","title":"Tago Mago","year":1971,"tracks":[{"id":1,"name":"Halleluwah"},{"id":3,"name":"Oh Yeah"}]})",
                     R"({"artist":"Nico","title":"Chelsea Girl","year":1967,"tracks":[{"id":2,"name":"Fairest"}]})"}));
    // Each track with its album; the track whose album does not exist has none.
    EXPECT_EQ(Documents("tracks"),
              (Lines{R"({"_id":4,"artist":"Can","album":"Soundtracks","name":"Mother Sky"})",
                     R"({"_id":1,"artist":"Can","album":"Tago Mago","name":"Halleluwah","albums":{"artist":"Can","title":"Tago Mago","year":1971}})",
                     R"({"_id":3,"artist":"Can","album":"Tago Mago","name":"Oh Yeah","albums":{"artist":"Can","title":"Tago Mago","year":1971}})",
                     R"({"_id":2,"artist":"Nico","album":"Chelsea Girl","name":"Fairest","albums":{"artist":"Nico","title":"Chelsea Girl","year":1967}})"}));
    EXPECT_TRUE(HasLineStartingWith(log, "2 records, 3 rows embedded as tracks")) << JoinStrings(log, "\n");
    EXPECT_TRUE(HasLineStartingWith(log, "4 records, 3 rows embedded as albums")) << JoinStrings(log, "\n");
}

TEST_F(RelationRun, ADocumentOverTheSizeLimitFailsItsRowNamingItsKey) {
    // Customer 1 gets 17 notes of 1 MiB each; customer 3 one short note.
    Sqlite.Exec("create table notes(customer_id INTEGER, body TEXT);"
             "with recursive n(k) as (select 1 union all select k + 1 from n where k < 17)"
             " insert into notes select 1, printf('%.*c', 1048576, 'x') from n;"
             "insert into notes values(3, 'short');");
    Sqlite.Close();
    const Lines log = Run("big.ula", Session("customers", "notes;customer_id;customers;id;ArrayInParent;"));
    const Lines documents = Documents("customers");
    ASSERT_EQ(documents.size(), 2U);
    EXPECT_EQ(documents[0], R"({"_id":2,"name":"bob","notes":[]})");
    EXPECT_EQ(documents[1], R"({"_id":3,"name":"cy","notes":[{"body":"short"}]})");
    const std::string text = ReadFile(Dir.File("run.log"));
    EXPECT_NE(text.find("The document of \"customers\" (id) = (1): MongoWire.Insert: document of "), std::string::npos)
        << text;
    EXPECT_NE(text.find("exceeds the server's limit"), std::string::npos) << text;
    EXPECT_TRUE(HasLineStartingWith(log, "2 records, 18 rows embedded as notes    Elapsed: "))
        << JoinStrings(log, "\n");
    const Lines bad = CsvLines(BadFileNameFor("big_customers"));
    ASSERT_EQ(bad.size(), 1U);
    EXPECT_NE(bad[0].find("\"1\",\"ann\""), std::string::npos);
}

TEST_F(RelationRun, RelationsThatNeedTwoOrdersOfOneTableFailTheItemSayingSo) {
    const Lines log = Run("two.ula", Session("orders", "orders;customer_id;customers;id;EmbedInChild;|"
                                                       "lines;order_id;orders;id;ArrayInParent;"));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("Relations of table \"orders\" need its rows in two orders: (id) and (customer_id)") !=
               std::string::npos;
    })) << JoinStrings(log, "\n");
}

// The command line's outputer that changes the server's documents once the parents are written,
// before they are read back.
class TTamperingOutputer : public TLogConvertOutputer {
public:
    TTamperingOutputer(int parents, std::function<void()> tamper) : Parents_(parents), Tamper_(std::move(tamper)) {}
    void OnProgress() override {
        if (Status_->ConvertedRows != Parents_ || Tampered_) return;
        Tampered_ = true;
        Tamper_();
    }
    bool Tampered() const { return Tampered_; }

private:
    int Parents_;
    std::function<void()> Tamper_;
    bool Tampered_ = false;
};

TEST_F(RelationRun, VerificationComparesTheWholeParentDocumentWithItsEmbeddedChildren) {
    const std::unique_ptr<TConvertSession> session =
        Load("verify.ula", Session("customers", "orders;customer_id;customers;id;ArrayInParent;|"
                                                "lines;order_id;orders;id;ArrayInParent;items") +
                               "Verify=1\n");
    // One line of one order of customer 1 changes its product.
    TTamperingOutputer outputer(3, [this] {
        Mongo.Wire().Command(JsonToBSON(R"({"update": "customers", "updates": [{"q": {"_id": 1},)"
                                        R"( "u": {"$set": {"orders.0.items.1.product": "rum"}}}]})"));
    });
    outputer.SetLogFile(LogFile());
    TConvertSessionExecutor executor;
    executor.SetSession(session.get());
    executor.SetOutputer(&outputer);
    executor.Execute();
    ASSERT_TRUE(outputer.Tampered());
    const std::string log = ReadFile(LogFile());
    const std::string verified = "Verified 3 documents: 1 differ; the keys are in ";
    const size_t at = log.find(verified);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string verifyFile = log.substr(at + verified.size(), log.find_first_of("\r\n", at) - at - verified.size());
    EXPECT_TRUE(verifyFile.ends_with("_verify.csv")) << verifyFile;
    EXPECT_EQ(CsvLines(verifyFile), (Lines{"collection,_id,finding", R"("customers","1",differs)"}));
    EXPECT_EQ(Documents("customers")[0],
              R"({"_id":1,"name":"ann","orders":[{"_id":10,"total":7.0,"items":[{"line":1,"product":"tea"},{"line":2,"product":"rum"}]},{"_id":12,"total":2.5,"items":[{"line":1,"product":"cup"}]}]})");
    DeleteFile(verifyFile);
}

// ---- the session key and the relations on offer -------------------------------------------------

TEST(Relations, TheSessionKeyReadsBackAsWrittenAndRefusesWhatItCannotRead) {
    const std::vector<TRelation> relations{
        {"order items", {"order_id", "line"}, "orders", {"id", "no"}, TRelationRule::ArrayInParent, "items"},
        {"tracks", {"album_id"}, "albums", {"id"}, TRelationRule::EmbedInChild, ""},
        {"a;b", {"x"}, "c", {"y"}, TRelationRule::Reference, ""}};
    // ";" inside a name cannot be written in an entry: the first two round-trip.
    const std::vector<TRelation> writable(relations.begin(), relations.begin() + 2);
    EXPECT_EQ(ReadRelations(RelationsText(writable)), writable);
    EXPECT_EQ(RelationsText(writable),
              "order items;order_id,line;orders;id,no;ArrayInParent;items|tracks;album_id;albums;id;EmbedInChild;");
    EXPECT_EQ(ReadRelations("t;a;p;b").front().Rule, TRelationRule::Reference);
    EXPECT_EQ(ReadRelations("t;a;p;b;arrayinparent;").front().Rule, TRelationRule::ArrayInParent);
    EXPECT_TRUE(ReadRelations("").empty());
    for (const char* bad : {"t;a;p", "t;a,b;p;c;ArrayInParent;", "t;a;p;b;Nested;", ";a;p;b;;",
                            "t;a;p;b;ArrayInParent;;Keep", "t;a;p;b;ArrayInParent;;;"})
        EXPECT_THROW(ReadRelations(bad), EConvertError) << bad;

    // The orphan rule: written only when orphans are kept as documents.
    const std::vector<TRelation> keeping{
        {"lines", {"order_id"}, "orders", {"id"}, TRelationRule::ArrayInParent, "", TOrphanRule::Document}};
    EXPECT_EQ(RelationsText(keeping), "lines;order_id;orders;id;ArrayInParent;;Document");
    EXPECT_EQ(ReadRelations(RelationsText(keeping)), keeping);
    EXPECT_EQ(ReadRelations("t;a;p;b;ArrayInParent;;badfile").front().Orphans, TOrphanRule::BadFile);
    EXPECT_EQ(ReadRelations("t;a;p;b;ArrayInParent;; document ").front().Orphans, TOrphanRule::Document);
}

TEST(Relations, ForeignKeysOfTheSelectedTablesAreOnOfferCompositeOnesIncluded) {
    SqliteTestDatabase db;
    db.Exec("create table albums(artist TEXT, title TEXT, PRIMARY KEY(artist, title));"
            "create table labels(id INTEGER PRIMARY KEY);"
            "create table tracks(id INTEGER PRIMARY KEY, artist TEXT, album TEXT, label INTEGER REFERENCES labels,"
            " FOREIGN KEY(artist, album) REFERENCES albums(artist, title));");
    db.Close();
    TSqliteConnection connection;
    connection.Database = db.Path();
    connection.Connect();
    const std::vector<TRelation> offered = ForeignKeyRelations(connection, {"albums", "labels", "tracks"});
    ASSERT_EQ(offered.size(), 2U);
    const auto find = [&offered](const std::string& parent) {
        return *std::find_if(offered.begin(), offered.end(), [&parent](const TRelation& r) { return r.Parent == parent; });
    };
    EXPECT_EQ(find("albums"), (TRelation{"tracks", {"artist", "album"}, "albums", {"artist", "title"}, TRelationRule::Reference, ""}));
    // A key naming no parent columns refers to the parent's primary key.
    EXPECT_EQ(find("labels"), (TRelation{"tracks", {"label"}, "labels", {"id"}, TRelationRule::Reference, ""}));
    // A parent that is not selected is not on offer.
    EXPECT_EQ(ForeignKeyRelations(connection, {"tracks", "labels"}).size(), 1U);
}

} // namespace
} // namespace corvessa::test
