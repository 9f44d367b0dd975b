// The MongoDB connection: connection strings, choosing the primary, logon and JSON commands.
#include "mongo/UMongoConnection.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "mongo/UMongoUtil.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoAuth3.h"
#include "mongo/mongoAuthExternal.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

namespace corvessa {

namespace {

// Compared with StartsText, so the scheme may be written in any letter case.
constexpr std::string_view Scheme = "mongodb://";
constexpr std::string_view SrvScheme = "mongodb+srv://";

// Never returns, so callers may use it where a value is required.
[[noreturn]] void InvalidConnectionString(const std::string& reason) {
    throw EMongoException("Invalid MongoDB connection string: " + reason);
}

// Yields 0 to 15 for a hex digit in either case, and -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes each "%XY" into one byte, for example "a%3Ab" to "a:b". A "%" that lacks two hex digits
// after it throws, and the message names the part given in what.
std::string PercentDecode(std::string_view text, const char* what) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) InvalidConnectionString(std::string("bad percent escape in the ") + what);
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

// A decimal number of plain digits (no sign, no "0x" or "$"); nullopt for anything else.
std::optional<int64_t> DecimalDigits(std::string_view text) {
    // Limited to 18 digits, so the value stays below 10^18 and cannot overflow int64.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The parts of "mongodb://authority/path?query" as views into the text.
struct TUriParts {
    // Only meaningful when HasUserInfo is set, because "u@h" and "@h" differ only in that flag and
    // the text.
    std::string_view UserInfo; // before the "@" of the authority; empty without one
    bool HasUserInfo = false;
    std::string_view Hosts;
    std::string_view Path;  // after the "/", before "?"
    std::string_view Query; // after "?"
    size_t UserInfoStart = 0;
};

TUriParts SplitUri(std::string_view text) {
    if (StartsText(SrvScheme, text))
        InvalidConnectionString(
            "mongodb+srv:// needs DNS service records, which this program does not look up; "
            "list the hosts with mongodb://");
    if (!StartsText(Scheme, text)) InvalidConnectionString("it must begin with mongodb://");
    TUriParts parts;
    const size_t start = Scheme.size();
    size_t end = text.find_first_of("/?", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view authority = text.substr(start, end - start);
    const size_t at = authority.rfind('@');
    parts.UserInfoStart = start;
    if (at != std::string_view::npos) {
        parts.HasUserInfo = true;
        parts.UserInfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }
    parts.Hosts = authority;
    std::string_view rest = text.substr(end);
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const size_t question = rest.find('?');
    parts.Path = rest.substr(0, question);
    if (question != std::string_view::npos) parts.Query = rest.substr(question + 1);
    return parts;
}

// Accepts only "true" or "false", in any letter case. Any other value throws.
bool OptionBool(const std::string& name, const std::string& value) {
    if (SameText(value, "true")) return true;
    if (SameText(value, "false")) return false;
    InvalidConnectionString("option " + name + " must be true or false, not \"" + value + "\"");
}

// Accepts 0 to 2147483647, the range of int. Signs and other non-digits throw.
int OptionMilliseconds(const std::string& name, const std::string& value) {
    const std::optional<int64_t> number = DecimalDigits(value);
    if (!number || *number > 2147483647)
        InvalidConnectionString("option " + name + " must be a number of milliseconds, not \"" + value +
                                "\"");
    return static_cast<int>(*number);
}

// A bracketed host such as "[::1]:27017" keeps the text inside the brackets as it is. Other hosts
// may hold one ":" at most and are percent-decoded. Without a port, Port keeps the default of
// TMongoServerAddress. A Unix socket path returns before the port checks and may not have a port.
TMongoServerAddress ParseAddress(std::string_view text) {
    TMongoServerAddress address;
    std::string_view port;
    bool hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) InvalidConnectionString("an IPv6 address lacks its \"]\"");
        address.Host = std::string(text.substr(1, close - 1));
        std::string_view after = text.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') InvalidConnectionString("unexpected text after an IPv6 address");
            port = after.substr(1);
            hasPort = true;
        }
    } else {
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos)
            InvalidConnectionString("the host " + std::string(text) +
                                    " has more than one \":\" (an IPv6 address goes in brackets)");
        address.Host = PercentDecode(text.substr(0, colon), "host");
        if (colon != std::string_view::npos) {
            port = text.substr(colon + 1);
            hasPort = true;
        }
    }
    if (address.Host.empty()) InvalidConnectionString("a host name is empty");
    if (IsUnixSocketPath(address.Host)) {
        if (hasPort) InvalidConnectionString("the Unix domain socket " + address.Host + " takes no port");
        return address;
    }
    if (address.Host.find('/') != std::string::npos)
        InvalidConnectionString("the host " + address.Host +
                                " holds a \"/\" but does not end in \".sock\" as the path of a Unix domain "
                                "socket does");
    if (hasPort) {
        const std::optional<int64_t> number = DecimalDigits(port);
        if (!number || *number < 1 || *number > 65535)
            InvalidConnectionString("the port of " + address.Host + " is not a number from 1 to 65535");
        address.Port = static_cast<int>(*number);
    }
    return address;
}

