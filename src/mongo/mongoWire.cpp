// The wire protocol: message framing, the handshake, commands over OP_MSG or OP_QUERY, cursors
// and batched inserts. Replies are read into reused buffers; cursor batches are located in the
// reply bytes and each document is decoded only when Next asks for it.
#include "mongo/mongoWire.h"

#include "mongo/mongoAuth.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sys/utsname.h>

namespace corvessa {

namespace {

// Every wire message starts with the same 16-byte header: length, requestID, responseTo and
// opCode, each a little-endian int32.
constexpr size_t HeaderSize = 16;
constexpr int32_t OpReply = 1;
constexpr int32_t OpQuery = 2004;
constexpr int32_t OpGetMore = 2005;
constexpr int32_t OpKillCursors = 2007;
constexpr int32_t OpCompressed = 2012;
constexpr int32_t OpMsg = 2013;
constexpr size_t CompressedHeaderSize = HeaderSize + 9; // originalOpcode, uncompressedSize, compressorId
constexpr int32_t CursorNotFoundCode = 43;
// The OP_REPLY documents start after 16 header bytes, 4 flag bytes, an 8-byte cursor ID, a 4-byte
// startingFrom and a 4-byte numberReturned: 36 in all.
constexpr size_t OpReplyDocuments = 36;

// Writes little-endian regardless of the host's byte order, least significant byte first.
void PutInt32(std::string& buffer, int32_t value) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = char(uint32_t(value) >> (8 * i));
    buffer.append(bytes, 4);
}

void PutInt64(std::string& buffer, int64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = char(uint64_t(value) >> (8 * i));
    buffer.append(bytes, 8);
}

void PutCString(std::string& buffer, std::string_view text) {
    buffer.append(text);
    buffer.push_back('\0');
}

// A BSON string element: type 2, key, int32 length, bytes, NUL.
void PutStringElement(std::string& buffer, std::string_view key, std::string_view value) {
    buffer.push_back('\x02');
    PutCString(buffer, key);
    PutInt32(buffer, int32_t(value.size() + 1));
    PutCString(buffer, value);
}

// Overwrites four bytes already in the buffer. This patches a length or ID that is only known once
// the bytes after it have been written.
void SetInt32At(std::string& buffer, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) buffer[offset + i] = char(uint32_t(value) >> (8 * i));
}

// Assembles the value byte by byte, so unaligned reply bytes can be read on any host without type
// punning.
int32_t Int32At(const char* bytes) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes[i])) << (8 * i);
    return int32_t(value);
}

int64_t Int64At(const char* bytes) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t(uint8_t(bytes[i])) << (8 * i);
    return int64_t(value);
}

[[noreturn]] void InvalidReply(const std::string& what) {
    throw EMongoTransferError("MongoWire: invalid response (" + what + ")");
}

// Walks the elements of one BSON document held in a byte range, without decoding values.
class TRawDocument {
public:
    // Value points into the document's bytes and stays valid only while they do. Size is the
    // length of the value alone, without the type byte and the key.
    struct TElement {
        uint8_t Type = 0;
        std::string_view Key;
        const char* Value = nullptr;
        size_t Size = 0;
    };

    // A document needs at least 5 bytes: its 4-byte length and the final NUL. The declared length
    // must fit the available bytes and end on a NUL byte, so later walks never read past it.
    TRawDocument(const char* data, size_t available) : Data_(data) {
        if (available < 5) InvalidReply("document too short");
        const int32_t size = Int32At(data);
        if (size < 5 || size_t(size) > available || data[size - 1] != '\0') InvalidReply("bad document length");
        Size_ = size_t(size);
    }

    // Calls visit(element) for each element in order; stops when visit returns false.
    template <typename F> void ForEach(F visit) const {
        // The walk starts after the length and stops before the final NUL. The memchr for the key
        // is limited to the bytes before that NUL, so a key cannot borrow the document's
        // terminator.
        size_t pos = 4;
        while (pos < Size_ - 1) {
            TElement element;
            element.Type = uint8_t(Data_[pos++]);
            const void* end = std::memchr(Data_ + pos, 0, Size_ - 1 - pos);
            if (!end) InvalidReply("unterminated key");
            element.Key = std::string_view(Data_ + pos, static_cast<const char*>(end) - (Data_ + pos));
            pos += element.Key.size() + 1;
            element.Value = Data_ + pos;
            element.Size = ValueSize(element.Type, Data_ + pos, Size_ - 1 - pos);
            pos += element.Size;
            if (!visit(element)) return;
        }
    }

    // Returns the first element with the key; later duplicates are not seen.
    bool Find(std::string_view key, TElement& found) const {
        bool hit = false;
        ForEach([&](const TElement& element) {
            if (element.Key != key) return true;
            found = element;
            hit = true;
            return false;
        });
        return hit;
    }

    // A numeric element as int64 (int32, int64 and double are accepted).
    bool FindInteger(std::string_view key, int64_t& value) const {
        // A double is truncated toward zero, so 2.9 gives 2.
        TElement element;
        if (!Find(key, element)) return false;
        switch (element.Type) {
        case 0x10: value = Int32At(element.Value); return true;
        case 0x12: value = Int64At(element.Value); return true;
        case 0x01: {
            double number;
            std::memcpy(&number, element.Value, 8);
            value = int64_t(number);
            return true;
        }
        default: return false;
        }
    }

    // An absent key or a non-string element gives "", the same as an empty string.
    std::string FindString(std::string_view key) const {
        TElement element;
        if (!Find(key, element) || element.Type != 0x02) return "";
        // The length counts the final NUL, so a string element has at least 5 bytes.
        if (element.Size < 5 || element.Value[element.Size - 1] != '\0') InvalidReply("bad string");
        return std::string(element.Value + 4, element.Size - 5);
    }

    size_t Size() const { return Size_; }

private:
    // Computes how many bytes a value of the given BSON type takes, checking each step against the
    // bytes left in the document.
    static size_t ValueSize(uint8_t type, const char* value, size_t available) {
        auto need = [&](size_t size) {
            if (size > available) InvalidReply("element overruns its document");
            return size;
        };
        // lengthPrefixed covers the 4-byte length, the length itself and extra fixed bytes that
        // follow it. For the string "ab", the length is 3 (with its NUL), so the value takes 4 + 3
        // = 7 bytes.
        auto lengthPrefixed = [&](size_t extra) {
            need(4);
            const int32_t length = Int32At(value);
            if (length < 0) InvalidReply("negative length");
            return need(4 + extra + size_t(length));
        };
        auto cstringEnd = [&](size_t from) {
            // cstringEnd returns the offset just past the NUL that ends a C string starting at
            // from. Type 0x0B chains two of them, the second starting where the first ends.
            const void* end = std::memchr(value + from, 0, available > from ? available - from : 0);
            if (!end) InvalidReply("unterminated string");
            return size_t(static_cast<const char*>(end) - value) + 1;
        };
        switch (type) {
        case 0x01: case 0x09: case 0x11: case 0x12: return need(8);
        case 0x02: case 0x0D: case 0x0E: return lengthPrefixed(0);
        // For these types the int32 counts its own 4 bytes, so it is taken as the whole size. It
        // must be at least 5, as for a document.
        case 0x03: case 0x04: case 0x0F: {
            need(4);
            const int32_t length = Int32At(value);
            if (length < 5) InvalidReply("bad embedded length");
            return need(size_t(length));
        }
        case 0x05: return lengthPrefixed(1);
        // These types carry no value bytes at all.
        case 0x06: case 0x0A: case 0x7F: case 0xFF: return 0;
        case 0x07: return need(12);
        case 0x08: return need(1);
        case 0x0B: return cstringEnd(cstringEnd(0));
        case 0x0C: return lengthPrefixed(12);
        case 0x10: return need(4);
        case 0x13: return need(16);
        default: InvalidReply("unknown element type " + std::to_string(type));
        }
    }

    // Data_ is not owned: a TRawDocument must not outlive the buffer it walks.
    const char* Data_;
    size_t Size_ = 0;
};

// Booleans count as numbers here, so ok: true reads as 1. Strings and other types give nullopt.
std::optional<double> NumberOf(const Variant& value) {
    switch (value.VarType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64:
        return double(value.AsInt64());
    case varUInt64: return double(value.AsUInt64());
    case varSingle: case varDouble: case varCurrency: return value.AsDouble();
    case varBoolean: return value.AsBool() ? 1.0 : 0.0;
    default: return std::nullopt;
    }
}

// The first present key of a document (a command's name).
std::string FirstKey(const TBSONDocument& document) {
    for (const auto& element : document.Elements())
        if (document.IsPresent(element)) return element.Key;
    return "";
}

