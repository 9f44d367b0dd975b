// The built program run unattended as a user runs it, against the FerretDB test server: the four
// session kinds of the sample shop with logon from the session file and from parameters, the log
// file line by line, the bad file, the exit status and the documents in the server; every failure
// of the command line with its message and status; and a generated batch script.
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "destination/MongoDestTestSupport.h"
#include "destination/UMongoLogonOption.h"
#include "mongo/bsonUtils.h"
#include "parsing/UDateFormatParser.h"
#include "platform/UIniFile.h"
#include "session/UBatchFile.h"
#include "sourcedb/USqliteDBLogonOption.h"
#include "support/MongoTestServer.h"
#include "support/ProcessRunner.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace corvessa::test {
namespace {

using Lines = std::vector<std::string>;

// A log line is a bracketed date and time with milliseconds, one space, then the message, which
// group 1 captures.
const std::regex LogLinePattern(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] (.*)$)");

// The messages of a log file, each line checked for its time stamp.
Lines LogMessages(const std::string& fileName) {
    Lines messages;
    std::string text = ReadFile(fileName);
    // Splitting on '\n' alone and then dropping a trailing '\r' reads files with either line
    // ending.
    for (const std::string& line : SplitString(text, '\n')) {
        std::string clean = line;
        if (!clean.empty() && clean.back() == '\r') clean.pop_back();
        // Blank lines, such as the one the final newline leaves, are not messages.
        if (clean.empty()) continue;
        std::smatch match;
        if (std::regex_match(clean, match, LogLinePattern)) {
            messages.push_back(match[1].str());
        } else {
            // A message of several lines: its later lines carry no time stamp.
            EXPECT_FALSE(messages.empty()) << "the first line has no time stamp: " << clean;
            // A line without a stamp continues the message before it and is joined with '\n', so a
            // multi-line message compares as one string; such a line before any stamped one fails
            // the test and is dropped.
            if (!messages.empty()) messages.back() += "\n" + clean;
        }
    }
    return messages;
}

// Whether a document field (its TypedValue) holds the source value unchanged: NULL is no field,
// INTEGER an int64, REAL a double, BLOB binary; a TEXT is the same string, or the number, Boolean,
// JSON value or date instant it spells.
bool HoldsSourceValue(sqlite3_stmt* row, int column, const std::string& typed) {
    // The expected kind is chosen by the dynamic SQLite type of this one cell, not by the column's
    // declared type, so a column may mix kinds row by row.
    switch (sqlite3_column_type(row, column)) {
    // A NULL source value must leave the field out of the document altogether.
    case SQLITE_NULL: return typed == "absent";
    case SQLITE_INTEGER: return typed == "int64:" + std::to_string(sqlite3_column_int64(row, column));
    case SQLITE_FLOAT: {
        char text[40];
        // std::to_chars without a format writes the shortest text that reads back as the same
        // double, e.g. 120.5 gives "120.5" and 0.0 gives "0", which must match how the typed value
        // prints it.
        const auto written = std::to_chars(text, text + sizeof text, sqlite3_column_double(row, column));
        return typed == "double:" + std::string(text, written.ptr);
    }
    // A blob must be stored as binary subtype 0; its bytes are spelt as uppercase hex, high nibble
    // first, two digits per byte.
    case SQLITE_BLOB: {
        std::string hex;
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(row, column));
        for (int i = 0; i < sqlite3_column_bytes(row, column); ++i) {
            static const char* digits = "0123456789ABCDEF";
            hex += digits[bytes[i] >> 4];
            hex += digits[bytes[i] & 15];
        }
        return typed == "binary0:" + hex;
    }
    // TEXT cells fall through to be compared according to the kind the stored value has.
    default: break;
    }
    const std::string text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    const size_t colon = typed.find(':');
    const std::string kind = typed.substr(0, colon);
    // A typed value without ':' (such as "absent") gets an empty value part and matches none of
    // the kinds below.
    const std::string value = colon == std::string::npos ? std::string() : typed.substr(colon + 1);
    // Scalars converted from text must print as the source text did, e.g. TEXT "42" matches
    // "int64:42", and TEXT "1" matches "bool:1" only if the bool prints that way.
    if (kind == "string" || kind == "int64" || kind == "double" || kind == "bool") return value == text;
    // JSON documents and arrays are compared as parsed values, so spacing may differ, while
    // ordered_json keeps member order significant.
    if (kind == "doc" || kind == "array")
        return nlohmann::ordered_json::parse(value, nullptr, false) == nlohmann::ordered_json::parse(text, nullptr, false);
    // Any other kind matches only as a date: both texts are read as ISO date-times and must name
    // the same millisecond, e.g. "2021-03-14" against "date:2021-03-14T00:00:00.000Z".
    TDateTimeValue source, stored;
    return kind == "date" && TryParseIsoDateTime(text, source) && TryParseIsoDateTime(value, stored) &&
           source.ToUnixMilliseconds() == stored.ToUnixMilliseconds();
}

// The lines a terminal shows after the output: a carriage return goes back to the line's start,
// "ESC [ K" erases to its end, and the terminal's CR LF ends a line.
Lines ScreenLines(const std::string& output) {
    // Starts with one empty line so the first characters have a line to land on.
    Lines screen{""};
    size_t column = 0;
    for (size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        std::string& line = screen.back();
        if (c == '\r') {
            // A carriage return only moves the cursor; the line keeps its text until it is
            // overwritten or erased.
            column = 0;
        } else if (c == '\n') {
            screen.emplace_back();
            column = 0;
        } else if (c == '\033' && output.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            // Characters overwrite at the cursor or extend the line past its end, e.g. "abc\rX"
            // leaves "Xbc" on screen.
            if (column < line.size())
                line[column] = c;
            else
                line.push_back(c);
            ++column;
        }
    }
    // Output that ends in a newline leaves an empty last line, which the screen does not show.
    if (screen.back().empty()) screen.pop_back();
    return screen;
}

class CmdLineRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The sample shop with logon sections for this test's database.
        MakeSample(Dir.Path(), true);
        // HOME and the XDG folders point into the temporary folder, so the bad files expected
        // under Documents/Corvessa and the run's settings stay inside it; both password variables
        // are empty unless a case passes one through Run.
        Env = {{"HOME", Dir.Path()},
               {"XDG_CONFIG_HOME", Dir.File(".config")},
               {"XDG_DATA_HOME", Dir.File(".local/share")},
               {"CORVESSA_SQLITE_PASSWORD", ""},
               {"CORVESSA_MONGO_PASSWORD", ""}};
    }

    // Runs the repository's sample-data script into folder; withLogon adds logon sections for the
    // test server and this fixture's database to the session files, otherwise every run must log
    // on from parameters.
    void MakeSample(const std::string& folder, bool withLogon) {
        std::vector<std::string> command{"/usr/bin/python3", std::string(CORVESSA_SOURCE_DIR) + "/scripts/make-sample-data.py",
                                         folder};
        if (withLogon) {
            command.insert(command.end(), {"--mongo-host", MongoTestServer().Host, "--mongo-port",
                                           std::to_string(MongoTestServer().Port), "--mongo-database",
                                           Mongo.GetDatabaseName()});
        }
        const ProcessResult made = RunProgram(command);
        ASSERT_EQ(made.ExitStatus, 0) << made.Output;
    }

    // The built binary goes first as argv[0]; extraEnv entries replace or add to the fixture's
    // environment for this one run only.
    ProcessResult Run(std::vector<std::string> params, std::map<std::string, std::string> extraEnv = {}) {
        params.insert(params.begin(), CORVESSA_BINARY);
        std::map<std::string, std::string> env = Env;
        for (const auto& [name, value] : extraEnv) env[name] = value;
        return RunProgram(params, env);
    }

    // The collection as typed values of the named fields, in insertion order.
    std::vector<Lines> Documents(const std::string& collection, const Lines& fields) {
        std::vector<Lines> documents;
        for (const IBSONDocument& document : Mongo.ReadAll(collection)) {
            Lines values;
            // A field the document lacks still yields an entry ("absent"), so every document gives
            // exactly one value per named field.
            for (const std::string& field : fields) values.push_back(TypedValue(*document, field));
            documents.push_back(values);
        }
        return documents;
    }

    // Compares the collection, document by document and field by field in column order, with the
    // rows the query gives on the sample database.
    void ExpectSourceRows(const std::string& collection, const std::string& sql, const Lines& fields) {
        SCOPED_TRACE(collection);
        const std::vector<IBSONDocument> documents = Mongo.ReadAll(collection);
        sqlite3* db = nullptr;
        // The sample database written by the script is opened read-only next to the session files.
        ASSERT_EQ(sqlite3_open_v2(Dir.File("shop.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* row = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &row, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // Fields are matched to the query's columns by position, so their counts must agree.
        ASSERT_EQ(sqlite3_column_count(row), static_cast<int>(fields.size()));
        size_t at = 0;
        // Rows and documents are paired by position, so the collection must hold the documents in
        // the order the query returns the rows.
        for (; sqlite3_step(row) == SQLITE_ROW; ++at) {
            if (at >= documents.size()) break;
            for (size_t c = 0; c < fields.size(); ++c) {
                const std::string typed = TypedValue(*documents[at], fields[c]);
                EXPECT_TRUE(HoldsSourceValue(row, static_cast<int>(c), typed))
                    << "row " << at << ", " << fields[c] << ": " << typed << " from "
                    << (sqlite3_column_text(row, static_cast<int>(c)) ? reinterpret_cast<const char*>(sqlite3_column_text(row, static_cast<int>(c))) : "NULL");
            }
            // Nothing else but the fields and the server's own _id.
            for (const std::string& key : KeysOf(*documents[at]))
                EXPECT_TRUE(key == "_id" || std::find(fields.begin(), fields.end(), key) != fields.end())
                    << "row " << at << " has the field " << key;
        }
        // Fewer rows than documents leaves at short of the document count.
        EXPECT_EQ(at, documents.size()) << "rows and documents differ in number";
        // The statement is finalized before the connection is closed; sqlite3_close refuses to
        // close while a prepared statement is still open.
        sqlite3_finalize(row);
        sqlite3_close(db);
    }

    TempDir Dir;
    TTestMongoDatabase Mongo{"cmdline"};
    // The base environment every Run starts from, set in SetUp.
    std::map<std::string, std::string> Env;
};

// The totals block of a run of itemCount items, all of them succeeding.
Lines TotalsBlock(int records, int itemCount, const std::string& itemsName) {
    // A single item ends with the record total and "End Convert"; several items add four
    // item-count lines, e.g. 5 tables gives "Total 5 tables", "Converted 5 tables", "Succeeded 5
    // tables" and "Failed (partly) 0 tables".
    Lines block{"Total Convert Records: " + std::to_string(records), "End Convert"};
    if (itemCount > 1) {
        const std::string n = std::to_string(itemCount);
        block.insert(block.end(), {"Total " + n + " " + itemsName, "Converted " + n + " " + itemsName,
                                   "Succeeded " + n + " " + itemsName, "Failed (partly) 0 " + itemsName});
    }
    return block;
}

TEST_F(CmdLineRun, EveryKindOfSessionConvertsTheShopWithLogonFromTheSessionFile) {
    // Each session kind with its record total and item count; the 21 of shop-all are 6 customers,
    // 4 products, 3 and 3 orders and 5 order items, as the counts further down confirm.
    struct Case {
        std::string Session;
        int Records;
        int Items;
        std::string ItemsName;
    } cases[] = {
        {"shop-customers.uld", 6, 1, "tables"},
        {"shop-orders.ulq", 6, 1, "tables"},
        {"shop-orders-by-year.uls", 6, 2, "tables"},
        {"shop-all.ula", 21, 5, "tables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Session);
        const std::string session = Dir.File(c.Session);
        const std::string log = Dir.File(c.Session + ".log");
        // Logon comes from the session file's own sections, so only the session and the log are
        // given.
        const ProcessResult result = Run({"session=" + session, "logfile=" + log});
        ASSERT_EQ(result.ExitStatus, 0) << result.Output;

        const Lines messages = LogMessages(log);
        // At least the session line, "Start Convert" and the two lines that end every run.
        ASSERT_GE(messages.size(), 4u);
        EXPECT_EQ(messages[0], "[info]\t" + session) << "the session comes first, at info level";
        EXPECT_EQ(messages[1], "Start Convert");
        // One result line per item, between start and totals, and nothing at error level.
        int resultLines = 0;
        for (const std::string& message : messages) {
            // A per-item result line: the record count, four blanks and the elapsed time to the
            // millisecond.
            if (std::regex_match(message, std::regex(R"(\d+ records    Elapsed: \d\d:\d\d:\d\d\.\d{3})"))) ++resultLines;
            EXPECT_EQ(message.find("[error]"), std::string::npos) << message;
        }
        EXPECT_EQ(resultLines, c.Items);
        const Lines totals = TotalsBlock(c.Records, c.Items, c.ItemsName);
        ASSERT_GE(messages.size(), totals.size());
        // The log must end with the totals block, taken as its last totals.size() messages.
        EXPECT_EQ(Lines(messages.end() - static_cast<long>(totals.size()), messages.end()), totals);
        // The run's lines also reach the console.
        EXPECT_NE(result.Output.find("Total Convert Records: " + std::to_string(c.Records)), std::string::npos)
            << result.Output;
    }

    // Every collection holds its source rows value by value, each under the ".ula" session's stored
    // field map (id to _id), whether its collection existed before the run ("customers") or not.
    const Lines customerFields{"_id", "name", "email", "city", "joined", "balance", "preferences", "note"};
    ExpectSourceRows("customers", "select * from customers", customerFields);
    // The query collection is compared against the Sql the session file itself holds, so the check
    // follows whatever query the sample writes.
    ExpectSourceRows("order_summaries", TIniFile(Dir.File("shop-orders.ulq")).ReadString("Convert", "Sql", ""),
                     {"_id", "customer", "city", "ordered_at", "status", "total", "item_count"});
    // The orders collection holds both year tables, the 2023 rows first, as the union lists them.
    ExpectSourceRows("orders", "select * from orders_2023 union all select * from orders_2024",
                     {"_id", "customer_id", "ordered_at", "status", "total"});
    const Lines orderFields{"_id", "customer_id", "ordered_at", "status", "total"};
    ExpectSourceRows("products", "select * from products", {"_id", "name", "price", "tags", "photo", "added"});
    ExpectSourceRows("orders_2023", "select * from orders_2023", orderFields);
    ExpectSourceRows("orders_2024", "select * from orders_2024", orderFields);
    // A table name with a blank is bracketed in SQL; its collection keeps the name with the blank,
    // and no column of it becomes _id.
    ExpectSourceRows("order items", "select * from [order items]",
                     {"order_id", "product_id", "quantity", "unit_price", "gift_message"});

    // Spot values: balances are doubles (310 prints as "310"), an empty note stays an empty string
    // and a NULL note leaves no field.
    EXPECT_EQ(Documents("customers", {"_id", "name", "city", "balance", "note"}),
              (std::vector<Lines>{
                  {"int64:1", "string:Ada Lovelace", "string:London", "double:120.5", "string:prefers e-mail"},
                  {"int64:2", "string:Zoë Müller", "string:Zürich", "double:0", "string:"},
                  {"int64:3", "string:José Peña", "string:Sevilla", "double:42.25", "absent"},
                  {"int64:4", "string:Łukasz Żółw", "string:Łódź", "double:310", "string:pays by invoice"},
                  {"int64:5", "string:李小龙", "string:香港", "double:7.99", "absent"},
                  {"int64:6", "string:Ærin Ødegård", "string:Tromsø", "double:15", "string:"},
              }));
    const auto summaries = Documents("order_summaries", {"_id", "customer", "status", "item_count"});
    ASSERT_EQ(summaries.size(), 6u);
    EXPECT_EQ(summaries[1], (Lines{"int64:1002", "string:Zoë Müller", "string:shipped", "int64:1"}));
    EXPECT_EQ(Documents("orders", {"_id"}),
              (std::vector<Lines>{{"int64:1001"}, {"int64:1002"}, {"int64:1003"}, {"int64:1004"}, {"int64:1005"},
                                  {"int64:1006"}}));
    const struct {
        const char* Collection;
        size_t Count;
    } counts[] = {{"customers", 6}, {"products", 4}, {"orders_2023", 3}, {"orders_2024", 3}, {"order items", 5}};
    // Document counts of the other collections, each equal to its source table's row count.
    for (const auto& count : counts) EXPECT_EQ(Mongo.ReadAll(count.Collection).size(), count.Count) << count.Collection;
    const auto products = Documents("products", {"_id", "photo", "tags"});
    // A blob is stored as binary subtype 0, a NULL blob leaves no field, and the JSON text of tags
    // becomes a BSON array.
    EXPECT_EQ(products[0][1], "binary0:89504E4700FF");
    EXPECT_EQ(products[1][1], "absent");
    EXPECT_EQ(products[0][2], "array:[\"coffee\",\"beans\"]");
}

TEST_F(CmdLineRun, LogonFromParametersAndPasswordsFromTheEnvironment) {
    // A sample without logon sections, so both logons must come from parameters.
    TempDir plain;
    MakeSample(plain.Path(), false);
    const std::string session = plain.File("shop-customers.uld");
    EXPECT_FALSE(TIniFile(session).SectionExists("TargetDB"));
    // The parameter is given as SESSION=, so its name is matched without regard to case.
    const ProcessResult result =
        Run({"SESSION=" + session, "sqlite_database=" + plain.File("shop.db"), "mongo_host=" + MongoTestServer().Host,
             "mongo_port=" + std::to_string(MongoTestServer().Port), "mongo_database=" + Mongo.GetDatabaseName()});
    ASSERT_EQ(result.ExitStatus, 0) << result.Output;
    EXPECT_EQ(Mongo.ReadAll("customers").size(), 6u);

    // A server that needs authentication, the password only in the environment.
    const TMongoTestServer& auth = MongoTestServerWithAuth();
    const std::string authDatabase = UniqueDatabaseName("cmdauth");
    const std::vector<std::string> params{"session=" + session,
                                          "sqlite_database=" + plain.File("shop.db"),
                                          "mongo_host=" + auth.Host,
                                          "mongo_port=" + std::to_string(auth.Port),
                                          "mongo_database=" + authDatabase,
                                          "mongo_username=" + auth.AdminUser,
                                          "mongo_auth_database=" + auth.AdminDatabase};
    // The password reaches the program only through the environment, replacing the fixture's empty
    // value.
    const ProcessResult withEnv = Run(params, {{"CORVESSA_MONGO_PASSWORD", auth.AdminPassword}});
    EXPECT_EQ(withEnv.ExitStatus, 0) << withEnv.Output;
    // With the fixture's empty password the same parameters must fail, naming authentication.
    const ProcessResult withoutPassword = Run(params);
    EXPECT_NE(withoutPassword.ExitStatus, 0) << withoutPassword.Output;
    EXPECT_NE(withoutPassword.Output.find("requires authentication"), std::string::npos) << withoutPassword.Output;
}

// The connection string's write concern goes with the writes and FerretDB takes it; options not
// known here and a CA file without TLS are named in the log, and the run goes on.
TEST_F(CmdLineRun, AWriteConcernInTheConnectionStringStillConvertsAndUnusedOptionsAreNamed) {
    TempDir plain;
    MakeSample(plain.Path(), false);
    const std::string log = plain.File("run.log");
    // The connection string carries host, port and database; w, journal and wtimeoutMS form a
    // write concern, tlsCAFile is given while TLS is off, and colour is an option the program does
    // not know.
    const ProcessResult result =
        Run({"session=" + plain.File("shop-customers.uld"), "sqlite_database=" + plain.File("shop.db"),
             "logfile=" + log,
             "mongo_connection_string=mongodb://" + MongoTestServer().Host + ":" +
                 std::to_string(MongoTestServer().Port) + "/" + Mongo.GetDatabaseName() +
                 "?w=1&journal=true&wtimeoutMS=5000&tlsCAFile=/etc/no-such-ca.pem&colour=blue"});
    ASSERT_EQ(result.ExitStatus, 0) << result.Output;
    EXPECT_EQ(Mongo.ReadAll("customers").size(), 6u);
    const std::string text = ReadFile(log);
    EXPECT_NE(text.find("the connection string option \"colour\" is not known here and is ignored."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("a TLS CA file (/etc/no-such-ca.pem) is given but TLS is not switched on: the connection is "
                        "not encrypted."),
              std::string::npos)
        << text;
}

TEST_F(CmdLineRun, EachFailureGivesItsMessageAndExitStatus) {
    const std::string db = Dir.File("shop.db");
    // Session files for the failures, made from the sample ones.
    const std::string noTarget = Dir.File("no-target.uld");
    // Copies of the sample session, each broken in one way: no TargetDB section, a source database
    // that does not exist, an uppercase extension, an unknown convert type, a missing table.
    WriteFile(noTarget, ReadFile(Dir.File("shop-customers.uld")));
    TIniFile(noTarget).EraseSection("TargetDB");
    const std::string badSource = Dir.File("bad-source.uld");
    WriteFile(badSource, ReadFile(Dir.File("shop-customers.uld")));
    TIniFile(badSource).WriteString("SourceDB", "Database", Dir.File("nowhere.db"));
    const std::string upper = Dir.File("upper.ULD");
    WriteFile(upper, ReadFile(Dir.File("shop-customers.uld")));
    const std::string broken = Dir.File("broken.uld");
    // Only a [Convert] section with types nobody knows; its logon sections are copied in after the
    // case table.
    WriteFile(broken, "[Convert]\nConvertType=NothingToNowhere\nSourceType=Nothing\nDestType=Nowhere\n");
    const std::string missingTable = Dir.File("missing-table.uld");
    WriteFile(missingTable, ReadFile(Dir.File("shop-customers.uld")));
    TIniFile(missingTable).WriteString("Convert", "SourceTable", "no_such_table");
    // A many-tables session whose second table has gone: that item fails, the others convert.
    const std::string badCollection = Dir.File("table-gone.ula");
    WriteFile(badCollection, ReadFile(Dir.File("shop-all.ula")));
    // The middle item names a table that does not exist, mapped to the collection "gone", while
    // its neighbours stay valid.
    TIniFile(badCollection).WriteString("Convert", "SelectedItems", "customers,no_such_table,products");
    TIniFile(badCollection).WriteString("Convert", "CollectionMaps",
                                        "-1;customers;customers|-1;no_such_table;gone|-1;products;products");
    // Tables chosen, but none mapped to a collection: nothing would be converted.
    const std::string nothingMapped = Dir.File("nothing-mapped.ula");
    WriteFile(nothingMapped, ReadFile(Dir.File("shop-all.ula")));
    // Without CollectionMaps the tables stay chosen but none has a collection.
    TIniFile(nothingMapped).DeleteKey("Convert", "CollectionMaps");
    const std::vector<std::string> logonParams{"sqlite_database=" + db, "mongo_host=" + MongoTestServer().Host,
                                               "mongo_port=" + std::to_string(MongoTestServer().Port),
                                               "mongo_database=" + Mongo.GetDatabaseName()};
    const std::string duplicates = Dir.File("duplicates.ulq");
    WriteFile(duplicates, ReadFile(Dir.File("shop-orders.ulq")));
    // Two rows with _id 1: the first is stored and the second refused, so the item converts only
    // partly.
    TIniFile(duplicates).WriteString("Convert", "Sql", "select 1 as _id, 'first' as customer union all select 1, 'again'");

    // Status 2 means the run could not start; 1 means an item failed or converted partly.
    struct Case {
        std::string Name;
        std::vector<std::string> Params;
        std::string Message; // the log line's text after the time stamp
        int Status;
    } cases[] = {
        {"only a log file", {}, "[error]\tCan not logon Source DB, no cmd params, no ini values.", 2},
        {"no TargetDB section", {"session=" + noTarget}, "[error]\tCan not logon Target DB, no cmd params, no ini values.", 2},
        {"source logon from parameters fails",
         {"session=" + Dir.File("shop-customers.uld"), "sqlite_database=" + Dir.File("nowhere.db")},
         "[error]\tCan not via cmd login database " + Dir.File("nowhere.db") + ". ", 2},
        {"source logon from the section fails", {"session=" + badSource},
         "[error]\tCan not via ini login database " + Dir.File("nowhere.db") + ". ", 2},
        {"parameters make the MongoDB logon use parameters too",
         {"session=" + Dir.File("shop-customers.uld"), "sqlite_database=" + db, "mongo_port=1"},
         "[error]\tCan not via cmd login database test. ", 2},
        {"session file missing", {"session=" + Dir.File("gone.uld"), logonParams[0], logonParams[1], logonParams[2], logonParams[3]},
         "[error]\tsession file: " + Dir.File("gone.uld") + " not exists.", 2},
        {"session file missing, to log on from its sections", {"session=" + Dir.File("gone.uld")},
         "[error]\tsession file: " + Dir.File("gone.uld") + " not exists.", 2},
        {"extension in capitals", {"session=" + upper}, "[error]\tinvalid session file: " + upper, 2},
        {"session that cannot be loaded", {"session=" + broken}, "[error]\t", 2},
        {"a session naming a missing table", {"session=" + missingTable}, "[error]\tno such table: no_such_table", 2},
        {"a session that maps no table", {"session=" + nothingMapped},
         "[error]\tThe session " + nothingMapped + " has nothing to convert: it maps no table to a collection.", 2},
        {"an item fails", {"session=" + badCollection}, "Convert Failed", 1},
        {"an item converts partly", {"session=" + duplicates}, "1 records    Elapsed: ", 1},
    };
    // The logon sections of the broken session let it get as far as loading.
    for (const char* section : {"SourceDB", "TargetDB"})
        for (const std::string& key : TIniFile(Dir.File("shop-customers.uld")).ReadSection(section))
            TIniFile(broken).WriteString(section, key, TIniFile(Dir.File("shop-customers.uld")).ReadString(section, key, ""));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string log = Dir.File("failure.log");
        // The log is deleted first so a line left by an earlier case cannot satisfy this one.
        DeleteFile(log);
        std::vector<std::string> params = c.Params;
        params.push_back("logfile=" + log);
        const ProcessResult result = Run(params);
        EXPECT_EQ(result.ExitStatus, c.Status) << result.Output;
        const Lines messages = LogMessages(log);
        bool found = false;
        // rfind(text, 0) == 0 is a prefix test: the case's message need only begin a log message,
        // so cases may leave out a variable ending such as the driver's reason.
        for (const std::string& message : messages) found = found || message.rfind(c.Message, 0) == 0;
        EXPECT_TRUE(found) << c.Message << "\nin\n" << ReadFile(log);
        // Errors must reach the console too; substr(8) drops the eight characters of "[error]\t",
        // which only the log carries.
        if (c.Message.rfind("[error]", 0) == 0) {
            EXPECT_NE(result.Output.find(c.Message.substr(8)), std::string::npos) << "not on the console: " << result.Output;
        }
    }
    // The uppercase extension is logged at info level before it is refused.
    const std::string log = Dir.File("upper.log");
    // Run again with its own log so the whole log can be compared: the session at info level, then
    // the refusal.
    Run({"session=" + upper, "logfile=" + log});
    EXPECT_EQ(LogMessages(log), (Lines{"[info]\t" + upper, "[error]\tinvalid session file: " + upper}));
    // The refused row of the partly converted item is in the bad file.
    const std::string badFile = Dir.File("Documents/Corvessa/duplicates_bad.csv");
    ASSERT_TRUE(FileExists(badFile));
    // Each value of the refused row is quoted in the CSV.
    EXPECT_NE(ReadFile(badFile).find("\"1\",\"again\""), std::string::npos) << ReadFile(badFile);
}

TEST_F(CmdLineRun, WithoutALogFileTheRunStillReachesTheConsole) {
    // No logfile= is given; the run's lines must still appear in the captured output.
    const ProcessResult result = Run({"session=" + Dir.File("shop-customers.uld")});
    ASSERT_EQ(result.ExitStatus, 0) << result.Output;
    EXPECT_NE(result.Output.find("Start Convert"), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find("6 records    Elapsed: "), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find("Total Convert Records: 6"), std::string::npos) << result.Output;
}

TEST_F(CmdLineRun, ABatchScriptRunsTheSessionUnattendedAndItsPathsStayInert) {
    // A folder whose name holds blanks, quotes and a command substitution.
    const std::string marker = Dir.File("ran-something");
    // If the script let the shell expand the path, either substitution would create marker.
    const std::string folder = Dir.File("it's a \"shop\" $(touch " + marker + ") `touch " + marker + "`");
    ASSERT_TRUE(ForceDirectories(folder));
    TempDir plain;
    MakeSample(plain.Path(), false);
    const std::string session = folder + "/shop all.ula";
    // The shop-all session comes from a sample without logon sections, so the logon must travel in
    // the script.
    WriteFile(session, ReadFile(plain.File("shop-all.ula")));

    TSqliteDBLogonOption sqlite;
    sqlite.Database = plain.File("shop.db");
    TMongoLogonOption mongo;
    mongo.Host = MongoTestServer().Host;
    mongo.Port = MongoTestServer().Port;
    mongo.Database = Mongo.GetDatabaseName();
    // The batch options take both logon options and write them into the script.
    TLogonBatchOptions options(&sqlite, &mongo);
    options.ProgramFile = CORVESSA_BINARY;
    options.SessionFile = session;
    // Log and script names come from the session path; the script is expected beside it with the
    // .sh extension and the blank kept.
    options.LogFile = TBatchOptions::DefaultLogFileFor(session);
    options.BatchFile = TBatchOptions::DefaultBatchFileFor(session);
    ASSERT_TRUE(options.Validate()) << options.ErrorMessage;
    options.CreateBatchFile();
    EXPECT_EQ(options.BatchFile, folder + "/shop all.sh");

    // The script runs as a program of its own, with the fixture's environment.
    const ProcessResult result = RunProgram({options.BatchFile}, Env);
    ASSERT_EQ(result.ExitStatus, 0) << result.Output;
    EXPECT_FALSE(FileExists(marker)) << "the script ran a command hidden in the path";
    const Lines messages = LogMessages(options.LogFile);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "[info]\t" + session);
    // A several-table run ends with the totals block, whose last line is the failed-items count.
    EXPECT_EQ(messages.back(), "Failed (partly) 0 tables");

    // The same documents as a run of the sample session itself.
    // (A collection that does not exist yet takes every column under its own name, "id" included.)
    const Lines fields{"id", "name", "price", "tags", "photo", "added"};
    // The script's products are kept, the collection is dropped, and the sample session run
    // directly must write the same documents into the empty collection.
    const auto byScript = Documents("products", fields);
    ASSERT_EQ(byScript.size(), 4u);
    Mongo.Wire().Command(BuildBSON({"drop", "products"}));
    ASSERT_EQ(Run({"session=" + Dir.File("shop-all.ula")}).ExitStatus, 0);
    EXPECT_EQ(Documents("products", fields), byScript);
}

// On a terminal the run shows a progress line (rows done, total, rate) that it rewrites in place
// and erases before each output line and at the end; where standard output is no terminal (a
// pipe, a file) no progress line is written at all.
TEST_F(CmdLineRun, AProgressLineShowsOnATerminalOnlyAndEndsCleanly) {
    const std::string log = Dir.File("terminal.log");
    std::map<std::string, std::string> env = Env;
    // A terminal type is set for the run that gets a terminal as its output.
    env["TERM"] = "xterm";
    const ProcessResult terminal =
        RunOnTerminal({CORVESSA_BINARY, "session=" + Dir.File("shop-customers.uld"), "logfile=" + log}, env);
    ASSERT_EQ(terminal.ExitStatus, 0) << terminal.Output;

    std::smatch progress;
    // One progress line: CR and erase-line, then rows done (group 1), the total (group 2) and a
    // rate (group 3).
    const std::regex progressPattern(R"(\r\x1b\[K(\d+) / (\d+) rows  (\d+) rows/s)");
    ASSERT_TRUE(std::regex_search(terminal.Output, progress, progressPattern)) << terminal.Output;
    // The total is the six customers, and the rows done never exceed it.
    EXPECT_EQ(progress[2].str(), "6");
    EXPECT_LE(std::stoi(progress[1].str()), 6);
    // Every progress line is erased again before anything else is written, and the last one too.
    size_t shown = 0;
    for (auto it = std::sregex_iterator(terminal.Output.begin(), terminal.Output.end(), progressPattern);
         it != std::sregex_iterator(); ++it) {
        ++shown;
        // The end of this progress line; the next four bytes must be CR ESC [ K, erasing it before
        // any other output.
        const size_t after = static_cast<size_t>(it->position(0) + it->length(0));
        EXPECT_EQ(terminal.Output.compare(after, 4, "\r\033[K"), 0)
            << "a progress line left standing at " << after << ":\n" << terminal.Output;
    }
    EXPECT_GE(shown, 1u);
    // What the terminal shows in the end: the run's lines, one per line, no progress left.
    const Lines screen = ScreenLines(terminal.Output);
    for (const std::string& line : screen) EXPECT_EQ(line.find("rows/s"), std::string::npos) << line;
    const Lines messages = LogMessages(log);
    Lines logged; // the outputer's lines of the log, as the console shows them
    for (const std::string& message : messages)
        logged.push_back(message.rfind("[info]\t", 0) == 0 ? message.substr(7) : message);
    // What stays on the screen equals the log's messages, line for line.
    EXPECT_EQ(screen, logged);

    // Through a pipe: the same lines, no progress and no terminal controls.
    const ProcessResult piped = Run({"session=" + Dir.File("shop-customers.uld")});
    ASSERT_EQ(piped.ExitStatus, 0) << piped.Output;
    // Run captures output through a pipe, so none of the progress text, ESC or CR may appear.
    EXPECT_EQ(piped.Output.find("rows/s"), std::string::npos) << piped.Output;
    EXPECT_EQ(piped.Output.find('\033'), std::string::npos) << piped.Output;
    EXPECT_EQ(piped.Output.find('\r'), std::string::npos) << piped.Output;
}

// Every typed key of a session file that does not read as its type, and every negative row count,
// ends the run before MongoDB is reached: exit 2, the key and the value named, and the collection
// that a Replace would drop still there.
TEST_F(CmdLineRun, SessionValuesThatDoNotReadAsTheirTypeAreRefusedBeforeAnythingIsDropped) {
    const std::string sample = Dir.File("shop-customers.uld");
    // The sample loads with Replace, so any run that reached loading would drop the marker
    // collection.
    ASSERT_EQ(TIniFile(sample).ReadString("Convert", "LoadType", ""), "Replace");
    // PartRows sets LoadRowsType=Part and LoadRows=3 first, so the row keys are tried in the mode
    // that uses them; 2147483648 is one past the largest 32-bit int, and SkipRows=-1 is tried with
    // and without Part.
    struct Case {
        std::string Section;
        std::string Key;
        std::string Value;
        bool PartRows;      // LoadRowsType=Part
        std::string Detail = {}; // more of the message, when it says more
    } cases[] = {
        {"Convert", "LoadRows", "99999999999", true}, {"Convert", "LoadRows", "3abc", true},
        {"Convert", "LoadRows", "3.0", true},         {"Convert", "LoadRows", "1e1", true},
        {"Convert", "LoadRows", "2147483648", true},  {"Convert", "LoadRows", "-3", true},
        {"Convert", "SkipRows", "two", true},         {"Convert", "SkipRows", "-1", true},
        {"Convert", "SkipRows", "-1", false},         {"Convert", "ErrorsToAllow", "5x", false},
        {"Convert", "MapColumns", "maybe", false},    {"TargetDB", "Port", "abc", false},
        {"TargetDB", "UseTLS", "yes", false},         {"SourceDB", "UseUnicode", "2.5", false},
        {"Convert", "DestFields", "_id||||", false, ": field 2 has no name; field 3 has no name; field 4 has no name; "
                                                    "field 5 has no name."},
        {"Convert", "DestFields", "_id|name|name|city|name|balance|preferences|note", false,
         "does not give every column a field name of its own: \"name\" is named 3 times."},
        {"Convert", "DestTypes", "int32||number", false, ": Field \"email\" has an unknown type \"number\"."},
    };
    const IBSONDocument marker = BuildBSON({"_id", "kept"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key + "=" + c.Value);
        // Each case starts from a collection holding only the marker document.
        Mongo.Wire().Command(BuildBSON({"drop", "customers"}));
        Mongo.Insert("customers", marker);
        const std::string session = Dir.File("typed.uld");
        // A fresh copy of the sample each time, then exactly one key overwritten.
        WriteFile(session, ReadFile(sample));
        if (c.PartRows) {
            TIniFile(session).WriteString("Convert", "LoadRowsType", "Part");
            TIniFile(session).WriteString("Convert", "LoadRows", "3");
        }
        TIniFile(session).WriteString(c.Section, c.Key, c.Value);
        const std::string log = Dir.File("typed.log");
        DeleteFile(log);
        const ProcessResult result = Run({"session=" + session, "logfile=" + log});
        EXPECT_EQ(result.ExitStatus, 2) << result.Output;
        // The key, value and section must be named in this form, e.g. "LoadRows=3abc in
        // [Convert]", both on the console and in the log.
        const std::string named = c.Key + "=" + c.Value + " in [" + c.Section + "]";
        EXPECT_NE(result.Output.find(named), std::string::npos) << result.Output;
        // Detail is empty for most cases, and find of an empty string always succeeds at position
        // 0.
        EXPECT_NE(result.Output.find(c.Detail), std::string::npos) << result.Output;
        EXPECT_NE(ReadFile(log).find(named), std::string::npos) << ReadFile(log);
        EXPECT_EQ(result.Output.find("Start Convert"), std::string::npos) << result.Output;
        // The marker is still the only document, so the Replace never dropped the collection.
        EXPECT_EQ(Documents("customers", {"_id"}), (std::vector<Lines>{{"string:kept"}})) << "the collection was touched";
    }
    // Written the way the program writes them, the same keys run.
    const std::string session = Dir.File("typed.uld");
    WriteFile(session, ReadFile(sample));
    // LoadRows=2 after SkipRows=1 takes the second and third customers; ErrorsToAllow is given in
    // hexadecimal and MapColumns as False, both of which must read as their types.
    for (const auto& [key, value] : {std::pair{"LoadRowsType", "Part"}, {"LoadRows", "2"}, {"SkipRows", "1"},
                                     {"ErrorsToAllow", "0x10"}, {"MapColumns", "False"}})
        TIniFile(session).WriteString("Convert", key, value);
    const ProcessResult result = Run({"session=" + session});
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    EXPECT_EQ(Documents("customers", {"_id"}), (std::vector<Lines>{{"int64:2"}, {"int64:3"}}));
}

// Misspelt or unknown parameter names are refused before anything runs, naming the parameter;
// so are session and log paths that are no regular files, a session file too large to be one and
// an empty session parameter.
TEST_F(CmdLineRun, UnknownParametersAndPathsThatAreNoFilesAreRefusedAtOnce) {
    const std::string session = Dir.File("shop-customers.uld");
    const std::string fifo = Dir.File("session.fifo");
    // Named pipes as session and log; opening one for reading would wait for a writer, so they
    // must be refused before being opened that way.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string logFifo = Dir.File("log.fifo");
    ASSERT_EQ(mkfifo(logFifo.c_str(), 0600), 0);
    const std::string huge = Dir.File("huge.uld");
    {
        const int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // A sparse file of 64 MiB plus one byte, 67108865 bytes, just over the limit the message
        // names.
        ASSERT_EQ(ftruncate(fd, 64LL * 1024 * 1024 + 1), 0);
        close(fd);
    }
    const std::string folder = Dir.File("a-folder.uld");
    // A folder whose name ends in .uld, so only its kind can refuse it.
    ASSERT_TRUE(ForceDirectories(folder));
    struct Case {
        std::string Name;
        std::vector<std::string> Params;
        std::string Message;
    } cases[] = {
        {"a misspelt host", {"session=" + session, "mongo_hots=db.prod"},
         "Unknown parameter: mongo_hots. See corvessa --help for the parameters."},
        {"only unknown parameters", {"sesion=" + session}, "Unknown parameter: sesion. See corvessa --help"},
        // A session file alone opens the main window (ProgramRun tests it); beside parameters it is refused.
        {"an argument without a name", {session, "logfile=" + Dir.File("run.log")},
         "Unknown parameter: " + session + ". See corvessa --help"},
        {"an empty session", {"session="}, "The session parameter is empty: name the session file to run (session=FILE)."},
        {"a FIFO as the session", {"session=" + fifo}, "session file: " + fifo + " is not a regular file."},
        {"a device as the session", {"session=/dev/zero"}, "session file: /dev/zero is not a regular file."},
        {"a folder as the session", {"session=" + folder}, "session file: " + folder + " is not a regular file."},
        {"a session over 64 MiB", {"session=" + huge}, "session file: " + huge + " is larger than 64 MiB (67108865 bytes)."},
        {"a full device as the log", {"session=" + session, "logfile=/dev/full"},
         "Can not write log file /dev/full: it is not a regular file."},
        {"a FIFO as the log", {"session=" + session, "logfile=" + logFifo},
         "Can not write log file " + logFifo + ": it is not a regular file."},
    };
    const IBSONDocument marker = BuildBSON({"_id", "kept"});
    // The marker must survive every case, showing that no case reached the collection.
    Mongo.Insert("customers", marker);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const ProcessResult result = Run(c.Params);
        EXPECT_EQ(result.ExitStatus, 2) << result.Output;
        const size_t at = result.Output.find(c.Message);
        EXPECT_NE(at, std::string::npos) << result.Output;
        // Each message must appear once only.
        EXPECT_EQ(result.Output.find(c.Message, at + 1), std::string::npos) << "said twice: " << result.Output;
        // None of these cases may get as far as logging on.
        EXPECT_EQ(result.Output.find("Can not logon"), std::string::npos) << result.Output;
    }
    EXPECT_EQ(Documents("customers", {"_id"}), (std::vector<Lines>{{"string:kept"}}));
}

// Logon failures that used to point elsewhere: a folder given as the SQLite database, and a user
// name without its password against a server that requires authentication.
TEST_F(CmdLineRun, LogonFailuresSayWhatIsWrong) {
    const std::string session = Dir.File("shop-customers.uld");
    const TMongoTestServer& auth = MongoTestServerWithAuth();
    // Host and port of the server without authentication, for the folder case.
    const std::vector<std::string> mongo{"mongo_host=" + MongoTestServer().Host,
                                         "mongo_port=" + std::to_string(MongoTestServer().Port)};
    struct Case {
        std::string Name;
        std::vector<std::string> Params;
        std::string Message;
    } cases[] = {
        {"a folder as the database", {"session=" + session, "sqlite_database=" + Dir.Path(), mongo[0], mongo[1]},
         "The database file \"" + Dir.Path() + "\" is a folder, not a SQLite database file."},
        {"a user without a password",
         {"session=" + session, "sqlite_database=" + Dir.File("shop.db"), "mongo_host=" + auth.Host,
          "mongo_port=" + std::to_string(auth.Port), "mongo_username=" + auth.AdminUser,
          "mongo_auth_database=" + auth.AdminDatabase},
         "The MongoDB user " + auth.AdminUser + " is given without a password and the server refuses to work without "
         "one ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const ProcessResult result = Run(c.Params);
        EXPECT_EQ(result.ExitStatus, 2) << result.Output;
        // Each message names the real cause, and the conversion never starts.
        EXPECT_NE(result.Output.find(c.Message), std::string::npos) << result.Output;
        EXPECT_EQ(result.Output.find("Start Convert"), std::string::npos) << result.Output;
    }
}

// The recent-sessions list is the only thing a run keeps in the settings folder: when that cannot
// be written the run warns once and converts.
TEST_F(CmdLineRun, ASettingsFolderThatCannotBeWrittenOnlyWarns) {
    const std::string blocker = Dir.File("not-a-folder");
    // A plain file standing where the folders would go, so nothing can be created below it.
    WriteFile(blocker, "");
    const ProcessResult result = Run({"session=" + Dir.File("shop-customers.uld")},
                                     {{"XDG_CONFIG_HOME", blocker + "/config"}, {"XDG_DATA_HOME", blocker + "/data"}});
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    // Only the text up to the parenthesis is fixed; the reason after it varies.
    const std::string warning = "The recent sessions list cannot be stored (";
    const size_t at = result.Output.find(warning);
    EXPECT_NE(at, std::string::npos) << result.Output;
    // The warning must appear once only.
    EXPECT_EQ(result.Output.find(warning, at + 1), std::string::npos) << "warned twice: " << result.Output;
    // The conversion itself still wrote all six customers.
    EXPECT_EQ(Mongo.ReadAll("customers").size(), 6u);
}

// A log file whose disk fills in the middle of a run (here a file-size limit on the process):
// the run goes on, the reason and the totals reach standard error, and the exit status says the
// record is incomplete.
TEST_F(CmdLineRun, ALogFileThatFillsMidRunIsReportedWithTheTotals) {
    const std::string log = Dir.File("filling.log");
    const size_t limit = 8192;
    // The log starts with limit-400 '#' and a newline, leaving 399 bytes below the limit, so the
    // first lines fit and a later write fails.
    WriteFile(log, std::string(limit - 400, '#') + "\n");
    // prlimit starts the program with the size of any file it writes capped at limit bytes.
    std::vector<std::string> params{"/usr/bin/prlimit", "--fsize=" + std::to_string(limit), CORVESSA_BINARY,
                                    "session=" + Dir.File("shop-all.ula"), "logfile=" + log};
    const ProcessResult result = RunProgram(params, Env);
    // Exit 1 although every item converted: the log record is incomplete.
    EXPECT_EQ(result.ExitStatus, 1) << result.Output;
    EXPECT_NE(result.Output.find("The log file " + log + " cannot be written: "), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find("The log file " + log + " is incomplete ("), std::string::npos) << result.Output;
    // The totals that could not reach the log are given on the console in one sentence.
    EXPECT_NE(result.Output.find("). Total Convert Records: 21; items succeeded: 5, failed or partly: 0."),
              std::string::npos)
        << result.Output;
    EXPECT_NE(result.Output.find("Succeeded 5 tables"), std::string::npos) << "the console keeps every line";
    // "Start Convert" lies within the first limit bytes, so it was written before the log filled.
    EXPECT_LT(ReadFile(log).find("Start Convert"), limit) << "the log holds the run's start";
    // A log that cannot take even the first line: nothing runs.
    WriteFile(log, std::string(limit, '#'));
    Mongo.Wire().Command(BuildBSON({"drop", "customers"}));
    const ProcessResult full = RunProgram(params, Env);
    EXPECT_EQ(full.ExitStatus, 2) << full.Output;
    EXPECT_NE(full.Output.find("The log file " + log + " cannot be written: "), std::string::npos) << full.Output;
    EXPECT_EQ(full.Output.find("Start Convert"), std::string::npos) << full.Output;
    EXPECT_TRUE(Mongo.ReadAll("customers").empty());
}

// A session file that holds a password and that other users may read runs, with a warning that
// names the file and the fix; a private one runs without it.
TEST_F(CmdLineRun, APasswordInASessionFileOthersCanReadIsWarnedOf) {
    const std::string session = Dir.File("with-password.uld");
    WriteFile(session, ReadFile(Dir.File("shop-customers.uld")));
    // A copy whose TargetDB section holds a password, with PasswordEncrypted set to 0.
    TIniFile(session).WriteString("TargetDB", "PasswordEncrypted", "0");
    TIniFile(session).WriteString("TargetDB", "Password", "plain-secret");
    const std::string warning = "The session file " + session +
                                " holds a password and other users can read it: make it private (chmod 600 " + session +
                                ") or keep the password out of it in CORVESSA_SQLITE_PASSWORD and CORVESSA_MONGO_PASSWORD.";
    // 0644 and 0640 let others or the group read the file and must warn; 0600 is owner-only and
    // must not.
    for (const mode_t mode : {0644, 0640, 0600}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(session.c_str(), mode), 0);
        const ProcessResult result = Run({"session=" + session});
        EXPECT_EQ(result.ExitStatus, 0) << result.Output;
        EXPECT_EQ(result.Output.find(warning) != std::string::npos, mode != 0600) << result.Output;
    }
}

// A run stopped by a signal: it stops after the batch in flight, with "Stopped", the totals and the
// signal's exit status, and the log's count is what the server holds; the process has core dumps
// off while it runs.
TEST_F(CmdLineRun, ASignalStopsTheRunWithItsTotals) {
    SqliteTestDatabase big("big.db");
    // 200,000 rows generated by a recursive CTE, so the run is still writing when the signal
    // comes.
    big.Exec("create table big(id integer primary key, name text, amount real);"
             "with recursive n(i) as (select 1 union all select i + 1 from n where i < 200000) "
             "insert into big select i, 'row ' || i, i / 4.0 from n;");
    big.Close();
    const std::string db = big.Path();
    // Counts a collection with the count command, reading its reply's n.
    const auto countDocuments = [&](const std::string& collection) {
        const IBSONDocument reply = Mongo.Wire().Command(BuildBSON({"count", collection}));
        return std::stoll(VarToStr(*reply->Find("n")));
    };
    // Each exit status is 128 plus the signal number: SIGINT is 2, SIGTERM 15 and SIGHUP 1.
    struct Case {
        int Signal;
        int Status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.Signal));
        // A new collection per signal, so counts of earlier runs do not mix in.
        const std::string collection = "big" + std::to_string(++run);
        const std::string session = Dir.File(collection + ".uld");
        // A session without logon sections, appending with no failures allowed; logon comes from
        // parameters.
        WriteFile(session, "[Convert]\nConvertType=TableToMongoCollection\nSourceType=Table\nDestType=MongoCollection\n"
                           "SourceTable=big\nCollection=" + collection + "\nLoadType=Append\n"
                           "DestFields=_id|name|amount\nLoadRowsType=All\nErrorsToAllow=0\n");
        const std::string log = Dir.File(collection + ".log");
        const std::string output = Dir.File(collection + ".out");
        // Runs in the background with its output going to a file, read after it ends.
        TBackgroundProgram program({CORVESSA_BINARY, "session=" + session, "logfile=" + log,
                                    "sqlite_database=" + db, "mongo_host=" + MongoTestServer().Host,
                                    "mongo_port=" + std::to_string(MongoTestServer().Port),
                                    "mongo_database=" + Mongo.GetDatabaseName()},
                                   Env, output);
        const pid_t pid = program.Pid();
        // Signalled once rows are flowing.
        while (countDocuments(collection) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // /proc/<pid>/limits lists the soft and hard core-file limits, and both must be 0 while
        // the run goes.
        const std::string limits = ReadFile("/proc/" + std::to_string(pid) + "/limits");
        EXPECT_TRUE(std::regex_search(limits, std::regex(R"(Max core file size\s+0\s+0\s)"))) << limits;
        kill(pid, c.Signal);
        const int status = program.Wait();
        const std::string printed = ReadFile(output);
        const long long stored = countDocuments(collection);
        // Fewer than all rows shows the signal arrived in the middle of the run.
        EXPECT_LT(stored, 200000) << "the run was not stopped";
        // The program must end by exiting with the status, not by dying from the signal.
        ASSERT_TRUE(WIFEXITED(status)) << printed;
        EXPECT_EQ(WEXITSTATUS(status), c.Status) << printed;
        const Lines messages = LogMessages(log);
        EXPECT_NE(std::find(messages.begin(), messages.end(), "Stopped"), messages.end()) << ReadFile(log);
        // The logged total equals the server's count, so every batch counted was stored and none
        // stored went uncounted.
        EXPECT_NE(std::find(messages.begin(), messages.end(), "Total Convert Records: " + std::to_string(stored)),
                  messages.end())
            << "the log's count is what the server holds (" << stored << "):\n" << ReadFile(log);
        // Even a stopped run ends its log with "End Convert".
        EXPECT_EQ(messages.back(), "End Convert");
        EXPECT_NE(printed.find("Stopped"), std::string::npos) << printed;
    }
}

