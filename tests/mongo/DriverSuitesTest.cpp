// MongoDB's language-independent driver test suites run as data: the BSON corpus (valid documents
// round trip byte for byte, decode errors are refused), the connection-string and URI-option cases
// (valid ones give the expected hosts, credentials and options and warn where they should, invalid
// ones are refused) and the credential cases of the authentication suite. The corpus's Extended
// JSON texts (canonical and relaxed) must read into the same bytes and its parse errors (the
// Decimal128 texts' among them) must be refused. The cases are read from the folder the build names
// (MONGODB_SPEC_TESTS, by default ../shared/mongodb-spec-tests beside the project; never copied into it);
// without that folder the tests skip, saying so. Cases this program deliberately treats otherwise, or whose
// feature is not built yet, are listed below with the reason; each suite prints its figures:
// passing, listed, total.
#include "BsonTestPeer.h"

#include "mongo/UMongoConnection.h"
#include "mongo/bsonDoc.h"
#include "mongo/bsonUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

namespace corvessa {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The folder comes from a macro given at build time; the tests read it in place and never copy or
// write to it.
const fs::path SuitesFolder = fs::path(CORVESSA_SPEC_TESTS_DIR);

// GTEST_SKIP returns from the function it is in, so this must be the first statement of a TEST
// body. An absent folder then skips the test rather than failing it.
#define REQUIRE_SUITES()                                                                                   \
    if (!fs::is_directory(SuitesFolder))                                                                  \
    GTEST_SKIP() << "MongoDB's driver test suites are not at " << SuitesFolder.lexically_normal()        \
                 << " (see its README); nothing to run"

// A missing or malformed file leaves the parser with bad input, so json::parse throws and the test
// fails with the parser's message.
json ReadJson(const fs::path& file) {
    std::ifstream in(file);
    return json::parse(in);
}

// Only the folder's own .json entries are taken, without recursing. They are sorted because
// directory order is unspecified, so cases run and failures print in a stable order.
std::vector<fs::path> JsonFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// One suite's count. A listed case that passes is a failure too: its entry has become wrong.
class TSuiteTally {
public:
    // listed maps each case id this program treats otherwise to the reason. It is the same id
    // CaseId builds, so a spelling change on either side shows up as a failure.
    TSuiteTally(std::string name, std::map<std::string, std::string> listed)
        : Name_(std::move(name)), Listed_(std::move(listed)) {}

    // problem: empty when the case passes, else what went wrong.
    void Count(const std::string& id, const std::string& problem) {
        // One of four outcomes: a listed case that passes fails (its entry is stale), a listed
        // case that fails is counted as listed, an unlisted pass is counted as passing, and an
        // unlisted failure fails the test with its problem.
        ++Total_;
        Seen_.push_back(id);
        const bool listed = Listed_.count(id) != 0;
        if (listed && problem.empty())
            ADD_FAILURE() << Name_ << ": listed case passes, take it off the list: " << id;
        else if (listed)
            ++ListedCount_;
        else if (problem.empty())
            ++Passing_;
        else
            ADD_FAILURE() << Name_ << ": " << id << ": " << problem;
    }

    // A case not run because it needs something not built yet; counted as listed under the reason.
    void CountNotBuilt(const std::string& reason) {
        // It adds nothing to Seen_, so the case takes no part in the stale-entry check of the
        // destructor.
        ++Total_;
        ++ListedCount_;
        ++NotBuilt_[reason];
    }

