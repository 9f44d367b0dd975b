// Whole runs of session files in process, as the command line and the execute page run them: the
// session loaded by the product's session factory, the executor and a log outputer, over a real
// SQLite file and the FerretDB test server. Tables sent into one collection (".ula" and ".uls"
// with "Replace"), a ".uls" whose first table fails, a later table's columns that the first
// table's field map does not know, stored field maps on a fresh server, a second run after a new
// logon through the same objects, and the bad files of sessions sharing a table name.
#include "destination/MongoDestTestSupport.h"
#include "mongo/CuttingRelay.h"
#include "reliability/ReliabilityTestSupport.h"
#include "session/SessionRunFixture.h"

#include "app/UClassRegistration.h"
#include "app/UCmdLineProcessor.h"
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
#include "engine/UIterativeConverter.h"
#include "engine/URunCheckpoint.h"
#include "engine/USourceOptions.h"
#include "engine/USourceSetOptions.h"
#include "platform/UIniFile.h"
#include "session/UConvertOutputer.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionExecutor.h"
#include "session/UConvertSessionObjectFactory.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <regex>
#include <sstream>

namespace corvessa::test {
namespace {

using Lines = std::vector<std::string>;

// The orders of two years, and older orders that lack the "total" column. The 2024 orders have a
// "coupon" column the others do not have; every table has a "password" that no map converts.
constexpr const char* OrdersSql =
    "create table orders_2023(id INTEGER PRIMARY KEY, customer TEXT, total REAL, password TEXT);"
    "insert into orders_2023 values(1, 'ann', 10.5, 's1'), (2, 'bob', 20, 's2'), (3, 'cy', 30.25, 's3');"
    "create table orders_2024(id INTEGER PRIMARY KEY, customer TEXT, password TEXT, total REAL, coupon TEXT);"
    "insert into orders_2024 values(4, 'dee', 's4', 40, 'NEW'), (5, 'eve', 's5', 50, NULL), (6, 'fay', 's6', "
    "60, 'X');"
    "create table orders_old(id INTEGER PRIMARY KEY, customer TEXT, password TEXT);"
    "insert into orders_old values(7, 'gus', 's7'), (8, 'hal', 's8');";

const Lines OrderFields{"_id", "customer", "total", "coupon", "password"};
const Lines Orders2023{"int64:1|string:ann|double:10.5|absent|absent",
                       "int64:2|string:bob|double:20|absent|absent",
                       "int64:3|string:cy|double:30.25|absent|absent"};
const Lines Orders2024{"int64:4|string:dee|double:40|string:NEW|absent",
                       "int64:5|string:eve|double:50|absent|absent",
                       "int64:6|string:fay|double:60|string:X|absent"};

std::string SessionKind(const std::string& convertType, const std::string& sourceType,
                        const std::string& destType) {
    return "[Convert]\nConvertType=" + convertType + "\nSourceType=" + sourceType + "\nDestType=" + destType +
           "\nSourceStoreType=\nLoadRowsType=All\nLoadRows=0\nSkipRows=0\nErrorsToAllow=50\nLogFile=\n";
}

// The tables into the collection "orders" with their stored field maps (id to _id, password left
// out), as the item-map page stores them.
std::string TablesIntoOrdersSession(const std::string& tables) {
    std::string maps;
    for (const std::string& table : SplitString(tables, ','))
        maps += (maps.empty() ? "-1;" : "|-1;") + table + ";orders";
    return SessionKind("TableSetToMongoCollectionSet", "TableSet", "MongoCollectionSet") +
           "SourceSchema=\nShowViews=0\nSelectedItems=" + tables +
           "\nIncludeAllSourceItems=1\n"
           "LoadType=Replace\nCollectionMaps=" +
           maps +
           "\n"
           "FieldsMaps=orders_2023=-1;id;_id;;0|-1;customer;customer;;0|-1;total;total;;0|0;password;;;0,"
           "orders_2024=-1;id;_id;;0|-1;customer;customer;;0|0;password;;;0|-1;total;total;;0|-1;coupon;"
           "coupon;;0\n";
}

// Similar tables into "orders" with the first table's saved choice: id, customer and total.
std::string SimilarTablesSession(const std::string& tables) {
    return SessionKind("TableSetToMongoCollection", "TableSet", "MongoCollection") +
           "SourceSchema=\nShowViews=0\nSelectedItems=" + tables +
           "\nIncludeAllSourceItems=1\nColumns=1|2|3\nSelectedColumnNames=id|customer|total\nMapColumns=1\n"
           "Collection=orders\nLoadType=Replace\nDestFields=_id|customer|total\n";
}

std::string OneTableSession(const std::string& table, const std::string& destFields) {
    return SessionKind("TableToMongoCollection", "Table", "MongoCollection") +
           "Columns=\nSelectedColumnNames=\nMapColumns=0\nSourceSchema=\nShowViews=0\nSourceTable=" + table +
           "\nCollection=" + table + "\nLoadType=Replace\nDestFields=" + destFields + "\n";
}

// Counts the reads and writes of one INI file while it lives.
class TIniFileAccessCount {
public:
    explicit TIniFileAccessCount(const std::string& fileName) {
        TIniFile::SetAccessObserver([this, name = ExpandFileName(fileName)](const std::string& file,
                                                                            TIniFileAccess access) {
            if (file == name) ++(access == TIniFileAccess::Read ? Reads : Writes);
        });
    }
    ~TIniFileAccessCount() { TIniFile::SetAccessObserver(nullptr); }
    TIniFileAccessCount(const TIniFileAccessCount&) = delete;
    TIniFileAccessCount& operator=(const TIniFileAccessCount&) = delete;

