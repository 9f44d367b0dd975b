// The built program run unattended as a user runs it, against the FerretDB test server: the four
// session kinds of the sample shop with logon from the session file and from parameters, the log
// file line by line, the bad file, the exit status and the documents in the server; every failure
// of the command line with its message and status; and a generated batch script.
#include "app/UBatchFile.h"
#include "app/UFileUtils.h"
#include "app/UStrUtils.h"
#include "mongo/MongoDestTestSupport.h"
#include "mongo/UMongoLogonOption.h"
#include "mongo/bsonUtils.h"
#include "parsing/UDateFormatParser.h"
#include "platform/UIniFile.h"
#include "sourcedb/USqliteDBLogonOption.h"
#include "support/MongoTestServer.h"
#include "support/ProcessRunner.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <regex>

namespace corvessa::test {
namespace {

using Lines = std::vector<std::string>;

const std::regex LogLinePattern(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{3}\] (.*)$)");

// The messages of a log file, each line checked for its time stamp.
Lines LogMessages(const std::string& fileName) {
    Lines messages;
    std::string text = ReadFile(fileName);
    for (const std::string& line : SplitString(text, '\n')) {
        std::string clean = line;
        if (!clean.empty() && clean.back() == '\r') clean.pop_back();
        if (clean.empty()) continue;
        std::smatch match;
        if (std::regex_match(clean, match, LogLinePattern)) {
            messages.push_back(match[1].str());
        } else {
            // A message of several lines: its later lines carry no time stamp.
            EXPECT_FALSE(messages.empty()) << "the first line has no time stamp: " << clean;
            if (!messages.empty()) messages.back() += "\n" + clean;
        }
    }
    return messages;
}

// Whether a document field (its TypedValue) holds the source value unchanged: NULL is no field,
// INTEGER an int64, REAL a double, BLOB binary; a TEXT is the same string, or the number, Boolean,
// JSON value or date instant it spells.
bool HoldsSourceValue(sqlite3_stmt* row, int column, const std::string& typed) {
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL: return typed == "absent";
    case SQLITE_INTEGER: return typed == "int64:" + std::to_string(sqlite3_column_int64(row, column));
    case SQLITE_FLOAT: {
        char text[40];
        const auto written = std::to_chars(text, text + sizeof text, sqlite3_column_double(row, column));
        return typed == "double:" + std::string(text, written.ptr);
    }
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
    default: break;
    }
    const std::string text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    const size_t colon = typed.find(':');
    const std::string kind = typed.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : typed.substr(colon + 1);
    if (kind == "string" || kind == "int64" || kind == "double" || kind == "bool") return value == text;
    if (kind == "doc" || kind == "array")
        return nlohmann::ordered_json::parse(value, nullptr, false) == nlohmann::ordered_json::parse(text, nullptr, false);
    TDateTimeValue source, stored;
    return kind == "date" && TryParseIsoDateTime(text, source) && TryParseIsoDateTime(value, stored) &&
           source.ToUnixMilliseconds() == stored.ToUnixMilliseconds();
}

