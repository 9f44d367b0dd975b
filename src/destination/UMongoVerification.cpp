// Verification by one pass over the collection: the sent and the read documents as sorted
// key/digest records, merged by key.
#include "destination/UMongoVerification.h"

#include "base/UExceptions.h"
#include "mongo/bsonElements.h"
#include "mongo/bsonUtils.h"
#include "mongo/mongoWire.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace corvessa {

namespace {

constexpr size_t DigestSize = 32;
// Documents asked for per batch of the read-back cursor (the server's message size limits it too).
constexpr int32_t ReadBatchSize = 10000;

// A count in a reply: int32, int64 or double.
int64_t ReplyCount(const TBSONDocument& reply, std::string_view key) {
    const Variant& value = reply.Item(key);
    switch (value.VarType()) {
    case varDouble: return static_cast<int64_t>(value.AsDouble());
    case varSmallint:
    case varInteger:
    case varInt64: return value.AsInt64();
    default: throw EMongoException("The server's count reply has no number \"" + std::string(key) + "\": " + BSONToJson(reply));
    }
}

int64_t CountDocuments(TMongoWire& wire, const std::string& collection) {
    return ReplyCount(*wire.Command(BuildBSON({"count", collection})), "n");
}

// The elements of a document: its bytes without the length in front and the NUL at the end.
std::string_view ElementBytes(std::string_view document) { return document.substr(4, document.size() - 5); }

} // namespace

TMongoVerification::TMongoVerification() : Digest_(EVP_MD_CTX_new()) {
    if (Digest_ == nullptr) throw Exception("Can not make a SHA-256 digest context");
}

TMongoVerification::~TMongoVerification() { EVP_MD_CTX_free(Digest_); }

void TMongoVerification::Start(TMongoWire& wire, const std::string& collection, std::vector<std::string> keyFields,
                               TVerifyComparison comparison) {
    Sent_.reset();
    Collection_ = collection;
    KeyFields_ = std::move(keyFields);
    if (KeyFields_.empty()) KeyFields_.emplace_back("_id");
    Comparison_ = comparison;
    CountBefore_ = CountDocuments(wire, collection);
    Sent_ = std::make_unique<TSortedRecords>();
}

bool TMongoVerification::KeyOf(std::string_view document, std::string& key) const {
    key.clear();
    TBSONRawElement element;
    for (const std::string& name : KeyFields_) {
        if (!FindBSONElement(document, name, element)) return false;
        key.append(element.Bytes);
    }
    return true;
}

std::string TMongoVerification::KeyText(std::string_view key) const {
    std::string bytes(4, '\0');
    bytes.append(key);
    bytes.push_back('\0');
    const auto size = static_cast<uint32_t>(bytes.size());
    for (size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    const IBSONDocument document = NewBSON();
    document->LoadWhole(bytes);
    const std::string json = BSONToJson(document);
    if (KeyFields_.size() != 1 || KeyFields_.front() != "_id") return json;
    // {"_id":value}: the value alone.
    const size_t colon = json.find(':');
    return colon == std::string::npos || json.size() < colon + 2 ? json : json.substr(colon + 1, json.size() - colon - 2);
}

void TMongoVerification::DigestBegin() {
    if (EVP_DigestInit_ex(Digest_, EVP_sha256(), nullptr) != 1) throw Exception("SHA-256 digest failed");
}

void TMongoVerification::DigestAdd(std::string_view bytes) {
    if (EVP_DigestUpdate(Digest_, bytes.data(), bytes.size()) != 1) throw Exception("SHA-256 digest failed");
}

void TMongoVerification::DigestEnd(std::string& payload) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(Digest_, digest, &size) != 1 || size != DigestSize) throw Exception("SHA-256 digest failed");
    payload.append(reinterpret_cast<const char*>(digest), size);
}

// Sent: the digest of the elements; for AllButMadeId a byte saying whether "_id" was among them,
// for SentFields their names, each ended by a NUL.
void TMongoVerification::SentPayload(std::string_view document, std::string& payload) {
    payload.clear();
    DigestBegin();
    DigestAdd(ElementBytes(document));
    DigestEnd(payload);
    if (Comparison_ == TVerifyComparison::WholeDocument) return;
    TBSONElementReader reader(document);
    TBSONRawElement element;
    bool hasId = false;
    while (reader.Next(element)) {
        hasId = hasId || element.Name == "_id";
        if (Comparison_ == TVerifyComparison::SentFields) {
            payload.append(element.Name);
            payload.push_back('\0');
        }
    }
    if (Comparison_ == TVerifyComparison::AllButMadeId) payload.push_back(hasId ? '\1' : '\0');
}