    int Reads = 0;
    int Writes = 0;
};

class SessionRun : public TSessionRunFixture {
protected:
    SessionRun() : TSessionRunFixture(OrdersSql, "sessionrun") {}

    // The collection's documents, each as the typed values of the order fields joined by "|".
    Lines Orders() {
        Lines documents;
        for (const IBSONDocument& document : Mongo.ReadAll("orders")) {
            std::string values;
            for (const std::string& field : OrderFields)
                values += (values.empty() ? "" : "|") + TypedValue(*document, field);
            documents.push_back(values);
        }
        std::sort(documents.begin(), documents.end());
        return documents;
    }
};

bool Contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

Lines Joined(const Lines& a, const Lines& b) {
    Lines all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    return all;
}

// Every model of a session loads from one reading of its file and saves into one writing of it; a
// run does not go back to the file.
TEST_F(SessionRun, ASessionFileIsReadOncePerLoadAndWrittenOncePerSave) {
    const std::pair<std::string, std::string> sessions[] = {
        {"one.uld", OneTableSession("orders_2023", "_id|customer|total|password")},
        {"query.ulq", SessionKind("QueryToMongoCollection", "Query", "MongoCollection") +
                          "Columns=\nSelectedColumnNames=\nMapColumns=0\nSql=select id, customer from "
                          "orders_2023\nCollection=orders\nLoadType=Replace\nDestFields=_id|customer\n"},
        {"similar.uls", SimilarTablesSession("orders_2023,orders_2024")},
        {"tables.ula", TablesIntoOrdersSession("orders_2023,orders_2024")}};
    for (const auto& [name, text] : sessions) {
        SCOPED_TRACE(name);
        const std::string file = Dir.File(name);
        WriteFile(file, text);
        TIniFileAccessCount count(file);
        std::unique_ptr<TConvertSession> session = SessionFactory.LoadSession(file);
        EXPECT_EQ(count.Reads, 1);
        session->Save(file);
        EXPECT_EQ(count.Writes, 1);
        count.Reads = count.Writes = 0;
        std::unique_ptr<TConvertSession> saved = SessionFactory.LoadSession(file);
        EXPECT_EQ(count.Reads, 1);
        EXPECT_EQ(count.Writes, 0);
        EXPECT_TRUE(saved->Equals(*session));
        Run(*saved);
        EXPECT_EQ(count.Reads, 1);
        EXPECT_EQ(count.Writes, 0);
    }
}

// Several items into one collection with "Replace": the collection is emptied once, before the
// first item that writes to it, and holds every row the log counts; stored field maps apply on a
// fresh server as on a used one.
TEST_F(SessionRun, ItemsSharingACollectionEmptyItOnceAndKeepEveryRow) {
    struct TCase {
        std::string Name;
        std::string Session;
        bool OlderDocuments; // the collection holds a document of an earlier run
        Lines Documents;
        int Records;
        Lines LogLines; // among the run's messages
    } cases[] = {
        {"one.ula", TablesIntoOrdersSession("orders_2023"), false, Orders2023, 3, {}},
        {"tables.ula",
         TablesIntoOrdersSession("orders_2023,orders_2024"),
         false,
         Joined(Orders2023, Orders2024),
         6,
         {"Succeeded 2 tables"}},
        {"tables.ula",
         TablesIntoOrdersSession("orders_2023,orders_2024"),
         true,
         Joined(Orders2023, Orders2024),
         6,
         {"Succeeded 2 tables"}},
        {"similar.uls",
         SimilarTablesSession("orders_2023,orders_2024"),
         true,
         Joined(Orders2023, Orders2024),
         6,
         {"Succeeded 2 tables",
          "[info]\tColumns of table \"orders_2024\" that the first table does not have are "
          "converted under their own names: \"coupon\"."}},
        // The first table lacks the saved column "total": it fails, the other still replaces the
        // collection's documents.
        {"old-first.uls",
         SimilarTablesSession("orders_old,orders_2024"),
         true,
         Orders2024,
         3,
         {"Failed (partly) 1 tables", "Failed (partly) tables:", "orders_old"}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name + (test.OlderDocuments ? ", older documents" : ", fresh server"));
        Mongo.Wire().Command(BuildBSON({"dropDatabase", 1}));
        if (test.OlderDocuments)
            Mongo.Insert("orders", BuildBSON({"_id", 99, "customer", "from an earlier run"}));
        const std::unique_ptr<TConvertSession> session = Load(test.Name, test.Session);
        const Lines messages = Run(*session);
        EXPECT_EQ(Orders(), test.Documents);
        EXPECT_TRUE(Contains(messages, "Total Convert Records: " + std::to_string(test.Records)))
            << JoinStrings(messages, "\n");
        for (const std::string& line : test.LogLines)
            EXPECT_TRUE(Contains(messages, line)) << line << " in\n" << JoinStrings(messages, "\n");
        for (const std::string& message : messages)
            EXPECT_EQ(message.find("not connected"), std::string::npos) << message;
    }
}

// The window runs a session again after a new logon, through the same session and executor; the
// new logon frees the wire of the first run.
TEST_F(SessionRun, ASecondRunAfterANewLogonWritesThroughTheNewConnection) {
    const std::unique_ptr<TConvertSession> session =
        Load("old-first.uls", SimilarTablesSession("orders_old,orders_2024"));
    TConvertSessionExecutor executor;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const Lines messages = Run(*session, executor);
        EXPECT_EQ(Orders(), Orders2024);
        EXPECT_TRUE(Contains(messages, "Total Convert Records: 3")) << JoinStrings(messages, "\n");
        MongoFactory.GetConnection().Connect();
    }
}

// A run works on its own plan of each item: the session saved after a run of similar tables is the
// file saved before it, though the later tables read with the first table's map, one lacking a
// column of it and one having more. Only "SourceTable" follows the item selected last; a set
// session is loaded pointing at its first table whatever that key says.
TEST_F(SessionRun, ARunLeavesTheSessionsColumnChoiceAsItWas) {
    const auto savedLines = [this](TConvertSession& session, const std::string& name) {
        session.SaveOptions(Dir.File(name));
        Lines lines = SplitString(ReadFile(Dir.File(name)), '\n');
        std::erase_if(lines, [](const std::string& line) { return StartsText("SourceTable=", line); });
        return lines;
    };
    const std::unique_ptr<TConvertSession> session =
        Load("similar.uls", SimilarTablesSession("orders_2023,orders_2024,orders_old"));
    const Lines before = savedLines(*session, "before.uls");
    const Lines messages = Run(*session);
    EXPECT_TRUE(Contains(messages, "Total Convert Records: 8")) << JoinStrings(messages, "\n");
    EXPECT_EQ(savedLines(*session, "after.uls"), before);
    EXPECT_TRUE(Contains(before, "SelectedColumnNames=id|customer|total"));
    EXPECT_TRUE(Contains(before, "DestFields=_id|customer|total"));
}

// Counts the runs of the statements on a SQLite connection whose text holds a given part, while
// it lives. A statement only prepared is not run.
class TStatementRunCount {
public:
    TStatementRunCount(sqlite3* db, std::string part) : Db_(db), Part_(std::move(part)) {
        sqlite3_trace_v2(Db_, SQLITE_TRACE_STMT, &TStatementRunCount::Traced, this);
    }
    ~TStatementRunCount() { sqlite3_trace_v2(Db_, 0, nullptr, nullptr); }
    TStatementRunCount(const TStatementRunCount&) = delete;
    TStatementRunCount& operator=(const TStatementRunCount&) = delete;