// Runs the program with standard output, error and input on a pseudo-terminal, as in a terminal
// window; returns everything it wrote there and its exit status.
ProcessResult RunOnTerminal(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        for (const auto& [name, value] : environment) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProcessResult result;
    if (pid < 0) return result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            result.Output.append(buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break; // EIO once the program has closed the terminal
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    result.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// The lines a terminal shows after the output: a carriage return goes back to the line's start,
// "ESC [ K" erases to its end, and the terminal's CR LF ends a line.
Lines ScreenLines(const std::string& output) {
    Lines screen{""};
    size_t column = 0;
    for (size_t i = 0; i < output.size(); ++i) {
        const char c = output[i];
        std::string& line = screen.back();
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            screen.emplace_back();
            column = 0;
        } else if (c == '\033' && output.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line.push_back(c);
            ++column;
        }
    }
    if (screen.back().empty()) screen.pop_back();
    return screen;
}

class CmdLineRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The sample shop with logon sections for this test's database.
        MakeSample(Dir.Path(), true);
        Env = {{"HOME", Dir.Path()},
               {"XDG_CONFIG_HOME", Dir.File(".config")},
               {"XDG_DATA_HOME", Dir.File(".local/share")},
               {"CORVESSA_SQLITE_PASSWORD", ""},
               {"CORVESSA_MONGO_PASSWORD", ""}};
    }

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
        ASSERT_EQ(sqlite3_open_v2(Dir.File("shop.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* row = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &row, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        ASSERT_EQ(sqlite3_column_count(row), static_cast<int>(fields.size()));
        size_t at = 0;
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
        EXPECT_EQ(at, documents.size()) << "rows and documents differ in number";
        sqlite3_finalize(row);
        sqlite3_close(db);
    }

    TempDir Dir;
    TTestMongoDatabase Mongo{"cmdline"};
    std::map<std::string, std::string> Env;
};

// The totals block of a run of itemCount items, all of them succeeding.
Lines TotalsBlock(int records, int itemCount, const std::string& itemsName) {
    Lines block{"Total Convert Records: " + std::to_string(records), "End Convert"};
    if (itemCount > 1) {
        const std::string n = std::to_string(itemCount);
        block.insert(block.end(), {"Total " + n + " " + itemsName, "Converted " + n + " " + itemsName,
                                   "Succeeded " + n + " " + itemsName, "Failed (partly) 0 " + itemsName});
    }
    return block;
}

TEST_F(CmdLineRun, EveryKindOfSessionConvertsTheShopWithLogonFromTheSessionFile) {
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
        const ProcessResult result = Run({"session=" + session, "logfile=" + log});
        ASSERT_EQ(result.ExitStatus, 0) << result.Output;

        const Lines messages = LogMessages(log);
        ASSERT_GE(messages.size(), 4u);
        EXPECT_EQ(messages[0], "[info]\t" + session) << "the session comes first, at info level";
        EXPECT_EQ(messages[1], "Start Convert");
        // One result line per item, between start and totals, and nothing at error level.
        int resultLines = 0;
        for (const std::string& message : messages) {
            if (std::regex_match(message, std::regex(R"(\d+ records    Elapsed: \d\d:\d\d:\d\d\.\d{3})"))) ++resultLines;
            EXPECT_EQ(message.find("[error]"), std::string::npos) << message;
        }
        EXPECT_EQ(resultLines, c.Items);
        const Lines totals = TotalsBlock(c.Records, c.Items, c.ItemsName);
        ASSERT_GE(messages.size(), totals.size());
        EXPECT_EQ(Lines(messages.end() - static_cast<long>(totals.size()), messages.end()), totals);
        // The run's lines also reach the console.
        EXPECT_NE(result.Output.find("Total Convert Records: " + std::to_string(c.Records)), std::string::npos)
            << result.Output;
    }

    // Every collection holds its source rows value by value. "customers" existed when the ".ula"
    // session ran, so its stored field map (id to _id) applied; the others were new and took every
    // column under its own name.
    const Lines customerFields{"_id", "name", "email", "city", "joined", "balance", "preferences", "note"};
    ExpectSourceRows("customers", "select * from customers", customerFields);
    ExpectSourceRows("order_summaries", TIniFile(Dir.File("shop-orders.ulq")).ReadString("Convert", "Sql", ""),
                     {"_id", "customer", "city", "ordered_at", "status", "total", "item_count"});
    ExpectSourceRows("orders", "select * from orders_2023 union all select * from orders_2024",
                     {"_id", "customer_id", "ordered_at", "status", "total"});
    const Lines orderFields{"id", "customer_id", "ordered_at", "status", "total"};
    ExpectSourceRows("products", "select * from products", {"id", "name", "price", "tags", "photo", "added"});
    ExpectSourceRows("orders_2023", "select * from orders_2023", orderFields);
    ExpectSourceRows("orders_2024", "select * from orders_2024", orderFields);
    ExpectSourceRows("order items", "select * from [order items]",
                     {"order_id", "product_id", "quantity", "unit_price", "gift_message"});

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
    for (const auto& count : counts) EXPECT_EQ(Mongo.ReadAll(count.Collection).size(), count.Count) << count.Collection;
    const auto products = Documents("products", {"_id", "photo", "tags"});
    EXPECT_EQ(products[0][1], "binary0:89504E4700FF");
    EXPECT_EQ(products[1][1], "absent");
    EXPECT_EQ(products[0][2], "array:[\"coffee\",\"beans\"]");
}