// Read: for WholeDocument the digest of the elements; for AllButMadeId that digest and the one of
// the elements but "_id"; for SentFields the whole document, as which fields count depends on the
// document sent.
void TMongoVerification::ReadPayload(std::string_view document, std::string& payload) {
    payload.clear();
    switch (Comparison_) {
    case TVerifyComparison::WholeDocument:
        DigestBegin();
        DigestAdd(ElementBytes(document));
        DigestEnd(payload);
        return;
    case TVerifyComparison::AllButMadeId: {
        DigestBegin();
        DigestAdd(ElementBytes(document));
        DigestEnd(payload);
        DigestBegin();
        TBSONElementReader reader(document);
        TBSONRawElement element;
        while (reader.Next(element))
            if (element.Name != "_id") DigestAdd(element.Bytes);
        DigestEnd(payload);
        return;
    }
    case TVerifyComparison::SentFields: payload.assign(document); return;
    }
}

bool TMongoVerification::Matches(std::string_view sent, std::string_view read) {
    const std::string_view sentDigest = sent.substr(0, DigestSize);
    switch (Comparison_) {
    case TVerifyComparison::WholeDocument: return read == sentDigest;
    case TVerifyComparison::AllButMadeId:
        return read.substr(sent[DigestSize] != '\0' ? 0 : DigestSize, DigestSize) == sentDigest;
    case TVerifyComparison::SentFields: break;
    }
    // The fields sent, in the order sent, each as the document read has it; a field it lacks adds a
    // lone NUL, which no element begins with.
    DigestBegin();
    std::string_view names = sent.substr(DigestSize);
    TBSONRawElement element;
    while (!names.empty()) {
        const size_t end = names.find('\0');
        const std::string_view name = names.substr(0, end);
        if (FindBSONElement(read, name, element)) DigestAdd(element.Bytes);
        else
            DigestAdd(std::string_view("\0", 1));
        names.remove_prefix(end == std::string_view::npos ? names.size() : end + 1);
    }
    Payload_.clear();
    DigestEnd(Payload_);
    return Payload_ == sentDigest;
}

void TMongoVerification::KeepQueued(size_t position, std::string_view document) {
    if (!Sent_) return;
    if (QueuedKeys_.size() <= position) {
        QueuedKeys_.resize(position + 1);
        QueuedPayloads_.resize(position + 1);
    }
    // A document without its key (none is confirmed: such a row fails) is kept with an empty key.
    if (!KeyOf(document, QueuedKeys_[position])) QueuedKeys_[position].clear();
    SentPayload(document, QueuedPayloads_[position]);
}

void TMongoVerification::SaveConfirmed(int processed, std::span<const TBatchRowFailure> failures) {
    if (!Sent_) return;
    size_t failure = 0;
    for (int position = 0; position < processed; ++position) {
        if (failure < failures.size() && failures[failure].Position == position) {
            ++failure;
            continue;
        }
        Sent_->Add(QueuedKeys_[static_cast<size_t>(position)], QueuedPayloads_[static_cast<size_t>(position)]);
    }
}

TVerifyCounts TMongoVerification::Compare(TMongoWire& wire, int64_t inserted, const TVerifyFinding& onFinding) {
    TVerifyCounts counts;
    if (!Sent_) return counts;
    const std::unique_ptr<TSortedRecords> sent = std::move(Sent_);
    TSortedRecords read;
    // The documents read: the collection's count now, without a count command (which FerretDB
    // answers by reading the whole collection once more).
    int64_t countAfter = 0;
    {
        TMongoWireQuery query(wire);
        query.NumberToReturn = ReadBatchSize;
        query.Query(Collection_, NewBSON());
        std::string_view bytes;
        std::string key;
        while (query.NextBytes(bytes)) {
            ++countAfter;
            if (!KeyOf(bytes, key)) continue; // not a document of the item
            ReadPayload(bytes, Payload_);
            read.Add(key, Payload_);
        }
    }
    sent->Sort();
    read.Sort();
    std::string_view sentKey, sentPayload, readKey, readPayload;
    bool haveSent = sent->Next(sentKey, sentPayload);
    bool haveRead = read.Next(readKey, readPayload);
    std::string key, payload;
    while (haveSent) {
        // A key sent more than once: its last document is the one the collection should hold.
        key.assign(sentKey);
        payload.assign(sentPayload);
        while ((haveSent = sent->Next(sentKey, sentPayload)) && sentKey == key) payload.assign(sentPayload);
        while (haveRead && KeyBytesLess(readKey, key)) haveRead = read.Next(readKey, readPayload);
        bool found = false, equal = false;
        for (; haveRead && readKey == key; haveRead = read.Next(readKey, readPayload)) {
            found = true;
            equal = equal || Matches(payload, readPayload);
        }
        if (equal) {
            ++counts.Equal;
        } else if (found) {
            ++counts.Differ;
            onFinding(KeyText(key), "differs");
        } else {
            ++counts.Missing;
            onFinding(KeyText(key), "missing");
        }
    }
    // Every document missing lowered the count by one, as every document added by another did not.
    counts.Extra = std::max<int64_t>(0, countAfter - CountBefore_ - inserted + counts.Missing);
    return counts;
}

} // namespace corvessa