// The first of the two keys present as a boolean decides. The legacy "ismaster" is read only when
// "isWritablePrimary" is absent or not a boolean. With neither key, the server does not count as
// primary.
bool IsWritablePrimary(const TBSONDocument& hello) {
    for (const char* key : {"isWritablePrimary", "ismaster"}) {
        const Variant* value = hello.Find(key);
        if (value && value->VarType() == varBoolean) return value->AsBool();
    }
    return false;
}

// Empty when the key is missing or holds something other than a string.
std::string ReplyText(const TBSONDocument& reply, const char* key) {
    const Variant* value = reply.Find(key);
    return value && value->VarType() == varOleStr ? value->AsString() : std::string();
}

// This "host:port" text is the identity used to compare servers. The avoided address, tried
// addresses and known members are all matched on it.
std::string AddressText(const TMongoServerAddress& address) {
    return address.Host + ":" + std::to_string(address.Port);
}

// The texts of an array in a reply (a replica set's "hosts"); none when it is absent.
std::vector<std::string> ReplyTexts(const TBSONDocument& reply, const char* key) {
    std::vector<std::string> texts;
    const Variant* value = reply.Find(key);
    if (!value || !value->IsArray()) return texts;
    for (const Variant& item : value->AsArray().Items)
        if (item.VarType() == varOleStr) texts.push_back(item.AsString());
    return texts;
}

// A member's "host:port" as a replica set names it; nullopt when it cannot be read.
std::optional<TMongoServerAddress> MemberAddress(const std::string& text) {
    try {
        return ParseAddress(text);
    } catch (const EMongoException&) {
        return std::nullopt;
    }
}

// How long a failed server's successor is looked for (server selection's default time-out), and
// the pause between two looks.
constexpr std::chrono::milliseconds ServerSelectionTimeout{30000};
constexpr std::chrono::milliseconds RediscoverPause{500};

// Pairs of TLS options that contradict each other whatever their values.
constexpr std::pair<std::string_view, std::string_view> ConflictingTlsOptions[] = {
    {"tlsInsecure", "tlsAllowInvalidCertificates"},
    {"tlsInsecure", "tlsAllowInvalidHostnames"},
    {"tlsInsecure", "tlsDisableOCSPEndpointCheck"},
    {"tlsInsecure", "tlsDisableCertificateRevocationCheck"},
    {"tlsAllowInvalidCertificates", "tlsDisableOCSPEndpointCheck"},
    {"tlsAllowInvalidCertificates", "tlsDisableCertificateRevocationCheck"},
    {"tlsDisableOCSPEndpointCheck", "tlsDisableCertificateRevocationCheck"},
};

// The authentication mechanisms a connection string may name: those built, and those refused.
constexpr std::string_view BuiltMechanisms[] = {"SCRAM-SHA-1", "SCRAM-SHA-256", MongoX509Mechanism,
                                                PlainMechanism};
// These names are recognized only to refuse them with a clearer message than for an unknown name.
constexpr std::string_view OtherMechanisms[] = {"GSSAPI", "MONGODB-AWS", "MONGODB-OIDC", "MONGODB-CR"};

// Returns the spelling from the list whatever case was written, so "scram-sha-256" becomes
// "SCRAM-SHA-256". A refused mechanism throws a plain EMongoException, and an unknown one throws
// as an invalid string.
std::string AuthMechanismOf(const std::string& value) {
    for (const std::string_view name : BuiltMechanisms)
        if (SameText(value, name)) return std::string(name);
    for (const std::string_view name : OtherMechanisms)
        if (SameText(value, name))
            throw EMongoException("The MongoDB authentication mechanism " + std::string(name) +
                                  " is not supported; this program logs on with SCRAM-SHA-1, SCRAM-SHA-256, "
                                  "MONGODB-X509 or PLAIN");
    InvalidConnectionString("unknown authentication mechanism \"" + value + "\"");
}

