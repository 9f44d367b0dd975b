// The scripted server's messages and responders.
#include "mongo/ScriptedServer.h"

#include <snappy-c.h>
#include <stdexcept>
#include <zlib.h>
#include <zstd.h>

namespace corvessa::test {

// Copies the four bytes at the offset in host byte order, with no bounds check, so the caller
// keeps offset + 4 within the string.
int32_t Int32At(const std::string& bytes, size_t offset) {
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Appends the four bytes in host byte order, the counterpart of Int32At.
void PutInt32(std::string& bytes, int32_t value) {
    bytes.append(reinterpret_cast<const char*>(&value), 4);
}

// The fields follow the header's order: messageLength, requestID, responseTo, opCode. Every
// message built here carries the same requestID 999000, so only responseTo ties a reply to its
// request.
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
    // 36 is the 16-byte header plus responseFlags (4), cursorID (8), startingFrom (4) and
    // numberReturned (4), so a 50-byte document gives an 86-byte message.
    std::string bytes = Header(int32_t(36 + body.size()), responseTo, 1);
    // Flags 0, cursor 0 and startingFrom 0, then exactly one document returned.
    PutInt32(bytes, 0);
    bytes.append(8, '\0'); // cursor ID
    PutInt32(bytes, 0);
    PutInt32(bytes, 1);
    return bytes + body;
}

std::string OpReplyWith(int32_t responseTo, const std::vector<IBSONDocument>& documents, int64_t cursorID,
                        int32_t flags) {
    std::string body;
    // The documents lie back to back after the fixed fields, and numberReturned below counts them.
    for (const IBSONDocument& document : documents)
        document->Save(body);
    std::string bytes = Header(int32_t(36 + body.size()), responseTo, OpReply);
    PutInt32(bytes, flags);
    // A cursorID of 0 tells the client that the server holds no more documents for it.
    bytes.append(reinterpret_cast<const char*>(&cursorID), 8);
    PutInt32(bytes, 0);
    PutInt32(bytes, int32_t(documents.size()));
    return bytes + body;
}

std::string CommandReply(const TRequest& request, const IBSONDocument& document) {
    // A request of any opcode other than OP_QUERY is answered with OP_MSG.
    return request.OpCode == OpQuery ? OpReplyWith(request.RequestID, document)
                                     : OpMsgWith(request.RequestID, document);
}

std::string OpMsgWithBody(int32_t responseTo, const std::string& body) {
    // 21 is the 16-byte header, the flagBits int32 and the one section-kind byte 0 that marks a
    // body section. The flags are 0, so no checksum follows the body.
    std::string bytes = Header(int32_t(21 + body.size()), responseTo, 2013);
    PutInt32(bytes, 0);
    bytes.push_back('\0');
    return bytes + body;
}

std::string OpMsgWith(int32_t responseTo, const IBSONDocument& document) {
    return OpMsgWithBody(responseTo, document->ToBytes());
}

namespace {

// Reads a request's fields in order; a read past the end raises EBSONException.
class TRequestReader {
public:
    // Only a reference is held, so the bytes must outlive the reader. Reading starts at offset 16,
    // past the message header.
    explicit TRequestReader(const std::string& bytes) : Bytes_(bytes) {}

    // The end is an absolute offset into the bytes, not a count from the current position.
    bool AtEnd(size_t end) const { return Pos_ >= end; }
    size_t Pos() const { return Pos_; }
    template <typename T> T Number() {
        T value;
        Need(sizeof value);
        std::memcpy(&value, Bytes_.data() + Pos_, sizeof value);
        Pos_ += sizeof value;
        return value;
    }
    uint8_t Byte() { return Number<uint8_t>(); }
    std::string CString() {
        const size_t end = Bytes_.find('\0', Pos_);
        if (end == std::string::npos) throw EBSONException("an unterminated name in the request");
        std::string text = Bytes_.substr(Pos_, end - Pos_);
        Pos_ = end + 1;
        return text;
    }
    IBSONDocument Document() {
        IBSONDocument document = NewBSON();
        // Load is given everything from here to the end of the message, and its result moves the
        // position past the document it read.
        Pos_ += document->Load(std::string_view(Bytes_).substr(Pos_));
        return document;
    }
    void Skip(size_t count) {
        Need(count);
        Pos_ += count;
    }

private:
    void Need(size_t count) const {
        if (Pos_ + count > Bytes_.size()) throw EBSONException("a request shorter than its fields");
    }

