// Application-wide settings: the per-user data folder, the "config.ini" tuning values, and the
// flags read from the settings store at start.
#pragma once

#include <string>

namespace corvessa {

inline constexpr const char* ProductRegistryKey = "Software\\Quelvara\\Corvessa";
inline constexpr const char* CompanyRegistryKey = "Software\\Quelvara\\";

// The per-user data folder of that name, with a trailing "/", created when missing. Raises
// "Cannot create \"<folder>\"" when it cannot be created.
std::string GetAppDataFolder(const std::string& name);

// The tuning values of "config.ini" in the "Corvessa" data folder, read once on first use.
// The number of cores, at least 1 and at most 4.
int DefaultMongoConnections();

struct TAppConfig {
    std::string DefaultFieldType;          // [DBImport] DefaultFieldType
    bool NotCreateEmptyExportFile = false; // [DBExport] NotCreateEmptyExportFile
    std::string PasswordSeed;              // [Security] PasswordSeed: the seed of the stored-password key (empty: the built-in one)
    int SqliteBusyTimeout = 5000;          // [DBRead] BusyTimeout: ms a locked SQLite file is waited for
    bool ReadAhead = true;                 // [DBRead] ReadAhead: runs without a window read rows on a second thread
    bool CountQueryRows = false;           // [DBRead] CountQueryRows: runs without a window count a query's rows first
    int MongoInsertBatchSize = 1000;       // [MongoDB] InsertBatchSize: documents per insert command (below 2: one per row)
    // [MongoDB] UpdateBatchSize: statements per update command of Upsert and Merge (below 2: one per
    // row); under 100, as FerretDB 1.24 never answers an update of 100 statements or more.
    int MongoUpdateBatchSize = 90;
    // [MongoDB] Connections: the items of a many-table run without a window run on up to this many
    // connections at once (each with its own source and MongoDB connection); default: the number of
    // cores, at most 4; 1 runs them one after another.
    int MongoConnections = DefaultMongoConnections();
    // [MongoDB] SplitTablesOver: in such a run, a table of more rows than this whose collection is
    // emptied first (Replace) and only its own is split by rowid ranges over the connections; 0
    // (the default) splits none.
    int MongoSplitTablesOver = 0;
    bool MongoShellJson = true; // [MongoDB] JsonForm: "Relaxed" shows documents as relaxed Extended JSON,
                                // else in the MongoDB shell's form (ObjectId("..."), ISODate("..."))
    bool LocalTime = false;     // [Types] LocalTime: date texts without an offset are local time, not UTC
    // [Sync] PollSeconds: the longest a watch waits between passes when it sees no write (at least 1)
    int SyncPollSeconds = 5;
};
const TAppConfig& AppConfig();
// Reads "config.ini" again (after a test or the user changed it).
void ReloadAppConfig();

// ShowLaunch: the negation of "NotShowLaunch" in the product key, read on first use.
bool ShowLaunch();
void SetShowLaunch(bool show); // writes "NotShowLaunch" as "-1" / "0"

// The upper bound of the progress step of a run (set by the data application's InitSettings).
extern int MaxProgressStep;

} // namespace corvessa
