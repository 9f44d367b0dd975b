/*
 * Turns a source table's planned indexes into MongoDB index specs and makes each one on a
 * collection with its own createIndexes command. MongoIndexSpecs maps each planned key column to
 * its document field path. It drops a primary key that is exactly the "_id" parts, and any index
 * with a column that has no field. MakeMongoIndex builds the command, adding a case-insensitive
 * collation when the spec asks for one, runs it, and logs whether the index was made or was there
 * already. A refused collation is retried once without it, unless the refusal is an index
 * conflict; any std::exception from either attempt becomes a run-log warning instead of
 * propagating.
 */
#include "destination/UMongoIndexMaker.h"

#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "mongo/bsonDoc.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"

#include <algorithm>
#include <exception>

namespace corvessa {

namespace {

// The server's "already there with other options" answers: IndexOptionsConflict,
// IndexKeySpecsConflict, and a duplicate key of a unique index.
bool IsIndexConflict(int32_t code) {
    // 85, 86 and 11000 mean an index of that name, those keys or those values conflicts; retrying
    // without a collation would not help.
    return code == 85 || code == 86 || code == 11000;
}

// Keys keep the plan's order, which a compound index depends on; the direction is 1 or -1.
IBSONDocument KeyDocument(const TMongoIndexSpec& index) {
    IBSONDocument key = NewBSON();
    for (const auto& [field, direction] : index.Keys)
        key->Set_Item(field, Variant(direction));
    return key;
}

IBSONDocument CreateIndexesCommand(const TMongoWire& wire, const std::string& collection,
                                   const TMongoIndexSpec& index, bool withCollation) {
    IBSONDocument spec = BuildBSON({"key", KeyDocument(index), "name", index.Name});
    if (index.Unique) spec->Set_Item("unique", Variant(true));
    if (index.Sparse) spec->Set_Item("sparse", Variant(true));
    if (withCollation)
        spec->Set_Item("collation", Variant(BuildBSON({"locale", CaseInsensitiveLocale, "strength",
                                                       CaseInsensitiveStrength})));
    // The "indexes" array holds this single spec, so each index gets its own command.
    TVarArray indexes = TVarArray::Create(varVariant, 1);
    indexes.Items[0] = Variant(spec);
    IBSONDocument command = BuildBSON({"createIndexes", collection, "indexes", Variant(std::move(indexes))});
    // The wire's write concern is passed along only when one is set.
    if (wire.WriteConcern) command->Set_Item("writeConcern", Variant(wire.WriteConcern));
    return command;
}

// Runs the command; raises the server's refusal, a write concern error included.
IBSONDocument RunCreateIndexes(TMongoWire& wire, const IBSONDocument& command) {
    IBSONDocument reply = wire.Command(command);
    // A reply can carry a write concern error; it is raised as EMongoCommandError, so
    // MakeMongoIndex handles it as a refusal.
    if (const Variant* concern = reply->Find("writeConcernError"); concern && concern->IsDocument())
        throw EMongoCommandError("write concern error: " + VarToStr(concern->AsDocument()->Item("errmsg")));
    return reply;
}

std::string Quoted(const std::string& name) {
    // Control characters are escaped so that a name cannot break the log line.
    return "\"" + EscapeControlCharacters(name) + "\"";
}

void ReportMade(const std::string& collection, const TMongoIndexSpec& index, const TBSONDocument& reply,
                bool withCollation) {
    const int32_t before = ReplyInteger(reply, "numIndexesBefore", -1);
    const int32_t after = ReplyInteger(reply, "numIndexesAfter", -1);
    // Equal counts mean the index was there already, for example before 3 and after 3, while
    // before 2 and after 3 means it was made. Missing counts read as -1 and are reported as made.
    if (before >= 0 && before == after) {
        TLog::RunNotice("Index " + Quoted(index.Name) + " is on collection " + Quoted(collection) +
                        " already");
        return;
    }
    std::string line = "Index " + Quoted(index.Name) + " made on collection " + Quoted(collection) + ": " +
                       EscapeControlCharacters(BSONToJson(KeyDocument(index)));
    if (index.Unique) line += ", unique";
    if (withCollation) line += ", case-insensitive";
    TLog::RunNotice(line);
}

void WarnNotMade(const std::string& collection, const TMongoIndexSpec& index, const std::string& reason) {
    TLog::RunWarning("Index " + Quoted(index.Name) + " is not made on collection " + Quoted(collection) +
                     ": " + EscapeControlCharacters(reason));
}

} // namespace

std::vector<TMongoIndexSpec> MongoIndexSpecs(const std::vector<TIndexPlan>& indexes,
                                             const std::vector<std::string>& columnFields,
                                             const std::vector<bool>& idParts) {
    // A column outside columnFields gives an empty field, and the index is then dropped as
    // unknown.
    const auto fieldOf = [&columnFields](int column) {
        return column >= 0 && static_cast<size_t>(column) < columnFields.size()
                   ? columnFields[static_cast<size_t>(column)]
                   : std::string();
    };
    const auto isIdPart = [&idParts](int column) {
        return column >= 0 && static_cast<size_t>(column) < idParts.size() &&
               idParts[static_cast<size_t>(column)];
    };
    std::vector<TMongoIndexSpec> specs;
    for (const TIndexPlan& plan : indexes) {
        if (plan.PrimaryKey) {
            const auto parts = static_cast<size_t>(std::count(idParts.begin(), idParts.end(), true));
            // The primary key is skipped only when it has exactly as many columns as idParts marks
            // and each one is an id part. With idParts {true, true, false}, a key on columns 0 and
            // 1 is skipped, but a key on column 0 alone is kept.
            const bool isId = parts == plan.Keys.size() && std::all_of(plan.Keys.begin(), plan.Keys.end(),
                                                                       [&isIdPart](const TIndexKeyPlan& key) {
                                                                           return isIdPart(key.Column);
                                                                       });
            if (isId) continue;
        }
        TMongoIndexSpec spec;
        spec.Name = plan.Name;
        spec.Unique = plan.Unique;
        spec.Sparse = plan.SkipsMissing;
        spec.CaseInsensitive = plan.CaseInsensitive;
        bool known = true;
        for (const TIndexKeyPlan& key : plan.Keys) {
            const std::string field = fieldOf(key.Column);
            // The loop goes on after an unknown field, but one unknown field drops the whole index
            // below, as does an empty key list.
            known = known && !field.empty();
            spec.Keys.emplace_back(field, key.Descending ? -1 : 1);
        }
        if (known && !spec.Keys.empty()) specs.push_back(std::move(spec));
    }
    return specs;
}

void MakeMongoIndex(TMongoWire& wire, const std::string& collection, const TMongoIndexSpec& index) {
    try {
        try {
            // The first attempt uses a collation only when the spec is case-insensitive.
            const IBSONDocument reply =
                RunCreateIndexes(wire, CreateIndexesCommand(wire, collection, index, index.CaseInsensitive));
            ReportMade(collection, index, *reply, index.CaseInsensitive);
        } catch (const EMongoCommandError& refusal) {
            // A server without collations (FerretDB: "not implemented yet") still gets the index.
            if (!index.CaseInsensitive || IsIndexConflict(refusal.Code)) throw;
            const IBSONDocument reply =
                RunCreateIndexes(wire, CreateIndexesCommand(wire, collection, index, false));
            ReportMade(collection, index, *reply, false);
            // The retry succeeded, so the index exists but compares texts exactly; the warning
            // says why.
            TLog::RunWarning("Index " + Quoted(index.Name) + " on collection " + Quoted(collection) +
                             " compares texts exactly: the server made no case-insensitive collation (" +
                             EscapeControlCharacters(refusal.what()) + ")");
        }
    } catch (const std::exception& e) {
        // Failures of both the first attempt and the retry end here as a warning, so the item
        // itself does not fail.
        WarnNotMade(collection, index, e.what());
    }
}

} // namespace corvessa
