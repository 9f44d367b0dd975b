// The SQL executor of the source database: runs SQL text, statement after statement, on the
// shared connection.
#pragma once

#include <string>

namespace corvessa {

class TSqliteConnection;

class TSqlExecutor {
public:
    virtual ~TSqlExecutor() = default;
    virtual bool Execute(const std::string& sql) = 0;
};

class TUniSqlExecutor : public TSqlExecutor {
public:
    explicit TUniSqlExecutor(TSqliteConnection* connection) : Connection_(connection) {}
    // Logs sql at debug level and runs it; the first failing statement stops the script and
    // raises its error. True on success.
    bool Execute(const std::string& sql) override;

private:
    TSqliteConnection* Connection_;
};

} // namespace corvessa