// A session without a field list writes every column under its own name; columns whose names
// repeat (a query's two "Name" columns) get fields of their own, and the log says which.
TEST_F(CmdLineRun, WithoutDestFieldsEveryColumnKeepsItsNameAndRepeatedNamesGetASuffix) {
    const std::string table = Dir.File("no-fields.uld");
    WriteFile(table, ReadFile(Dir.File("shop-customers.uld")));
    // An empty DestFields leaves the field names to the columns.
    TIniFile(table).WriteString("Convert", "DestFields", "");
    const ProcessResult byTable = Run({"session=" + table});
    ASSERT_EQ(byTable.ExitStatus, 0) << byTable.Output;
    // The sample's sessions take the primary key as "_id".
    ExpectSourceRows("customers", "select * from customers",
                     {"_id", "name", "email", "city", "joined", "balance", "preferences", "note"});

    const std::string query = Dir.File("same-names.ulq");
    WriteFile(query, ReadFile(Dir.File("shop-orders.ulq")));
    // Columns _id, Name, Name, Name_2, Name: the second Name becomes Name_2, the real Name_2 then
    // clashes and becomes Name_2_2, and the last Name takes Name_3.
    TIniFile(query).WriteString("Convert", "Sql", "select 7 as _id, 'a' as Name, 'b' as Name, 'c' as Name_2, 'd' as Name");
    TIniFile(query).WriteString("Convert", "DestFields", "");
    const std::string log = Dir.File("same-names.log");
    const ProcessResult byQuery = Run({"session=" + query, "logfile=" + log});
    ASSERT_EQ(byQuery.ExitStatus, 0) << byQuery.Output;
    // The collection is the one the query session names.
    const std::string collection = TIniFile(query).ReadString("Convert", "Collection", "");
    EXPECT_EQ(Documents(collection, {"_id", "Name", "Name_2", "Name_2_2", "Name_3"}),
              (std::vector<Lines>{{"int64:7", "string:a", "string:b", "string:c", "string:d"}}));
    const std::string renamed = "[info]\tColumns whose name an earlier column has are written under a numbered name: "
                                "\"Name\" as \"Name_2\", \"Name_2\" as \"Name_2_2\", \"Name\" as \"Name_3\".";
    const Lines messages = LogMessages(log);
    EXPECT_NE(std::find(messages.begin(), messages.end(), renamed), messages.end()) << ReadFile(log);
}