std::string CommandFailureText(const std::string& name, const std::string* errmsg) {
    if (!errmsg) return "Unspecified error with \"" + name + "\"";
    return "Command \"" + name + "\" failed: " + *errmsg;
}

// The first key of the command a message carries (an OP_MSG's body, an OP_QUERY's query); "" when
// the message holds none.
std::string_view CommandNameOf(const std::string& message) {
    // The parsing depends on the opcode. For OP_MSG, the body section's kind byte 0 sits at 20,
    // right after the 4 flag bytes, so the document starts at 21. For OP_QUERY, the collection
    // name starts at 20, and the document follows its NUL plus 8 bytes of skip and return counts.
    const int32_t opCode = Int32At(message.data() + 12);
    size_t document = 0;
    if (opCode == OpMsg && message.size() > 21 && message[20] == '\0') {
        document = 21;
    } else if (opCode == OpQuery) {
        const size_t end = message.find('\0', 20);
        if (end == std::string::npos) return "";
        document = end + 1 + 8;
    } else {
        return "";
    }
    // Offset document + 4 holds the first element's type. A 0 there means an empty document, which
    // has no command name. The key starts one byte later, at document + 5.
    if (document + 6 > message.size() || message[document + 4] == '\0') return "";
    const size_t keyStart = document + 5;
    const size_t keyEnd = message.find('\0', keyStart);
    if (keyEnd == std::string::npos) return "";
    return std::string_view(message).substr(keyStart, keyEnd - keyStart);
}

// Messages that may go as OP_COMPRESSED: OP_MSG and OP_QUERY, but never the handshake or a step of
// a logon, whose secrets compression could reveal.
bool MayCompress(const std::string& message) {
    const int32_t opCode = Int32At(message.data() + 12);
    if (opCode != OpMsg && opCode != OpQuery) return false;
    static constexpr std::string_view NeverCompressed[] = {
        "hello",        "isMaster",   "ismaster",   "saslStart",       "saslContinue",   "getnonce",
        "authenticate", "createUser", "updateUser", "copydbSaslStart", "copydbgetnonce", "copydb"};
    const std::string_view name = CommandNameOf(message);
    return std::find(std::begin(NeverCompressed), std::end(NeverCompressed), name) ==
           std::end(NeverCompressed);
}

// The first line of /etc/os-release's PRETTY_NAME, unquoted; "" when there is none.
std::string OsPrettyName() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("PRETTY_NAME=")) continue;
        std::string value = line.substr(12);
        // The surrounding quotes are removed only when both ends hold the same quote character.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

// The adjacent string literals are joined at compile time, so the compiler's version text is fixed
// in the binary.
std::string CompilerText() {
#if defined(__clang__)
    return "C++20, clang " __clang_version__;
#elif defined(__GNUC__)
    return "C++20, GCC " __VERSION__;
#else
    return "C++20";
#endif
}

// Measures a document by serialising it in full.
size_t BsonSize(const IBSONDocument& document) {
    return document->ToBytes().size();
}

// The reply's "ok" equals 1 (an absent "ok" does not), read from the raw reply.
bool RawOk(const TRawDocument& reply) {
    TRawDocument::TElement ok;
    if (!reply.Find("ok", ok)) return false;
    switch (ok.Type) {
    case 0x01: {
        double number;
        std::memcpy(&number, ok.Value, 8);
        return number == 1.0;
    }
    case 0x10: return Int32At(ok.Value) == 1;
    case 0x12: return Int64At(ok.Value) == 1;
    case 0x08: return ok.Value[0] == 1;
    default: return false;
    }
}

// A count in a reply: an integer, or a double holding one (never a Boolean or a text).
std::optional<int64_t> CountOf(const Variant* value) {
    if (!value) return std::nullopt;
    switch (value->VarType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64:
        return value->AsInt64();
    case varDouble: {
        const double number = value->AsDouble();
        if (number != std::floor(number) || std::fabs(number) > 1e15) return std::nullopt;
        return int64_t(number);
    }
    default: return std::nullopt;
    }
}

// The statements of an update reply's "upserted" list ({index, _id} each, absent when none
// upserted): each names a statement that was tried and did not fail, and none is named twice.
int64_t UpsertedCount(const TBSONDocument& reply, size_t tried, const std::vector<TMongoWriteError>& errors) {
    // named first marks the statements that failed. An upsert entry that points at one of them,
    // repeats an index, or lies outside the statements tried is rejected. For example, with 3
    // tried and an error at index 1, entries 0 and 2 count 2, and an entry with index 1 is
    // invalid.
    const Variant* found = reply.Find("upserted");
    if (!found) return 0;
    if (!found->IsArray()) InvalidReply("the update reply's \"upserted\" is not an array");
    std::vector<bool> named(tried, false);
    for (const TMongoWriteError& error : errors) named[size_t(error.Index)] = true;
    int64_t count = 0;
    for (const Variant& item : found->AsArray().Items) {
        const IBSONDocument& entry = item.IsDocument() ? item.AsDocument() : nullptr;
        if (!entry) InvalidReply("upserted entry is not a document");
        const std::optional<int64_t> index = CountOf(entry->Find("index"));
        if (!index || *index < 0 || size_t(*index) >= tried || named[size_t(*index)])
            InvalidReply("upserted index out of range or repeated");
        named[size_t(*index)] = true;
        ++count;
    }
    return count;
}

// The server closed or reset the connection (rather than answering wrongly or not in time).
bool ServerClosedConnection(const std::exception& error) {
    // Reset, broken pipe and aborted connection count as a closed connection, as does
    // EMongoConnectionLost from ReadReply. A time-out or a malformed reply does not.
    if (dynamic_cast<const EMongoConnectionLost*>(&error)) return true;
    const auto* socket = dynamic_cast<const ETcpSocketError*>(&error);
    return socket && (socket->ErrorCode == ECONNRESET || socket->ErrorCode == EPIPE ||
                      socket->ErrorCode == ECONNABORTED);
}

// {$query: filter, $orderby: sort, $hint: hint} or a plain filter, split into find options.
void AddFilter(TBSONDocument& find, const IBSONDocument& query) {
    // A null query becomes an empty filter. The $query form splits into filter, sort and hint; any
    // other keys of the wrapper are dropped.
    const Variant* wrapped = query ? query->Find("$query") : nullptr;
    if (!wrapped) {
        find.Set_Item("filter", query ? Variant(query) : Variant(NewBSON()));
        return;
    }
    find.Set_Item("filter", *wrapped);
    if (const Variant* sort = query->Find("$orderby")) find.Set_Item("sort", *sort);
    if (const Variant* hint = query->Find("$hint")) find.Set_Item("hint", *hint);
}

// The codes of a server that is not, or no longer, the primary; it refuses the write before it
// applies any of it.
constexpr int32_t NotWritablePrimaryCodes[] = {10107, 13435, 13436};
// Besides those: stepping down, shutting down, recovering, network failures seen by a router, time
// limits; the write may have been applied in part.
constexpr int32_t OtherRetryableWriteCodes[] = {189, 91, 11600, 11602, 7, 6, 89, 9001, 262};

// A reply or error that names the label servers give to writes worth retrying.
bool HasRetryableWriteLabel(const TBSONDocument& reply) {
    const Variant* labels = reply.Find("errorLabels");
    if (!labels || !labels->IsArray()) return false;
    for (const Variant& label : labels->AsArray().Items)
        if (label.VarType() == varOleStr && label.AsString() == "RetryableWriteError") return true;
    return false;
}

// A command error whose label makes it retryable, whatever its code.
class EMongoRetryableWriteError : public EMongoCommandError {
public:
    using EMongoCommandError::EMongoCommandError;
};

} // namespace

bool IsNotWritablePrimaryCode(int32_t code) {
    return std::find(std::begin(NotWritablePrimaryCodes), std::end(NotWritablePrimaryCodes), code) !=
           std::end(NotWritablePrimaryCodes);
}

// A code qualifies when it is in either list.
bool IsRetryableWriteCode(int32_t code) {
    return IsNotWritablePrimaryCode(code) ||
           std::find(std::begin(OtherRetryableWriteCodes), std::end(OtherRetryableWriteCodes), code) !=
               std::end(OtherRetryableWriteCodes);
}

// "ok" must be numeric or Boolean and equal to 1. A string "1" or an absent "ok" fails.
bool IsReplyOk(const TBSONDocument& reply) {
    const Variant* ok = reply.Find("ok");
    if (!ok) return false;
    const std::optional<double> number = NumberOf(*ok);
    return number && *number == 1.0;
}