// The compressors of a "compressors" list that are built, in the order given and each once; the
// others are named in the warnings.
std::vector<std::string> CompressorsOf(const std::string& value, std::vector<std::string>& warnings) {
    // Names are trimmed and lower-cased before lookup, so for a known name n the list "n, N"
    // yields one entry. Warnings quote the item as written.
    std::vector<std::string> compressors;
    for (const std::string& item : SplitString(value, ',')) {
        const std::string name = LowerCase(Trim(item));
        if (!WireCompressorOf(name))
            warnings.push_back("compressor \"" + item +
                               "\" is not known here and is not offered to the server");
        else if (std::find(compressors.begin(), compressors.end(), name) == compressors.end())
            compressors.push_back(name);
    }
    return compressors;
}

// Whether a connection logs on: with MONGODB-X509 always (the certificate names the user), with
// the other mechanisms when both user name and password are set.
bool LogsOn(const std::string& mechanism, const std::string& userName, const std::string& password) {
    // Connect and Disconnect both use this test, so logout happens only where logon did.
    return mechanism == MongoX509Mechanism || (!userName.empty() && !password.empty());
}

} // namespace

// Parses and checks the whole string before returning. Any fault throws, while duplicate options,
// unknown compressors and unknown options are only reported in Warnings and UnknownOptions.
TMongoConnectionString ParseMongoConnectionString(std::string_view text) {
    const TUriParts parts = SplitUri(text);
    TMongoConnectionString result;
    if (parts.HasUserInfo) {
        // SplitUri split at the last "@", so any "@" still left in the user info was not escaped.
        if (parts.UserInfo.find('@') != std::string_view::npos)
            InvalidConnectionString("the user part holds an \"@\" that is not written as %40");
        const size_t colon = parts.UserInfo.find(':');
        if (colon != std::string_view::npos && parts.UserInfo.find(':', colon + 1) != std::string_view::npos)
            InvalidConnectionString("the password holds a \":\" that is not written as %3A");
        result.Username = PercentDecode(parts.UserInfo.substr(0, colon), "user name");
        if (result.Username.empty()) InvalidConnectionString("the user name before \"@\" is empty");
        // Without a ":" the password stays unset. "u@h" therefore has no password, while "u:@h"
        // has an empty one.
        if (colon != std::string_view::npos)
            result.Password = PercentDecode(parts.UserInfo.substr(colon + 1), "password");
    }
    if (parts.Hosts.empty()) InvalidConnectionString("it names no host");
    for (const std::string& host : SplitString(parts.Hosts, ','))
        result.Hosts.push_back(ParseAddress(host));
    // The path may be empty, which leaves Database empty.
    result.Database = PercentDecode(parts.Path, "database name");
    if (result.Database.find_first_of("/\\\"$") != std::string::npos)
        InvalidConnectionString(
            "the database name holds a character that no database name may hold (/\\\"$)");
    // Keeps lower-case names, so "TLS" and "tls" count as the same option for duplicates and for
    // the conflict checks.
    std::vector<std::string> seen; // option names, lower case
    std::string ssl, tls;
    bool hasMechanismProperties = false;
    for (const std::string& option : SplitString(parts.Query, '&')) {
        // Skips empty pieces, such as those from "&&" or a trailing "&".
        if (option.empty()) continue;
        const size_t equals = option.find('=');
        if (equals == std::string::npos) InvalidConnectionString("option " + option + " has no value");
        const std::string name = option.substr(0, equals);
        // Only the value is percent-decoded, and the name is compared as written.
        const std::string value = PercentDecode(std::string_view(option).substr(equals + 1), "options");
        const std::string key = LowerCase(name);
        // Each branch below assigns again, so a repeated option keeps its last value.
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            result.Warnings.push_back("option " + name + " is given more than once; the last value counts");
        else
            seen.push_back(key);
        if (key == "authsource") {
            if (value.empty()) InvalidConnectionString("option authSource is empty");
            result.AuthSource = value;
        } else if (key == "authmechanism") {
            result.AuthMechanism = AuthMechanismOf(value);
        } else if (key == "authmechanismproperties") {
            // Only noted here. It is refused after the loop, because no mechanism built here takes
            // properties.
            hasMechanismProperties = true;
        } else if (key == "tls" || key == "ssl") {
            (key == "tls" ? tls : ssl) = value;
            result.Tls = OptionBool(name, value);
        } else if (key == "tlscafile") {
            result.TlsCAFile = value;
        } else if (key == "tlscertificatekeyfile") {
            result.TlsCertificateKeyFile = value;
        } else if (key == "tlscertificatekeyfilepassword") {
            result.TlsCertificateKeyFilePassword = value;
        } else if (key == "tlsallowinvalidcertificates" || key == "tlsinsecure") {
            result.TlsAllowInvalidCertificates = OptionBool(name, value);
        } else if (key == "replicaset") {
            result.ReplicaSet = value;
        } else if (key == "directconnection") {
            result.DirectConnection = OptionBool(name, value);
        } else if (key == "retrywrites") {
            result.RetryWrites = OptionBool(name, value);
        } else if (key == "connecttimeoutms") {
            result.ConnectTimeoutMs = OptionMilliseconds(name, value);
        } else if (key == "sockettimeoutms") {
            result.SocketTimeoutMs = OptionMilliseconds(name, value);
        } else if (key == "w") {
            result.W = value;
        } else if (key == "journal") {
            result.Journal = OptionBool(name, value);
        } else if (key == "wtimeoutms") {
            result.WTimeoutMs = OptionMilliseconds(name, value);
        } else if (key == "appname") {
            if (value.size() > MaxAppNameBytes)
                InvalidConnectionString("option appname is longer than " + std::to_string(MaxAppNameBytes) +
                                        " bytes");
            result.AppName = value;
        } else if (key == "compressors") {
            // A repeated option replaces the list, but the warnings of each occurrence stay.
            result.Compressors = CompressorsOf(value, result.Warnings);
        } else if (key == "zlibcompressionlevel") {
            // "-1" is the only negative accepted, because DecimalDigits refuses signs, so the
            // range is -1 to 9.
            const bool negative = value == "-1";
            const std::optional<int64_t> level = negative ? std::optional<int64_t>(-1) : DecimalDigits(value);
            if (!level || *level > 9)
                InvalidConnectionString("option zlibCompressionLevel must be a number from -1 to 9, not \"" +
                                        value + "\"");
            result.ZlibCompressionLevel = static_cast<int>(*level);
        } else {
            // Unknown options do not fail the parse. Connect reports them as warnings.
            result.UnknownOptions.push_back(name);
        }
    }
    // Only a numeric w of zero or less is refused. A non-numeric value such as a tag name passes
    // unchanged.
    if (const std::optional<int64_t> count = TryStrToInt64(result.W); count && *count <= 0)
        InvalidConnectionString("option w=" + result.W +
                                " asks for writes the server does not acknowledge, which cannot be counted");
    // Compared only when both tls and ssl are given, for example tls=true with ssl=false.
    if (!tls.empty() && !ssl.empty() && OptionBool("tls", tls) != OptionBool("ssl", ssl))
        InvalidConnectionString("options tls and ssl contradict each other");
    // These pairs conflict as soon as both names appear, whatever their values.
    for (const auto& [first, second] : ConflictingTlsOptions)
        if (std::find(seen.begin(), seen.end(), LowerCase(first)) != seen.end() &&
            std::find(seen.begin(), seen.end(), LowerCase(second)) != seen.end())
            InvalidConnectionString("options " + std::string(first) + " and " + std::string(second) +
                                    " may not be given together");
    if (result.DirectConnection.value_or(false) && result.Hosts.size() > 1)
        InvalidConnectionString("option directConnection=true names one host, not " +
                                std::to_string(result.Hosts.size()));
    if (hasMechanismProperties)
        InvalidConnectionString(
            "option authMechanismProperties applies to none of the authentication mechanisms built here");
    // MONGODB-X509 may not have any password, not even an empty "u:@". Its authSource may only be
    // "$external".
    if (result.AuthMechanism == MongoX509Mechanism) {
        if (result.Password)
            InvalidConnectionString("authentication mechanism MONGODB-X509 takes no password: the client "
                                    "certificate (tlsCertificateKeyFile) proves the user");
        if (!result.AuthSource.empty() && result.AuthSource != "$external")
            InvalidConnectionString("authentication mechanism MONGODB-X509 logs on to \"$external\", not to "
                                    "authSource " +
                                    result.AuthSource);
    } else if (!result.AuthMechanism.empty() && result.Username.empty()) {
        InvalidConnectionString("authentication mechanism " + result.AuthMechanism + " needs a user name");
    }
    return result;
}

