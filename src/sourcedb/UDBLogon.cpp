/*
 * Opens one database connection for a database type: the constructor creates the provider,
 * connection, SSH connection and logon option, then lets the option prepare the connection. A
 * logon reads settings from an ini section or from command-line parameters, applies them and
 * connects. It then runs the option's after-connect step; a connection failure is rethrown with
 * the database name added. CheckConnection pings a live connection and reconnects when the link is
 * gone.
 */
#include "sourcedb/UDBLogon.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/UDBUtils.h"

namespace corvessa {

// Connect tries these in this order; the first one that connects wins.
const char* const EncryptionCandidates[7] = {"leTripleDES", "leBlowfish", "leAES128", "leAES192",
                                             "leAES256",    "leCast128",  "leRC4"};

TDBLogon::TDBLogon(const std::string& typeName)
    : TypeName_(typeName), Provider_(TRttiUtil::CreateObjectAs<TSQLiteUniProvider>(
                               "USqliteConnection.TSQLiteUniProvider", "TObject")),
      Connection_(TDBObjectFactory::CreateConnection(typeName)),
      SSHConnection_(std::make_unique<TSSHConnection>()),
      LogonOption_(TDBObjectFactory::CreateLogonOption(typeName)) {
    LogonOption_->PrepareConnection(*Connection_);
}

TDBLogon::~TDBLogon() {
    // Runs before the members are destroyed, so the connection is closed while the option and
    // provider still exist.
    Connection_->Disconnect();
}

void TDBLogon::Connect() {
    TSqliteConnection& connection = *Connection_;
    // A blank password (after trimming) opens with the default algorithm and an empty key, without
    // trying the candidates.
    if (Trim(connection.Password).empty()) {
        connection.SpecificOptions["EncryptionAlgorithm"] = "leDefault";
        connection.SpecificOptions["EncryptionKey"] = "";
        connection.Connect();
        return;
    }
    std::string lastError;
    for (const char* candidate : EncryptionCandidates) {
        connection.SpecificOptions["EncryptionAlgorithm"] = candidate;
        connection.SpecificOptions["EncryptionKey"] = connection.Password;
        try {
            connection.Connect();
            return;
        } catch (const Exception& error) {
            lastError = error.Message();
        }
    }
    // Only the last candidate's message is kept; earlier failures are overwritten.
    throw ESqliteError(lastError);
}

bool TDBLogon::LogonByIni(const TIniFile& ini, const std::string& section) {
    // Settings for another file must not leave the old one open under the new name.
    Connection_->Disconnect();
    LogonOption_->ReadIni(ini, section);
    LogonOption_->ApplyToConnections(*Connection_, *SSHConnection_);
    // UseSSH is only logged; the SSH connection is not used to open the file.
    if (LogonOption_->UseSSH)
        TLog::Global().Info("SSH tunnels do not apply to SQLite files: " + Connection_->Database +
                            " is opened directly.");
    try {
        Connect();
    } catch (const Exception& error) {
        throw Exception("Can not via ini login database " + Connection_->Database + ". " + error.Message());
    }
    LogonOption_->AfterConnect(*Connection_);
    // Reports the state after AfterConnect, which may have changed it.
    return Connection_->Connected();
}

bool TDBLogon::LogonByCmdLine(const TNameValueList& params) {
    Connection_->Disconnect();
    LogonOption_->LoadFromCmdLine(params);
    LogonOption_->ApplyToConnections(*Connection_, *SSHConnection_);
    try {
        Connect();
    } catch (const Exception& error) {
        throw Exception("Can not via cmd login database " + Connection_->Database + ". " + error.Message());
    }
    LogonOption_->AfterConnect(*Connection_);
    return Connection_->Connected();
}

bool TDBLogon::CheckConnection() {
    const std::unique_ptr<TDBHelper> helper =
        TDBObjectFactory::CreateDBHelper(NormalizeDBType(Connection_->ProviderName));
    const std::string pingSql = helper->GetPingSql();
    bool alive = false;
    // A ping runs only when the helper has ping SQL and the connection is open; a failed ping
    // disconnects so that Connect below reopens.
    if (!pingSql.empty() && Connection_->Connected()) {
        try {
            Connection_->ExecSql(pingSql);
            alive = true;
        } catch (const Exception&) {
            Connection_->Disconnect();
        }
    } else {
        // Without ping SQL the connected flag alone decides.
        alive = Connection_->Connected();
    }
    if (alive) return true;
    try {
        Connect();
    } catch (const Exception& error) {
        TLog::Global().Error(error.Message());
        // Reconnect failures are logged and shown, not thrown; the caller sees false.
        if (OnShowError) OnShowError(error.Message());
    }
    return Connection_->Connected();
}

std::string TDBLogon::GetConnectionName() const {
    return LogonOption_->GetConnectionName(*Connection_);
}

} // namespace corvessa