    // Runs when the TEST body's locals go out of scope, so its failures still belong to that test.
    // An entry never seen means a mistyped id or a case the suite no longer has. With 10 cases, of
    // which 2 listed fail and 8 pass, it prints passing 8, listed 2, total 10.
    ~TSuiteTally() {
        for (const auto& [id, reason] : Listed_)
            if (std::find(Seen_.begin(), Seen_.end(), id) == Seen_.end())
                ADD_FAILURE() << Name_ << ": listed case not found in the suite: " << id;
        std::cout << "[ suite    ] " << Name_ << ": passing " << Passing_ << ", listed " << ListedCount_
                  << ", total " << Total_ << std::endl;
        for (const auto& [reason, count] : NotBuilt_)
            std::cout << "[ suite    ]   listed, " << count << " cases: " << reason << std::endl;
    }

private:
    std::string Name_;
    std::map<std::string, std::string> Listed_; // case -> why this program differs
    // Kept in the order counted; duplicates do no harm, since only membership is looked up.
    std::vector<std::string> Seen_;
    std::map<std::string, int> NotBuilt_; // reason -> cases
    int Passing_ = 0, ListedCount_ = 0, Total_ = 0;
};

// A string member of a case, nullopt when it is null.
std::optional<std::string> TextOrNone(const json& value) {
    // A member that is neither null nor a string makes get throw, failing the test.
    return value.is_null() ? std::nullopt : std::optional(value.get<std::string>());
}

std::string CaseId(const fs::path& file, const json& test) {
    // The key format of every listed map, e.g. "null.json: Null": the file name, a colon and a
    // space, then the case's description.
    return file.filename().string() + ": " + test.at("description").get<std::string>();
}

// ---- BSON corpus ----

// Valid documents whose bytes come back otherwise, by this program's value model.
const std::map<std::string, std::string> BsonRoundTripDifferences = {
    {"binary.json: subtype 0x02", "the old binary subtype 2 is read as plain bytes and saved as subtype 0"},
    {"binary.json: subtype 0x03",
     "a legacy UUID (subtype 3) is read as a UUID text and saved in the standard form, subtype 4"},
    {"null.json: Null", "a null member is the value model's Null, which saves as no field"},
    {"multi-type.json: All BSON types", "holds a null member, which saves as no field"},
    {"multi-type-deprecated.json: All BSON types",
     "holds a null member (no field), a symbol (saved as a string), binary subtypes 2 and 3 and "
     "undefined"},
    {"symbol.json: Empty string", "a symbol is read as a string and saved as one"},
    {"symbol.json: Embedded nulls", "a symbol is read as a string and saved as one"},
    {"symbol.json: Single character", "a symbol is read as a string and saved as one"},
    {"symbol.json: Multi-character", "a symbol is read as a string and saved as one"},
    {"symbol.json: two-byte UTF-8 (\xc3\xa9)", "a symbol is read as a string and saved as one"},
    {"symbol.json: three-byte UTF-8 (\xe2\x98\x86)", "a symbol is read as a string and saved as one"},
    {"timestamp.json: Timestamp: (123456789, 42)", "a timestamp is read as a 64-bit integer"},
    {"timestamp.json: Timestamp: (123456789, 42) (keys reversed)", "a timestamp is read as a 64-bit integer"},
    {"timestamp.json: Timestamp with high-order bit set on both seconds and increment",
     "a timestamp is read as a 64-bit integer"},
    {"timestamp.json: Timestamp with high-order bit set on both seconds and increment (not UINT32_MAX)",
     "a timestamp is read as a 64-bit integer"},
};

// Decode errors this program reads on purpose.
const std::string OldBinaryAsStored =
    "binary subtype 2 is read as the bytes stored; its inner length is not checked";
// Shared by the leniency entries below, so cases refused for the same reason print one reason.
const std::string EmptyStringLength = "a string whose length field is 0 reads as the empty string";
const std::map<std::string, std::string> BsonDecodeLeniencies = {
    {"boolean.json: Invalid boolean value of 2", "any non-zero byte reads as true"},
    {"boolean.json: Invalid boolean value of -1", "any non-zero byte reads as true"},
    {"binary.json: subtype 0x02 length too long ", OldBinaryAsStored},
    {"binary.json: subtype 0x02 length too short", OldBinaryAsStored},
    {"binary.json: subtype 0x02 length negative one", OldBinaryAsStored},
    {"code_w_scope.json: bad scope doc (field has bad string length)", EmptyStringLength},
};

// Each valid case loads its canonical bytes and saves them again, which must give the same bytes.
// Each decode error must be refused with EBSONException; any other std::exception type is a
// problem too.
TEST(DriverSuites, BsonCorpus) {
    REQUIRE_SUITES();
    TSuiteTally valid("BSON corpus valid round trips", BsonRoundTripDifferences);
    TSuiteTally errors("BSON corpus decode errors refused", BsonDecodeLeniencies);
    for (const fs::path& file : JsonFiles(SuitesFolder / "bson-corpus" / "tests")) {
        const json suite = ReadJson(file);
        // A file without a valid or decodeErrors array yields an empty one, so it simply adds no
        // cases of that kind.
        for (const json& test : suite.value("valid", json::array())) {
            const std::string bytes = test::HexToBytes(test.at("canonical_bson").get<std::string>());
            std::string problem;
            try {
                TBSONDocument document;
                document.LoadWhole(bytes);
                const std::string saved = document.ToBytes();
                // The problem shows the bytes actually saved as hex, so they can be compared with
                // the case's canonical_bson.
                if (saved != bytes) problem = "saved as " + test::BytesToHex(saved);
            } catch (const std::exception& error) {
                problem = std::string("refused: ") + error.what();
            }
            valid.Count(CaseId(file, test), problem);
        }
        for (const json& test : suite.value("decodeErrors", json::array())) {
            // The problem starts as "accepted" and is cleared only when the expected exception
            // type arrives, so a load that returns normally counts as a failure.
            std::string problem = "accepted";
            try {
                TBSONDocument document;
                document.LoadWhole(test::HexToBytes(test.at("bson").get<std::string>()));
            } catch (const EBSONException&) {
                problem.clear();
            } catch (const std::exception& error) {
                problem = std::string("refused with an error of another kind: ") + error.what();
            }
            errors.Count(CaseId(file, test), problem);
        }
    }
}

// ---- BSON corpus as Extended JSON ----

// What is wrong with reading an Extended JSON text of a valid case; empty when it reads into the
// case's canonical bytes. Nulls are kept as BSON null, as in query texts.
std::string CheckExtendedJson(const std::string& text, const std::string& bytes) {
    try {
        // JsonToBSON returns a handle whose document is saved straight away; any refusal, of
        // either exception type, becomes a "refused:" problem.
        const std::string saved = JsonToBSON(text, TJsonNull::Sent)->ToBytes();
        return saved == bytes ? "" : "read as " + test::BytesToHex(saved);
    } catch (const std::exception& error) {
        return std::string("refused: ") + error.what();
    }
}

// Extended JSON texts of valid cases that read otherwise here.
const std::map<std::string, std::string> CanonicalExtendedJsonDifferences = {};
// For example, int32 MinValue, -2147483648, has magnitude 2147483648, which is not below the
// limit, so it reads as 64-bit. The int64 cases -1, 0 and 1 read as 32-bit. Either way the saved
// bytes differ from the case's canonical bytes.
const std::string IntegerBySize = "a plain JSON integer becomes a 32-bit integer when its magnitude is below "
                                  "2147483648, else a 64-bit one: the relaxed form does not say the type";
const std::map<std::string, std::string> RelaxedExtendedJsonDifferences = {
    {"int32.json: MinValue", IntegerBySize},
    {"int64.json: -1", IntegerBySize},
    {"int64.json: 0", IntegerBySize},
    {"int64.json: 1", IntegerBySize},
};

// Documents whose relaxed text, which writes every integer as a plain number, reads back with
// another integer width.
const std::map<std::string, std::string> WrittenRelaxedDifferences = {
    {"int32.json: MinValue", IntegerBySize},
    {"int64.json: -1", IntegerBySize},
    {"int64.json: 0", IntegerBySize},
    {"int64.json: 1", IntegerBySize},
    {"multi-type.json: All BSON types", IntegerBySize},
    {"multi-type-deprecated.json: All BSON types", IntegerBySize},
};

// What is wrong with writing the document a canonical text reads into, in the given form, and
// reading that back; empty when it reads back into the same bytes.
std::string CheckWrittenText(const std::string& text, const std::string& bytes, TJsonForm form) {
    // Declared outside the try so the catch can show how far the writing got; it stays empty when
    // the first read throws. Path: canonical text, document, text in `form`, document again,
    // bytes.
    std::string written;
    try {
        written = BSONToJson(JsonToBSON(text, TJsonNull::Sent), form);
        const std::string saved = JsonToBSON(written, TJsonNull::Sent)->ToBytes();
        return saved == bytes ? "" : "written as " + written + ", read back as " + test::BytesToHex(saved);
    } catch (const std::exception& error) {
        return "written as " + written + ": " + error.what();
    }
}

TEST(DriverSuites, BsonCorpusExtendedJson) {
    REQUIRE_SUITES();
    TSuiteTally canonical("BSON corpus canonical Extended JSON", CanonicalExtendedJsonDifferences);
    TSuiteTally relaxed("BSON corpus relaxed Extended JSON", RelaxedExtendedJsonDifferences);
    TSuiteTally writtenRelaxed("BSON corpus written as relaxed Extended JSON and read back",
                               WrittenRelaxedDifferences);
    TSuiteTally writtenShell("BSON corpus written in the shell's form and read back", {});
    for (const fs::path& file : JsonFiles(SuitesFolder / "bson-corpus" / "tests")) {
        const json suite = ReadJson(file);
        for (const json& test : suite.value("valid", json::array())) {
            const std::string bytes = test::HexToBytes(test.at("canonical_bson").get<std::string>());
            // A lossy case is counted under one not-built reason instead of by its id, because
            // Extended JSON cannot give back its bytes.
            const auto check = [&](TSuiteTally& tally, const std::string& text) {
                if (test.value("lossy", false))
                    tally.CountNotBuilt(
                        "the corpus marks the case lossy: Extended JSON cannot hold its bytes");
                else
                    tally.Count(CaseId(file, test), CheckExtendedJson(text, bytes));
            };
            const std::string canonicalText = test.at("canonical_extjson").get<std::string>();
            check(canonical, canonicalText);
            // Lossy cases are left out of the two written tallies entirely, so they add nothing to
            // those totals.
            if (!test.value("lossy", false)) {
                writtenRelaxed.Count(CaseId(file, test),
                                     CheckWrittenText(canonicalText, bytes, TJsonForm::Relaxed));
                writtenShell.Count(CaseId(file, test),
                                   CheckWrittenText(canonicalText, bytes, TJsonForm::Shell));
            }
            // relaxed_extjson is optional in the corpus, so the relaxed tally counts only the
            // cases that have one.
            if (test.contains("relaxed_extjson"))
                check(relaxed, test.at("relaxed_extjson").get<std::string>());
        }
    }
}

// Every Decimal128 of the corpus written as text: the text of its canonical Extended JSON.
TEST(DriverSuites, BsonCorpusDecimal128Texts) {
    REQUIRE_SUITES();
    TSuiteTally tally("BSON corpus Decimal128 values written as text", {});
    for (const fs::path& file : JsonFiles(SuitesFolder / "bson-corpus" / "tests")) {
        // Only files whose names start with decimal128 hold these values, each as member d of the
        // document.
        if (!file.filename().string().starts_with("decimal128")) continue;
        for (const json& test : ReadJson(file).value("valid", json::array())) {
            TBSONDocument document;
            document.LoadWhole(test::HexToBytes(test.at("canonical_bson").get<std::string>()));
            // The expected text is the $numberDecimal string from the canonical Extended JSON. A
            // case whose document has no d member there makes at() throw and fails the test.
            const std::string expected =
                json::parse(test.at("canonical_extjson").get<std::string>()).at("d").at("$numberDecimal");
            const std::string written = Decimal128ToString(
                reinterpret_cast<const uint8_t*>(document.Item("d").AsRaw().Payload.data()));
            tally.Count(CaseId(file, test), written == expected ? "" : "written as " + written);
        }
    }
}

// Texts of the corpus's parse errors that the JSON reader takes on purpose.
const std::map<std::string, std::string> ParseErrorLeniencies = {
    {"top.json: Bad $date (number, not string or hash)",
     "a $date may also be milliseconds as a plain number, as older tools export dates"},
};

TEST(DriverSuites, BsonCorpusParseErrors) {
    REQUIRE_SUITES();
    TSuiteTally tally("BSON corpus parse errors refused", ParseErrorLeniencies);
    for (const fs::path& file : JsonFiles(SuitesFolder / "bson-corpus" / "tests")) {
        const json suite = ReadJson(file);
        // The Decimal128 files' parse errors are decimal texts, read as the text of a $numberDecimal.
        const bool decimalTexts = file.filename().string().starts_with("decimal128");
        for (const json& test : suite.value("parseErrors", json::array())) {
            // A decimal text such as x becomes {"d":{"$numberDecimal":"x"}}, so the reader meets
            // it where a Decimal128 is parsed; other files' strings are whole Extended JSON texts.
            const std::string text = decimalTexts
                                         ? json{{"d", {{"$numberDecimal", test.at("string")}}}}.dump()
                                         : test.at("string").get<std::string>();
            std::string problem;
            try {
                // The problem is set only after JsonToBSON returns, so a throw of either expected
                // type leaves it empty, which counts the case as refused.
                problem = "accepted as " + test::BytesToHex(JsonToBSON(text, TJsonNull::Sent)->ToBytes());
            } catch (const EJsonDecodeException&) {
            } catch (const EBSONException&) {
            } catch (const std::exception& error) {
                problem = std::string("refused with an error of another kind: ") + error.what();
            }
            tally.Count(CaseId(file, test), problem);
        }
    }
}

// ---- Connection strings ----

std::string Lower(std::string text) {
    // The cast to unsigned char keeps tolower defined for bytes above 127. Suites write names in
    // camelCase, so "authSource" becomes "authsource" to match ParsedOption.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The text an expected option value is compared with.
std::string ExpectedText(const json& value) {
    // Booleans and integers are written the way ParsedOption writes them. Other kinds (arrays,
    // objects, floats) are compared as their JSON dump, which matches compressors given as a list,
    // e.g. ["zlib"].
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// The parsed value of an option as text; nullopt when the parse result does not hold it.
std::optional<std::string> ParsedOption(const TMongoConnectionString& uri, const std::string& name) {
    // The first matching name wins. An empty string or an unset optional counts as not read and
    // gives nullopt. tls and ssl read the same field, and the two certificate-check names always
    // give a value, since that field is a plain bool.
    const auto flag = [](bool value) { return std::optional<std::string>(value ? "true" : "false"); };
    if (name == "authsource" && !uri.AuthSource.empty()) return uri.AuthSource;
    if (name == "authmechanism" && !uri.AuthMechanism.empty()) return uri.AuthMechanism;
    if ((name == "tls" || name == "ssl") && uri.Tls) return flag(*uri.Tls);
    if (name == "tlscafile" && !uri.TlsCAFile.empty()) return uri.TlsCAFile;
    if (name == "tlscertificatekeyfile" && !uri.TlsCertificateKeyFile.empty())
        return uri.TlsCertificateKeyFile;
    if (name == "tlscertificatekeyfilepassword" && uri.TlsCertificateKeyFilePassword)
        return uri.TlsCertificateKeyFilePassword;
    if (name == "appname" && !uri.AppName.empty()) return uri.AppName;
    if (name == "compressors" && !uri.Compressors.empty()) return json(uri.Compressors).dump();
    if (name == "zlibcompressionlevel" && uri.ZlibCompressionLevel)
        return std::to_string(*uri.ZlibCompressionLevel);
    if (name == "tlsallowinvalidcertificates" || name == "tlsinsecure")
        return flag(uri.TlsAllowInvalidCertificates);
    if (name == "replicaset" && !uri.ReplicaSet.empty()) return uri.ReplicaSet;
    if (name == "directconnection" && uri.DirectConnection) return flag(*uri.DirectConnection);
    if (name == "retrywrites" && uri.RetryWrites) return flag(*uri.RetryWrites);
    if (name == "connecttimeoutms" && uri.ConnectTimeoutMs) return std::to_string(*uri.ConnectTimeoutMs);
    if (name == "sockettimeoutms" && uri.SocketTimeoutMs) return std::to_string(*uri.SocketTimeoutMs);
    if (name == "w" && !uri.W.empty()) return uri.W;
    if (name == "journal" && uri.Journal) return flag(*uri.Journal);
    if (name == "wtimeoutms" && uri.WTimeoutMs) return std::to_string(*uri.WTimeoutMs);
    return std::nullopt;
}

// What is wrong with the parse of one case of the connection-string format; empty when nothing.
std::string CheckConnectionString(const json& test) {
    // For a case expected to be invalid, refusal with EMongoException is the pass; any other
    // exception type propagates and fails the test.
    const bool valid = test.at("valid").get<bool>();
    TMongoConnectionString uri;
    try {
        uri = ParseMongoConnectionString(test.at("uri").get<std::string>());
    } catch (const EMongoException& error) {
        return valid ? "refused: " + error.Message() : "";
    }
    if (!valid) return "accepted";
    // An unknown option counts as a warning as well. The problem shows the first unknown option in
    // preference to the first warning text.
    const bool warned = !uri.Warnings.empty() || !uri.UnknownOptions.empty();
    if (test.value("warning", false) != warned)
        return !warned                    ? "no warning"
               : uri.UnknownOptions.empty() ? "warned: " + uri.Warnings.front()
                                          : "warned: option " + uri.UnknownOptions.front() + " is not known";
    const json& hosts = test.value("hosts", json());
    // A null hosts list is not checked. Within one, a null port accepts whatever port was parsed,
    // and hosts are compared in order.
    if (!hosts.is_null()) {
        if (hosts.size() != uri.Hosts.size())
            return std::to_string(uri.Hosts.size()) + " hosts, not " + std::to_string(hosts.size());
        for (size_t i = 0; i < hosts.size(); ++i) {
            if (hosts[i].at("host").get<std::string>() != uri.Hosts[i].Host)
                return "host " + uri.Hosts[i].Host + ", not " + hosts[i].at("host").get<std::string>();
            if (!hosts[i].at("port").is_null() && hosts[i].at("port").get<int>() != uri.Hosts[i].Port)
                return "port " + std::to_string(uri.Hosts[i].Port) + " of " + uri.Hosts[i].Host;
        }
    }
    const json& auth = test.value("auth", json());
    if (!auth.is_null()) {
        // Null user name and database compare as empty strings. The password is compared as an
        // optional, so null must match no password at all, which is not the same as an empty one.
        if (TextOrNone(auth.at("username")).value_or("") != uri.Username)
            return "user name \"" + uri.Username + "\"";
        if (TextOrNone(auth.at("password")) != uri.Password)
            return "password \"" + uri.Password.value_or("(none)") + "\"";
        if (TextOrNone(auth.at("db")).value_or("") != uri.Database) return "database \"" + uri.Database + "\"";
    }
    const json& options = test.value("options", json());
    if (!options.is_null()) {
        // Each option the case names must be read and must give the same text. Options parsed but
        // not named by the case are not checked.
        for (const auto& [name, value] : options.items()) {
            const std::optional<std::string> parsed = ParsedOption(uri, Lower(name));
            if (!parsed) return "option " + name + " not read";
            if (*parsed != ExpectedText(value)) return "option " + name + " read as " + *parsed;
        }
    }
    return "";
}

// Why connection strings are refused or read otherwise here, on purpose or because the feature is
// not built yet.
const std::string MechanismNotBuilt = "GSSAPI, MONGODB-AWS and MONGODB-OIDC are not built: refused by name";
const std::string NoSrvLookup = "mongodb+srv:// is refused: DNS service records are not looked up";
// Paired with the warning check above, a case that expects a silent parse fails when the option
// draws this warning.
const std::string OptionNotUsed =
    "an option this program does not use is accepted with a warning saying so, never taken silently";
const std::string ValueMustBeReadable = "an option value that cannot be read is an error, not a warning: a "
                                        "typing error must not fall back to the default";
const std::string RulesOfUnusedOptions =
    "the option is not used here (a warning says so), so its rules against other options are not checked";

const std::map<std::string, std::string> ConnectionStringDifferences = {
    {"valid-warnings.json: Empty boolean option value are ignored", ValueMustBeReadable},
    {"valid-auth.json: Escaped username (GSSAPI)", MechanismNotBuilt},
    {"valid-options.json: Colon in a key value pair", MechanismNotBuilt},
    {"valid-warnings.json: Comma in a key value pair causes a warning", MechanismNotBuilt},
};

// Every case of the suite's folder read as a connection string.
void CheckConnectionStringSuite(const std::string& folder, TSuiteTally& tally) {
    // Serves both the connection-string and the uri-options folders, whose files hold their cases
    // in the same "tests" array and format.
    for (const fs::path& file : JsonFiles(SuitesFolder / folder / "tests")) {
        const json suite = ReadJson(file);
        for (const json& test : suite.at("tests"))
            tally.Count(CaseId(file, test), CheckConnectionString(test));
    }
}

TEST(DriverSuites, ConnectionStrings) {
    REQUIRE_SUITES();
    // The connection-string folder's files are all counted into this one tally.
    TSuiteTally tally("connection strings", ConnectionStringDifferences);
    CheckConnectionStringSuite("connection-string", tally);
}

// URI options refused or read otherwise here.
const std::map<std::string, std::string> UriOptionDifferences = {
    {"concern-options.json: Non-numeric wTimeoutMS causes a warning", ValueMustBeReadable},
    {"concern-options.json: Too low wTimeoutMS causes a warning", ValueMustBeReadable},
    {"concern-options.json: Invalid journal causes a warning", ValueMustBeReadable},
    {"compression-options.json: Non-numeric zlibCompressionLevel causes a warning", ValueMustBeReadable},
    {"compression-options.json: Too low zlibCompressionLevel causes a warning", ValueMustBeReadable},
    {"compression-options.json: Too high zlibCompressionLevel causes a warning", ValueMustBeReadable},
    {"auth-options.json: Valid auth options are parsed correctly (GSSAPI)", MechanismNotBuilt},
    {"client-backpressure-options.json: maxAdaptiveRetries is parsed correctly", OptionNotUsed},
    {"client-backpressure-options.json: maxAdaptiveRetries=0 is parsed correctly", OptionNotUsed},
    {"client-backpressure-options.json: enableOverloadRetargeting is parsed correctly", OptionNotUsed},
    {"client-backpressure-options.json: enableOverloadRetargeting=false is parsed correctly", OptionNotUsed},
    {"concern-options.json: Valid read and write concern are parsed correctly", OptionNotUsed},
    {"concern-options.json: Arbitrary string readConcernLevel does not cause a warning", OptionNotUsed},
    {"connection-options.json: Valid connection and timeout options are parsed correctly", OptionNotUsed},
    {"connection-options.json: Non-numeric connectTimeoutMS causes a warning", ValueMustBeReadable},
    {"connection-options.json: Too low connectTimeoutMS causes a warning", ValueMustBeReadable},
    {"connection-options.json: Non-numeric socketTimeoutMS causes a warning", ValueMustBeReadable},
    {"connection-options.json: Too low socketTimeoutMS causes a warning", ValueMustBeReadable},
    {"connection-options.json: Invalid directConnection value", ValueMustBeReadable},
    {"connection-options.json: Invalid retryWrites causes a warning", ValueMustBeReadable},
    {"connection-options.json: loadBalanced=true", OptionNotUsed},
    {"connection-options.json: loadBalanced=true with directConnection=false", OptionNotUsed},
    {"connection-options.json: loadBalanced=false", OptionNotUsed},
    {"connection-options.json: loadBalanced=true with multiple hosts causes an error", RulesOfUnusedOptions},
    {"connection-options.json: loadBalanced=true with directConnection=true causes an error",
     RulesOfUnusedOptions},
    {"connection-options.json: loadBalanced=true with replicaSet causes an error", RulesOfUnusedOptions},
    {"connection-options.json: timeoutMS=0", OptionNotUsed},
    {"connection-pool-options.json: Valid connection pool options are parsed correctly", OptionNotUsed},
    {"connection-pool-options.json: maxPoolSize=0 does not error", OptionNotUsed},
    {"connection-pool-options.json: minPoolSize=0 does not error", OptionNotUsed},
    {"proxy-options.json: proxyPort without proxyHost", RulesOfUnusedOptions},
    {"proxy-options.json: proxyUsername without proxyHost", RulesOfUnusedOptions},
    {"proxy-options.json: proxyPassword without proxyHost", RulesOfUnusedOptions},
    {"proxy-options.json: all other proxy options without proxyHost", RulesOfUnusedOptions},
    {"proxy-options.json: proxyUsername without proxyPassword", RulesOfUnusedOptions},
    {"proxy-options.json: proxyPassword without proxyUsername", RulesOfUnusedOptions},
    {"proxy-options.json: multiple proxyHost parameters", RulesOfUnusedOptions},
    {"proxy-options.json: multiple proxyPort parameters", RulesOfUnusedOptions},
    {"proxy-options.json: multiple proxyUsername parameters", RulesOfUnusedOptions},
    {"proxy-options.json: multiple proxyPassword parameters", RulesOfUnusedOptions},
    {"proxy-options.json: only host present", OptionNotUsed},
    {"proxy-options.json: host and default port present", OptionNotUsed},
    {"proxy-options.json: host and non-default port present", OptionNotUsed},
    {"proxy-options.json: replicaset, host and non-default port present", OptionNotUsed},
    {"proxy-options.json: all options present", OptionNotUsed},
    {"read-preference-options.json: Valid read preference options are parsed correctly", OptionNotUsed},
    {"read-preference-options.json: Single readPreferenceTags is parsed as array of size one", OptionNotUsed},
    {"read-preference-options.json: Read preference tags are case sensitive", OptionNotUsed},
    {"sdam-options.json: serverMonitoringMode=auto", OptionNotUsed},
    {"sdam-options.json: serverMonitoringMode=stream", OptionNotUsed},
    {"sdam-options.json: serverMonitoringMode=poll", OptionNotUsed},
    {"single-threaded-options.json: Valid options specific to single-threaded drivers are parsed correctly",
     OptionNotUsed},
    {"srv-options.json: SRV URI with custom srvServiceName", NoSrvLookup},
    {"srv-options.json: Non-SRV URI with custom srvServiceName", RulesOfUnusedOptions},
    {"srv-options.json: SRV URI with srvMaxHosts", NoSrvLookup},
    {"srv-options.json: SRV URI with negative integer for srvMaxHosts", NoSrvLookup},
    {"srv-options.json: SRV URI with invalid type for srvMaxHosts", NoSrvLookup},
    {"srv-options.json: Non-SRV URI with srvMaxHosts", RulesOfUnusedOptions},
    {"srv-options.json: SRV URI with positive srvMaxHosts and loadBalanced=false", NoSrvLookup},
    {"srv-options.json: SRV URI with srvMaxHosts=0 and replicaSet", NoSrvLookup},
    {"srv-options.json: SRV URI with srvMaxHosts=0 and loadBalanced=true", NoSrvLookup},
    {"tls-options.json: Invalid tlsAllowInvalidCertificates causes a warning", ValueMustBeReadable},
    {"tls-options.json: tlsAllowInvalidHostnames is parsed correctly", OptionNotUsed},
    {"tls-options.json: Invalid tlsInsecure causes a warning", ValueMustBeReadable},
    {"tls-options.json: tlsDisableCertificateRevocationCheck can be set to true", OptionNotUsed},
    {"tls-options.json: tlsDisableCertificateRevocationCheck can be set to false", OptionNotUsed},
    {"tls-options.json: tlsDisableOCSPEndpointCheck can be set to true", OptionNotUsed},
    {"tls-options.json: tlsDisableOCSPEndpointCheck can be set to false", OptionNotUsed},
};

TEST(DriverSuites, UriOptions) {
    REQUIRE_SUITES();
    TSuiteTally tally("URI options", UriOptionDifferences);
    // Uses the same checks as connection strings, with its own list of cases that differ.
    CheckConnectionStringSuite("uri-options", tally);
}

// ---- Credentials from connection strings ----

std::string CheckCredential(const json& test) {
    // Refusal rules match CheckConnectionString; only an EMongoException counts as a refusal of an
    // invalid case.
    const bool valid = test.at("valid").get<bool>();
    TMongoConnectionString uri;
    try {
        uri = ParseMongoConnectionString(test.at("uri").get<std::string>());
    } catch (const EMongoException& error) {
        return valid ? "refused: " + error.Message() : "";
    }
    if (!valid) return "accepted";
    const json& credential = test.value("credential", json());
    // A null credential means the case expects none, so any parsed user name is a problem. Keys
    // the credential object lacks are not checked.
    if (credential.is_null()) return uri.Username.empty() ? "" : "a credential from user " + uri.Username;
    // A null expected user name falls back to the parsed one, so it accepts any user name.
    if (credential.contains("username") && TextOrNone(credential.at("username")).value_or(uri.Username) !=
                                                 uri.Username)
        return "user name \"" + uri.Username + "\"";
    if (credential.contains("password") && TextOrNone(credential.at("password")) != uri.Password)
        return "password \"" + uri.Password.value_or("(none)") + "\"";
    // The source is compared with AuthenticationDatabase() rather than the authSource option.
    if (credential.contains("source") && TextOrNone(credential.at("source")) != uri.AuthenticationDatabase())
        return "authentication database " + uri.AuthenticationDatabase();
    // A null mechanism compares as the empty string, which is what an unset AuthMechanism holds.
    if (credential.contains("mechanism") &&
        TextOrNone(credential.at("mechanism")).value_or("") != uri.AuthMechanism)
        return "mechanism \"" + uri.AuthMechanism + "\"";
    return "";
}

const std::map<std::string, std::string> CredentialDifferences = {
    {"connection-string.json: should recognise the mechanism (GSSAPI)", MechanismNotBuilt},
    {"connection-string.json: should ignore the database (GSSAPI)", MechanismNotBuilt},
    {"connection-string.json: should accept valid authSource (GSSAPI)", MechanismNotBuilt},
    {"connection-string.json: should accept generic mechanism property (GSSAPI)", MechanismNotBuilt},
    {"connection-string.json: should accept forwardAndReverse hostname canonicalization (GSSAPI)",
     MechanismNotBuilt},
    {"connection-string.json: should accept no hostname canonicalization (GSSAPI)", MechanismNotBuilt},
    {"connection-string.json: should accept the password (GSSAPI)", MechanismNotBuilt},
    {"connection-string.json: should recognise the mechanism (MONGODB-AWS)", MechanismNotBuilt},
    {"connection-string.json: should recognise the mechanism when auth source is explicitly specified "
     "(MONGODB-AWS)",
     MechanismNotBuilt},
    {"connection-string.json: should use username and password if specified (MONGODB-AWS)",
     MechanismNotBuilt},
    {"connection-string.json: should use username, password and session token if specified (MONGODB-AWS)",
     MechanismNotBuilt},
    {"connection-string.json: should recognise the mechanism with test environment (MONGODB-OIDC)",
     MechanismNotBuilt},
    {"connection-string.json: should recognise the mechanism when auth source is explicitly specified and "
     "with environment (MONGODB-OIDC)",
     MechanismNotBuilt},
    {"connection-string.json: should recognise the mechanism with azure provider (MONGODB-OIDC)",
     MechanismNotBuilt},
    {"connection-string.json: should accept a username with azure provider (MONGODB-OIDC)",
     MechanismNotBuilt},
    {"connection-string.json: should accept a url-encoded TOKEN_RESOURCE (MONGODB-OIDC)", MechanismNotBuilt},
    {"connection-string.json: should accept an un-encoded TOKEN_RESOURCE (MONGODB-OIDC)", MechanismNotBuilt},
    {"connection-string.json: should handle a complicated url-encoded TOKEN_RESOURCE (MONGODB-OIDC)",
     MechanismNotBuilt},
    {"connection-string.json: should url-encode a TOKEN_RESOURCE (MONGODB-OIDC)", MechanismNotBuilt},
    {"connection-string.json: should recognise the mechanism with gcp provider (MONGODB-OIDC)",
     MechanismNotBuilt},
    {"connection-string.json: should recognise the mechanism with k8s provider (MONGODB-OIDC)",
     MechanismNotBuilt},
};

TEST(DriverSuites, Credentials) {
    REQUIRE_SUITES();
    TSuiteTally tally("credentials", CredentialDifferences);
    // Only the legacy connection-string file of the auth suite is read; other files in that folder
    // are not run.
    const fs::path file = SuitesFolder / "auth" / "tests" / "legacy" / "connection-string.json";
    const json suite = ReadJson(file);
    for (const json& test : suite.at("tests"))
        tally.Count(CaseId(file, test), CheckCredential(test));
}

} // namespace
} // namespace corvessa
