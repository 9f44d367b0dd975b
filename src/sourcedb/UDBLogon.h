// The logon to the source database: the provider object, the one connection, the SSH tunnel
// values and the settings object, and the three ways of connecting (session file, command line,
// a check before a run).
#pragma once

#include "sourcedb/UDBLogonOption.h"
#include "sourcedb/USqliteConnection.h"

#include <memory>
#include <string>

namespace corvessa {

class TDBLogon {
public:
    // Creates the provider object and settings object by composed class name, the connection
    // (login prompt off, provider "SQLite") and the tunnel, then PrepareConnection.
    explicit TDBLogon(const std::string& typeName);
    ~TDBLogon();

    const std::string& TypeName() const { return TypeName_; }
    TSqliteConnection& Connection() { return *Connection_; }
    TSSHConnection& SSHConnection() { return *SSHConnection_; }
    TDBLogonOption& GetLogonOption() { return *LogonOption_; }

    // The logon settings of section of the open session file (ReadIni), apply, connect. Raises
    // "Can not via ini login database <db>. <cause>".
    bool LogonByIni(const TIniFile& ini, const std::string& section);
    // LoadFromCmdLine, apply, connect. Raises "Can not via cmd login database <db>. <cause>".
    bool LogonByCmdLine(const TNameValueList& params);
    // Opens the connection when it is not alive; a failure is reported through OnShowError
    // (the window shows it) and the debug log, never raised. The connected state afterwards.
    bool CheckConnection();
    std::string GetConnectionName() const;

    // Connects with the connection's password: without one as the plain file; with one, tries
    // the encryption candidates in order and raises the last failure when none connects.
    void Connect();

    std::function<void(const std::string& message)> OnShowError;

private:
    std::string TypeName_;
    std::unique_ptr<TObject> Provider_;
    std::unique_ptr<TSqliteConnection> Connection_;
    std::unique_ptr<TSSHConnection> SSHConnection_;
    std::unique_ptr<TDBLogonOption> LogonOption_;
};

// The encryption candidates a password is tried with, in order.
extern const char* const EncryptionCandidates[7];

} // namespace corvessa
