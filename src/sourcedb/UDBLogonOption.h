// Logon settings of a source database: the provider options, the SSH tunnel values and the
// connection-facing operations shared by every database type; TSqliteDBLogonOption (its own
// module) is the one type this program instantiates. Also the SSH tunnel object of a logon.
#pragma once

#include "sourcedb/ULogonOption.h"

#include <memory>
#include <string>

namespace corvessa {

class TSqliteConnection;

// The SSH tunnel of a source logon. A SQLite file has no port to forward, so the tunnel only
// carries its values between the settings and the logon; it is never started.
class TSSHConnection {
public:
    std::string Host;
    int Port = 22;
    std::string UserName;
    std::string Password;
    int LocalPort = 4217;
    int DestPort = 0;
    bool ForwardingActive() const { return false; }
};

// user@server:port:database with the empty parts left out; for SQLite the file path.
std::string ConnectionDisplayName(const TSqliteConnection& connection);

enum class TFormUseMode { fumConfig, fumSingleLogon, fumMultiLogon, fumSwitchLogon };

class TDBLogonOption : public TLogonOption {
    CORVESSA_CLASS(TDBLogonOption)
public:
    TDBLogonOption();

    std::string UseUnicode; // "True"/"False", or lower case from the command line
    bool UseSSH = false;
    std::unique_ptr<TSSHConnectionOption> SSHOption;

    // "Software\Quelvara\" + GetDBTypeName + "List"
    std::string GetListKey() const override;
    void LoadFromRegistry(const std::string& entryName) override;
    void SaveToRegistry(const std::string& entryName) override;
    void ReadIni(const TIniFile& ini, const std::string& section) override;
    void WriteIni(TIniFile& ini, const std::string& section) const override;
    std::string GetDBType() const override { return GetDBTypeName(); }
    // "DBType: <type>, UseSSH: <-1|0>, UseUnicode: <text>"
    std::string GetLogText() const override;

    virtual void LoadFromConnection(const TSqliteConnection& connection) = 0;
    virtual void ApplyToConnection(TSqliteConnection& connection) const = 0;
    virtual std::string GetDBTypeName() const = 0;
    // UseSSH from the tunnel's forwarding state and the SSH values from it, then LoadFromConnection.
    virtual void LoadFromConnections(const TSqliteConnection& connection, const TSSHConnection& tunnel);
    // The SSH values onto the tunnel, then ApplyToConnection.
    virtual void ApplyToConnections(TSqliteConnection& connection, TSSHConnection& tunnel) const;
    virtual void PrepareConnection(TSqliteConnection& connection) const;
    virtual void AfterConnect(TSqliteConnection& connection) const;
    // user@server:port:database with empty parts left out; for SQLite the file path.
    virtual std::string GetConnectionName(const TSqliteConnection& connection) const;
};

} // namespace corvessa