    std::vector<std::string> Runs;

private:
    static int Traced(unsigned, void* context, void*, void* text) {
        auto* self = static_cast<TStatementRunCount*>(context);
        const std::string sql = static_cast<const char*>(text);
        if (sql.find(self->Part_) != std::string::npos) self->Runs.push_back(sql);
        return 0;
    }
    sqlite3* Db_;
    std::string Part_;
};

// A query session run without a window runs its query once: not for the columns or a sample at
// load or preparation, and not for a count unless the settings ask for one; the progress then
// shows rows and rate without a total. A session loaded for the window still takes its sample.
TEST_F(SessionRun, AQuerySessionRunWithoutAWindowRunsItsQueryOnce) {
    const std::string query = "select id, customer from orders_2023 where total >= 20";
    const std::string file = Dir.File("query.ulq");
    WriteFile(file, SessionKind("QueryToMongoCollection", "Query", "MongoCollection") +
                        "Columns=\nSelectedColumnNames=\nMapColumns=0\nSql=" + query +
                        "\nCollection=orders\nLoadType=Replace\nDestFields=_id|customer\n");
    const struct {
        bool CountQueryRows;
        Lines Runs;
        std::string Progress; // the last progress line
    } cases[] = {
        {false, {query}, "2 rows"},
        {true, {query, "select count(*) from (" + query + ")"}, "2 / 2 rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CountQueryRows);
        SessionFactory.ConverterSettings.CountQueryRows = c.CountQueryRows;
        TStatementRunCount count(DB.GetConnection().Handle(), "orders_2023");
        TConvertSessionCmdHandler handler(SessionFactory);
        const std::unique_ptr<TConvertSession> session = handler.Load(TIniFile(file), file);
        EXPECT_TRUE(count.Runs.empty()) << JoinStrings(count.Runs, "\n");
        std::ostringstream console;
        handler.Console = &console;
        handler.ShowProgress = true;
        EXPECT_EQ(handler.Run(*session, file), 0) << console.str();
        EXPECT_EQ(count.Runs, c.Runs);
        const std::string output = console.str();
        EXPECT_NE(output.find("2 records"), std::string::npos) << output;
        const std::regex progress(R"(\r\x1b\[K([0-9 /]+ rows)  [0-9]+ rows/s)");
        std::string last;
        for (auto it = std::sregex_iterator(output.begin(), output.end(), progress); it != std::sregex_iterator(); ++it)
            last = (*it)[1].str();
        EXPECT_EQ(last, c.Progress) << output;
    }
    EXPECT_EQ(Mongo.ReadAll("orders").size(), 2u);

    TStatementRunCount count(DB.GetConnection().Handle(), "orders_2023");
    const std::unique_ptr<TConvertSession> edited = SessionFactory.LoadSession(file);
    const TSourceOptions& source = edited->SourceSetOptions().SourceOptions();
    EXPECT_EQ(source.OriginColumnNames, (Lines{"id", "customer"}));
    EXPECT_EQ(source.SampleRows, (std::vector<Lines>{{"2", "bob"}, {"3", "cy"}}));
    EXPECT_FALSE(count.Runs.empty());
}

// Each table of a run is described to the run once: its columns' types and its primary key come
// from one reading of its table information.
TEST_F(SessionRun, EachTableOfARunReadsItsTableInformationOnce) {
    const std::unique_ptr<TConvertSession> session =
        Load("tables.ula", TablesIntoOrdersSession("orders_2023,orders_2024"));
    TStatementRunCount count(DB.GetConnection().Handle(), "pragma_table_info");
    const Lines messages = Run(*session);
    EXPECT_TRUE(Contains(messages, "Total Convert Records: 6")) << JoinStrings(messages, "\n");
    EXPECT_EQ(count.Runs.size(), 2u) << JoinStrings(count.Runs, "\n");
}

// A set of tables run without a window counts each table once, for the progress, straight from
// the table: no sample is counted (or read) at load, and the count does not wrap the reading
// statement. A session loaded for the window still reads its sample.
TEST_F(SessionRun, ATableSetRunWithoutAWindowCountsEachTableOnce) {
    const std::string file = Dir.File("tables.ula");
    WriteFile(file, TablesIntoOrdersSession("orders_2023,orders_2024"));
    TStatementRunCount count(DB.GetConnection().Handle(), "count(");
    TConvertSessionCmdHandler handler(SessionFactory);
    const std::unique_ptr<TConvertSession> session = handler.Load(TIniFile(file), file);
    std::ostringstream console;
    handler.Console = &console;
    EXPECT_EQ(handler.Run(*session, file), 0) << console.str();
    EXPECT_EQ(count.Runs, (Lines{"select count(*) from [orders_2023]", "select count(*) from [orders_2024]"}));
    EXPECT_EQ(Orders(), Joined(Orders2023, Orders2024));

    const std::unique_ptr<TConvertSession> edited = SessionFactory.LoadSession(file);
    EXPECT_EQ(edited->SourceSetOptions().SourceOptions().SampleRows.size(), 3u);
}

// A set of tables run without a window asks the server only what the run needs: the fields of
// the collections are not read (only the window shows them), and "Replace" drops a collection
// only when the run's list of collections holds it. Every row arrives either way, and the older
// documents of an existing collection are gone.
TEST_F(SessionRun, ATableSetRunWithoutAWindowDropsOnlyCollectionsThatAreThere) {
    const std::string file = Dir.File("tables.ula");
    WriteFile(file, TablesIntoOrdersSession("orders_2023,orders_2024"));
    for (const bool older : {false, true}) {
        SCOPED_TRACE(older ? "older documents" : "fresh server");
        Mongo.Wire().Command(BuildBSON({"dropDatabase", 1}));
        if (older) Mongo.Insert("orders", BuildBSON({"_id", 99, "customer", "from an earlier run"}));
        TCuttingRelay relay(MongoTestServer().Host, MongoTestServer().Port);
        TMongoLogonOption& option = MongoFactory.GetLogon().GetLogonOption();
        option.Port = relay.Port();
        option.ApplyToConnection(MongoFactory.GetConnection());
        MongoFactory.GetConnection().Connect();
        TConvertSessionCmdHandler handler(SessionFactory);
        const std::unique_ptr<TConvertSession> session = handler.Load(TIniFile(file), file);
        const int beforeRun = relay.Relayed();
        std::ostringstream console;
        handler.Console = &console;
        EXPECT_EQ(handler.Run(*session, file), 0) << console.str();
        // One insert per table, and the drop of the older collection.
        EXPECT_EQ(relay.Relayed() - beforeRun, older ? 3 : 2) << console.str();
        EXPECT_EQ(Orders(), Joined(Orders2023, Orders2024));
    }
    TMongoLogonOption& option = MongoFactory.GetLogon().GetLogonOption();
    option.Port = MongoTestServer().Port;
    option.ApplyToConnection(MongoFactory.GetConnection());
}

// Sessions converting tables of the same name keep their bad files apart, and a clean run removes
// only its own.
TEST_F(SessionRun, BadFilesAreNamedAfterTheSessionAndTheTable) {
    Sqlite.Exec(
        "create table customer(id INTEGER, name TEXT); insert into customer values(1, 'a'), (1, 'b');");
    Sqlite.Close();
    const std::string chinookBad = BadFileNameFor("chinook_customer");
    const std::string sakilaBad = BadFileNameFor("sakila_customer");
    // Both tables repeat an id: the second row fails on "_id".
    for (const char* name : {"chinook.uld", "sakila.uld"}) {
        SCOPED_TRACE(name);
        const Lines messages = Run(*Load(name, OneTableSession("customer", "_id|name")));
        EXPECT_TRUE(Contains(messages, "Total Convert Records: 1")) << JoinStrings(messages, "\n");
    }
    EXPECT_EQ(BadFileRows(chinookBad), Lines{"\"1\",\"b\""});
    EXPECT_EQ(BadFileRows(sakilaBad), Lines{"\"1\",\"b\""});
    EXPECT_FALSE(FileExists(BadFileNameFor("customer")));

    // A clean run of one session.
    const Lines messages = Run(*Load("sakila.uld", OneTableSession("customer", "id|name")));
    EXPECT_TRUE(Contains(messages, "Total Convert Records: 2")) << JoinStrings(messages, "\n");
    EXPECT_FALSE(FileExists(sakilaBad));
    EXPECT_EQ(BadFileRows(chinookBad), Lines{"\"1\",\"b\""});
    DeleteFile(chinookBad);
}

// A Merge session keyed on "customer" (KeyFields) run three times: the second run leaves every
// document as it was, a changed source row then updates its document alone, and a row without a
// customer is a bad row that names the key field.
TEST_F(SessionRun, AMergeSessionRunAgainChangesOnlyWhatTheSourceChanged) {
    Sqlite.Exec("insert into orders_old values(9, NULL, 's9');");
    Sqlite.Close();
    const std::string text = SessionKind("TableToMongoCollection", "Table", "MongoCollection") +
                             "Columns=\nSelectedColumnNames=\nMapColumns=0\nSourceSchema=\nShowViews=0\n"
                             "SourceTable=orders_2023\nCollection=orders\nLoadType=Merge\nKeyFields=customer\n"
                             "DestFields=number|customer|total|password\n";
    std::unique_ptr<TConvertSession> session = Load("merge.uld", text);
    // The run's log as written: the writer's line, and a row's failure with its message.
    const auto logOf = [this](TConvertSession& run) {
        Run(run);
        return ReadFile(LogFile());
    };
    std::string log = logOf(*session);
    EXPECT_NE(log.find("Collection \"orders\": 3 inserted, 0 updated, 0 unchanged"), std::string::npos) << log;
    const auto documents = [this] {
        Lines all;
        for (const IBSONDocument& document : Mongo.ReadAll("orders"))
            all.push_back(TypedValue(*document, "customer") + "|" + TypedValue(*document, "total"));
        std::sort(all.begin(), all.end());
        return all;
    };
    const Lines first = documents();
    EXPECT_EQ(first, (Lines{"string:ann|double:10.5", "string:bob|double:20", "string:cy|double:30.25"}));

    log = logOf(*session);
    EXPECT_NE(log.find("Collection \"orders\": 0 inserted, 0 updated, 3 unchanged"), std::string::npos) << log;
    EXPECT_EQ(documents(), first);

    Sqlite.Exec("update orders_2023 set total = 11 where customer = 'ann';");
    Sqlite.Close();
    log = logOf(*session);
    EXPECT_NE(log.find("Collection \"orders\": 0 inserted, 1 updated, 2 unchanged"), std::string::npos) << log;
    EXPECT_EQ(documents(), (Lines{"string:ann|double:11", "string:bob|double:20", "string:cy|double:30.25"}));

    // The same session on the table with a row that has no customer.
    std::unique_ptr<TConvertSession> old = Load("old.uld", ReplaceAll(text, "orders_2023", "orders_old"));
    log = logOf(*old);
    EXPECT_NE(log.find("Collection \"orders\": 2 inserted, 0 updated, 0 unchanged"), std::string::npos) << log;
    EXPECT_NE(log.find("The row has no value for key field \"customer\""), std::string::npos) << log;
    EXPECT_EQ(BadFileRows(BadFileNameFor("old_orders_old")).size(), 1u);
    EXPECT_EQ(documents().size(), 5u);
}

// Upsert keyed on "customer" (KeyFields) in the sessions of many tables: a ".uls" gives the key
// to its one collection, a ".ula" to every collection of the set. A second run finds every
// document by its customer and inserts none; without the key it would add each row again.
TEST_F(SessionRun, ManyTableSessionsFindTheirDocumentsByTheKeyFields) {
    Sqlite.Close();
    const std::string similar =
        SessionKind("TableSetToMongoCollection", "TableSet", "MongoCollection") +
        "SourceSchema=\nShowViews=0\nSelectedItems=orders_2023,orders_2024\nIncludeAllSourceItems=1\n"
        "Columns=2|3\nSelectedColumnNames=customer|total\nMapColumns=1\nCollection=orders\nLoadType=Upsert\n"
        "KeyFields=customer\nDestFields=customer|total\n";
    const std::string set =
        SessionKind("TableSetToMongoCollectionSet", "TableSet", "MongoCollectionSet") +
        "SourceSchema=\nShowViews=0\nSelectedItems=orders_2023,orders_2024\nIncludeAllSourceItems=1\n"
        "LoadType=Upsert\nKeyFields=customer\nCollectionMaps=-1;orders_2023;orders_set|-1;orders_2024;orders_set\n"
        "FieldsMaps=orders_2023=-1;customer;customer;;0|-1;total;total;;0,"
        "orders_2024=-1;customer;customer;;0|-1;total;total;;0\n";
    const struct {
        const char* Name;
        std::string Text;
        std::string Collection;
    } cases[] = {{"similar.uls", similar, "orders"}, {"set.ula", set, "orders_set"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TConvertSession> session = Load(c.Name, c.Text);
        Run(*session);
        ASSERT_EQ(Mongo.ReadAll(c.Collection).size(), 6u) << ReadFile(LogFile());
        Run(*session);
        const std::string log = ReadFile(LogFile());
        // Each table's three rows found their documents (the server may count an equal one as replaced).
        const std::string line = "Collection \"" + c.Collection + "\": 0 inserted, ";
        const size_t first = log.find(line);
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find(line, first + 1), std::string::npos) << log;
        Lines customers;
        for (const IBSONDocument& document : Mongo.ReadAll(c.Collection))
            customers.push_back(TypedValue(*document, "customer"));
        std::sort(customers.begin(), customers.end());
        EXPECT_EQ(customers, (Lines{"string:ann", "string:bob", "string:cy", "string:dee", "string:eve", "string:fay"}));
    }
}

// A run that is stopped keeps its checkpoint with what the server confirmed up to the stop: the
// first table converted to its end, the row of the second table sent before the stop.
TConvertSessionExecutor* StoppingExecutor = nullptr;

TEST_F(SessionRun, AStoppedRunKeepsWhatTheServerConfirmedInItsCheckpoint) {
    const std::unique_ptr<TConvertSession> session =
        Load("tables.ula", TablesIntoOrdersSession("orders_2023,orders_2024"));
    TConvertSessionExecutor executor;
    StoppingExecutor = &executor;
    // At the first row of the second table.
    TIterativeConverter::ProcessMessages = [] {
        if (StoppingExecutor->Converter().Status().SourceDesc == "From Table: orders_2024") StoppingExecutor->Stop();
    };
    const Lines messages = Run(*session, executor);
    TIterativeConverter::ProcessMessages = nullptr;
    StoppingExecutor = nullptr;
    EXPECT_TRUE(Contains(messages, "Stopped")) << JoinStrings(messages, "\n");

    TRunCheckpoint checkpoint;
    ASSERT_TRUE(checkpoint.Load(TRunCheckpoint::FileNameFor(Dir.File("tables.ula")))) << JoinStrings(messages, "\n");
    const TCheckpointItem* first = checkpoint.Item(0);
    const TCheckpointItem* second = checkpoint.Item(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first->Done);
    EXPECT_EQ(first->Rows, 3);
    EXPECT_FALSE(second->Done);
    EXPECT_EQ(second->Rows, 1);
    EXPECT_EQ(Mongo.ReadAll("orders").size(), 4u);
}

} // namespace
} // namespace corvessa::test
