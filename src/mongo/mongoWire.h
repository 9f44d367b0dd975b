// The MongoDB wire protocol: TMongoWire is one connection bound to one database, with the command
// round trip, inserts and a liveness test; TMongoWireQuery is a cursor over a query's results;
// TMongoInsertBatch sends many documents in one insert command, or many statements in one update
// command. Servers of wire version 6 or more
// are spoken to with OP_MSG (commands, find/getMore/killCursors); older servers with OP_QUERY,
// OP_GET_MORE, OP_KILL_CURSORS and OP_REPLY.
#pragma once

#include "mongo/bsonDoc.h"
#include "mongo/mongoCompression.h"
#include "mongo/simpleSock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvessa {

class EMongoException : public Exception {
public:
    using Exception::Exception;
};

// The handshake with the server failed.
class EMongoConnectFailed : public EMongoException {
public:
    using EMongoException::EMongoException;
};

// A message was to be sent on a connection that is not (or no longer) connected.
class EMongoNotConnected : public EMongoException {
public:
    using EMongoException::EMongoException;
};

// The server's reply broke the protocol; the connection is dropped where it cannot go on.
class EMongoTransferError : public EMongoException {
public:
    using EMongoException::EMongoException;
};

// The server closed the connection before its reply was complete (or reset it).
class EMongoConnectionLost : public EMongoTransferError {
public:
    using EMongoTransferError::EMongoTransferError;
};

// A query or cursor operation failed on the server.
class EMongoQueryError : public EMongoException {
public:
    using EMongoException::EMongoException;
};

// A command failed on the server. Code is the server's error code (0 when it gave none).
class EMongoCommandError : public EMongoException {
public:
    explicit EMongoCommandError(const std::string& message, int32_t code = 0)
        : EMongoException(message), Code(code) {}
    int32_t Code;
};

// Legacy query flags (OP_QUERY); on OP_MSG servers they become the find command's options.
enum TMongoQueryFlag : int32_t {
    mqfTailableCursor = 2,
    mqfSlaveOk = 4,
    mqfNoCursorTimeout = 16,
    mqfAwaitData = 32,
    mqfPartial = 128,
};

// One document the server refused; Index counts from 0 in the order the documents were added.
struct TMongoWriteError {
    int32_t Index = 0;
    int32_t Code = 0;
    std::string Message;
};

// The outcome of sending an insert batch. Every document that is not inserted has its write
// error (in the order of the documents); a write-concern error means the writes happened but
// were not confirmed as asked. Of an update batch, every statement that did not fail either
// inserted its document (upserted) or matched one, which it changed or left as it was.
struct TMongoInsertResult {
    size_t Processed = 0; // documents tried, from the first one on
    int64_t Inserted = 0; // an update batch: the statements that upserted
    int64_t Matched = 0;  // an update batch: the statements that found their document
    int64_t Modified = 0; // of those, the ones that changed it
    std::vector<TMongoWriteError> WriteErrors;
    std::string WriteConcernError; // empty when there was none
    int32_t WriteConcernErrorCode = 0;
    // Why the server closed the connection in the middle of the batch, when it did and the
    // unconfirmed documents were sent again one at a time on a new connection.
    std::string ConnectionLost;
    // Of those, the first that got no reply either (the server may have stored it); -1 when every
    // one was answered.
    int64_t FirstUnanswered = -1;
    // When a part of the batch failed as a whole for a reason that a new server may not have (the
    // server stepped down, is no primary, or the connection broke) and was sent once more after
    // finding the server again: the reason, and the server that took the part then.
    std::string Retried;
    std::string RetriedOn;

    bool Succeeded() const { return WriteErrors.empty() && WriteConcernError.empty(); }
};

class TMongoInsertBatch;

// The server codes of a failed write that the same write may not meet on the server found again:
// it is no (longer) the primary, is stepping down or shutting down, or the network failed.
bool IsRetryableWriteCode(int32_t code);
// Of those, the codes a server gives before it applies anything of the write.
bool IsNotWritablePrimaryCode(int32_t code);

// The reply's "ok" equals 1 (numerically; an absent "ok" is not 1).
bool IsReplyOk(const TBSONDocument& reply);
// A numeric field of a reply as int32; fallback when it is absent or not a number in range.
int32_t ReplyInteger(const TBSONDocument& reply, std::string_view key, int32_t fallback);

