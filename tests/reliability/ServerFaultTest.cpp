// Whole runs of the program against a MongoDB server that misbehaves (the scripted server as a
// faulty server, mongo/ScriptedPeers.h): a server that never answers, replies that are truncated, oversized,
// malformed or answer another request, a connection closed mid-run, and logons that are refused. Each run
// ends in time with a clear message and a failing exit status, and the requests the peer received
// show that nothing was sent after the fault.
#include "base/UFileUtils.h"
#include "mongo/ScriptedPeers.h"
#include "platform/UFolders.h"
#include "reliability/ReliabilityTestSupport.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace corvessa::test {
namespace {

using Lines = std::vector<std::string>;

class ServerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        Source.Exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                    "INSERT INTO items SELECT i, 'item ' || i FROM n;");
        Source.Close();
        WriteFile(Session, TableSessionText("items", "_id|name"));
    }

    // Runs the session against the peer with a socket time-out of half a second.
    ProcessResult RunAgainst(int port, const Lines& extra = {}) {
        DeleteFile(Log);
        DeleteFile(BadFile);
        Lines params{"session=" + Session, "logfile=" + Log, "sqlite_database=" + Source.Path(),
                     "mongo_connection_string=mongodb://127.0.0.1:" + std::to_string(port) +
                         "/faults?socketTimeoutMS=500&connectTimeoutMS=500"};
        params.insert(params.end(), extra.begin(), extra.end());
        return RunUnattended(params);
    }

    // A run whose one insert failed: the counts say no row reached the server and the bad file
    // holds every row.
    void ExpectEveryRowInTheBadFile(const std::string& log) {
        EXPECT_NE(log.find("0 records    Elapsed: "), std::string::npos) << log;
        EXPECT_NE(log.find("40 rows can not convert."), std::string::npos) << log;
        EXPECT_NE(log.find("Total Convert Records: 0"), std::string::npos) << log;
        ASSERT_TRUE(FileExists(BadFile));
        ASSERT_EQ(ReadFile(BadFile).rfind("\xEF\xBB\xBF", 0), 0u) << "the bad file starts with a byte-order mark";
        const Lines rows = BadFileRows(BadFile);
        ASSERT_EQ(rows.size(), 40u) << ReadFile(BadFile);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i], "\"" + std::to_string(i + 1) + "\",\"item " + std::to_string(i + 1) + "\"");
    }

    SqliteTestDatabase Source{"items.db"};
    TempDir Dir;
    const std::string Session = Dir.File("items.uld");
    const std::string Log = Dir.File("run.log");
    const std::string BadFile = DocumentsFolder() + "/Corvessa/items_items_bad.csv";
};

TEST_F(ServerFaults, ASilentServerEndsTheRunByTimeOut) {
    struct Case {
        std::string Name;
        std::string At; // the request that gets no answer
        int Status;     // 2: no logon, 1: the item failed
    } cases[] = {
        {"never answers the handshake", "hello", 2},
        {"goes silent at the first insert", "insert", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer peer(FaultyServer(TServerFault::Silent, c.At));
        const ProcessResult result = RunAgainst(peer.Port());
        EXPECT_EQ(result.ExitStatus, c.Status) << result.Output;
        const std::string log = ReadFile(Log);
        EXPECT_NE(log.find("timed out after 500 ms"), std::string::npos) << log;
        EXPECT_NE(result.Output.find("timed out after 500 ms"), std::string::npos) << result.Output;
        if (c.At == "insert") ExpectEveryRowInTheBadFile(log);
        const Lines requests = CommandLines(peer.Requests());
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().substr(0, c.At.size()), c.At)
            << "requests after the unanswered one: " << testing::PrintToString(requests);
    }
}

