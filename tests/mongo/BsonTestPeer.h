// Test helpers for BSON bytes: hex texts both ways, and the independent BSON peer (Debian's
// python3-pymongo `bson` module run by /usr/bin/python3) that decodes our bytes to canonical
// Extended JSON and encodes documents the way a server's driver would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvessa::test {

// "0C000000 10 6100" -> bytes; blanks are ignored.
std::string HexToBytes(std::string_view hex);
std::string BytesToHex(std::string_view bytes);

// The canonical Extended JSON that pymongo decodes from these BSON bytes (UUIDs in the standard
// representation); a decoding failure comes back as the text "ERROR: <message>".
std::string PeerDecode(const std::string& bson);

// Each document decoded by pymongo and encoded again (one peer run for all); a document pymongo
// cannot decode comes back as "ERROR: <message>".
std::vector<std::string> PeerReencode(const std::vector<std::string>& documents);

// The BSON bytes pymongo encodes for a Python expression of a dict (names from bson, datetime,
// uuid are in scope), e.g. "{'a': Int64(5)}".
std::string PeerEncode(const std::string& pythonExpression);

} // namespace corvessa::test