// The longest application name the handshake may carry, and the largest client document.
constexpr size_t MaxAppNameBytes = 128;
constexpr size_t MaxClientDocumentBytes = 512;

// The "client" document of the handshake: application (when a name is given), driver, os and
// platform, within MaxClientDocumentBytes (optional os fields go first, then platform is cut).
// osType, osName, architecture, osVersion and platform describe this machine; the one-argument
// form fills them in itself.
IBSONDocument ClientMetadata(const std::string& appName, const std::string& osType, const std::string& osName,
                             const std::string& architecture, const std::string& osVersion,
                             std::string platform);
IBSONDocument ClientMetadata(const std::string& appName);

class TMongoWire {
public:
    static constexpr int32_t MaxReplyLength = 48000000;

    explicit TMongoWire(std::string database);
    ~TMongoWire();
    TMongoWire(const TMongoWire&) = delete;
    TMongoWire& operator=(const TMongoWire&) = delete;

    // Connection settings, read by Connect.
    int ConnectTimeoutMs = TTcpSocket::DefaultTimeoutMs;
    int ReadTimeoutMs = TTcpSocket::DefaultTimeoutMs;
    TTlsSettings Tls;
    // The write concern sent with every insert and drop; none when null (the server's default).
    IBSONDocument WriteConcern;
    // Run after Reconnect has connected again (the log-on that followed the first Connect).
    std::function<void(TMongoWire&)> AfterReconnect;
    // Connects the wire again to the server that takes writes now (the primary of a replica set,
    // the next router of a list); when unset Reconnect connects to the last address.
    std::function<void(TMongoWire&)> Rediscover;
    // Inserts carry a session and a transaction number where the server can retry them (false:
    // the connection string's retryWrites=false).
    bool RetryWrites = true;
    // Sent in the handshake's client document ("" for none; at most MaxAppNameBytes).
    std::string AppName;
    // The compressors offered to the server in the handshake, by preference ("zstd", "zlib",
    // "snappy"); the first the server also names compresses every message but the handshake and
    // the logon's. zlibLevel: -1 the library's default, 0 to 9.
    std::vector<std::string> Compressors;
    int ZlibCompressionLevel = -1;

    // Connects (disconnecting first when connected), switches send coalescing off and runs the
    // handshake (hello, or isMaster for servers that do not know hello), which sets the limits.
    void Connect(const std::string& host, int port);
    void Disconnect();
    bool Connected() const { return Socket_.Connected(); }
    // Connects again (through Rediscover, else to the address of the last Connect) and runs
    // AfterReconnect.
    void Reconnect();
    bool CanReconnect() const { return HasAddress_; }
    // "host:port" of the last Connect.
    std::string Address() const { return Host_ + ":" + std::to_string(Port_); }

    const std::string& Database() const { return Database_; }

    // What the handshake learnt of the server.
    int32_t MaxWireVersion() const { return MaxWireVersion_; }
    int32_t MaxBsonObjectSize() const { return MaxBsonObjectSize_; }
    int32_t MaxMessageSizeBytes() const { return MaxMessageSizeBytes_; }
    int32_t MaxWriteBatchSize() const { return MaxWriteBatchSize_; }
    bool UsesOpMsg() const { return MaxWireVersion_ >= 6; }
    // The handshake's reply document.
    const IBSONDocument& HelloReply() const { return HelloReply_; }
    // Writes can be retried safely: the server keeps sessions (logicalSessionTimeoutMinutes) and is
    // a replica set member or a router (standalone servers refuse transaction numbers), it speaks
    // OP_MSG and RetryWrites is on.
    bool RetryableWrites() const;
    // The session of this wire's writes (a UUID made once, kept across reconnects) and the next
    // transaction number of it.
    const std::string& SessionId() const { return SessionId_; }
    int64_t NextTxnNumber() { return ++TxnNumber_; }
    // The compressor agreed in the handshake; "" when messages go uncompressed.
    std::string Compressor() const;

    // The first document the query finds in the collection; on "$cmd" the query is a command
    // on this connection's database and the result its reply (not checked for success).
    IBSONDocument Get(const std::string& collection, const IBSONDocument& query,
                      const IBSONDocument& fields = nullptr);
    // Runs a command on this connection's database; raises EMongoCommandError unless the
    // reply's "ok" is 1.
    IBSONDocument Command(const IBSONDocument& command);
    // Runs a command on the named database and returns the reply unchecked.
    IBSONDocument RunCommand(const std::string& database, const IBSONDocument& command);
    // Inserts one document; a refusal of the document raises EMongoCommandError.
    void Insert(const std::string& collection, const IBSONDocument& document);
    // True when the server answers a ping on "admin".
    bool Ping();
    // Runs a ping on "admin"; raises with the reason when the server does not answer it.
    void RequirePing();

private:
    friend class TMongoWireQuery;
    friend class TMongoInsertBatch;

