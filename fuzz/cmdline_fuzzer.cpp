// Fuzzes the command-line grammar and the logon parameters read from it: any text splits into
// arguments, the name=value arguments form the parameter list, every name in the list finds the
// value of its first argument, both logons read the list or raise a conversion error, and a
// connection string given there either reads or raises its own error, and loses its password when
// that is taken out.
#include "FuzzSupport.h"
#include "app/UCmdLineProcessor.h"
#include "platform/UProcess.h"
#include "base/UStrUtils.h"
#include "destination/UMongoLogonOption.h"
#include "mongo/UMongoConnection.h"
#include "sourcedb/USqliteDBLogonOption.h"

using namespace corvessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzz::AsText(data, size));
    const std::vector<std::string> arguments = SplitCommandLine(text);
    for (const std::string& argument : arguments) FUZZ_CHECK(argument.find('"') == std::string::npos);

    TNameValueList params = ParamList(arguments);
    for (const auto& [name, value] : params) {
        FUZZ_CHECK(name.find('=') == std::string::npos);
        FUZZ_CHECK(ParamValue(arguments, name) == NameValue(params, name));
    }
    for (const std::string& argument : arguments) {
        const std::optional<std::string> name = ParamName(argument);
        FUZZ_CHECK(name.has_value() == (argument.find('=') != std::string::npos));
    }
    (void)AddEnvironmentPasswords(params);

    try {
        TMongoLogonOption mongo;
        mongo.LoadFromCmdLine(params);
        (void)mongo.Validate();
        (void)mongo.GetCmdLineText();
    } catch (const Exception&) {
        // a port, TLS value or connection string that cannot be read, with its message
    }
    TSqliteDBLogonOption sqlite;
    sqlite.LoadFromCmdLine(params);
    (void)sqlite.GetCmdLineText();

    for (const std::string& argument : arguments) {
        try {
            (void)ParseMongoConnectionString(argument);
        } catch (const EMongoException&) {
        }
        try {
            std::optional<std::string> password;
            const std::string cleaned = RemoveConnectionStringPassword(argument, &password);
            (void)ConnectionStringHosts(argument);
            FUZZ_CHECK(!ParseMongoConnectionString(cleaned).Password.has_value());
        } catch (const EMongoException&) {
        }
    }
    return 0;
}
