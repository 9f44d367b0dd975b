// Whole runs of the program against scripted deployments of three servers (mongo/ScriptedPeers.h):
// a replica set whose primary steps down in the middle of the run, and a list of routers whose first
// is down. Every row reaches the deployment exactly once, and the log says where the writes went.
#include "base/UFileUtils.h"
#include "mongo/ScriptedPeers.h"
#include "reliability/ReliabilityTestSupport.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

namespace corvessa::test {
namespace {

using Lines = std::vector<std::string>;

class Deployments : public ::testing::Test {
protected:
    void SetUp() override {
        Source.Exec("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                    "INSERT INTO items SELECT i, 'item ' || i FROM n;");
        Source.Close();
        WriteFile(Session, TableSessionText("items", "_id|name"));
    }

    ProcessResult RunAgainst(const std::string& hostsAndOptions) {
        DeleteFile(Log);
        return RunUnattended({"session=" + Session, "logfile=" + Log, "sqlite_database=" + Source.Path(),
                              "mongo_connection_string=mongodb://" + hostsAndOptions});
    }

    // The deployment holds the rows 1 to 40, each once, in order.
    static void ExpectEveryRowOnce(const TScriptedDeployment& deployment) {
        const std::vector<IBSONDocument> documents = deployment.Documents();
        ASSERT_EQ(documents.size(), 40u);
        for (size_t i = 0; i < documents.size(); ++i)
            EXPECT_EQ(VarToStr(documents[i]->Item("name")), "item " + std::to_string(i + 1));
    }

    // The inserts a run of the 40 rows sends when the server's write batch holds 10 documents (the
    // writer's batch of rows sends the 10 that fit and then the one row over), the third failing
    // on the first server and sent again to the second: "member M: insert N txnNumber T" lines,
    // "no session" in place of the transaction number without one.
    static Lines InsertsAroundTheFailure(size_t first, size_t second, bool session) {
        const int counts[] = {10, 1, 10, 10, 1, 10, 1, 7};
        const int txnNumbers[] = {1, 2, 3, 3, 4, 5, 6, 7};
        Lines lines;
        for (size_t i = 0; i < std::size(counts); ++i)
            lines.push_back(
                "member " + std::to_string(i < 3 ? first : second) + ": insert " + std::to_string(counts[i]) +
                (session ? " txnNumber " + std::to_string(txnNumbers[i]) : std::string(" no session")));
        return lines;
    }

    SqliteTestDatabase Source{"items.db"};
    TempDir Dir;
    const std::string Session = Dir.File("items.uld");
    const std::string Log = Dir.File("run.log");
};

TEST_F(Deployments, APrimaryThatStepsDownMidRunHandsTheWritesToTheNewPrimary) {
    using enum TStepDown;
    struct Case {
        std::string Name;
        bool Sessions;
        std::string Options;
        TStepDown How;
        bool SessionSent;
        std::string Reason;
    } cases[] = {
        // The third insert is applied, then the connection breaks: the same transaction goes to the
        // new primary, which knows it and does not apply it again.
        {"applied, unanswered, retried with its transaction number", true, "", AfterApplying, true,
         "MongoWire: the server closed the connection"},
        // Refused before anything is applied: sent again even without a session.
        {"refused as not primary, no sessions", false, "", Refusing, false,
         "Command \"insert\" failed: not primary"},
        {"refused as not primary, retryWrites=false", true, "&retryWrites=false", Refusing, false,
         "Command \"insert\" failed: not primary"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TScriptedDeployment set(TScriptedDeployment::TKind::ReplicaSet, c.Sessions);
        set.FailAt(3, 1, c.How);
        const ProcessResult result = RunAgainst(set.Hosts() + "/shop?replicaSet=rs" + c.Options);
        const std::string log = ReadFile(Log);
        EXPECT_EQ(result.ExitStatus, 0) << result.Output << log;
        ExpectEveryRowOnce(set);
        EXPECT_EQ(set.Inserts(), InsertsAroundTheFailure(0, 1, c.SessionSent));
        EXPECT_NE(log.find("The MongoDB server " + set.Address(0) +
                           " failed or no longer takes writes; writes go to " + set.Address(1) +
                           ", the primary of replica set rs."),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Inserting rows into \"items\" failed (" + c.Reason +
                           "): the rows were sent once more, to " + set.Address(1) + "."),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Total Convert Records: 40"), std::string::npos) << log;
    }
}

TEST_F(Deployments, AListOfRoutersTakesTheFirstThatAnswersAndTheNextWhenItFails) {
    TScriptedDeployment routers(TScriptedDeployment::TKind::Routers);
    routers.SetDown(0);
    routers.FailAt(3, 2, TStepDown::AfterApplying);
    const ProcessResult result = RunAgainst(routers.Hosts() + "/shop");
    const std::string log = ReadFile(Log);
    EXPECT_EQ(result.ExitStatus, 0) << result.Output << log;
    ExpectEveryRowOnce(routers);
    EXPECT_EQ(routers.Inserts(), InsertsAroundTheFailure(1, 2, true));
    EXPECT_NE(log.find("The MongoDB server " + routers.Address(1) +
                       " failed or no longer takes writes; writes go to " + routers.Address(2) +
                       ", a server of the list."),
              std::string::npos)
        << log;
}

} // namespace
} // namespace corvessa::test