// A non-numeric or out-of-int32-range value gives the fallback. A double inside the range is
// truncated, so 3.7 gives 3.
int32_t ReplyInteger(const TBSONDocument& reply, std::string_view key, int32_t fallback) {
    const Variant* value = reply.Find(key);
    if (!value) return fallback;
    const std::optional<double> number = NumberOf(*value);
    if (!number || *number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max())
        return fallback;
    return int32_t(*number);
}

// Shrinks the client document in stages until it fits. If the document is still 30 bytes over
// after the "os" details go, a 50-byte platform text is cut to 20 bytes. A BSON string's length
// prefix stays 4 bytes whatever the text, so removing n text bytes shrinks the document by exactly
// n. When the excess is at least the whole platform text, the platform field is dropped.
IBSONDocument ClientMetadata(const std::string& appName, const std::string& osType, const std::string& osName,
                             const std::string& architecture, const std::string& osVersion,
                             std::string platform) {
    const auto build = [&](bool osDetails, const std::optional<std::string>& platformText) {
        IBSONDocument client = NewBSON();
        if (!appName.empty()) client->Set_Item("application", Variant(BuildBSON({"name", appName})));
        client->Set_Item("driver", Variant(BuildBSON({"name", "corvessa", "version", CORVESSA_VERSION})));
        IBSONDocument os = BuildBSON({"type", osType.empty() ? std::string("unknown") : osType});
        if (osDetails) {
            if (!osName.empty()) os->Set_Item("name", Variant(osName));
            if (!architecture.empty()) os->Set_Item("architecture", Variant(architecture));
            if (!osVersion.empty()) os->Set_Item("version", Variant(osVersion));
        }
        client->Set_Item("os", Variant(os));
        if (platformText) client->Set_Item("platform", Variant(*platformText));
        return client;
    };
    IBSONDocument client = build(true, platform);
    if (BsonSize(client) <= MaxClientDocumentBytes) return client;
    // Too large: the optional fields of "os" go first, then the platform text is shortened.
    client = build(false, platform);
    const size_t size = BsonSize(client);
    if (size <= MaxClientDocumentBytes) return client;
    const size_t excess = size - MaxClientDocumentBytes;
    if (excess >= platform.size()) return build(false, std::nullopt);
    platform.resize(platform.size() - excess);
    // Not in the middle of a UTF-8 sequence.
    while (!platform.empty() && (static_cast<unsigned char>(platform.back()) & 0xC0) == 0x80)
        platform.pop_back();
    if (!platform.empty() && static_cast<unsigned char>(platform.back()) >= 0xC0) platform.pop_back();
    return build(false, platform);
}

// When uname fails, the fields are empty. ClientMetadata then reports the type "unknown" and
// leaves out the other "os" fields.
IBSONDocument ClientMetadata(const std::string& appName) {
    utsname system{};
    const bool named = ::uname(&system) == 0;
    return ClientMetadata(appName, named ? system.sysname : "", OsPrettyName(), named ? system.machine : "",
                          named ? system.release : "", CompilerText());
}

// ---- TMongoWire ------------------------------------------------------------------------------

TMongoWire::TMongoWire(std::string database) : Database_(std::move(database)), SessionId_(RandomBytes(16)) {
    // A random UUID (version 4, variant 1).
    SessionId_[6] = char((uint8_t(SessionId_[6]) & 0x0F) | 0x40);
    SessionId_[8] = char((uint8_t(SessionId_[8]) & 0x3F) | 0x80);
    // Both buffers are reused for every message, so reserving once avoids growing them for typical
    // traffic.
    Message_.reserve(65536);
    Reply_.reserve(65536);
}

TMongoWire::~TMongoWire() = default;

// Disconnect, Handshake and RunCommand lock Lock_ again on this thread, so Lock_ must allow
// recursive locking. The limits and the compressor are reset first, so values from a previous
// server cannot shape this handshake.
void TMongoWire::Connect(const std::string& host, int port) {
    std::lock_guard lock(Lock_);
    Disconnect();
    MaxWireVersion_ = 0;
    MaxBsonObjectSize_ = 16 * 1024 * 1024;
    MaxMessageSizeBytes_ = MaxReplyLength;
    MaxWriteBatchSize_ = 1000;
    HelloReply_.reset();
    Compressor_.reset();
    Socket_.ConnectTimeoutMs = ConnectTimeoutMs;
    Socket_.ReadTimeoutMs = ReadTimeoutMs;
    Socket_.Tls = Tls;
    Host_ = host;
    Port_ = port;
    HasAddress_ = true;
    Socket_.Connect(host, port);
    Socket_.SetNoDelay();
    // A failed handshake closes the socket but keeps Host_, Port_ and HasAddress_, so Reconnect
    // can try the same address later.
    try {
        Handshake();
    } catch (...) {
        Socket_.Disconnect();
        throw;
    }
}

void TMongoWire::Disconnect() {
    std::lock_guard lock(Lock_);
    Socket_.Disconnect();
}

// A Rediscover hook, when set, replaces the plain reconnect to the last address. AfterReconnect
// runs after either path succeeds.
void TMongoWire::Reconnect() {
    std::lock_guard lock(Lock_);
    if (!HasAddress_) throw EMongoNotConnected("MongoWire: not connected");
    if (Rediscover) {
        Rediscover(*this);
    } else {
        // Copied because Connect takes the host by reference and assigns Host_ from it.
        const std::string host = Host_;
        Connect(host, Port_);
    }
    if (AfterReconnect) AfterReconnect(*this);
}

// Needs OP_MSG, a hello reply, a non-null logicalSessionTimeoutMinutes, and either a replica set
// member (setName) or a router (msg "isdbgrid"). A standalone server gets no session fields in
// writes.
bool TMongoWire::RetryableWrites() const {
    if (!RetryWrites || !UsesOpMsg() || !HelloReply_) return false;
    const Variant* timeout = HelloReply_->Find("logicalSessionTimeoutMinutes");
    if (!timeout || timeout->VarType() == varNull || timeout->VarType() == varEmpty) return false;
    const Variant* message = HelloReply_->Find("msg");
    const bool router = message && message->VarType() == varOleStr && message->AsString() == "isdbgrid";
    return router || HelloReply_->Has("setName");
}

std::string TMongoWire::Compressor() const {
    return Compressor_ ? WireCompressorName(*Compressor_) : "";
}

void TMongoWire::Handshake() {
    // The handshake always goes as OP_QUERY: every server version accepts that for it. It tells
    // the server who connects (the client document) and which compressors this side takes.
    if (AppName.size() > MaxAppNameBytes)
        throw EMongoConnectFailed("MongoWire: the application name is longer than " +
                                  std::to_string(MaxAppNameBytes) + " bytes");
    const IBSONDocument client = ClientMetadata(AppName);
    TVarArray offered = TVarArray::Create(varVariant, 0);
    // Only names WireCompressorOf knows are offered, in the order of Compressors. An unknown name
    // is silently left out.
    for (const std::string& name : Compressors)
        if (WireCompressorOf(name)) offered.Items.emplace_back(name);
    // With nothing offered, High becomes -1, the bound of an empty array.
    offered.Bounds[0].High = int32_t(offered.Items.size()) - 1;
    const auto handshake = [&](const char* command) {
        IBSONDocument document = BuildBSON({command, 1});
        document->Set_Item("client", Variant(client));
        document->Set_Item("compression", Variant(offered));
        return document;
    };
    IBSONDocument reply;
    // Only a query failure is swallowed here. A connection or transfer error from hello propagates
    // and ends Connect.
    try {
        reply = RunCommand("admin", handshake("hello"));
    } catch (const EMongoQueryError&) {
        // a server older than hello may answer with a query failure
    }
    // isMaster is sent after either a failed hello reply or the swallowed query failure. Its own
    // errors are not caught.
    if (!reply || !IsReplyOk(*reply)) {
        reply = RunCommand("admin", handshake("isMaster"));
        if (!IsReplyOk(*reply)) {
            const Variant* errmsg = reply->Find("errmsg");
            throw EMongoConnectFailed("MongoWire: handshake failed: " +
                                      (errmsg ? VarToStr(*errmsg) : std::string("no hello or isMaster")));
        }
    }
    HelloReply_ = reply;
    MaxWireVersion_ = ReplyInteger(*reply, "maxWireVersion", 0);
    MaxBsonObjectSize_ = ReplyInteger(*reply, "maxBsonObjectSize", MaxBsonObjectSize_);
    // The server may announce any limit, but messages never grow past MaxReplyLength.
    MaxMessageSizeBytes_ = std::min(ReplyInteger(*reply, "maxMessageSizeBytes", MaxMessageSizeBytes_), MaxReplyLength);
    MaxWriteBatchSize_ = ReplyInteger(*reply, "maxWriteBatchSize", MaxWriteBatchSize_);
    if (MaxBsonObjectSize_ <= 0 || MaxMessageSizeBytes_ <= 0 || MaxWriteBatchSize_ <= 0)
        throw EMongoConnectFailed("MongoWire: handshake failed: the server reported invalid limits");
    // The first of this side's compressors that the server names too.
    const Variant* agreed = reply->Find("compression");
    // The preference is this side's order, not the server's. Compressor_ stays empty when the
    // server names none of them, and then no message is compressed.
    if (agreed && agreed->IsArray())
        for (const std::string& name : Compressors) {
            const auto& items = agreed->AsArray().Items;
            if (std::any_of(items.begin(), items.end(),
                            [&](const Variant& item) { return VarToStr(item) == name; })) {
                Compressor_ = WireCompressorOf(name);
                if (Compressor_) break;
            }
        }
}

