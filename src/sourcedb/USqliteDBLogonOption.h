// The logon settings of a SQLite source: the database file with its password, stored in the
// recent-connection list, a session-file section and the command line.
#pragma once

#include "sourcedb/UDBLogonOption.h"

namespace corvessa {

class TSqliteDBLogonOption : public TDBLogonOption {
    CORVESSA_CLASS(TSqliteDBLogonOption)
public:
    std::string Database; // full path of the database file

    // "Please choose Sqlite file." / "File <path> not exists."
    bool Validate() override;
    void LoadFromRegistry(const std::string& entryName) override;
    void SaveToRegistry(const std::string& entryName) override;
    void ReadIni(const TIniFile& ini, const std::string& section) override;
    void WriteIni(TIniFile& ini, const std::string& section) const override;
    // "sqlite_database" (fallback "database"), "sqlite_password" (fallback "password"),
    // "sqlite_unicode" (lower-cased, empty becomes "False").
    void LoadFromCmdLine(const TNameValueList& params) override;
    // ' sqlite_database="<db>" sqlite_password="<pw>" sqlite_unicode="<u>"'
    std::string GetCmdLineText() const override;

    void LoadFromConnection(const TSqliteConnection& connection) override;
    void ApplyToConnection(TSqliteConnection& connection) const override;
    std::string GetDBTypeName() const override { return "Sqlite"; }
    // Provider options "Direct"="True", "NativeDate"="False".
    void PrepareConnection(TSqliteConnection& connection) const override;
};

} // namespace corvessa
