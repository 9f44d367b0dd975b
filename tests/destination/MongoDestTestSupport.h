// MongoDB destination tests' helpers: a wire on the FerretDB test server in a database of its own,
// offered to writers and destination options as their connection and dictionary, the documents
// of a collection read back in insertion order, and a typed rendering of BSON values
// ("int64:12", "date:2020-01-02T03:04:05.678Z", "absent") for comparisons, a FerretDB of the
// tests' own that keeps ordered inserts ordered however many documents they hold, and one source
// into one collection through the converter.
#pragma once

#include "destination/UMongoCollectionDestOptions.h"
#include "destination/UMongoConvertObjectFactory.h"
#include "engine/UConvertItem.h"
#include "engine/UConvertOptions.h"
#include "engine/UGridDataConverter.h"
#include "mongo/bsonDoc.h"
#include "mongo/mongoWire.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa::test {

class TTestMongoDatabase : public IMongoWireProvider, public IMongoDestDictionary {
public:
    // On the shared test server, or with port > 0 on a server of that port on 127.0.0.1.
    explicit TTestMongoDatabase(const std::string& prefix, int port = 0);
    ~TTestMongoDatabase() override;

    TMongoWire& Wire() { return *Wire_; }
    TMongoWire* CurrentWire() override { return Wire_.get(); }
    std::string GetDatabaseName() override { return Wire_->Database(); }
    std::vector<std::string> GetCollectionNames() override;
    std::vector<std::string> GetFieldNames(const std::string& collection) override;

    // Every document of the collection, in the order the server returns them (insertion order).
    std::vector<IBSONDocument> ReadAll(const std::string& collection);
    void Insert(const std::string& collection, const IBSONDocument& document) { Wire_->Insert(collection, document); }

    // A conversion factory on this database, published as the process's one while it lives.
    TMongoConvertObjectFactory Factory;

private:
    std::unique_ptr<TMongoWire> Wire_;
};

// FerretDB inserts in chunks (100 documents by default) and, after a failed document, still
// inserts the next chunk of an ordered insert; no client can then tell which rows went in. This
// instance takes chunks larger than any batch, so it stops at the failure as MongoDB does. Started
// on first use, shared by the test program.
int OrderedFerretDBPort();

// The BSON type and value of a document's field: "absent", "null", "int32:5", "int64:5",
// "double:1.5", "bool:true", "string:abc", "date:<ISO UTC>", "binary0:<hex>", "doc:<json>",
// "array:<json>", and for a Decimal128 the writer built, "decimal:<text>".
std::string TypedValue(const TBSONDocument& document, const std::string& key);

// The document's keys in stored order.
std::vector<std::string> KeysOf(const TBSONDocument& document);

// One source into one collection, every row, as a session's item converts it: the test fills Dest
// and Misc, then runs Converter.
struct TOneItemConversion {
    explicit TOneItemConversion(TSourceOptions& source);
    TOneItemConversion(const TOneItemConversion&) = delete;
    TOneItemConversion& operator=(const TOneItemConversion&) = delete;

    // The columns, in order, to the fields of those names.
    void MapFields(const std::vector<std::string>& fields);

    TMongoCollectionDestOptions Dest;
    TConvertRowsSelectOptions Rows;
    TConvertMiscOptions Misc;
    TConvertItem Item;
    TGridDataConverter Converter;
};

} // namespace corvessa::test