std::string TMongoConnectionString::AuthenticationDatabase() const {
    if (AuthMechanism == MongoX509Mechanism) return "$external";
    if (!AuthSource.empty()) return AuthSource;
    if (!Database.empty()) return Database;
    return AuthMechanism == PlainMechanism ? "$external" : "admin";
}

IBSONDocument WriteConcernOf(const TMongoConnectionString& uri) {
    // Null when no write-concern option was given, so the wire sends none.
    if (uri.W.empty() && !uri.Journal && !uri.WTimeoutMs) return nullptr;
    IBSONDocument concern = NewBSON();
    if (!uri.W.empty()) {
        // A numeric w becomes an int32, so "w=2" gives {w: 2}. Any other text is sent as a string.
        if (const std::optional<int64_t> count = TryStrToInt64(uri.W))
            concern->Set_Item("w", Variant(static_cast<int32_t>(*count)));
        else
            concern->Set_Item("w", Variant(uri.W));
    }
    if (uri.Journal) concern->Set_Item("j", Variant(*uri.Journal));
    if (uri.WTimeoutMs) concern->Set_Item("wtimeout", Variant(static_cast<int32_t>(*uri.WTimeoutMs)));
    return concern;
}

std::string RemoveConnectionStringPassword(const std::string& text, std::optional<std::string>* password) {
    if (password) password->reset();
    if (!StartsText(Scheme, text)) return text;
    size_t from, to;
    try {
        // Runs the full check only to choose the path. A string that splits but fails validation
        // still takes the fallback below.
        ParseMongoConnectionString(text);
        const TUriParts parts = SplitUri(text);
        const size_t colon = parts.UserInfo.find(':');
        if (!parts.HasUserInfo || colon == std::string_view::npos) return text;
        from = parts.UserInfoStart + colon;
        to = parts.UserInfoStart + parts.UserInfo.size();
    } catch (const EMongoException&) {
        // A string that cannot be read still loses whatever may be a password: from the first ":"
        // before the path or options to the last "@" before the "/" or "?" that follows the first "@".
        const size_t firstAt = text.find('@', Scheme.size());
        if (firstAt == std::string::npos) return text;
        const size_t end = text.find_first_of("/?", firstAt);
        to = text.rfind('@', end == std::string::npos ? std::string::npos : end);
        from = text.find(':', Scheme.size());
        const size_t pathStart = text.find_first_of("/?", Scheme.size());
        // Returns the text unchanged when there is no ":", when the ":" comes after the last "@",
        // or when a "/" or "?" comes before both the ":" and the first "@".
        if (from == std::string::npos || from > to || (pathStart < from && pathStart < firstAt)) return text;
    }
    if (password) {
        const std::string_view raw = std::string_view(text).substr(from + 1, to - from - 1);
        // The output password is decoded when possible, or else kept exactly as written.
        try {
            *password = PercentDecode(raw, "password");
        } catch (const EMongoException&) {
            *password = std::string(raw);
        }
    }
    return text.substr(0, from) + text.substr(to);
}