TEST_F(ServerFaults, BrokenRepliesToAnInsertFailTheItemWithAClearError) {
    struct Case {
        std::string Name;
        TServerFault Fault;
        std::string Message;
        bool Closes; // the server closes the connection: the rows go again one at a time
    } cases[] = {
        {"truncated", TServerFault::Truncated, "MongoWire: response aborted", true},
        {"oversized", TServerFault::Oversized,
         "MongoWire: invalid reply length 2000000000, connection dropped", false},
        {"malformed", TServerFault::Malformed, "MongoWire: invalid response", false},
        {"other", TServerFault::OtherRequest, "MongoWire: unexpected response", false},
        {"close", TServerFault::Close, "MongoWire: the server closed the connection", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer peer(FaultyServer(c.Fault, "insert"));
        const ProcessResult result = RunAgainst(peer.Port());
        EXPECT_EQ(result.ExitStatus, 1) << result.Output;
        const std::string log = ReadFile(Log);
        EXPECT_NE(log.find(c.Message), std::string::npos) << log;
        ExpectEveryRowInTheBadFile(log);
        EXPECT_EQ(log.find("timed out"), std::string::npos) << "a broken reply must fail at once\n" << log;
        // The one insert went out; nothing follows it on the dropped connection. A server that
        // closed it gets a new one and the rows one at a time, until it has closed it on three
        // rows in a row.
        Lines expected{"insert 40"};
        if (c.Closes) expected.insert(expected.end(), {"hello", "insert 1", "hello", "insert 1", "hello", "insert 1"});
        const Lines requests = CommandLines(peer.Requests());
        const auto batch = std::find(requests.begin(), requests.end(), "insert 40");
        EXPECT_EQ(Lines(batch, requests.end()), expected);
        if (c.Closes) {
            EXPECT_NE(log.find(c.Message + " (on 3 documents sent alone in a row; the rest are not sent)"),
                      std::string::npos)
                << log;
        }
    }
}

TEST_F(ServerFaults, RefusedLogonsSendNothingAfterTheRefusal) {
    struct Case {
        std::string Name;
        TLogonBehaviour Logon;
        std::string LastRequest;
    } cases[] = {
        {"refuse", TLogonBehaviour::Refuse, "saslStart"},
        {"mechanism", TLogonBehaviour::Mechanism, "saslStart"},
        {"bad-signature", TLogonBehaviour::BadSignature, "saslContinue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer peer(FaultyServer(TServerFault::None, "insert", c.Logon));
        const ProcessResult result =
            RunAgainst(peer.Port(), {"mongo_username=writer", "mongo_password=secret"});
        EXPECT_EQ(result.ExitStatus, 2) << result.Output;
        const std::string log = ReadFile(Log);
        EXPECT_NE(log.find("Can not via cmd login database"), std::string::npos) << log;
        EXPECT_NE(log.find("writer"), std::string::npos) << "the message names the user\n" << log;
        EXPECT_EQ(log.find("secret"), std::string::npos) << log;
        const Lines requests = CommandLines(peer.Requests());
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back(), c.LastRequest) << testing::PrintToString(requests);
    }
    // The same peer with a correct signature lets the run through: the refusals above are the faults'.
    TScriptedServer peer(FaultyServer(TServerFault::None, "insert", TLogonBehaviour::Sha256));
    const ProcessResult result = RunAgainst(peer.Port(), {"mongo_username=writer", "mongo_password=secret"});
    EXPECT_EQ(result.ExitStatus, 0) << result.Output;
    const Lines requests = CommandLines(peer.Requests());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "insert 40"), requests.end())
        << testing::PrintToString(requests);
}

// The ping that follows the handshake fails: the run ends at the logon (exit 2) and says why, on
// standard error and in the log.
TEST_F(ServerFaults, AFailedPingAfterTheHandshakeSaysWhatFailed) {
    struct Case {
        std::string Name;
        std::vector<TScriptedServer::TResponder> Responders;
        std::string Reason;
    };
    const std::vector<Case> cases = {
        {"closed", {Hello(17), AnswerAndClose([](const TRequest&) { return std::string(); })},
         "MongoWire: the server closed the connection"},
        {"ok 0", {Hello(17), Answer([](const TRequest& r) {
              return OpMsgWith(r.RequestID, BuildBSON({"ok", 0, "errmsg", "ping refused here", "code", 13}));
          })},
         "Command \"ping\" failed: ping refused here"},
        {"junk", {Hello(17), Answer([](const TRequest& r) { return OpMsgWithBody(r.RequestID, "\x40junk"); })},
         "MongoWire: invalid response"},
        {"silence", {Hello(17)}, "timed out after 500 ms"},
    };
    const std::string errors = Dir.File("stderr.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedServer server(c.Responders);
        DeleteFile(Log);
        const ProcessResult result = RunProgram(
            {"/bin/sh", "-c", "exec \"$@\" 2>\"$ERRORS\"", "sh", CORVESSA_BINARY, "session=" + Session,
             "logfile=" + Log, "sqlite_database=" + Source.Path(),
             "mongo_connection_string=mongodb://127.0.0.1:" + std::to_string(server.Port()) +
                 "/faults?socketTimeoutMS=500&connectTimeoutMS=500"},
            {{"ERRORS", errors}, {"CORVESSA_SQLITE_PASSWORD", ""}, {"CORVESSA_MONGO_PASSWORD", ""}});
        EXPECT_EQ(result.ExitStatus, 2) << result.Output;
        for (const std::string& expected : {std::string("The server did not answer ping: "), c.Reason}) {
            EXPECT_NE(ReadFile(errors).find(expected), std::string::npos) << ReadFile(errors);
            EXPECT_NE(ReadFile(Log).find(expected), std::string::npos) << ReadFile(Log);
        }
        EXPECT_NE(ReadFile(Log).find("Can not via cmd login database faults."), std::string::npos) << ReadFile(Log);
    }
}

} // namespace
} // namespace corvessa::test
