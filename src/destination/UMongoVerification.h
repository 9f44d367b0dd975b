// The verification of an item's written documents. While the item runs, each document the server
// confirmed is kept on disk as its key (the bytes of its key fields: "_id", or the key fields of
// an Upsert or Merge) with a SHA-256 digest of what is compared; afterwards the collection is read
// once, front to back, each document kept the same way, and both sets are sorted by key (in
// bounded memory) and merged: a key sent and read is equal or differs, a key sent and not read is
// missing, and documents read that were not sent are the collection's others. The documents added
// beyond those there before the item and those the item inserted are extra.
#pragma once

#include "base/USortedRecords.h"
#include "engine/UDataWriter.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct evp_md_ctx_st;

namespace corvessa {

class TMongoWire;

// What is compared of a document read back with the document sent.
enum class TVerifyComparison : uint8_t {
    WholeDocument, // every field with its type and value, in the order sent (Append and Replace)
    AllButMadeId,  // the same, except an "_id" the document was sent without (Upsert)
    SentFields,    // the fields sent, each by name wherever it is in the document (Merge)
};

class TMongoVerification {
public:
    TMongoVerification();
    ~TMongoVerification();
    TMongoVerification(const TMongoVerification&) = delete;
    TMongoVerification& operator=(const TMongoVerification&) = delete;

    // Starts an item's verification: no documents kept, and the collection counted.
    void Start(TMongoWire& wire, const std::string& collection, std::vector<std::string> keyFields,
               TVerifyComparison comparison);
    bool IsStarted() const { return Sent_ != nullptr; }
    // Keeps the key and digest of the document queued at this position of the batch.
    void KeepQueued(size_t position, std::string_view document);
    // The queued documents the server confirmed: the positions below processed but the failed ones.
    void SaveConfirmed(int processed, std::span<const TBatchRowFailure> failures);
    // The documents confirmed since Start.
    int64_t ConfirmedCount() const { return Sent_ ? Sent_->Count() : 0; }
    // Reads the collection back and compares; inserted is the number of documents the item added
    // to the collection. Ends the item's verification.
    TVerifyCounts Compare(TMongoWire& wire, int64_t inserted, const TVerifyFinding& onFinding);

private:
    // The key of a document: its key fields' elements, back to back; false when one is missing.
    bool KeyOf(std::string_view document, std::string& key) const;
    // The key as the verify file shows it: the "_id" value, or the key fields as a JSON document.
    std::string KeyText(std::string_view key) const;
    // What a sent document is kept with: its digest, and what its comparison needs besides.
    void SentPayload(std::string_view document, std::string& payload);
    // What a document read is kept with for the comparison.
    void ReadPayload(std::string_view document, std::string& payload);
    bool Matches(std::string_view sent, std::string_view read);
    void DigestBegin();
    void DigestAdd(std::string_view bytes);
    void DigestEnd(std::string& payload);

    std::string Collection_;
    std::vector<std::string> KeyFields_;
    TVerifyComparison Comparison_ = TVerifyComparison::WholeDocument;
    int64_t CountBefore_ = 0;
    std::unique_ptr<TSortedRecords> Sent_; // the confirmed documents, while an item is verified
    std::vector<std::string> QueuedKeys_;  // per queued position
    std::vector<std::string> QueuedPayloads_;
    std::string Payload_;
    evp_md_ctx_st* Digest_ = nullptr;
};

} // namespace corvessa