std::string RemoveConnectionStringOption(const std::string& text, std::string_view name,
                                         std::optional<std::string>* value) {
    const size_t question = text.find('?');
    if (!StartsText(Scheme, text) || question == std::string::npos) return text;
    std::string kept;
    for (const std::string& option : SplitString(text.substr(question + 1), '&')) {
        const size_t equals = option.find('=');
        if (SameText(option.substr(0, equals), name)) {
            const std::string raw = equals == std::string::npos ? "" : option.substr(equals + 1);
            try {
                *value = PercentDecode(raw, "options");
            } catch (const EMongoException&) {
                *value = raw;
            }
            continue;
        }
        kept += (kept.empty() ? "" : "&") + option;
    }
    // Keeps the "?" only when some option remains.
    return text.substr(0, kept.empty() ? question : question + 1) + kept;
}

std::string ConnectionStringHosts(const std::string& text) {
    if (!StartsText(Scheme, text)) return "";
    return std::string(SplitUri(text).Hosts);
}

// ---- TMongoConnection ------------------------------------------------------------------------

TMongoConnection::~TMongoConnection() = default;

// Starts from the Host and Port fields and the defaults set below. A non-blank connection string
// then overrides them, and for most settings only those it gives. The old wire is dropped first,
// so a failure leaves no connection.
void TMongoConnection::Connect() {
    Wire.reset();
    std::vector<TMongoServerAddress> hosts{{Host, Port}};
    std::string replicaSet;
    bool directConnection = false;
    bool retryWrites = true;
    int connectTimeoutMs = TTcpSocket::DefaultTimeoutMs;
    int readTimeoutMs = TTcpSocket::DefaultTimeoutMs;
    IBSONDocument writeConcern;
    std::string appName;
    std::vector<std::string> compressors;
    int zlibLevel = -1;
    if (!Trim(ConnectionString).empty()) {
        const TMongoConnectionString uri = ParseMongoConnectionString(Trim(ConnectionString));
        for (const std::string& name : uri.UnknownOptions)
            TLog::RunNotice("Warning: the connection string option \"" + name +
                            "\" is not known here and is ignored.");
        writeConcern = WriteConcernOf(uri);
        // The string's hosts always replace Host and Port.
        hosts = uri.Hosts;
        if (!uri.Database.empty()) Database = uri.Database;
        if (!uri.Username.empty()) Username = uri.Username;
        // Set only when the string held a ":" in its user info, so a password given elsewhere
        // stays otherwise.
        if (uri.Password) Password = *uri.Password;
        // Without authSource the user is looked for in the database the string names, else in
        // "admin"; a separate authentication-database setting stands unless authSource is given.
        if (!uri.AuthSource.empty() || AuthDatabase.empty()) AuthDatabase = uri.AuthenticationDatabase();
        if (!uri.AuthMechanism.empty()) AuthMechanism = uri.AuthMechanism;
        for (const std::string& warning : uri.Warnings)
            TLog::RunNotice("Warning: the connection string " + warning + ".");
        if (uri.Tls) Tls.Enabled = *uri.Tls;
        if (!uri.TlsCAFile.empty()) Tls.CAFile = uri.TlsCAFile;
        // Can only switch the check off. Writing false in the string leaves an earlier true in
        // place.
        if (uri.TlsAllowInvalidCertificates) Tls.AllowInvalidCertificates = true;
        if (!uri.TlsCertificateKeyFile.empty()) Tls.CertificateKeyFile = uri.TlsCertificateKeyFile;
        if (uri.TlsCertificateKeyFilePassword)
            Tls.CertificateKeyFilePassword = *uri.TlsCertificateKeyFilePassword;
        appName = uri.AppName;
        compressors = uri.Compressors;
        if (uri.ZlibCompressionLevel) zlibLevel = *uri.ZlibCompressionLevel;
        replicaSet = uri.ReplicaSet;
        directConnection = uri.DirectConnection.value_or(false);
        retryWrites = uri.RetryWrites.value_or(true);
        if (uri.ConnectTimeoutMs) connectTimeoutMs = *uri.ConnectTimeoutMs;
        if (uri.SocketTimeoutMs) readTimeoutMs = *uri.SocketTimeoutMs;
    }
    if (!Tls.Enabled && !Tls.CAFile.empty())
        TLog::RunNotice("Warning: a TLS CA file (" + Tls.CAFile +
                        ") is given but TLS is not switched on: the connection is not encrypted.");
    // The wire is built only after all settings are known, and each is copied into it before the
    // first connect.
    Wire = std::make_unique<TMongoWire>(Database);
    Wire->Tls = Tls;
    Wire->WriteConcern = writeConcern;
    Wire->ConnectTimeoutMs = connectTimeoutMs;
    Wire->ReadTimeoutMs = readTimeoutMs;
    Wire->RetryWrites = retryWrites;
    Wire->AppName = appName;
    Wire->Compressors = compressors;
    Wire->ZlibCompressionLevel = zlibLevel;
    // Discovery starts anew on each Connect, with the seeds and no known members.
    Discovery_ = TDiscovery{hosts, {}, replicaSet, directConnection};
    // ConnectToPrimary returns true only when it reached the primary of a replica set. Only then
    // is failover installed, so a single server or a direct connection is never rediscovered.
    if (ConnectToPrimary(*Wire, "")) Wire->Rediscover = [this](TMongoWire& wire) { Rediscover(wire); };
    // An empty Compressor() after connecting means the server accepted none of the offered names.
    if (!compressors.empty() && Wire->Compressor().empty())
        TLog::RunNotice("The server takes none of the compressors " + JoinStrings(compressors, ",") +
                        ": messages go uncompressed.");
    if (!LogsOn(AuthMechanism, Username, Password)) return;
    // The warning is skipped when any host is a Unix domain socket.
    if (AuthMechanism == PlainMechanism && !Tls.Enabled &&
        std::none_of(hosts.begin(), hosts.end(),
                     [](const auto& host) { return IsUnixSocketPath(host.Host); }))
        TLog::RunNotice(
            "Warning: PLAIN sends the password as it is, and TLS is off: it can be read on the way.");
    // Installed before the first logon, so every later reconnect of the wire logs on again with
    // the same settings.
    Wire->AfterReconnect = [this](TMongoWire& wire) {
        Authenticate(wire, Username, Password, AuthDatabase, AuthMechanism);
    };
    try {
        Authenticate(*Wire, Username, Password, AuthDatabase, AuthMechanism);
    } catch (const std::exception& error) {
        Wire.reset();
        throw Exception(error.what());
    }
}

