/*
 * Makes a fresh SQLite file in its own TempDir and fills it through a raw sqlite3 handle; Exec
 * reopens the handle after Close, and InsertBlob and CreateNumbersTable go through it.
 * SqliteSourceDatabase builds the program's database and convert factories on source.db and
 * installs them as the globals for its lifetime. Folder_ is declared before Path_, so it exists
 * when Path_ is built, and it outlives the handle the destructor closes.
 */
#include "support/SqliteTestDatabase.h"

#include "engine/UDBConvertGlobalStore.h"
#include "engine/UDBConvertObjectFactory.h"
#include "sourcedb/UDBGlobalStore.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USourceDBRegistration.h"

#include <sqlite3.h>
#include <stdexcept>

namespace corvessa::test {

// Path_ is built from Folder_, which relies on Folder_ being declared first.
SqliteTestDatabase::SqliteTestDatabase(const std::string& name) : Path_(Folder_.File(name)) {
    if (sqlite3_open(Path_.c_str(), &Handle_) != SQLITE_OK)
        throw std::runtime_error("cannot create " + Path_);
}

SqliteTestDatabase::~SqliteTestDatabase() {
    Close();
}

// Nulling the handle makes repeated Close and the destructor harmless.
void SqliteTestDatabase::Close() {
    if (Handle_) sqlite3_close(Handle_);
    Handle_ = nullptr;
}

// A null handle, after Close, is reopened on the same path.
void SqliteTestDatabase::Exec(const std::string& sql) {
    if (!Handle_ && sqlite3_open(Path_.c_str(), &Handle_) != SQLITE_OK)
        throw std::runtime_error("cannot open " + Path_);
    char* error = nullptr;
    // sqlite3_exec runs every statement in the string; the error text is SQLite's allocation,
    // freed with sqlite3_free before the runtime_error carrying it and the SQL is thrown.
    if (sqlite3_exec(Handle_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("test SQL failed: " + message + "\n" + sql);
    }
}

void SqliteTestDatabase::InsertBlob(const std::string& table, long long id, const std::string& bytes) {
    // Opens the handle if Close left it null.
    Exec("select 1");
    sqlite3_stmt* statement = nullptr;
    // Two positional values, so the table needs exactly two columns.
    const std::string sql = "insert into \"" + table + "\" values (?1, ?2)";
    sqlite3_prepare_v2(Handle_, sql.c_str(), -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, id);
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns.
    sqlite3_bind_blob(statement, 2, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(statement);
    // Finalized before the check, so a failed step still releases the statement.
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) throw std::runtime_error("blob insert failed");
}

void SqliteTestDatabase::CreateNumbersTable(const std::string& name, int count) {
    // One Exec and one transaction: count 2 gives (1, 'row 1', 1.5) and (2, 'row 2', 2.5); count 0
    // gives an empty table.
    std::string sql = "create table [" + name + "](id INTEGER, name TEXT, score REAL); begin;";
    for (int i = 1; i <= count; ++i)
        sql += "insert into [" + name + "] values(" + std::to_string(i) + ", 'row " + std::to_string(i) +
               "', " + std::to_string(i) + ".5);";
    Exec(sql + "commit;");
}

SqliteSourceDatabase::SqliteSourceDatabase(int busyTimeoutMs) : SqliteTestDatabase("source.db") {
    // A write through the setup connection, so the file holds a written database before the
    // program's connection opens it.
    Exec("create table probe(x); drop table probe;");
    RegisterSourceDBClasses();
    // The connection is configured and connected before the convert factory is built on it, then
    // both become the globals.
    DBFactory_ = std::make_unique<TDBObjectFactory>("Sqlite");
    DBFactory_->GetConnection().Database = Path();
    DBFactory_->GetConnection().BusyTimeoutMs = busyTimeoutMs;
    DBFactory_->GetConnection().Connect();
    ConvertFactory_ = std::make_unique<TDBConvertObjectFactory>(&DBFactory_->GetConnection());
    SetDBObjectFactory(DBFactory_.get());
    SetDBConvertObjectFactory(ConvertFactory_.get());
}

SqliteSourceDatabase::~SqliteSourceDatabase() {
    // The globals point at members, so they are cleared here, before the members destroy the
    // factories.
    SetDBConvertObjectFactory(nullptr);
    SetDBObjectFactory(nullptr);
}

} // namespace corvessa::test