void TMongoWire::RequireConnected() const {
    if (!Socket_.Connected()) throw EMongoNotConnected("MongoWire: not connected");
}

// Leaves 16 zero bytes for the header, whose length, requestID and responseTo SendMessage fills
// in. The int32 after the header is the flags, or the reserved field of OP_GETMORE and
// OP_KILL_CURSORS. Only OP_QUERY and OP_GETMORE carry a namespace after it.
void TMongoWire::BeginMessage(std::string& message, int32_t opCode, int32_t flags, const std::string& nameSpace) {
    message.clear();
    message.append(HeaderSize, '\0');
    SetInt32At(message, 12, opCode);
    PutInt32(message, flags);
    if (opCode != OpKillCursors && opCode != OpMsg) PutCString(message, nameSpace);
}

// Writes a kind-0 section. When the command has no "$db", its final NUL is removed, the element
// appended, the NUL restored and the length patched. For example, {ping: 1} is 15 bytes, and
// "$db": "admin" adds 15 more, giving 30.
void TMongoWire::AppendBody(std::string& message, const TBSONDocument& command, const std::string& database) {
    message.push_back('\0'); // section kind 0: the body
    const size_t start = message.size();
    command.Save(message);
    if (command.Has("$db")) return;
    message.pop_back(); // reopen the document to add "$db"
    PutStringElement(message, "$db", database);
    message.push_back('\0');
    SetInt32At(message, start, int32_t(message.size() - start));
}

// requestID wraps from the int32 maximum back to 1, so it is never 0 or negative. A compressed
// message keeps the header but swaps in OP_COMPRESSED, then writes the original opcode, the body
// size without the 16 header bytes, the compressor ID and the compressed body.
int32_t TMongoWire::SendMessage(std::string& message) {
    RequireConnected();
    const int32_t requestID = NextRequestID_;
    NextRequestID_ = NextRequestID_ == std::numeric_limits<int32_t>::max() ? 1 : NextRequestID_ + 1;
    SetInt32At(message, 0, int32_t(message.size()));
    SetInt32At(message, 4, requestID);
    SetInt32At(message, 8, 0);
    if (!Compressor_ || !MayCompress(message)) {
        Socket_.SendAll(message.data(), message.size());
        return requestID;
    }
    Compressed_.assign(message, 0, HeaderSize);
    SetInt32At(Compressed_, 12, OpCompressed);
    PutInt32(Compressed_, Int32At(message.data() + 12));
    PutInt32(Compressed_, int32_t(message.size() - HeaderSize));
    Compressed_.push_back(char(*Compressor_));
    CompressBody(*Compressor_, ZlibCompressionLevel, std::string_view(message).substr(HeaderSize),
                 Compressed_);
    SetInt32At(Compressed_, 0, int32_t(Compressed_.size()));
    Socket_.SendAll(Compressed_.data(), Compressed_.size());
    return requestID;
}

// After a bad frame, the stream's position is unknown, so the socket is closed before the transfer
// error is raised.
void TMongoWire::DropConnection(const std::string& message) {
    Socket_.Disconnect();
    throw EMongoTransferError(message);
}

// TDeadline ends the read deadline on every exit, including the throws below. lose raises
// EMongoConnectionLost, which ServerClosedConnection recognises and inserts may answer with a
// reconnect. DropConnection raises EMongoTransferError, which they do not.
void TMongoWire::ReadReply(int32_t requestID, std::string& reply) {
    RequireConnected();
    struct TDeadline {
        TTcpSocket& Socket;
        explicit TDeadline(TTcpSocket& socket) : Socket(socket) { Socket.BeginReadDeadline(); }
        ~TDeadline() { Socket.EndReadDeadline(); }
    } deadline(Socket_);
    const auto lose = [this](const std::string& message) {
        Socket_.Disconnect();
        throw EMongoConnectionLost(message);
    };
    char header[HeaderSize];
    size_t received = 0;
    while (received < HeaderSize) {
        const size_t count = Socket_.ReceiveBuf(header + received, HeaderSize - received);
        if (count == 0) break;
        received += count;
    }
    // No byte at all means the server closed the connection between messages. Part of a header
    // means it broke off in the middle of one.
    if (received == 0) lose("MongoWire: the server closed the connection");
    if (received < HeaderSize) lose("MongoWire: invalid response");
    const int32_t length = Int32At(header);
    if (length < int32_t(HeaderSize) || length > MaxReplyLength)
        DropConnection("MongoWire: invalid reply length " + std::to_string(length) + ", connection dropped");
    reply.resize(size_t(length));
    std::memcpy(reply.data(), header, HeaderSize);
    if (!Socket_.ReceiveAll(reply.data() + HeaderSize, size_t(length) - HeaderSize))
        lose("MongoWire: response aborted");
    const int32_t responseTo = Int32At(header + 8);
    // A reply to another request means the stream is out of step with the requests, so the
    // connection is dropped.
    if (responseTo != requestID)
        DropConnection("MongoWire: unexpected response, requestID:" + std::to_string(responseTo));
    if (Int32At(header + 12) != OpCompressed) return;
    // OP_COMPRESSED: the message it wraps takes its place, with the original opcode.
    if (reply.size() < CompressedHeaderSize) InvalidReply("OP_COMPRESSED too short");
    const int32_t originalOpCode = Int32At(reply.data() + 16);
    const int32_t size = Int32At(reply.data() + 20);
    if (size < 0 || size > MaxReplyLength - int32_t(HeaderSize))
        DropConnection("MongoWire: invalid uncompressed reply length " + std::to_string(size) +
                       ", connection dropped");
    const uint8_t compressorId = uint8_t(reply[24]);
    // The compressed bytes are moved to Compressed_ because the body is decompressed into reply
    // right after its header, overwriting them.
    Compressed_.assign(reply, CompressedHeaderSize);
    reply.resize(HeaderSize);
    DecompressBody(compressorId, Compressed_, size_t(size), reply);
    // The length and opcode are patched so callers see an ordinary uncompressed message.
    SetInt32At(reply, 0, int32_t(reply.size()));
    SetInt32At(reply, 12, originalOpCode);
}

// Returns the offset of the reply's body document within reply.
size_t TMongoWire::ReadReplyBody(int32_t requestID, std::string& reply, const std::string& context) {
    ReadReply(requestID, reply);
    const int32_t opCode = Int32At(reply.data() + 12);
    if (opCode == OpMsg) {
        if (reply.size() < 21) InvalidReply("OP_MSG too short");
        const int32_t flags = Int32At(reply.data() + 16);
        // Flag bit 0 means a 4-byte checksum ends the message, so the walk stops before it.
        size_t end = reply.size() - ((flags & 1) ? 4 : 0);
        size_t pos = 20;
        size_t body = 0;
        while (pos < end) {
            const char kind = reply[pos++];
            if (pos + 4 > end) InvalidReply("section overruns the message");
            // A section of either kind starts with an int32 that counts itself: a document's
            // length for kind 0, the sequence's length for kind 1. Kind-1 sections are stepped
            // over, and the last kind-0 section found is the body.
            const int32_t size = Int32At(reply.data() + pos);
            if (size < 5 || size_t(size) > end - pos) InvalidReply("section overruns the message");
            if (kind == 0) body = pos;
            else if (kind != 1) InvalidReply("unknown section kind");
            pos += size_t(size);
        }
        // A body can start no earlier than offset 21, so 0 can only mean that none was found.
        if (!body) InvalidReply("no body section");
        return body;
    }
    if (opCode != OpReply) InvalidReply("unexpected opcode " + std::to_string(opCode));
    if (reply.size() < OpReplyDocuments) InvalidReply("OP_REPLY too short");
    const int32_t flags = Int32At(reply.data() + 16);
    const int32_t numberReturned = Int32At(reply.data() + 32);
    // Flag bit 0 reports a lost cursor, and bit 1 a query failure whose document holds "$err".
    if (flags & 1) throw EMongoQueryError(context + "cursor not found");
    if (numberReturned <= 0 || reply.size() == OpReplyDocuments)
        throw EMongoQueryError(context + "no documents returned");
    if (flags & 2) {
        TBSONDocument failure;
        failure.Load(reply.data() + OpReplyDocuments, reply.size() - OpReplyDocuments);
        const Variant* err = failure.Find("$err");
        throw EMongoQueryError(context + (err ? VarToStr(*err) : std::string()));
    }
    return OpReplyDocuments;
}