// Leaves the wire connected to a server and returns true for the primary of a replica set, or
// false for a single server or a direct connection. An address equal to avoid ("host:port") is
// moved to the end of the list of candidates. If no primary is found, it throws
// EMongoConnectFailed listing a reason for each address tried.
bool TMongoConnection::ConnectToPrimary(TMongoWire& wire, const std::string& avoid) {
    const std::string& named = Discovery_.ReplicaSet;
    if (Discovery_.Direct) {
        const TMongoServerAddress& host = Discovery_.Seeds.front();
        wire.Connect(host.Host, host.Port);
        // A direct connection uses only the first seed. It checks the set name only when one was
        // asked for, and returns false even when that server is a secondary.
        if (!named.empty() && ReplyText(*wire.HelloReply(), "setName") != named) {
            wire.Disconnect();
            throw EMongoConnectFailed("The server " + AddressText(host) + " is not a member of replica set " +
                                      named);
        }
        return false;
    }
    std::deque<TMongoServerAddress> pending;
    // This shortcut runs only on a first connect with one seed and no set name. named refers to
    // Discovery_.ReplicaSet, so once a set name is learned, later calls such as Rediscover go
    // straight to the search below.
    if (Discovery_.Seeds.size() == 1 && named.empty() && Discovery_.Members.empty()) {
        // One server, unless it turns out to be a member of a replica set.
        const TMongoServerAddress& host = Discovery_.Seeds.front();
        wire.Connect(host.Host, host.Port);
        const TBSONDocument& hello = *wire.HelloReply();
        const std::string setName = ReplyText(hello, "setName");
        if (setName.empty()) return false;
        Discovery_.ReplicaSet = setName;
        if (IsWritablePrimary(hello)) {
            for (const std::string& member : ReplyTexts(hello, "hosts"))
                if (std::optional<TMongoServerAddress> address = MemberAddress(member))
                    Discovery_.Members.push_back(*address);
            return true;
        }
        // A secondary is dropped here. Because Members stays empty, the search below starts from
        // the seed again, now requiring the learned set name.
        wire.Disconnect();
    }
    // Known members come before the seeds, so servers learned from a primary are tried first.
    for (const std::vector<TMongoServerAddress>* list : {&Discovery_.Members, &Discovery_.Seeds})
        for (const TMongoServerAddress& address : *list)
            pending.push_back(address);
    const auto isAvoided = [&](const TMongoServerAddress& address) { return AddressText(address) == avoid; };
    // stable_partition keeps the order of the others and moves only the avoided address to the
    // back.
    std::stable_partition(pending.begin(), pending.end(),
                          [&](const auto& address) { return !isAvoided(address); });
    std::vector<std::string> tried;
    std::vector<std::string> reasons;
    // Adds an address not yet among the members, and queues it unless it was already tried.
    const auto learn = [&](const TMongoServerAddress& address) {
        const std::string name = AddressText(address);
        for (const TMongoServerAddress& known : Discovery_.Members)
            if (AddressText(known) == name) return;
        Discovery_.Members.push_back(address);
        if (std::find(tried.begin(), tried.end(), name) == tried.end()) pending.push_back(address);
    };
    while (!pending.empty()) {
        const TMongoServerAddress address = pending.front();
        pending.pop_front();
        const std::string name = AddressText(address);
        // Each "host:port" is tried once, so duplicates in the queue are skipped.
        if (std::find(tried.begin(), tried.end(), name) != tried.end()) continue;
        tried.push_back(name);
        try {
            wire.Connect(address.Host, address.Port);
        } catch (const std::exception& error) {
            reasons.push_back(name + ": " + error.what());
            continue;
        }
        const TBSONDocument& hello = *wire.HelloReply();
        const std::string setName = ReplyText(hello, "setName");
        // Once a set name is known, a server of another set, or of none, is refused.
        if (!Discovery_.ReplicaSet.empty() && setName != Discovery_.ReplicaSet) {
            reasons.push_back(name + ": not a member of replica set " + Discovery_.ReplicaSet);
            wire.Disconnect();
            continue;
        }
        if (!setName.empty()) {
            Discovery_.ReplicaSet = setName;
            for (const std::string& member : ReplyTexts(hello, "hosts"))
                if (std::optional<TMongoServerAddress> memberAddress = MemberAddress(member))
                    learn(*memberAddress);
        }
        // Here the wire stays connected to the primary.
        if (IsWritablePrimary(hello)) return true;
        reasons.push_back(name + ": not the primary");
        // A server that names the primary sends that address to the front of the queue, so it is
        // tried next. The copy learn may add at the back is later skipped as already tried.
        const std::string primary = ReplyText(hello, "primary");
        if (!primary.empty()) {
            if (std::optional<TMongoServerAddress> primaryAddress = MemberAddress(primary)) {
                pending.push_front(*primaryAddress);
                learn(*primaryAddress);
            } else {
                reasons.push_back(name + ": names an unreadable primary \"" + primary + "\"");
            }
        }
        wire.Disconnect();
    }
    throw EMongoConnectFailed("No primary server found" +
                              (named.empty() ? std::string() : " for replica set " + named) + " (" +
                              JoinStrings(reasons, "; ") + ")");
}

