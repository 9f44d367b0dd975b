// The logon to the MongoDB server: the one connection and its settings, and the logon from a
// session-file section or from command-line parameters.
#pragma once

#include "destination/UMongoLogonOption.h"
#include "mongo/UMongoConnection.h"

#include <string>

namespace corvessa {

class TMongoLogon {
public:
    // The logon settings of section of the open session file (ReadIni), ApplyToConnection, Connect
    // and a ping. Raises a plain Exception "Can not via ini login database <database>. <cause>".
    // The connected state afterwards.
    bool LogonByIni(const TIniFile& ini, const std::string& section);
    // LoadFromCmdLine (its failures propagate unchanged), ApplyToConnection, Connect, ping. Raises
    // "Can not via cmd login database <database>. <cause>".
    bool LogonByCmdLine(const TNameValueList& params);
    void Disconnect() { Connection_.Disconnect(); }
    bool IsConnected() { return Connection_.IsConnected(); }
    // The recent-connection entry name of the connection (user@host:port:database).
    std::string GetConnectionName() const { return LogonOption_.GetConnectionName(Connection_); }

    TMongoConnection& GetConnection() { return Connection_; }
    TMongoLogonOption& GetLogonOption() { return LogonOption_; }

private:
    void Connect(const char* source);

    TMongoConnection Connection_;
    TMongoLogonOption LogonOption_;
};

} // namespace corvessa