// Message_ is shared by every request of the connection; the reply goes into the buffer the caller
// passes. OP_QUERY sends the command to the database's "$cmd" collection, asking for 1 document.
size_t TMongoWire::Roundtrip(const std::string& database, const TBSONDocument& command, std::string& reply) {
    RequireConnected();
    if (UsesOpMsg()) {
        BeginMessage(Message_, OpMsg, 0, "");
        AppendBody(Message_, command, database);
    } else {
        BeginMessage(Message_, OpQuery, 0, database + ".$cmd");
        PutInt32(Message_, 0); // numberToSkip
        PutInt32(Message_, 1); // numberToReturn
        command.Save(Message_);
    }
    return ReadReplyBody(SendMessage(Message_), reply, "MongoWire.Get: ");
}

IBSONDocument TMongoWire::RunCommand(const std::string& database, const IBSONDocument& command) {
    std::lock_guard lock(Lock_);
    // A null command is sent as an empty document.
    const size_t body = Roundtrip(database, command ? *command : *NewBSON(), Reply_);
    IBSONDocument reply = NewBSON();
    // The reply is decoded into a new document, so Reply_ can be reused by the next call.
    reply->Load(Reply_.data() + body, Reply_.size() - body);
    return reply;
}

// "$cmd" runs the query as a command. Any other collection opens a one-document cursor, and the
// cursor's destructor kills a server cursor left open when this returns.
IBSONDocument TMongoWire::Get(const std::string& collection, const IBSONDocument& query,
                              const IBSONDocument& fields) {
    std::lock_guard lock(Lock_);
    if (collection == "$cmd") return RunCommand(Database_, query);
    TMongoWireQuery cursor(*this);
    cursor.Context_ = "MongoWire.Get: ";
    cursor.NumberToReturn = 1;
    cursor.Query(collection, query, 0, fields);
    IBSONDocument document = NewBSON();
    if (!cursor.Next(document)) throw EMongoQueryError("MongoWire.Get: no documents returned");
    return document;
}

IBSONDocument TMongoWire::Command(const IBSONDocument& command) {
    // The reply is checked for ok. Any exception raised while building the failure text becomes a
    // plain "Command failed", without a code.
    if (!command) throw EMongoException("MongoWire.Command: Doc required");
    IBSONDocument reply = RunCommand(Database_, command);
    if (IsReplyOk(*reply)) return reply;
    std::string text;
    int32_t code = 0;
    try {
        const Variant* errmsg = reply->Find("errmsg");
        const std::string message = errmsg ? VarToStr(*errmsg) : std::string();
        text = CommandFailureText(FirstKey(*command), errmsg ? &message : nullptr);
        code = ReplyInteger(*reply, "code", 0);
    } catch (const std::exception&) {
        throw EMongoCommandError("Command failed");
    }
    throw EMongoCommandError(text, code);
}

void TMongoWire::Insert(const std::string& collection, const IBSONDocument& document) {
    if (!document) throw EMongoException("MongoWire.Insert: Doc required");
    std::lock_guard lock(Lock_);
    // The batch object is kept while inserts go to the same collection, so its message buffer is
    // reused.
    if (!SingleInsert_ || SingleInsert_->Collection() != collection)
        SingleInsert_ = std::make_unique<TMongoInsertBatch>(*this, collection);
    SingleInsert_->Add(*document);
    const TMongoInsertResult result = SingleInsert_->Send();
    if (!result.WriteErrors.empty())
        throw EMongoCommandError(CommandFailureText("insert", &result.WriteErrors.front().Message),
                                 result.WriteErrors.front().Code);
    if (!result.WriteConcernError.empty())
        throw EMongoCommandError(CommandFailureText("insert", &result.WriteConcernError),
                                 result.WriteConcernErrorCode);
}