// Called by the wire when its server fails. It retries ConnectToPrimary, avoiding the failed
// address, every 500 ms until success. Each failure is logged at debug level. Once 30 s have
// passed, the last failure is thrown again.
void TMongoConnection::Rediscover(TMongoWire& wire) {
    // Taken before reconnecting, both to avoid that server and to tell afterwards whether the same
    // server came back.
    const std::string before = wire.Address();
    const auto deadline = std::chrono::steady_clock::now() + ServerSelectionTimeout;
    while (true) {
        try {
            ConnectToPrimary(wire, before);
            break;
        } catch (const EMongoConnectFailed& error) {
            if (std::chrono::steady_clock::now() >= deadline) throw;
            TLog::Global().Debug(std::string("TMongoConnection.Rediscover: ") + error.what());
            std::this_thread::sleep_for(RediscoverPause);
        }
    }
    const std::string after = wire.Address();
    const std::string role = !Discovery_.ReplicaSet.empty()
                                 ? "the primary of replica set " + Discovery_.ReplicaSet
                                 : "a server of the list";
    if (after == before)
        TLog::RunNotice("The MongoDB server " + after + " was reached again; it is " + role + ".");
    else
        TLog::RunNotice("The MongoDB server " + before + " failed or no longer takes writes; writes go to " +
                        after + ", " + role + ".");
}

