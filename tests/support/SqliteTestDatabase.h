// SQLite database files made by tests: a fresh file in a scratch folder, filled through the
// SQLite C API directly (not through the program's access layer), so tests check the layer
// against what SQLite itself stored.
#pragma once

#include "support/TestFolders.h"

#include <string>

struct sqlite3;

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
    // Closes the setup connection (reopened by the next Exec).
    void Close();

private:
    TempDir Folder_;
    std::string Path_;
    sqlite3* Handle_ = nullptr;
};

} // namespace corvessa::test