// Any exception, including a lost connection, reads as false.
bool TMongoWire::Ping() {
    try {
        RequirePing();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TMongoWire::RequirePing() {
    std::lock_guard lock(Lock_);
    const IBSONDocument reply = RunCommand("admin", BuildBSON({"ping", 1}));
    if (IsReplyOk(*reply)) return;
    const Variant* errmsg = reply->Find("errmsg");
    const std::string message = errmsg ? VarToStr(*errmsg) : std::string();
    throw EMongoCommandError(CommandFailureText("ping", errmsg ? &message : nullptr), ReplyInteger(*reply, "code", 0));
}

// ---- TMongoWireQuery -------------------------------------------------------------------------

TMongoWireQuery::TMongoWireQuery(TMongoWire& wire) : Wire_(wire) {
    Reply_.reserve(65536);
}

// A cursor that cannot be killed is left to end with the connection. The destructor must not
// throw.
TMongoWireQuery::~TMongoWireQuery() {
    try {
        KillCursor();
    } catch (const std::exception&) {
        // the cursor dies with the connection
    }
}

void TMongoWireQuery::Query(const std::string& collection, const IBSONDocument& query, int32_t flags,
                            const IBSONDocument& fields) {
    // Any cursor from an earlier query of this object is killed before the new one starts.
    KillCursor();
    std::lock_guard lock(Wire_.Lock_);
    Collection_ = collection;
    Batch_.clear();
    BatchIndex_ = 0;
    if (!Wire_.UsesOpMsg()) {
        Wire_.RequireConnected();
        std::string& message = Wire_.Message_;
        TMongoWire::BeginMessage(message, OpQuery, flags, Wire_.Database_ + "." + collection);
        PutInt32(message, NumberToSkip);
        PutInt32(message, NumberToReturn);
        if (query) query->Save(message);
        else NewBSON()->Save(message);
        if (fields) fields->Save(message);
        ReadOpReply(Wire_.SendMessage(message));
        return;
    }
    IBSONDocument find = BuildBSON({"find", collection});
    AddFilter(*find, query);
    if (fields) find->Set_Item("projection", Variant(fields));
    if (NumberToSkip > 0) find->Set_Item("skip", Variant(NumberToSkip));
    // Without OP_MSG, the legacy OP_QUERY message carries skip and return counts itself. With
    // OP_MSG, a negative NumberToReturn or 1 asks for at most that many documents in one batch, so
    // -5 gives limit 5 and singleBatch. A value above 1 sets only the batch size, and 0 leaves
    // both to the server.
    if (NumberToReturn < 0 || NumberToReturn == 1) {
        find->Set_Item("limit", Variant(NumberToReturn < 0 ? -NumberToReturn : 1));
        find->Set_Item("singleBatch", Variant(true));
    } else if (NumberToReturn > 1) {
        find->Set_Item("batchSize", Variant(NumberToReturn));
    }
    if (flags & mqfTailableCursor) find->Set_Item("tailable", Variant(true));
    if (flags & mqfNoCursorTimeout) find->Set_Item("noCursorTimeout", Variant(true));
    if (flags & mqfAwaitData) find->Set_Item("awaitData", Variant(true));
    if (flags & mqfPartial) find->Set_Item("allowPartialResults", Variant(true));
    ReadCursorReply(Wire_.Roundtrip(Wire_.Database_, *find, Reply_));
}

void TMongoWireQuery::ReadOpReply(int32_t requestID) {
    Wire_.ReadReply(requestID, Reply_);
    // The OP_REPLY fields read are the flags at 16, the cursor ID at 20 and numberReturned at 32.
    // Each document's length is checked and its offset recorded; documents are decoded only by
    // Next.
    if (Int32At(Reply_.data() + 12) != OpReply || Reply_.size() < OpReplyDocuments) InvalidReply("expected OP_REPLY");
    const int32_t flags = Int32At(Reply_.data() + 16);
    CursorID_ = Int64At(Reply_.data() + 20);
    const int32_t numberReturned = Int32At(Reply_.data() + 32);
    Batch_.clear();
    BatchIndex_ = 0;
    if (flags & 1) {
        CursorID_ = 0;
        throw EMongoQueryError(Context_ + "cursor not found");
    }
    if (flags & 2) {
        CursorID_ = 0;
        TBSONDocument failure;
        // The failure document is read only when the server sent one. Otherwise "$err" is absent
        // and the message carries just the context.
        if (numberReturned > 0) failure.Load(Reply_.data() + OpReplyDocuments, Reply_.size() - OpReplyDocuments);
        const Variant* err = failure.Find("$err");
        throw EMongoQueryError(Context_ + (err ? VarToStr(*err) : std::string()));
    }
    size_t pos = OpReplyDocuments;
    for (int32_t i = 0; i < numberReturned; ++i) {
        const TRawDocument document(Reply_.data() + pos, Reply_.size() - pos);
        Batch_.push_back(uint32_t(pos));
        pos += document.Size();
    }
}

void TMongoWireQuery::ReadCursorReply(size_t body) {
    // The cursor reply is walked in place. Batch_ holds offsets into Reply_, valid until the next
    // reply overwrites the buffer.
    const TRawDocument reply(Reply_.data() + body, Reply_.size() - body);
    Batch_.clear();
    BatchIndex_ = 0;
    if (!RawOk(reply)) {
        CursorID_ = 0;
        int64_t code = 0;
        reply.FindInteger("code", code);
        // A cursor the server no longer knows gives the same text as the OP_REPLY path's "cursor
        // not found".
        if (code == CursorNotFoundCode) throw EMongoQueryError(Context_ + "cursor not found");
        throw EMongoQueryError(Context_ + reply.FindString("errmsg"));
    }
    TRawDocument::TElement cursorElement;
    if (!reply.Find("cursor", cursorElement) || cursorElement.Type != 0x03) InvalidReply("no cursor");
    const TRawDocument cursor(cursorElement.Value, cursorElement.Size);
    int64_t id = 0;
    if (!cursor.FindInteger("id", id)) InvalidReply("no cursor id");
    CursorID_ = id;
    const std::string nameSpace = cursor.FindString("ns");
    const size_t dot = nameSpace.find('.');
    // The collection is everything after the first dot, so "db.a.b" gives "a.b". getMore and
    // killCursors then name the one the server reports.
    if (dot != std::string::npos) Collection_ = nameSpace.substr(dot + 1);
    TRawDocument::TElement batchElement;
    if (!cursor.Find("firstBatch", batchElement) && !cursor.Find("nextBatch", batchElement)) InvalidReply("no batch");
    if (batchElement.Type != 0x04) InvalidReply("batch is not an array");
    const TRawDocument batch(batchElement.Value, batchElement.Size);
    batch.ForEach([&](const TRawDocument::TElement& element) {
        if (element.Type != 0x03) InvalidReply("batch entry is not a document");
        // The offset is taken from the start of Reply_, not from the body, so NextBytes can use it
        // directly.
        Batch_.push_back(uint32_t(element.Value - Reply_.data()));
        return true;
    });
}

// A new batch is fetched only when the current one is used up and the cursor is still open. The
// returned view points into Reply_ and stays valid only until the next fetch.
bool TMongoWireQuery::NextBytes(std::string_view& bytes) {
    if (BatchIndex_ >= Batch_.size()) {
        if (CursorID_ == 0) return false;
        std::lock_guard lock(Wire_.Lock_);
        if (Wire_.UsesOpMsg()) {
            IBSONDocument getMore = BuildBSON({"getMore", Variant(static_cast<long long>(CursorID_)), "collection",
                                               Collection_});
            if (NumberToReturn > 1) getMore->Set_Item("batchSize", Variant(NumberToReturn));
            ReadCursorReply(Wire_.Roundtrip(Wire_.Database_, *getMore, Reply_));
        } else {
            Wire_.RequireConnected();
            std::string& message = Wire_.Message_;
            TMongoWire::BeginMessage(message, OpGetMore, 0, Wire_.Database_ + "." + Collection_);
            PutInt32(message, NumberToReturn);
            PutInt64(message, CursorID_);
            ReadOpReply(Wire_.SendMessage(message));
        }
        // An empty batch returns false but keeps CursorID_. A later call therefore asks the server
        // again, as a tailable cursor needs.
        if (Batch_.empty()) return false;
    }
    const uint32_t offset = Batch_[BatchIndex_++];
    const TRawDocument document(Reply_.data() + offset, Reply_.size() - offset);
    bytes = std::string_view(Reply_.data() + offset, document.Size());
    return true;
}

bool TMongoWireQuery::Next(const IBSONDocument& document) {
    if (!document) throw EMongoException("MongoWireQuery.Next: Doc required");
    std::string_view bytes;
    if (!NextBytes(bytes)) return false;
    // Values are cleared before loading, so fields of the previous document do not carry over.
    document->ClearValues();
    document->Load(bytes.data(), bytes.size());
    return true;
}

void TMongoWireQuery::KillCursor() {
    if (CursorID_ == 0) return;
    const int64_t id = CursorID_;
    // CursorID_ is cleared before the request, so a failed kill is not repeated by the destructor
    // or the next Query.
    CursorID_ = 0;
    std::lock_guard lock(Wire_.Lock_);
    if (Wire_.UsesOpMsg()) {
        TVarArray cursors = TVarArray::Create(varVariant, 1);
        cursors.Items[0] = Variant(static_cast<long long>(id));
        IBSONDocument kill = BuildBSON({"killCursors", Collection_, "cursors", Variant(std::move(cursors))});
        // The reply goes to the connection's buffer so the rest of the current batch stays readable.
        Wire_.Roundtrip(Wire_.Database_, *kill, Wire_.Reply_);
        return;
    }
    Wire_.RequireConnected();
    std::string& message = Wire_.Message_;
    TMongoWire::BeginMessage(message, OpKillCursors, 0, "");
    PutInt32(message, 1);
    PutInt64(message, id);
    // OP_KILL_CURSORS gets no reply, so nothing is read back.
    Wire_.SendMessage(message); // no reply comes
}

// ---- TMongoInsertBatch -----------------------------------------------------------------------

TMongoInsertBatch::TMongoInsertBatch(TMongoWire& wire, std::string collection, TMongoWriteCommand command)
    : Wire_(wire), Collection_(std::move(collection)), Command_(command), ReplyDocument_(NewBSON()) {
    Message_.reserve(65536);
}

const char* TMongoInsertBatch::CommandName() const {
    return Command_ == TMongoWriteCommand::Update ? "update" : "insert";
}

// Builds the message up to the first document and records offsets for later patching.
// CommandStart_ and ArrayStart_ mark lengths, OrderedAt_ the Boolean set for each part,
// TxnNumberAt_ the transaction number (0 when none), and DocumentsStart_ where the documents
// begin.
void TMongoInsertBatch::Start() {
    OpMsg_ = Wire_.UsesOpMsg();
    std::string& message = Message_;
    // The documents' (or statements') field of the command.
    const char* const entries = Command_ == TMongoWriteCommand::Update ? "updates" : "documents";
    // The command document's length (set once known), "insert" or "update" and "ordered": true.
    const auto startCommand = [&] {
        CommandStart_ = message.size();
        PutInt32(message, 0);
        PutStringElement(message, CommandName(), Collection_);
        message += "\x08ordered";
        message.push_back('\0');
        OrderedAt_ = message.size();
        message.push_back('\x01');
        if (Wire_.WriteConcern) {
            message += "\x03writeConcern";
            message.push_back('\0');
            Wire_.WriteConcern->Save(message);
        }
        TxnNumberAt_ = 0;
        if (OpMsg_ && Wire_.RetryableWrites()) {
            // lsid: {id: UUID (binary subtype 4)}; txnNumber: int64, set as each part is sent.
            message += "\x03lsid";
            message.push_back('\0');
            // The lsid document is 30 bytes: 4 for its length, 1 type byte, 3 for "id" and its
            // NUL, 4 for the binary length, 1 subtype byte, 16 UUID bytes and the closing NUL.
            PutInt32(message, 4 + 1 + 3 + 4 + 1 + 16 + 1);
            message += "\x05id";
            message.push_back('\0');
            PutInt32(message, 16);
            message.push_back('\x04');
            message += Wire_.SessionId();
            message.push_back('\0');
            message += "\x12txnNumber";
            message.push_back('\0');
            TxnNumberAt_ = message.size();
            PutInt64(message, 0);
        }
    };
    // With OP_MSG, the command body is closed at once with "$db", and the documents go in a kind-1
    // sequence: an int32 size, the identifier and the documents. With OP_QUERY, they are elements
    // of an array inside the command, which stays open until Finish.
    if (OpMsg_) {
        TMongoWire::BeginMessage(message, OpMsg, 0, "");
        message.push_back('\0'); // body section
        startCommand();
        PutStringElement(message, "$db", Wire_.Database_);
        message.push_back('\0');
        SetInt32At(message, CommandStart_, int32_t(message.size() - CommandStart_));
        message.push_back('\x01'); // document sequence section
        ArrayStart_ = message.size();
        PutInt32(message, 0);
        PutCString(message, entries);
    } else {
        TMongoWire::BeginMessage(message, OpQuery, 0, Wire_.Database_ + ".$cmd");
        PutInt32(message, 0);
        PutInt32(message, 1);
        startCommand();
        message.push_back('\x04');
        PutCString(message, entries);
        ArrayStart_ = message.size();
        PutInt32(message, 0);
    }
    DocumentsStart_ = message.size();
}

// The message is started lazily by the first document. Each later document is appended and
// checked; a failed save or one over the size limit is cut off again, leaving the message as it
// was.
bool TMongoInsertBatch::Add(const TBSONDocument& document) {
    if (Offsets_.empty()) Start();
    const size_t mark = Message_.size();
    if (!OpMsg_) {
        char key[16];
        // OP_QUERY array elements are keyed by their decimal position: "0", "1" and so on.
        const auto written = std::to_chars(key, key + sizeof key, Offsets_.size());
        Message_.push_back('\x03');
        Message_.append(key, written.ptr);
        Message_.push_back('\0');
    }
    const size_t documentStart = Message_.size();
    try {
        document.Save(Message_);
    } catch (...) {
        Message_.resize(mark);
        throw;
    }
    const size_t documentSize = Message_.size() - documentStart;
    if (documentSize > size_t(Wire_.MaxBsonObjectSize())) {
        Message_.resize(mark);
        throw EMongoException("MongoWire.Insert: document of " + std::to_string(documentSize) +
                              " bytes exceeds the server's limit of " + std::to_string(Wire_.MaxBsonObjectSize()) +
                              " bytes");
    }
    const bool tooMany = Offsets_.size() + 1 > size_t(Wire_.MaxWriteBatchSize());
    // OP_MSG: the whole message; OP_QUERY: the command document (with the two closing bytes).
    const bool tooLarge = OpMsg_ ? Message_.size() > size_t(Wire_.MaxMessageSizeBytes())
                                 : Message_.size() + 2 - CommandStart_ > size_t(Wire_.MaxBsonObjectSize()) + 16 * 1024;
    // The first document is always taken, even when it alone exceeds the message limits. Later
    // ones that overflow return false so the caller can send the batch and add them again.
    if (!Offsets_.empty() && (tooMany || tooLarge)) {
        Message_.resize(mark);
        return false;
    }
    Offsets_.push_back(uint32_t(mark));
    return true;
}

// Closes the message for sending. Because OP_QUERY appends two closing NULs here, Restart removes
// those two bytes before adding more.
void TMongoInsertBatch::Finish() {
    if (OpMsg_) {
        SetInt32At(Message_, ArrayStart_, int32_t(Message_.size() - ArrayStart_));
        return;
    }
    Message_.push_back('\0'); // end of the array
    SetInt32At(Message_, ArrayStart_, int32_t(Message_.size() - ArrayStart_));
    Message_.push_back('\0'); // end of the command
    SetInt32At(Message_, CommandStart_, int32_t(Message_.size() - CommandStart_));
}

// Drops the documents before first so the rest can go in a new part. With OP_MSG, their bytes move
// down to DocumentsStart_ and their offsets shift by the same amount. Offsets before first become
// stale but are not read again.
void TMongoInsertBatch::Restart(size_t first) {
    if (OpMsg_) {
        const size_t from = Offsets_[first];
        const size_t shift = from - DocumentsStart_;
        std::memmove(Message_.data() + DocumentsStart_, Message_.data() + from, Message_.size() - from);
        Message_.resize(Message_.size() - shift);
        for (size_t i = first; i < Offsets_.size(); ++i) Offsets_[i] -= uint32_t(shift);
        return;
    }
    // OP_QUERY: the array's keys count from 0 again, so the elements are written anew.
    const size_t from = Offsets_[first];
    // The remainder is copied without the two closing bytes. The elements are rewritten with keys
    // from "0", so the 4th and 5th documents become "0" and "1".
    Spare_.assign(Message_, from, Message_.size() - 2 - from);
    Message_.resize(DocumentsStart_);
    for (size_t i = first; i < Offsets_.size(); ++i) {
        const char* element = Spare_.data() + (Offsets_[i] - from);
        const size_t keyLength = std::strlen(element + 1);
        const char* document = element + 1 + keyLength + 1;
        const size_t position = Message_.size();
        char key[16];
        const auto written = std::to_chars(key, key + sizeof key, i - first);
        Message_.push_back('\x03');
        Message_.append(key, written.ptr);
        Message_.push_back('\0');
        Message_.append(document, size_t(Int32At(document)));
        Offsets_[i] = uint32_t(position);
    }
}

size_t TMongoInsertBatch::SendPart(size_t first, bool ordered, TMongoInsertResult& result, bool retry) {
    Finish();
    Message_[OrderedAt_] = ordered ? '\x01' : '\x00';
    // A resend keeps the previous transaction number, which lets the server recognise a write it
    // already applied. Every first send takes a new number.
    if (TxnNumberAt_ && !retry) {
        const int64_t txnNumber = Wire_.NextTxnNumber();
        for (int i = 0; i < 8; ++i)
            Message_[TxnNumberAt_ + i] = char(uint64_t(txnNumber) >> (8 * i));
    }
    const size_t count = Offsets_.size() - first;
    const bool update = Command_ == TMongoWriteCommand::Update;
    const std::string name = CommandName();
    const size_t body = Wire_.ReadReplyBody(Wire_.SendMessage(Message_), Reply_,
                                            update ? "MongoWire.Update: " : "MongoWire.Insert: ");
    TBSONDocument& reply = *ReplyDocument_;
    reply.Load(Reply_.data() + body, Reply_.size() - body);
    if (!IsReplyOk(reply)) {
        const Variant* errmsg = reply.Find("errmsg");
        const std::string message = errmsg ? VarToStr(*errmsg) : std::string();
        const std::string text = CommandFailureText(name, errmsg ? &message : nullptr);
        const int32_t code = ReplyInteger(reply, "code", 0);
        if (HasRetryableWriteLabel(reply)) throw EMongoRetryableWriteError(text, code);
        throw EMongoCommandError(text, code);
    }
    // The reply must account for every document sent: each is inserted (counted in "n") or has
    // its write error; an ordered insert stops at its one refused document. Every update
    // statement upserts, so each one that did not fail counts 1 in "n": its document was matched
    // or inserted.
    const std::optional<int64_t> inserted = CountOf(reply.Find("n"));
    if (!inserted) InvalidReply("the " + name + " reply has no number \"n\"");
    std::vector<TMongoWriteError> errors;
    if (const Variant* found = reply.Find("writeErrors")) {
        if (!found->IsArray()) InvalidReply("the " + name + " reply's \"writeErrors\" is not an array");
        for (const Variant& item : found->AsArray().Items) {
            const IBSONDocument& error = item.IsDocument() ? item.AsDocument() : nullptr;
            if (!error) InvalidReply("write error is not a document");
            const std::optional<int64_t> index = CountOf(error->Find("index"));
            if (!index || *index < 0 || size_t(*index) >= count) InvalidReply("write error index out of range");
            errors.push_back({int32_t(*index), ReplyInteger(*error, "code", 0), VarToStr(error->Item("errmsg"))});
        }
    }
    std::sort(errors.begin(), errors.end(), [](const auto& a, const auto& b) { return a.Index < b.Index; });
    for (size_t i = 1; i < errors.size(); ++i)
        if (errors[i].Index == errors[i - 1].Index) InvalidReply("two write errors for one document");
    if (ordered && errors.size() > 1)
        InvalidReply(std::to_string(errors.size()) + " write errors in the reply to an ordered " + name);
    const size_t tried = ordered && !errors.empty() ? size_t(errors.front().Index) + 1 : count;
    if (*inserted < 0 || size_t(*inserted) + errors.size() != tried)
        InvalidReply("the " + name + " reply accounts for " + std::to_string(*inserted + int64_t(errors.size())) +
                     " of " + std::to_string(tried) + " documents");
    int64_t upserted = 0;
    int64_t modified = 0;
    if (update) {
        upserted = UpsertedCount(reply, tried, errors);
        const std::optional<int64_t> changed = CountOf(reply.Find("nModified"));
        if (!changed) InvalidReply("the update reply has no number \"nModified\"");
        modified = *changed;
        // Upserts are part of n, and only the statements that matched can have modified a
        // document, so modified fits in n minus upserted.
        if (upserted > *inserted || modified < 0 || modified > *inserted - upserted)
            InvalidReply("the update reply's " + std::to_string(modified) + " modified and " +
                         std::to_string(upserted) + " upserted do not fit its " + std::to_string(*inserted) +
                         " statements done");
    }
    for (TMongoWriteError& error : errors) {
        // Indices in the reply count from the start of the part. Adding first makes them count
        // from the start of the batch.
        error.Index += int32_t(first);
        result.WriteErrors.push_back(std::move(error));
    }
    if (update) {
        result.Inserted += upserted;
        result.Matched += *inserted - upserted;
        result.Modified += modified;
    } else {
        result.Inserted += *inserted;
    }
    // Only the first write-concern error of a Send is kept.
    if (const Variant* concern = reply.Find("writeConcernError"); concern && concern->IsDocument()) {
        if (result.WriteConcernError.empty()) {
            const TBSONDocument& error = *concern->AsDocument();
            result.WriteConcernError = VarToStr(error.Item("errmsg"));
            if (result.WriteConcernError.empty()) result.WriteConcernError = "write concern error";
            result.WriteConcernErrorCode = ReplyInteger(error, "code", 0);
        }
    }
    // Processed counts the batch's documents whose outcome is known. ResendAlone starts from it
    // when the connection breaks later.
    result.Processed = first + tried;
    return first + tried;
}

// maxFailures 0 means no limit. Each Send allows one reconnect and resend of a part through
// MayRetry. When the connection closes, the documents after the last confirmed part go one by one
// through ResendAlone. Offsets_ is cleared on every exit, so the next Add starts a new message.
TMongoInsertResult TMongoInsertBatch::Send(size_t maxFailures) {
    Result_ = TMongoInsertResult();
    if (Offsets_.empty()) return Result_;
    std::lock_guard lock(Wire_.Lock_);
    const auto failuresLeft = [&] { return maxFailures == 0 || Result_.WriteErrors.size() < maxFailures; };
    try {
        size_t next = 0;
        bool retried = false;
        while (next < Offsets_.size() && failuresLeft()) {
            if (next > 0) Restart(next);
            // Unordered when every document left may fail without reaching the limit: then the
            // server need not stop at a failure, and one round trip gives every result.
            const bool ordered =
                maxFailures > 0 && maxFailures - Result_.WriteErrors.size() < Offsets_.size() - next;
            try {
                next = SendPart(next, ordered, Result_);
            } catch (const std::exception& error) {
                if (retried || !MayRetry(error)) throw;
                retried = true;
                const std::string reason = error.what();
                Wire_.Reconnect();
                Result_.Retried = reason;
                Result_.RetriedOn = Wire_.Address();
                // The retry passes true, so a part with a transaction number is resent under the
                // same number.
                next = SendPart(next, ordered, Result_, true);
            }
        }
    } catch (const std::exception& error) {
        if (!ServerClosedConnection(error) || !Wire_.CanReconnect()) {
            Offsets_.clear();
            throw;
        }
        try {
            ResendAlone(error.what(), maxFailures);
        } catch (...) {
            Offsets_.clear();
            throw;
        }
    }
    Offsets_.clear();
    return Result_;
}

// A not-writable-primary code is retried even without a transaction number. The other retryable
// codes and a broken connection need one, since the first attempt may already have been applied.
bool TMongoInsertBatch::MayRetry(const std::exception& error) const {
    if (!Wire_.CanReconnect()) return false;
    if (const auto* refused = dynamic_cast<const EMongoCommandError*>(&error)) {
        if (IsNotWritablePrimaryCode(refused->Code)) return true;
        const bool retryable =
            IsRetryableWriteCode(refused->Code) || dynamic_cast<const EMongoRetryableWriteError*>(&error);
        return retryable && TxnNumberAt_ != 0;
    }
    // A broken connection: the server may have applied the part, which only a transaction number
    // makes safe to send again.
    return TxnNumberAt_ != 0 && (dynamic_cast<const EMongoConnectionLost*>(&error) ||
                                 dynamic_cast<const ETcpSocketError*>(&error));
}

// Each unconfirmed document is sent as its own ordered part, so a connection that closes again
// costs at most one document's outcome. LostInARowLimit consecutive losses stop the rest unsent.
void TMongoInsertBatch::ResendAlone(const std::string& lost, size_t maxFailures) {
    Result_.ConnectionLost = lost;
    // The unconfirmed documents' bytes, kept apart while the message is rebuilt for each.
    std::vector<size_t> starts;
    Spare_.clear();
    for (size_t i = Result_.Processed; i < Offsets_.size(); ++i) {
        const char* element = Message_.data() + Offsets_[i];
        // For OP_QUERY, the element's type byte, decimal key and NUL are skipped to reach the
        // document itself.
        const char* document = OpMsg_ ? element : element + 1 + std::strlen(element + 1) + 1;
        starts.push_back(Spare_.size());
        Spare_.append(document, size_t(Int32At(document)));
    }
    const size_t first = Result_.Processed;
    std::string reason = lost;
    int lostInARow = 0;
    for (size_t j = 0; j < starts.size(); ++j) {
        if (maxFailures > 0 && Result_.WriteErrors.size() >= maxFailures) return;
        if (!Wire_.Connected()) {
            if (lostInARow >= LostInARowLimit)
                throw EMongoConnectionLost(reason + " (on " + std::to_string(lostInARow) +
                                           " documents sent alone in a row; the rest are not sent)");
            try {
                Wire_.Reconnect();
            } catch (const std::exception& error) {
                throw EMongoConnectionLost(reason + "; reconnecting failed: " + error.what());
            }
        }
        const size_t index = first + j;
        const char* document = Spare_.data() + starts[j];
        Offsets_.clear();
        Start();
        const size_t mark = Message_.size();
        // The literal is split so "\x03" cannot take the following "0" as a hex digit. Its three
        // bytes are the document type, the key "0" and the key's NUL.
        if (!OpMsg_) Message_ += std::string_view("\x03" "0\0", 3);
        Message_.append(document, size_t(Int32At(document)));
        Offsets_.push_back(uint32_t(mark));
        TMongoInsertResult alone;
        try {
            SendPart(0, true, alone);
            lostInARow = 0;
            for (TMongoWriteError& error : alone.WriteErrors) {
                error.Index = int32_t(index);
                Result_.WriteErrors.push_back(std::move(error));
            }
            Result_.Inserted += alone.Inserted;
            Result_.Matched += alone.Matched;
            Result_.Modified += alone.Modified;
            if (Result_.WriteConcernError.empty() && !alone.WriteConcernError.empty()) {
                Result_.WriteConcernError = alone.WriteConcernError;
                Result_.WriteConcernErrorCode = alone.WriteConcernErrorCode;
            }
        } catch (const EMongoCommandError& error) {
            // Refused as a whole: the document's own failure, in the words of a write error.
            const std::string prefix = "Command \"" + std::string(CommandName()) + "\" failed: ";
            // The command's prefix is removed, so the write error holds just the server's message.
            const std::string_view text = error.what();
            Result_.WriteErrors.push_back(
                {int32_t(index), error.Code, std::string(text.starts_with(prefix) ? text.substr(prefix.size()) : text)});
        } catch (const std::exception& error) {
            Result_.WriteErrors.push_back({int32_t(index), 0, error.what()});
            // A document sent but not answered is recorded as a write error with code 0.
            // FirstUnanswered keeps the earliest such index.
            if (Result_.FirstUnanswered < 0) Result_.FirstUnanswered = int64_t(index);
            Result_.Processed = index + 1;
            // Only a closed connection is worth a new one; a time-out would only repeat.
            if (!ServerClosedConnection(error) && !Wire_.Connected()) throw;
            if (ServerClosedConnection(error)) {
                ++lostInARow;
                reason = error.what();
            }
            continue;
        }
        Result_.Processed = index + 1;
    }
    // The last document may have closed the connection: the next batch finds a new one.
    if (!Wire_.Connected() && lostInARow < LostInARowLimit) {
        try {
            Wire_.Reconnect();
        } catch (const std::exception& error) {
            Result_.ConnectionLost += std::string("; reconnecting failed: ") + error.what();
        }
    }
}

} // namespace corvessa