TEST_F(CmdLineRun, TheCommandLineOverridesTheSessionsTypingKeys) {
    // The sample session says "1" for all three keys; its field list is left empty, so the key
    // column is only "_id" when the key becomes it.
    const std::string session = Dir.File("no-fields.uld");
    WriteFile(session, ReadFile(Dir.File("shop-customers.uld")));
    TIniFile(session).WriteString("Convert", "DestFields", "");
    // The sample says 1 for each of the three keys, so only the command line changes them.
    ASSERT_EQ(TIniFile(session).ReadString("Convert", "TypesFromSchema", ""), "1");
    const Lines fields{"_id", "id", "joined", "preferences"};
    const struct {
        Lines Params;
        Lines FirstDocument;
    } cases[] = {
        {{},
         {"int64:1", "absent", "date:2021-03-14T00:00:00.000Z",
          "doc:{\"newsletter\":true,\"language\":\"en\"}"}},
        {{"types_from_schema=0"},
         {"int64:1", "absent", "string:2021-03-14", "doc:{\"newsletter\":true,\"language\":\"en\"}"}},
        {{"ID_FROM_PRIMARY_KEY=false", "types_from_schema=True", "copy_indexes=0"},
         {"objectid", "int64:1", "date:2021-03-14T00:00:00.000Z",
          "doc:{\"newsletter\":true,\"language\":\"en\"}"}},
    };
    // By default the key becomes _id and joined a date; types_from_schema=0 keeps joined as text;
    // ID_FROM_PRIMARY_KEY=false keeps id as a field beside an ObjectId. Parameter names and
    // Boolean values are read in any case.
    for (const auto& c : cases) {
        SCOPED_TRACE(JoinStrings(c.Params, " "));
        Lines params{"session=" + session};
        params.insert(params.end(), c.Params.begin(), c.Params.end());
        const ProcessResult result = Run(params);
        ASSERT_EQ(result.ExitStatus, 0) << result.Output;
        const std::vector<Lines> documents = Documents("customers", fields);
        ASSERT_EQ(documents.size(), 6u);
        Lines first = documents[0];
        // An ObjectId differs on every run, so it is replaced by a fixed word before comparing.
        if (first[0].find("ObjectID(") != std::string::npos) first[0] = "objectid";
        EXPECT_EQ(first, c.FirstDocument);
    }
    // A value that is no Boolean is refused before anything is converted.
    const ProcessResult refused = Run({"session=" + session, "types_from_schema=yes"});
    EXPECT_EQ(refused.ExitStatus, 2) << refused.Output;
    // The refusal names the parameter, its value and that it is not a Boolean.
    EXPECT_NE(refused.Output.find("types_from_schema=yes: 'yes' is not a valid boolean value"),
              std::string::npos)
        << refused.Output;
}

