/*
 * Builds what writer tests feed the scripted server and reads back what it received: documents
 * packed as a variant array, responders that answer with an OP_MSG carrying the request's id and a
 * fixed reply, and the body and single document sequence of a sent OP_MSG.
 */
#include "destination/ScriptedWriterSupport.h"

#include "mongo/bsonUtils.h"

namespace corvessa::test {

Variant ArrayOf(const std::vector<IBSONDocument>& documents) {
    TVarArray array = TVarArray::Create(varVariant, documents.size());
    for (size_t i = 0; i < documents.size(); ++i) array.Items[i] = Variant(documents[i]);
    return Variant(std::move(array));
}

TScriptedServer::TResponder Reply(IBSONDocument reply) {
    return Answer([reply](const TRequest& r) { return OpMsgWith(r.RequestID, reply); });
}

TSentCommand Sent(const TRequest& request) {
    TSentCommand sent;
    // The body starts at byte 21, after the 16-byte header, 4-byte flags and a kind byte. Any
    // bytes left form a sequence section, whose int32 size excludes its kind byte, hence the +1.
    size_t pos = 21 + sent.Body->Load(request.Bytes.data() + 21, request.Bytes.size() - 21);
    if (pos >= request.Bytes.size()) return sent;
    const size_t end = pos + 1 + size_t(Int32At(request.Bytes, pos + 1));
    pos += 5;
    sent.Sequence = std::string(request.Bytes.c_str() + pos);
    pos += sent.Sequence.size() + 1;
    while (pos < end) {
        IBSONDocument document = NewBSON();
        pos += document->Load(request.Bytes.data() + pos, request.Bytes.size() - pos);
        sent.Documents.push_back(BSONToJson(document));
    }
    return sent;
}

} // namespace corvessa::test
