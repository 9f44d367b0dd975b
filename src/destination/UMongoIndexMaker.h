// The indexes of a source table made on a MongoDB collection with the createIndexes command, one
// command per index. What the server refuses is a warning in the run log, never a failed item:
// the rows are written by then.
#pragma once

#include "engine/UConvertItemPlan.h"

#include <string>
#include <utility>
#include <vector>

namespace corvessa {

class TMongoWire;

// An index in the collection's terms: document field paths with 1 or -1.
struct TMongoIndexSpec {
    std::string Name;
    std::vector<std::pair<std::string, int>> Keys;
    bool Unique = false;
    bool Sparse = false; // documents without the field are left out (SQLite's NULLs in a unique index)
    bool CaseInsensitive = false;
};

// The collation of a case-insensitive index: compares as SQLite's NOCASE does for ASCII letters
// (locale "simple" would compare exactly).
inline constexpr const char* CaseInsensitiveLocale = "en";
inline constexpr int CaseInsensitiveStrength = 2;

// The collection's index for each planned one. columnFields gives the document path of each
// reader column ("name", "_id", "_id.name"); a primary key whose columns make the "_id" document
// (idParts) is left out, as the "_id" is unique already.
std::vector<TMongoIndexSpec> MongoIndexSpecs(const std::vector<TIndexPlan>& indexes,
                                             const std::vector<std::string>& columnFields,
                                             const std::vector<bool>& idParts);

// Makes the index on the collection. Logs one line for an index made ("Index "x" made on
// collection "c": {...}") or found made already; a case-insensitive index the server takes no
// collation for is made without one, with a warning; any other refusal (an index of that name or
// those keys with other options, codes 85 and 86, a duplicate key, a lost connection) is a warning.
void MakeMongoIndex(TMongoWire& wire, const std::string& collection, const TMongoIndexSpec& index);

} // namespace corvessa