TEST_F(CmdLineRun, LogonFromParametersAndPasswordsFromTheEnvironment) {
    TempDir plain;
    MakeSample(plain.Path(), false);
    const std::string session = plain.File("shop-customers.uld");
    EXPECT_FALSE(TIniFile(session).SectionExists("TargetDB"));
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
    const ProcessResult withEnv = Run(params, {{"CORVESSA_MONGO_PASSWORD", auth.AdminPassword}});
    EXPECT_EQ(withEnv.ExitStatus, 0) << withEnv.Output;
    const ProcessResult withoutPassword = Run(params);
    EXPECT_NE(withoutPassword.ExitStatus, 0) << withoutPassword.Output;
    EXPECT_NE(withoutPassword.Output.find("requires authentication"), std::string::npos) << withoutPassword.Output;
}

TEST_F(CmdLineRun, EachFailureGivesItsMessageAndExitStatus) {
    const std::string db = Dir.File("shop.db");
    // Session files for the failures, made from the sample ones.
    const std::string noTarget = Dir.File("no-target.uld");
    WriteFile(noTarget, ReadFile(Dir.File("shop-customers.uld")));
    TIniFile(noTarget).EraseSection("TargetDB");
    const std::string badSource = Dir.File("bad-source.uld");
    WriteFile(badSource, ReadFile(Dir.File("shop-customers.uld")));
    TIniFile(badSource).WriteString("SourceDB", "Database", Dir.File("nowhere.db"));
    const std::string upper = Dir.File("upper.ULD");
    WriteFile(upper, ReadFile(Dir.File("shop-customers.uld")));
    const std::string broken = Dir.File("broken.uld");
    WriteFile(broken, "[Convert]\nConvertType=NothingToNowhere\nSourceType=Nothing\nDestType=Nowhere\n");
    const std::string missingTable = Dir.File("missing-table.uld");
    WriteFile(missingTable, ReadFile(Dir.File("shop-customers.uld")));
    TIniFile(missingTable).WriteString("Convert", "SourceTable", "no_such_table");
    // A many-tables session whose second table has gone: that item fails, the others convert.
    const std::string badCollection = Dir.File("table-gone.ula");
    WriteFile(badCollection, ReadFile(Dir.File("shop-all.ula")));
    TIniFile(badCollection).WriteString("Convert", "SelectedItems", "customers,no_such_table,products");
    TIniFile(badCollection).WriteString("Convert", "CollectionMaps",
                                        "-1;customers;customers|-1;no_such_table;gone|-1;products;products");
    const std::vector<std::string> logonParams{"sqlite_database=" + db, "mongo_host=" + MongoTestServer().Host,
                                               "mongo_port=" + std::to_string(MongoTestServer().Port),
                                               "mongo_database=" + Mongo.GetDatabaseName()};
    const std::string duplicates = Dir.File("duplicates.ulq");
    WriteFile(duplicates, ReadFile(Dir.File("shop-orders.ulq")));
    TIniFile(duplicates).WriteString("Convert", "Sql", "select 1 as _id, 'first' as customer union all select 1, 'again'");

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
        DeleteFile(log);
        std::vector<std::string> params = c.Params;
        params.push_back("logfile=" + log);
        const ProcessResult result = Run(params);
        EXPECT_EQ(result.ExitStatus, c.Status) << result.Output;
        const Lines messages = LogMessages(log);
        bool found = false;
        for (const std::string& message : messages) found = found || message.rfind(c.Message, 0) == 0;
        EXPECT_TRUE(found) << c.Message << "\nin\n" << ReadFile(log);
        if (c.Message.rfind("[error]", 0) == 0) {
            EXPECT_NE(result.Output.find(c.Message.substr(8)), std::string::npos) << "not on the console: " << result.Output;
        }
    }
    // The uppercase extension is logged at info level before it is refused.
    const std::string log = Dir.File("upper.log");
    Run({"session=" + upper, "logfile=" + log});
    EXPECT_EQ(LogMessages(log), (Lines{"[info]\t" + upper, "[error]\tinvalid session file: " + upper}));
    // The refused row of the partly converted item is in the bad file.
    const std::string badFile = Dir.File("Documents/Corvessa/duplicates_bad.csv");
    ASSERT_TRUE(FileExists(badFile));
    EXPECT_NE(ReadFile(badFile).find("\"1\",\"again\""), std::string::npos) << ReadFile(badFile);
}

