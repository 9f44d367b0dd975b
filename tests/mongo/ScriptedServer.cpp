// The scripted server's messages and responders.
#include "mongo/ScriptedServer.h"

namespace corvessa::test {

int32_t Int32At(const std::string& bytes, size_t offset) {
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

void PutInt32(std::string& bytes, int32_t value) {
    bytes.append(reinterpret_cast<const char*>(&value), 4);
}

std::string Header(int32_t length, int32_t responseTo, int32_t opCode) {
    std::string bytes;
    PutInt32(bytes, length);
    PutInt32(bytes, 999000);
    PutInt32(bytes, responseTo);
    PutInt32(bytes, opCode);
    return bytes;
}

std::string OpReplyWith(int32_t responseTo, const IBSONDocument& document) {
    const std::string body = document->ToBytes();
    std::string bytes = Header(int32_t(36 + body.size()), responseTo, 1);
    PutInt32(bytes, 0);
    bytes.append(8, '\0'); // cursor ID
    PutInt32(bytes, 0);
    PutInt32(bytes, 1);
    return bytes + body;
}

std::string OpMsgWithBody(int32_t responseTo, const std::string& body) {
    std::string bytes = Header(int32_t(21 + body.size()), responseTo, 2013);
    PutInt32(bytes, 0);
    bytes.push_back('\0');
    return bytes + body;
}

std::string OpMsgWith(int32_t responseTo, const IBSONDocument& document) {
    return OpMsgWithBody(responseTo, document->ToBytes());
}

TScriptedServer::TResponder Hello(int maxWireVersion) {
    return [maxWireVersion](const TRequest& request) {
        return TAnswer{OpReplyWith(request.RequestID,
                           BuildBSON({"ok", 1.0, "isWritablePrimary", true, "maxWireVersion", maxWireVersion,
                                      "maxBsonObjectSize", 1000, "maxMessageSizeBytes", 5000, "maxWriteBatchSize", 3}))};
    };
}

TScriptedServer::TResponder Answer(std::function<std::string(const TRequest&)> make) {
    return [make](const TRequest& request) { return TAnswer{make(request)}; };
}

TScriptedServer::TResponder AnswerAndClose(std::function<std::string(const TRequest&)> make) {
    return [make](const TRequest& request) { return TAnswer{make(request), true}; };
}

} // namespace corvessa::test
