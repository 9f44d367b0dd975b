// The MongoDB logon from a session-file section or the command line.
#include "destination/UMongoLogon.h"

namespace corvessa {

void TMongoLogon::Connect(const char* source) {
    LogonOption_.ApplyToConnection(Connection_);
    try {
        Connection_.Connect();
        try {
            Connection_.RequireWire().RequirePing();
        } catch (const std::exception& error) {
            throw Exception(std::string("The server did not answer ping: ") + error.what());
        }
    } catch (const std::exception& error) {
        throw Exception(std::string("Can not via ") + source + " login database " + Connection_.Database +
                        ". " + error.what());
    }
}

// Connect throws instead of returning false, so reaching this line means both Connect and the ping
// succeeded; the connected state is reported for callers that test the result.
bool TMongoLogon::LogonByIni(const TIniFile& ini, const std::string& section) {
    LogonOption_.ReadIni(ini, section);
    Connect("ini");
    return Connection_.IsConnected();
}

bool TMongoLogon::LogonByCmdLine(const TNameValueList& params) {
    LogonOption_.LoadFromCmdLine(params);
    // The source text ends up in any failure message ("Can not via cmd login database ..."), which
    // tells a user whether the session file or the command line supplied the failing settings.
    Connect("cmd");
    return Connection_.IsConnected();
}

} // namespace corvessa
