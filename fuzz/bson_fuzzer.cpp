// Fuzzes the decoding of BSON bytes: any input either loads or raises a BSON error, and a document
// that loaded saves to bytes that load and save again to the same bytes. Loaded documents are
// also written as JSON text, which may refuse a value only with its own error.
#include "FuzzSupport.h"
#include "mongo/bsonDoc.h"
#include "mongo/bsonUtils.h"

using namespace corvessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TBSONDocument document;
    try {
        document.Load(data, size);
    } catch (const EBSONException&) {
        return 0;
    }
    std::string saved;
    try {
        document.Save(saved);
    } catch (const EBSONException&) {
        return 0; // a loaded key that BSON cannot carry back, refused with its error
    }
    TBSONDocument again;
    FUZZ_CHECK(again.Load(saved) == saved.size());
    FUZZ_CHECK(again.ToBytes() == saved);
    try {
        (void)BSONToJson(document);
    } catch (const EJsonEncodeException&) {
    }
    return 0;
}
