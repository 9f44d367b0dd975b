// Listing databases, collections and field names over the connection's wire.
#include "destination/UMongoDictionary.h"

#include "base/ULog.h"

namespace corvessa {

namespace {

// The "name" of every document of a BSON array value, in array order.
void AppendNames(const Variant& array, std::vector<std::string>& names) {
    // A value that is not an array adds nothing; items that are not documents, and documents
    // without "name", are skipped.
    if (!array.IsArray()) return;
    for (const Variant& item : array.AsArray().Items) {
        if (!item.IsDocument()) continue;
        if (const Variant* name = item.AsDocument()->Find("name")) names.push_back(VarToStr(*name));
    }
}

const TBSONDocument* SubDocument(const TBSONDocument& document, std::string_view key) {
    const Variant* value = document.Find(key);
    // The pointer points into the given document and is valid only while that reply is alive.
    return value && value->IsDocument() ? value->AsDocument().get() : nullptr;
}

int64_t CursorId(const TBSONDocument& cursor) {
    const Variant* id = cursor.Find("id");
    // An id that is missing or of any other type counts as 0, which means no more batches.
    if (!id || (id->VarType() != varInt64 && id->VarType() != varInteger)) return 0;
    return id->AsInt64();
}

} // namespace

TMongoWire& TMongoDictionary::Wire() {
    if (!Connection_) throw EMongoNotConnected("MongoWire: not connected");
    return Connection_->RequireWire();
}

std::vector<std::string> TMongoDictionary::GetDatabaseNames() {
    TMongoWire& wire = Wire();
    TLog::Global().Debug("RunCommand: { listDatabases: 1 }");
    // The server lists its databases only to a command run on "admin".
    const IBSONDocument reply = wire.RunCommand("admin", BuildBSON({"listDatabases", 1}));
    // A failed reply raises its errmsg and code, with 0 when the reply has no code.
    if (!IsReplyOk(*reply)) {
        const Variant* errmsg = reply->Find("errmsg");
        throw EMongoCommandError("Command listDatabases failed: " +
                                     (errmsg ? VarToStr(*errmsg) : std::string()),
                                 ReplyInteger(*reply, "code", 0));
    }
    std::vector<std::string> names;
    if (const Variant* databases = reply->Find("databases")) AppendNames(*databases, names);
    return names;
}

std::string TMongoDictionary::GetDatabaseName() {
    if (!Connection_) throw EMongoNotConnected("MongoWire: not connected");
    return Connection_->Database;
}

std::vector<std::string> TMongoDictionary::GetCollectionNames() {
    TMongoWire& wire = Wire();
    IBSONDocument command = BuildBSON({"listCollections", 1});
    // batchSize is sent only when it is positive; otherwise the server chooses.
    if (CollectionBatchSize > 0)
        command->Set_Item("cursor", Variant(BuildBSON({"batchSize", CollectionBatchSize})));
    IBSONDocument reply = wire.Command(command);
    std::vector<std::string> names;
    const TBSONDocument* cursor = SubDocument(*reply, "cursor");
    if (!cursor) return names;
    if (const Variant* batch = cursor->Find("firstBatch")) AppendNames(*batch, names);
    int64_t id = CursorId(*cursor);
    if (id == 0) return names;
    const Variant* ns = cursor->Find("ns");
    // getMore needs the part of the namespace after the first '.': "shop.$cmd.listCollections"
    // gives "$cmd.listCollections". Without a '.', npos + 1 wraps to 0 and the whole string is
    // kept.
    const std::string nameSpace = ns ? VarToStr(*ns) : wire.Database() + ".$cmd.listCollections";
    const std::string collection = nameSpace.substr(nameSpace.find('.') + 1);
    // Each getMore appends a nextBatch until the server returns id 0; a reply without a cursor
    // ends the loop early.
    while (id != 0) {
        IBSONDocument getMore =
            BuildBSON({"getMore", Variant(static_cast<long long>(id)), "collection", collection});
        if (CollectionBatchSize > 0) getMore->Set_Item("batchSize", Variant(CollectionBatchSize));
        reply = wire.Command(getMore);
        cursor = SubDocument(*reply, "cursor");
        if (!cursor) break;
        if (const Variant* batch = cursor->Find("nextBatch")) AppendNames(*batch, names);
        id = CursorId(*cursor);
    }
    return names;
}

std::vector<std::string> TMongoDictionary::GetFieldNames(const std::string& collection) {
    TMongoWireQuery cursor(Wire());
    // Only the first document is asked for; its keys stand in for the collection's fields.
    cursor.NumberToReturn = 1;
    cursor.Query(collection, NewBSON(), 0, nullptr);
    std::vector<std::string> names;
    try {
        const IBSONDocument document = NewBSON();
        // An empty collection gives no names.
        if (!cursor.Next(document)) return names;
        for (const TBSONDocument::TElement& element : document->Elements())
            if (document->IsPresent(element)) names.push_back(element.Key);
    } catch (const std::exception& error) {
        // Only a failure while reading the document is caught here; a failing query at 525
        // propagates to the caller.
        TLog::Global().Debug("TMongoDictionary.GetFieldNames(" + collection + ")" + error.what());
    }
    return names;
}

} // namespace corvessa