    void RequireConnected() const;
    void Handshake();
    // Opens a message in the buffer: header space, then for OP_QUERY flags and namespace, for
    // OP_MSG the flag bits.
    static void BeginMessage(std::string& message, int32_t opCode, int32_t flags, const std::string& nameSpace);
    // Appends a command document with "$db" added as an OP_MSG kind-0 section.
    static void AppendBody(std::string& message, const TBSONDocument& command, const std::string& database);
    // Completes the header and sends the whole message, as OP_COMPRESSED when a compressor was
    // agreed and the command may be compressed; returns its request ID.
    int32_t SendMessage(std::string& message);
    // Reads the reply to the request into the buffer and checks its frame; an OP_COMPRESSED reply
    // is left there decompressed, as the message it wraps.
    void ReadReply(int32_t requestID, std::string& reply);
    // Reads a command's reply and returns the offset of its body document: the OP_MSG body
    // section, or the first OP_REPLY document (a query failure raises, its text after context).
    size_t ReadReplyBody(int32_t requestID, std::string& reply, const std::string& context);
    // The round trip of one command: OP_MSG or OP_QUERY by the server's version; the reply's
    // body bytes are left in reply, starting at the returned offset.
    size_t Roundtrip(const std::string& database, const TBSONDocument& command, std::string& reply);
    [[noreturn]] void DropConnection(const std::string& message);

    TTcpSocket Socket_;
    std::string Host_;
    int Port_ = 0;
    bool HasAddress_ = false;
    std::string Database_;
    std::string Message_;
    std::string Reply_;
    int32_t NextRequestID_ = 1;
    std::recursive_mutex Lock_;
    int32_t MaxWireVersion_ = 0;
    int32_t MaxBsonObjectSize_ = 16 * 1024 * 1024;
    int32_t MaxMessageSizeBytes_ = MaxReplyLength;
    int32_t MaxWriteBatchSize_ = 1000;
    IBSONDocument HelloReply_;
    std::string SessionId_;
    int64_t TxnNumber_ = 0;
    std::optional<TWireCompressor> Compressor_;
    std::string Compressed_; // the compressed form of the message being sent, or a reply's
    std::unique_ptr<TMongoInsertBatch> SingleInsert_;
};

// A cursor over the results of one query. Next fills the caller's document with the next
// result, fetching further batches from the server as needed.
class TMongoWireQuery {
public:
    explicit TMongoWireQuery(TMongoWire& wire);
    ~TMongoWireQuery(); // kills a cursor that is still open
    TMongoWireQuery(const TMongoWireQuery&) = delete;
    TMongoWireQuery& operator=(const TMongoWireQuery&) = delete;

    // Batch size (a negative value: at most that many documents in one batch, then the cursor
    // closes; 1 returns one document) and documents skipped.
    int32_t NumberToReturn = 0;
    int32_t NumberToSkip = 0;

    // Starts the query (query may be a plain filter or the {$query, $orderby, $hint} form).
    void Query(const std::string& collection, const IBSONDocument& query, int32_t flags = 0,
               const IBSONDocument& fields = nullptr);
    // Loads the next result into the document; false when there is none left. A document reused
    // from one result to the next keeps the order of the keys it had; NextBytes does not decode.
    bool Next(const IBSONDocument& document);
    // The next result's bytes as the server sent them, valid until the next call; false when there
    // is none left.
    bool NextBytes(std::string_view& bytes);
    void KillCursor();
    int64_t CursorID() const { return CursorID_; }

private:
    friend class TMongoWire;

    void ReadOpReply(int32_t requestID);
    // Takes cursor ID, collection and batch from a find or getMore reply whose body starts there.
    void ReadCursorReply(size_t body);

    TMongoWire& Wire_;
    std::string Context_ = "MongoWire.Query: "; // start of the error texts
    std::string Reply_;
    std::string Collection_;
    int64_t CursorID_ = 0;
    std::vector<uint32_t> Batch_; // offsets of the current batch's documents in Reply_
    size_t BatchIndex_ = 0;
};

