// SQLite database files made by tests: a fresh file in a scratch folder, filled through the
// SQLite C API directly (not through the program's access layer), so tests check the layer
// against what SQLite itself stored; and such a file connected as the program's source database.
#pragma once

#include "support/TestFolders.h"

#include <memory>
#include <string>

struct sqlite3;

namespace corvessa {
class TDBObjectFactory;
class TDBConvertObjectFactory;
} // namespace corvessa

namespace corvessa::test {

class SqliteTestDatabase {
public:
    explicit SqliteTestDatabase(const std::string& name = "test.db");
    ~SqliteTestDatabase();
    SqliteTestDatabase(const SqliteTestDatabase&) = delete;
    SqliteTestDatabase& operator=(const SqliteTestDatabase&) = delete;

    const std::string& Path() const { return Path_; }
    const TempDir& Folder() const { return Folder_; }
    // Runs SQL (several statements allowed); a failure ends the test program with the message.
    void Exec(const std::string& sql);
    // Inserts one row of (id INTEGER, value BLOB) with the given bytes into table.
    void InsertBlob(const std::string& table, long long id, const std::string& bytes);
    // name(id INTEGER, name TEXT, score REAL) with rows 1..count: (i, "row i", i + 0.5).
    void CreateNumbersTable(const std::string& name, int count);
    // Closes the setup connection (reopened by the next Exec).
    void Close();

private:
    TempDir Folder_;
    std::string Path_;
    sqlite3* Handle_ = nullptr;
};

// A test database (source.db) that the program reads as its source: while it lives, the global
// database factories are the ones connected to it.
class SqliteSourceDatabase : public SqliteTestDatabase {
public:
    // busyTimeoutMs: how long a locked file is waited for (-1: the configured time).
    explicit SqliteSourceDatabase(int busyTimeoutMs = -1);
    ~SqliteSourceDatabase();

private:
    std::unique_ptr<TDBObjectFactory> DBFactory_;
    std::unique_ptr<TDBConvertObjectFactory> ConvertFactory_;
};

} // namespace corvessa::test
