// Whole session runs as the command line makes them: a real SQLite file, the FerretDB test server,
// the factories of both sides and the run log, for the tests of tests/session.
#pragma once

#include "destination/MongoDestTestSupport.h"

#include "base/ULogger.h"
#include "destination/UMongoConvertGlobalStore.h"
#include "destination/UMongoObjectFactory.h"
#include "engine/UDBConvertObjectFactory.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionExecutor.h"
#include "session/UConvertSessionObjectFactory.h"
#include "sourcedb/UDBObjectFactory.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvessa::test {

class TSessionRunFixture : public ::testing::Test {
protected:
    // Before the factories below are made.
    static void SetUpTestSuite();

    // The source database made by sourceSql; the destination database named mongoDatabase.
    TSessionRunFixture(const char* sourceSql, const std::string& mongoDatabase);
    ~TSessionRunFixture() override;
    TSessionRunFixture(const TSessionRunFixture&) = delete;
    TSessionRunFixture& operator=(const TSessionRunFixture&) = delete;

    // Writes the session file and loads it.
    std::unique_ptr<TConvertSession> Load(const std::string& name, const std::string& text);

    // Runs the session with a new executor (or the one given) and returns the log's messages of
    // this run, without their time stamps.
    std::vector<std::string> Run(TConvertSession& session);
    std::vector<std::string> Run(TConvertSession& session, TConvertSessionExecutor& executor);

    std::string LogFile() const { return Dir.File("run.log"); }

    TempDir Dir;
    SqliteTestDatabase Sqlite;
    TTestMongoDatabase Mongo;
    TDBObjectFactory DB{"Sqlite"};
    TDBConvertObjectFactory DBConvert{&DB.GetConnection()};
    TMongoObjectFactory MongoFactory;
    TMongoConvertObjectFactory MongoConvert{&MongoFactory.GetConnection(), &MongoFactory.GetDictionary()};
    TPellwickSessionObjectFactory SessionFactory;
    // The run log as the command line writes it: the executor's lines and the run's notices.
    TFileLogAppender LogAppender{Dir.File("run.log")};
};

} // namespace corvessa::test