// What a write batch sends: documents for an insert command, or statements ({q, u, upsert}) for an
// update command.
enum class TMongoWriteCommand : uint8_t { Insert, Update };

// Documents for one collection encoded straight into one reused message buffer and sent as one
// insert command (or statements sent as one update command, which the same rules apply to). Add refuses a document that would overstep the server's limits of count or
// size; Send then sends the batch so that every document is tried once, as with one insert per
// document: unordered (one round trip, every document's result in the reply) while the failures
// allowed cover every document left, otherwise ordered, sending the rest again after a refused
// document. A reply that does not account for every document sent is a protocol error.
class TMongoInsertBatch {
public:
    TMongoInsertBatch(TMongoWire& wire, std::string collection,
                      TMongoWriteCommand command = TMongoWriteCommand::Insert);

    const std::string& Collection() const { return Collection_; }
    TMongoWriteCommand Command() const { return Command_; }
    // "insert" or "update".
    const char* CommandName() const;
    // Encodes the document into the batch; false (nothing added) when the batch is full. A
    // document larger than the server accepts raises EMongoException and is not added.
    bool Add(const TBSONDocument& document);
    size_t Count() const { return Offsets_.size(); }
    // Drops the documents added since the last Send without sending them.
    void Clear() { Offsets_.clear(); }
    // Sends the documents added since the last Send and empties the batch. With maxFailures
    // above 0 the sending stops after that many refused documents and the rest are not tried
    // (Processed tells how many were). A part that fails as MayRetry allows is sent once more
    // after the wire reconnects (Rediscover finding the primary anew). A command the server
    // refuses as a whole raises EMongoCommandError. When the server closes the connection in the
    // middle otherwise, the wire reconnects and the unconfirmed documents are sent one at a time, so that
    // only a document that makes the server close it again fails (with the reason); the resending gives up,
    // and raises, when the reconnect fails or the connection is lost on LostInARowLimit documents in a row.
    TMongoInsertResult Send(size_t maxFailures = 0);
    // The outcome of the last Send. When Send raised, it holds what the server acknowledged
    // before the failure: the parts sent after a refused document are confirmed one by one, and
    // Processed counts the documents of the confirmed parts (the failure concerns the rest).
    const TMongoInsertResult& LastResult() const { return Result_; }

    static constexpr int LostInARowLimit = 3;

private:
    void Start();
    // Completes the lengths of the command around the documents.
    void Finish();
    // Sends the documents from first on (ordered or not) and adds the reply to result only when
    // it accounts for every document; returns the index to go on from (Count() when done). A
    // retry sends the same transaction number again, so that the server applies the part once.
    size_t SendPart(size_t first, bool ordered, TMongoInsertResult& result, bool retry = false);
    // Whether the part that failed with the error may be sent once more after the server is found
    // again: always on a "not writable primary" refusal (nothing was applied); on the other
    // retryable refusals and on network errors only with a transaction number.
    bool MayRetry(const std::exception& error) const;
    // After the connection was lost: reconnects and sends the documents from Result_.Processed
    // on one at a time.
    void ResendAlone(const std::string& lost, size_t maxFailures);
    // Makes the documents from first on the only ones of the message.
    void Restart(size_t first);

    TMongoWire& Wire_;
    std::string Collection_;
    TMongoWriteCommand Command_;
    std::string Message_;
    std::string Reply_;
    std::string Spare_;
    IBSONDocument ReplyDocument_;
    TMongoInsertResult Result_;
    std::vector<uint32_t> Offsets_; // start of each document (OP_QUERY: of its array element)
    size_t CommandStart_ = 0;       // the command document's length field
    size_t OrderedAt_ = 0;          // the value byte of "ordered"
    size_t ArrayStart_ = 0;         // the length field of the document sequence or array
    size_t DocumentsStart_ = 0;     // where the first document goes
    size_t TxnNumberAt_ = 0;        // the value bytes of "txnNumber"; 0 without a session
    bool OpMsg_ = true;
};

// What a writer needs of the MongoDB connection: the wire it currently holds (null while it has
// none). The wire is asked for at the start of every run, so a reconnect between runs is followed.
class IMongoWireProvider {
public:
    virtual ~IMongoWireProvider() = default;
    virtual TMongoWire* CurrentWire() = 0;
};

} // namespace corvessa