// Tables shaped like those of the public sample databases (Northwind's customers with postal-code
// texts and money, its composite-key Order Details, Sakila's payment with DECIMAL(5,2) and
// TIMESTAMP), each converted by a session with TypesFromSchema, IdFromPrimaryKey and CopyIndexes:
// every field has one BSON type in every collection, and the keys and indexes are there.
TEST_F(CmdLineRun, SchemaKeysGiveEveryFieldOneTypeTheKeysAsIdAndTheIndexes) {
    SqliteTestDatabase shapes("shapes.db");
    // Declared types cover text keys, DECIMAL money, Booleans written as 1, 0, 'false' and 'TRUE',
    // dates in several spellings, JSON and blobs including an empty one; Customers has two indexes
    // and Order Details a composite primary key.
    shapes.Exec(R"(
        create table Customers(CustomerID NCHAR(5) PRIMARY KEY, CompanyName NVARCHAR(40) NOT NULL,
            PostalCode VARCHAR(10), Extension TEXT, Balance DECIMAL(10,2), Rating REAL, Visits INTEGER,
            Active BOOLEAN, Since DATE, LastOrder DATETIME, Prefs JSON, Logo BLOB);
        insert into Customers values
            ('ALFKI', 'Alfreds Futterkiste', '12209', '452', 120, 4, 3, 1, '1996-07-04', '1998-04-09 00:00:00', '{"fax": false}', x'89504E47'),
            ('AROUT', 'Around the Horn', 'WA1 1DP', '0012', 12.5, 3.5, 0, 'false', '1996-11-15', '1998-04-10 12:30', '{}', NULL),
            ('BOLID', 'Bolido Comidas preparadas', '28023', NULL, 0, 5, 12, 'TRUE', '1997-01-01', '1998-04-11T08:00:00Z', NULL, x''),
            ('FRANC', 'Franchi S.p.A.', '05021', '7', 99.99, 2.25, 1, 0, '1997-02-28', '1998-05-01 09:15:30.500', '{"lang": "it"}', x'00');
        create unique index ux_company on Customers(CompanyName);
        create index ix_postal on Customers(PostalCode DESC);
        create table [Order Details](OrderID INTEGER NOT NULL, ProductID INTEGER NOT NULL,
            UnitPrice DECIMAL(10,2) NOT NULL, Quantity SMALLINT NOT NULL, Discount REAL NOT NULL,
            PRIMARY KEY(OrderID, ProductID));
        insert into [Order Details] values (10248, 11, 14, 12, 0), (10248, 42, 9.8, 10, 0), (10249, 14, 18.6, 9, 0.15),
            (10250, 41, 7.7, 10, 0), (10250, 51, 42.4, 35, 0.15);
        create index ix_product on [Order Details](ProductID);
        create table payment(payment_id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL, amount DECIMAL(5,2) NOT NULL,
            payment_date DATETIME NOT NULL, last_update TIMESTAMP);
        insert into payment values (1, 1, 2.99, '2005-05-25 11:30:37', '2006-02-15 22:12:30'),
            (2, 1, 0, '2005-05-28 10:35:23', '2006-02-15 22:12:30'), (3, 2, 5, '2005-06-15 00:54:12', '2006-02-15 22:12:30');
        create index idx_fk_customer_id on payment(customer_id);
    )");
    shapes.Close();
    const struct {
        const char* Table;
        const char* Collection;
        std::map<std::string, std::string> Types; // every field's one BSON type
        Lines Indexes;                            // "_id_" first, then by name
    } cases[] = {
        {"Customers",
         "customers_shaped",
         {{"_id", "string"},
          {"CompanyName", "string"},
          {"PostalCode", "string"},
          {"Extension", "string"},
          {"Balance", "double"},
          {"Rating", "double"},
          {"Visits", "int64"},
          {"Active", "bool"},
          {"Since", "date"},
          {"LastOrder", "date"},
          {"Prefs", "doc"},
          {"Logo", "binary0"}},
         {"_id_", "ix_postal", "ux_company"}},
        {"Order Details",
         "order_details_shaped",
         {{"_id", "doc"}, {"UnitPrice", "double"}, {"Quantity", "int64"}, {"Discount", "double"}},
         {"_id_", "ix_product"}},
        {"payment",
         "payment_shaped",
         {{"_id", "int64"},
          {"customer_id", "int64"},
          {"amount", "double"},
          {"payment_date", "date"},
          {"last_update", "date"}},
         {"_id_", "idx_fk_customer_id"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Table);
        const std::string session = Dir.File(std::string(c.Collection) + ".uld");
        // Each session is the customers sample pointed at shapes.db, one table and one collection,
        // with no field list.
        WriteFile(session, ReadFile(Dir.File("shop-customers.uld")));
        TIniFile ini(session);
        ini.WriteString("Convert", "SourceTable", c.Table);
        ini.WriteString("Convert", "Collection", c.Collection);
        ini.WriteString("Convert", "DestFields", "");
        ini.WriteString("SourceDB", "Database", shapes.Path());
        for (const char* key : {"TypesFromSchema", "IdFromPrimaryKey", "CopyIndexes"})
            ASSERT_EQ(ini.ReadString("Convert", key, ""), "1") << key;
        const std::string log = Dir.File(std::string(c.Collection) + ".log");
        const ProcessResult result = Run({"session=" + session, "logfile=" + log});
        ASSERT_EQ(result.ExitStatus, 0) << result.Output;

        // Every kind each field is stored with across all documents; a field stored with two kinds
        // gets two entries.
        std::map<std::string, std::set<std::string>> typesByField;
        for (const IBSONDocument& document : Mongo.ReadAll(c.Collection))
            for (const std::string& field : KeysOf(*document)) {
                const std::string typed = TypedValue(*document, field);
                typesByField[field].insert(typed.substr(0, typed.find(':')));
            }
        std::map<std::string, std::string> types;
        for (const auto& [field, kinds] : typesByField) {
            // Each field must have exactly one kind, whether or not every document has it.
            EXPECT_EQ(kinds.size(), 1u) << field << ": " << JoinStrings({kinds.begin(), kinds.end()}, ", ");
            types[field] = *kinds.begin();
        }
        // The field set must match too, so no unexpected field may appear.
        EXPECT_EQ(types, c.Types);

        // Index names are read from the first batch of the listIndexes cursor.
        const IBSONDocument listed = Mongo.Wire().Command(BuildBSON({"listIndexes", c.Collection}));
        Lines indexes;
        for (const Variant& index : listed->Item("cursor").AsDocument()->Item("firstBatch").AsArray().Items)
            indexes.push_back(VarToStr(index.AsDocument()->Item("name")));
        // '_' sorts before lowercase letters, so "_id_" leads the sorted names.
        std::sort(indexes.begin(), indexes.end());
        EXPECT_EQ(indexes, c.Indexes);
        // One line in the log for each index made.
        const Lines messages = LogMessages(log);
        // From 1 on: "_id_" is made by the server and gets no log line.
        for (size_t i = 1; i < c.Indexes.size(); ++i) {
            const std::string made =
                "[info]\tIndex \"" + c.Indexes[i] + "\" made on collection \"" + c.Collection + "\": ";
            EXPECT_EQ(
                std::count_if(messages.begin(), messages.end(),
                              [&made](const std::string& message) { return message.starts_with(made); }),
                1)
                << made << "\n"
                << ReadFile(log);
        }
    }
    // Postal codes are the texts they were; the composite key is the "_id" document.
    EXPECT_EQ(Documents("customers_shaped", {"_id", "PostalCode"}),
              (std::vector<Lines>{{"string:ALFKI", "string:12209"},
                                  {"string:AROUT", "string:WA1 1DP"},
                                  {"string:BOLID", "string:28023"},
                                  {"string:FRANC", "string:05021"}}));
    // The composite key becomes an _id document of both key columns in key order, and the
    // whole-number price 14 is still a double.
    EXPECT_EQ(Documents("order_details_shaped", {"_id", "UnitPrice"})[0],
              (Lines{"doc:{\"OrderID\":10248,\"ProductID\":11}", "double:14"}));
    // A zero amount stays a double, and the TIMESTAMP text becomes a date at the same time in UTC.
    EXPECT_EQ(Documents("payment_shaped", {"amount", "last_update"})[1],
              (Lines{"double:0", "date:2006-02-15T22:12:30.000Z"}));
}

TEST_F(CmdLineRun, VerifyReadsTheDocumentsBackAndSaysTheyAreEqual) {
    const std::string session = Dir.File("shop-customers.uld");
    const std::string log = Dir.File("verify.log");
    const struct {
        Lines Params;
        bool Verified;
    } cases[] = {{{}, false}, {{"verify=1"}, true}, {{"verify=0"}, false}};
    // Without the parameter nothing is verified; verify=1 and verify=0 switch it on and off.
    for (const auto& c : cases) {
        SCOPED_TRACE(JoinStrings(c.Params, " "));
        // The log is deleted so each case judges only its own run.
        DeleteFile(log);
        Lines params{"session=" + session, "logfile=" + log};
        params.insert(params.end(), c.Params.begin(), c.Params.end());
        const ProcessResult result = Run(params);
        ASSERT_EQ(result.ExitStatus, 0) << result.Output;
        const Lines messages = LogMessages(log);
        const bool verified =
            std::find(messages.begin(), messages.end(), "[info]\tVerified 6 documents: all equal") != messages.end();
        EXPECT_EQ(verified, c.Verified) << ReadFile(log);
    }
    // The session's own key, and the command line over it.
    TIniFile(session).WriteString("Convert", "Verify", "1");
    // The session's Verify=1 turns verification on without any parameter.
    const ProcessResult bySession = Run({"session=" + session, "logfile=" + log});
    ASSERT_EQ(bySession.ExitStatus, 0) << bySession.Output;
    EXPECT_NE(ReadFile(log).find("Verified 6 documents: all equal"), std::string::npos) << ReadFile(log);
    // Deleted again so the absence check below sees only the next run.
    DeleteFile(log);
    // verify=false on the command line overrides the session's 1.
    const ProcessResult overridden = Run({"session=" + session, "logfile=" + log, "verify=false"});
    ASSERT_EQ(overridden.ExitStatus, 0) << overridden.Output;
    EXPECT_EQ(ReadFile(log).find("Verified"), std::string::npos) << ReadFile(log);
}

TEST_F(CmdLineRun, ChosenFieldTypesTypeEveryValueAndRowsThatDoNotConvertGoToTheBadFile) {
    const std::string session = Dir.File("typed-fields.uld");
    WriteFile(session, ReadFile(Dir.File("shop-customers.uld")));
    ASSERT_EQ(TIniFile(session).ReadString("Convert", "DestFields", ""),
              "_id|name|email|city|joined|balance|preferences|note");
    // The key as int32, the e-mail as binary, the balance as int64 (three balances have a
    // fraction), the JSON preferences as text; name, city, joined and note are typed as before.
    TIniFile(session).WriteString("Convert", "DestTypes", "int32||binary|||int64|string");
    const std::string log = Dir.File("typed-fields.log");
    const ProcessResult result = Run({"session=" + session, "logfile=" + log});
    // Exit 1: three rows fail, so the item converts only partly.
    EXPECT_EQ(result.ExitStatus, 1) << result.Output;
    // Only customers 2, 4 and 6, whose balances 0, 310 and 15 are whole numbers, are stored.
    EXPECT_EQ(Documents("customers", {"_id", "email", "joined", "balance", "preferences"}),
              (std::vector<Lines>{
                  {"int32:2", "binary0:7A6F652E6D75656C6C6572406578616D706C652E6465", "date:2022-11-02T00:00:00.000Z",
                   "int64:0", "string:{\"newsletter\": false, \"language\": \"de\"}"},
                  {"int32:4", "binary0:6C756B61737A406578616D706C652E706C", "date:2023-01-09T00:00:00.000Z", "int64:310",
                   "string:{\"newsletter\": true, \"tags\": [\"wholesale\", \"priority\"]}"},
                  {"int32:6", "binary0:616572696E406578616D706C652E6E6F", "date:2024-02-29T00:00:00.000Z", "int64:15",
                   "string:[]"},
              }));
    const std::string logText = ReadFile(log);
    // Each rejected balance is logged with the field, the value and the type it failed.
    for (const char* value : {"120.5", "42.25", "7.99"})
        EXPECT_NE(logText.find("Field \"balance\": '" + std::string(value) + "' is not a valid int64 value"),
                  std::string::npos)
            << value << "\n" << logText;
    // For this table session the bad file's name joins the session name and the collection.
    const std::string badRows = ReadFile(Dir.File("Documents/Corvessa/typed-fields_customers_bad.csv"));
    for (const char* name : {"Ada Lovelace", "José Peña", "李小龙"})
        EXPECT_NE(badRows.find(name), std::string::npos) << name << "\n" << badRows;
    // A stored row must not appear in the bad file.
    EXPECT_EQ(badRows.find("Zoë Müller"), std::string::npos) << badRows;
}

// The names of the tables that carry capture triggers in the sample database.
std::set<std::string> CapturedTables(const std::string& database) {
    std::set<std::string> tables;
    sqlite3* db = nullptr;
    // EXPECT rather than ASSERT, as gtest's ASSERT macros only work in functions that return void.
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* row = nullptr;
    // Triggers are listed in sqlite_master with the table they are on; the set counts a table with
    // several triggers once.
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT tbl_name FROM sqlite_master WHERE type = 'trigger'", -1, &row,
                                 nullptr),
              SQLITE_OK);
    while (sqlite3_step(row) == SQLITE_ROW)
        tables.insert(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)));
    sqlite3_finalize(row);
    sqlite3_close(db);
    return tables;
}