TEST_F(CmdLineRun, WithoutALogFileTheRunStillReachesTheConsole) {
    const ProcessResult result = Run({"session=" + Dir.File("shop-customers.uld")});
    ASSERT_EQ(result.ExitStatus, 0) << result.Output;
    EXPECT_NE(result.Output.find("Start Convert"), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find("6 records    Elapsed: "), std::string::npos) << result.Output;
    EXPECT_NE(result.Output.find("Total Convert Records: 6"), std::string::npos) << result.Output;
}

TEST_F(CmdLineRun, ABatchScriptRunsTheSessionUnattendedAndItsPathsStayInert) {
    // A folder whose name holds blanks, quotes and a command substitution.
    const std::string marker = Dir.File("ran-something");
    const std::string folder = Dir.File("it's a \"shop\" $(touch " + marker + ") `touch " + marker + "`");
    ASSERT_TRUE(ForceDirectories(folder));
    TempDir plain;
    MakeSample(plain.Path(), false);
    const std::string session = folder + "/shop all.ula";
    WriteFile(session, ReadFile(plain.File("shop-all.ula")));

    TSqliteDBLogonOption sqlite;
    sqlite.Database = plain.File("shop.db");
    TMongoLogonOption mongo;
    mongo.Host = MongoTestServer().Host;
    mongo.Port = MongoTestServer().Port;
    mongo.Database = Mongo.GetDatabaseName();
    TLogonBatchOptions options(&sqlite, &mongo);
    options.ProgramFile = CORVESSA_BINARY;
    options.SessionFile = session;
    options.LogFile = TBatchOptions::DefaultLogFileFor(session);
    options.BatchFile = TBatchOptions::DefaultBatchFileFor(session);
    ASSERT_TRUE(options.Validate()) << options.ErrorMessage;
    options.CreateBatchFile();
    EXPECT_EQ(options.BatchFile, folder + "/shop all.sh");

    const ProcessResult result = RunProgram({options.BatchFile}, Env);
    ASSERT_EQ(result.ExitStatus, 0) << result.Output;
    EXPECT_FALSE(FileExists(marker)) << "the script ran a command hidden in the path";
    const Lines messages = LogMessages(options.LogFile);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), "[info]\t" + session);
    EXPECT_EQ(messages.back(), "Failed (partly) 0 tables");

    // The same documents as a run of the sample session itself.
    // (A collection that does not exist yet takes every column under its own name, "id" included.)
    const Lines fields{"id", "name", "price", "tags", "photo", "added"};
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
    env["TERM"] = "xterm";
    const ProcessResult terminal =
        RunOnTerminal({CORVESSA_BINARY, "session=" + Dir.File("shop-customers.uld"), "logfile=" + log}, env);
    ASSERT_EQ(terminal.ExitStatus, 0) << terminal.Output;

    std::smatch progress;
    const std::regex progressPattern(R"(\r\x1b\[K(\d+) / (\d+) rows  (\d+) rows/s)");
    ASSERT_TRUE(std::regex_search(terminal.Output, progress, progressPattern)) << terminal.Output;
    EXPECT_EQ(progress[2].str(), "6");
    EXPECT_LE(std::stoi(progress[1].str()), 6);
    // Every progress line is erased again before anything else is written, and the last one too.
    size_t shown = 0;
    for (auto it = std::sregex_iterator(terminal.Output.begin(), terminal.Output.end(), progressPattern);
         it != std::sregex_iterator(); ++it) {
        ++shown;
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
    EXPECT_EQ(screen, logged);

    // Through a pipe: the same lines, no progress and no terminal controls.
    const ProcessResult piped = Run({"session=" + Dir.File("shop-customers.uld")});
    ASSERT_EQ(piped.ExitStatus, 0) << piped.Output;
    EXPECT_EQ(piped.Output.find("rows/s"), std::string::npos) << piped.Output;
    EXPECT_EQ(piped.Output.find('\033'), std::string::npos) << piped.Output;
    EXPECT_EQ(piped.Output.find('\r'), std::string::npos) << piped.Output;
}

} // namespace
} // namespace corvessa::test
