/*
 * Works out the per-user data folder, the tuning values of "config.ini" and the launch flag in the
 * product registry key. ReadAppConfig starts from TAppConfig's own defaults and passes each
 * field's default as the fallback of its key, so a missing file or key leaves that default in
 * place. AppConfig fills a function-local cache on its first call. ReloadAppConfig replaces the
 * cached value by assigning into it, so references that AppConfig handed out earlier see the new
 * values.
 */
#include "platform/UAppSettings.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "platform/UFolders.h"
#include "platform/UIniFile.h"
#include "platform/URegistry.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace corvessa {

int MaxProgressStep = 0;

std::string GetAppDataFolder(const std::string& name) {
    // The folder keeps a trailing delimiter. ForceDirectories also makes missing parent folders,
    // and the error message drops the trailing delimiter.
    const std::string folder = IncludeTrailingPathDelimiter(DataHomeFolder() + "/" + name);
    if (!DirectoryExists(folder) && !ForceDirectories(folder))
        throw EInOutError(0, "Cannot create \"" + ExcludeTrailingPathDelimiter(folder) + "\"");
    return folder;
}

namespace {
std::optional<TAppConfig>& CachedConfig() {
    static std::optional<TAppConfig> config;
    return config;
}

TAppConfig ReadAppConfig() {
    TAppConfig config;
    const std::string fileName = DataHomeFolder() + "/Corvessa/config.ini";
    // Without the file, every field keeps the default from its declaration.
    if (!FileExists(fileName)) return config;
    const TIniFile ini(fileName);
    config.DefaultFieldType = ini.ReadString("DBImport", "DefaultFieldType", "");
    config.NotCreateEmptyExportFile = ini.ReadBool("DBExport", "NotCreateEmptyExportFile", false);
    config.PasswordSeed = ini.ReadString("Security", "PasswordSeed", "");
    config.SqliteBusyTimeout = ini.ReadInteger("DBRead", "BusyTimeout", config.SqliteBusyTimeout);
    config.ReadAhead = ini.ReadBool("DBRead", "ReadAhead", config.ReadAhead);
    config.CountQueryRows = ini.ReadBool("DBRead", "CountQueryRows", config.CountQueryRows);
    config.MongoInsertBatchSize = ini.ReadInteger("MongoDB", "InsertBatchSize", config.MongoInsertBatchSize);
    config.MongoUpdateBatchSize = ini.ReadInteger("MongoDB", "UpdateBatchSize", config.MongoUpdateBatchSize);
    // Values below the floor are raised to it: Connections 0 becomes 1, and a negative
    // SplitTablesOver becomes 0.
    config.MongoConnections = std::max(1, ini.ReadInteger("MongoDB", "Connections", config.MongoConnections));
    config.MongoSplitTablesOver =
        std::max(0, ini.ReadInteger("MongoDB", "SplitTablesOver", config.MongoSplitTablesOver));
    // Only "Relaxed", in any case and with blanks trimmed, turns the shell form off; a missing key
    // reads as "" and keeps it on.
    config.MongoShellJson = !SameText(Trim(ini.ReadString("MongoDB", "JsonForm", "")), "Relaxed");
    config.LocalTime = ini.ReadBool("Types", "LocalTime", config.LocalTime);
    config.SyncPollSeconds = std::max(1, ini.ReadInteger("Sync", "PollSeconds", config.SyncPollSeconds));
    return config;
}
} // namespace

int DefaultMongoConnections() {
    // hardware_concurrency may report 0 when unknown, which clamps to 1; 8 cores give 4.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, 4U));
}

const TAppConfig& AppConfig() {
    if (!CachedConfig()) CachedConfig() = ReadAppConfig();
    return *CachedConfig();
}

void ReloadAppConfig() { CachedConfig() = ReadAppConfig(); }

bool ShowLaunch() { return !StrToBoolDef(ReadRegString(ProductRegistryKey, "NotShowLaunch"), false); }

// "-1" hides the launch; ShowLaunch negates what this writes.
void SetShowLaunch(bool show) { WriteRegString(ProductRegistryKey, "NotShowLaunch", show ? "0" : "-1"); }

} // namespace corvessa