TEST_F(CmdLineRun, SyncSetupCapturesTheSessionsTablesAndSyncRemoveTakesTheCaptureAway) {
    const std::string db = Dir.File("shop.db");
    const struct {
        const char* Session;
        std::set<std::string> Tables;
    } cases[] = {
        {"shop-customers.uld", {"customers"}},
        {"shop-orders-by-year.uls", {"orders_2023", "orders_2024"}},
        {"shop-all.ula", {"customers", "products", "orders_2023", "orders_2024", "order items"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Session);
        const std::string session = Dir.File(c.Session);
        // Set up twice: the second run must succeed and leave the same tables captured, so setup
        // can be repeated.
        for (int time = 0; time < 2; ++time) {
            const ProcessResult setup = Run({"session=" + session, "sync_setup=1"});
            ASSERT_EQ(setup.ExitStatus, 0) << setup.Output;
            // The message counts the tables captured, e.g. 5 for shop-all.
            EXPECT_NE(setup.Output.find("Change capture set up on " + std::to_string(c.Tables.size())),
                      std::string::npos)
                << setup.Output;
            EXPECT_EQ(CapturedTables(db), c.Tables);
        }
        const ProcessResult removed = Run({"session=" + session, "sync_remove=true"});
        ASSERT_EQ(removed.ExitStatus, 0) << removed.Output;
        // Removal leaves no trigger on any table.
        EXPECT_TRUE(CapturedTables(db).empty());
    }
    // Neither setup nor removal converts rows.
    EXPECT_TRUE(Mongo.ReadAll("customers").empty()) << "setting up converts nothing";

    const std::string watermark = Dir.File("watermark.uld");
    WriteFile(watermark, ReadFile(Dir.File("shop-customers.uld")));
    // A copy whose capture mode is Watermark, which setup must refuse.
    TIniFile(watermark).WriteString("Convert", "SyncCapture", "Watermark");
    const struct {
        std::vector<std::string> Params;
        std::string Message;
    } refusals[] = {
        {{"session=" + Dir.File("shop-orders.ulq"), "sync_setup=1"}, "reads a query, not tables"},
        {{"session=" + watermark, "sync_setup=1"}, "SyncCapture=Watermark"},
        {{"session=" + Dir.File("shop-customers.uld"), "sync_setup=1", "sync_remove=1"},
         "cannot be given together"},
    };
    // Each refusal exits with 2 and names its cause: a query session, a watermark capture, or
    // setup and removal at once.
    for (const auto& refusal : refusals) {
        const ProcessResult result = Run(refusal.Params);
        EXPECT_EQ(result.ExitStatus, 2) << result.Output;
        EXPECT_NE(result.Output.find(refusal.Message), std::string::npos) << result.Output;
    }
    // None of the refused runs left a trigger behind.
    EXPECT_TRUE(CapturedTables(db).empty());
}

} // namespace
} // namespace corvessa::test