    const std::string& Bytes_;
    size_t Pos_ = 16;
};

// The body of an OP_MSG and its document sequences, each as an array under its identifier.
IBSONDocument OpMsgCommand(TRequestReader& reader, size_t end) {
    IBSONDocument command;
    std::vector<std::pair<std::string, TVarArray>> sequences;
    while (!reader.AtEnd(end)) {
        // Kind byte 0 is the body. Any other kind byte is read as a document sequence.
        if (reader.Byte() == 0) {
            command = reader.Document();
            continue;
        }
        const size_t start = reader.Pos();
        // The sequence's size counts its own four bytes, so the section ends at start + size. A
        // size of 40 read at offset 21 ends the section at 61.
        const size_t sectionEnd = start + size_t(reader.Number<int32_t>());
        const std::string identifier = reader.CString();
        TVarArray documents = TVarArray::Create(varVariant, 0);
        while (!reader.AtEnd(sectionEnd))
            documents.Items.emplace_back(reader.Document());
        // An empty sequence gets High -1, which matches its zero items.
        documents.Bounds[0].High = int32_t(documents.Items.size()) - 1;
        sequences.emplace_back(identifier, std::move(documents));
    }
    // The sequences are folded in after the loop, so a body that comes after them still receives
    // them. Without a body the result is null and the sequences are dropped.
    if (command)
        for (auto& [identifier, documents] : sequences)
            command->Set_Item(identifier, Variant(std::move(documents)));
    return command;
}

} // namespace

void ParseRequest(TRequest& request) {
    TRequestReader reader(request.Bytes);
    try {
        switch (request.OpCode) {
        case OpMsg: {
            const int32_t flags = reader.Number<int32_t>();
            // Flag bit 0 means a 4-byte CRC-32C checksum trails the sections, so the sections end
            // four bytes before the message does.
            const size_t checksum = (flags & 1) != 0 ? 4 : 0;
            request.Command = OpMsgCommand(reader, request.Bytes.size() - checksum);
            break;
        }
        case OpQuery:
            // Skips the flags of OP_QUERY.
            reader.Skip(4);
            request.Namespace = reader.CString();
            request.NumberToSkip = reader.Number<int32_t>();
            request.NumberToReturn = reader.Number<int32_t>();
            request.Command = reader.Document();
            break;
        case OpGetMore:
            // Skips the reserved int32, here and for OP_KILL_CURSORS.
            reader.Skip(4);
            request.Namespace = reader.CString();
            request.NumberToReturn = reader.Number<int32_t>();
            request.CursorIDs = {reader.Number<int64_t>()};
            break;
        case OpKillCursors: {
            reader.Skip(4);
            // A count of zero or less reads no cursor IDs.
            const int32_t count = reader.Number<int32_t>();
            for (int32_t i = 0; i < count; ++i)
                request.CursorIDs.push_back(reader.Number<int64_t>());
            break;
        }
        }
    } catch (const std::exception&) {
        // Fields read before the failure stay set, and only Command is cleared. Opcodes outside
        // the switch also keep a null Command.
        request.Command = nullptr;
    }
}

std::string Uncompressed(const std::string& compressed) {
    // 25 bytes is the 16-byte header, the original opcode (4), the uncompressed size (4) and the
    // one compressor ID byte.
    if (compressed.size() < 25) throw std::runtime_error("OP_COMPRESSED too short");
    const size_t size = size_t(Int32At(compressed, 20));
    const uint8_t id = uint8_t(compressed[24]);
    const char* data = compressed.data() + 25;
    const size_t length = compressed.size() - 25;
    std::string body(size, '\0');
    bool ok = false;
    if (id == 1) {
        size_t out = size;
        // Success requires both a good return code and a result that fills exactly the announced
        // size.
        ok = snappy_uncompress(data, length, body.data(), &out) == SNAPPY_OK && out == size;
    } else if (id == 2) {
        uLongf out = uLongf(size);
        ok = uncompress(reinterpret_cast<Bytef*>(body.data()), &out, reinterpret_cast<const Bytef*>(data),
                        uLong(length)) == Z_OK &&
             out == size;
    } else if (id == 3) {
        ok = ZSTD_decompress(body.data(), size, data, length) == size;
    }
    // Compressor IDs other than 1, 2 and 3, including 0, always reach this throw.
    if (!ok)
        throw std::runtime_error("OP_COMPRESSED does not decompress with compressor " + std::to_string(id));
    // The wrapper's header keeps its requestID and responseTo. Its length and opcode are then
    // patched. A 100-byte body gives length 116 and the opcode stored at offset 16.
    std::string message = compressed.substr(0, 16) + body;
    const int32_t total = int32_t(message.size());
    std::memcpy(message.data(), &total, 4);
    std::memcpy(message.data() + 12, compressed.data() + 16, 4);
    return message;
}

std::string Compressed(const std::string& message, uint8_t compressorId) {
    // Only what follows the 16-byte header is compressed.
    const std::string body = message.substr(16);
    std::string packed;
    if (compressorId == 1) {
        size_t length = snappy_max_compressed_length(body.size());
        packed.resize(length);
        snappy_compress(body.data(), body.size(), packed.data(), &length);
        packed.resize(length);
    } else if (compressorId == 2) {
        uLongf length = compressBound(uLong(body.size()));
        packed.resize(length);
        compress(reinterpret_cast<Bytef*>(packed.data()), &length,
                 reinterpret_cast<const Bytef*>(body.data()), uLong(body.size()));
        packed.resize(length);
    } else {
        packed.resize(ZSTD_compressBound(body.size()));
        // Uses compression level 1. Any ID other than 1 and 2, not only 3, takes this branch.
        packed.resize(ZSTD_compress(packed.data(), packed.size(), body.data(), body.size(), 1));
    }
    // responseTo is copied from the message. The requestID is Header's fixed value, not the
    // message's own.
    std::string bytes = Header(int32_t(25 + packed.size()), Int32At(message, 8), OpCompressed);
    // The original opcode, then the uncompressed size, then the ID: the same layout that
    // Uncompressed reads back.
    PutInt32(bytes, Int32At(message, 12));
    PutInt32(bytes, int32_t(body.size()));
    bytes.push_back(char(compressorId));
    return bytes + packed;
}

std::string TRequest::CommandName() const {
    if (!Command) return "";
    // Returns the key of the first element that is present, skipping the others. A null command,
    // or one with no present element, gives "".
    for (const TBSONDocument::TElement& element : Command->Elements())
        if (Command->IsPresent(element)) return element.Key;
    return "";
}

bool TRequest::IsCommand() const {
    return OpCode == OpMsg || (OpCode == OpQuery && Namespace.ends_with(".$cmd"));
}

TScriptedServer::TResponder Hello(int maxWireVersion) {
    // Replies with OP_REPLY whatever the request's opcode, which suits a handshake sent over
    // OP_QUERY.
    return [maxWireVersion](const TRequest& request) {
        return TAnswer{OpReplyWith(request.RequestID,
                           BuildBSON({"ok", 1.0, "isWritablePrimary", true, "maxWireVersion", maxWireVersion,
                                      "maxBsonObjectSize", 1000, "maxMessageSizeBytes", 5000, "maxWriteBatchSize", 3}))};
    };
}

TScriptedServer::TResponder Answer(std::function<std::string(const TRequest&)> make) {
    // The answer keeps the defaults: the connection stays open and the bytes go out all at once.
    return [make](const TRequest& request) { return TAnswer{make(request)}; };
}

TScriptedServer::TResponder AnswerAndClose(std::function<std::string(const TRequest&)> make) {
    // Closing happens after the bytes are sent, so the client can still read them.
    return [make](const TRequest& request) { return TAnswer{make(request), true}; };
}

} // namespace corvessa::test
