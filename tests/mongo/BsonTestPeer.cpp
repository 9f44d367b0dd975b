// The hex helpers and the pymongo BSON peer of the BSON and JSON tests.
#include "BsonTestPeer.h"

#include "support/ProcessRunner.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace corvessa::test {

namespace {

// The peers need this interpreter with pymongo's bson package importable.
const char* const Python = "/usr/bin/python3";

// Reads hex from stdin and decodes it with the standard UUID representation, then prints canonical
// extended JSON with no trailing newline. A decode error prints "ERROR: ..." and still exits with
// status 0, so callers must check the output text.
const char* const DecodeScript = R"PY(
import sys
import bson
from bson import json_util
from bson.binary import UuidRepresentation
from bson.codec_options import CodecOptions
data = bytes.fromhex(sys.stdin.read().strip())
try:
    doc = bson.decode(data, CodecOptions(uuid_representation=UuidRepresentation.STANDARD))
    opts = json_util.JSONOptions(json_mode=json_util.JSONMode.CANONICAL,
                                 uuid_representation=UuidRepresentation.STANDARD)
    print(json_util.dumps(doc, json_options=opts), end="")
except Exception as error:
    print("ERROR: %s" % error, end="")
)PY";

// Evaluates stdin as a Python expression with the bson types in scope and prints its encoding as
// lowercase hex. Errors are not caught, so they give a nonzero exit status.
const char* const EncodeScript = R"PY(
import sys, datetime, uuid
import bson
from bson import *
from bson.binary import Binary, UuidRepresentation
from bson.codec_options import CodecOptions
from bson.int64 import Int64
from bson.timestamp import Timestamp
from bson.regex import Regex
from bson.dbref import DBRef
doc = eval(sys.stdin.read())
print(bson.encode(doc, codec_options=CodecOptions(uuid_representation=UuidRepresentation.STANDARD)).hex(), end="")
)PY";

// Treats each whitespace-separated hex token as one document, decodes and re-encodes it, and
// prints uppercase hex. Errors become one "ERROR:" line with newlines replaced, so every input
// yields exactly one output line.
const char* const ReencodeScript = R"PY(
import sys
import bson
from bson.binary import UuidRepresentation
from bson.codec_options import CodecOptions
options = CodecOptions(uuid_representation=UuidRepresentation.STANDARD)
for line in sys.stdin.read().split():
    try:
        print(bson.encode(bson.decode(bytes.fromhex(line), options), codec_options=options).hex().upper())
    except Exception as error:
        print("ERROR: %s" % str(error).replace("\n", " "))
)PY";

// Any character other than a hex digit, in either case, raises invalid_argument.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument(std::string("not a hex digit: ") + c);
}

} // namespace

// high holds a pending first nibble, or -1 when none is pending. Spaces and newlines are skipped
// anywhere, even between the two digits of a byte, so "4 1" yields the byte 0x41.
std::string HexToBytes(std::string_view hex) {
    std::string bytes;
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == '\n') continue;
        if (high < 0) {
            high = HexValue(c);
        } else {
            bytes.push_back(static_cast<char>(high << 4 | HexValue(c)));
            high = -1;
        }
    }
    // A leftover nibble means the last byte is incomplete.
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return bytes;
}

// Writes two uppercase digits per byte with no separators. Iterating as unsigned char keeps both
// table indexes within 0..15.
std::string BytesToHex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

std::string PeerDecode(const std::string& bson) {
    const ProcessResult result = RunProgram({Python, "-c", DecodeScript}, {}, BytesToHex(bson));
    // ADD_FAILURE records a nonfatal failure, so the output is still returned for the test to
    // inspect.
    if (result.ExitStatus != 0) ADD_FAILURE() << "pymongo peer failed: " << result.Output;
    return result.Output;
}

std::vector<std::string> PeerReencode(const std::vector<std::string>& documents) {
    std::string input;
    for (const std::string& document : documents)
        input += BytesToHex(document) + "\n";
    const ProcessResult result = RunProgram({Python, "-c", ReencodeScript}, {}, input);
    if (result.ExitStatus != 0) ADD_FAILURE() << "pymongo peer failed: " << result.Output;
    // Splits the output at newlines, so line i answers document i. Any text after the final
    // newline is dropped.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = result.Output.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(result.Output.substr(start, end - start));
    return lines;
}

std::string PeerEncode(const std::string& pythonExpression) {
    const ProcessResult result = RunProgram({Python, "-c", EncodeScript}, {}, pythonExpression);
    if (result.ExitStatus != 0) {
        ADD_FAILURE() << "pymongo peer failed: " << result.Output;
        // Returning empty keeps the error text from reaching HexToBytes, which would throw on it.
        return {};
    }
    return HexToBytes(result.Output);
}

} // namespace corvessa::test