void TMongoConnection::Disconnect() {
    // Does nothing when there is no wire, so calling it twice is harmless.
    if (!Wire) return;
    // Logs out only if Connect logged on and the wire still holds a connection. A failed logout is
    // only logged at debug level, so the wire is always dropped.
    if (LogsOn(AuthMechanism, Username, Password) && Wire->Connected()) {
        try {
            Logout(*Wire, AuthMechanism == MongoX509Mechanism ? "$external" : AuthDatabase);
        } catch (const std::exception& error) {
            TLog::Global().Debug(std::string("TMongoConnection.Disconnect: ") + error.what());
        }
    }
    Wire.reset();
}

bool TMongoConnection::IsConnected() {
    // Pings as well, so a dropped connection reads as not connected even while the wire object
    // exists.
    return Wire && Wire->Connected() && Wire->Ping();
}

TMongoWire& TMongoConnection::RequireWire() {
    // Every command goes through here, so commands before Connect, or after a failed one, throw
    // EMongoNotConnected.
    if (!Wire) throw EMongoNotConnected("MongoWire: not connected");
    return *Wire;
}

std::string TMongoConnection::RunCommand(const std::string& commandJson) {
    // Secrets are masked before the command text reaches the log. The reply comes back as JSON.
    TLog::Global().Debug("RunCommand: " + MaskSecrets(commandJson));
    TMongoWire& wire = RequireWire();
    return BSONToJson(wire.Command(JsonToBSON(commandJson, TJsonNull::Sent)));
}

std::string TMongoConnection::GetBuildInfo() {
    return RunCommand("{ \"buildInfo\" : 1 }");
}

} // namespace corvessa
