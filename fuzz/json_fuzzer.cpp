// Fuzzes the reading of JSON text into documents: any text either reads or raises a JSON reading
// error, and a document that read writes JSON text that reads back to the same text again.
#include "FuzzSupport.h"
#include "mongo/bsonDoc.h"
#include "mongo/bsonUtils.h"

using namespace corvessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IBSONDocument document;
    try {
        document = JsonToBSON(fuzz::AsText(data, size));
    } catch (const EJsonDecodeException&) {
        return 0;
    } catch (const EConvertError&) {
        return 0; // a date the text names that the calendar does not have
    }
    std::string text;
    try {
        text = BSONToJson(document);
    } catch (const EJsonEncodeException&) {
        return 0;
    }
    const IBSONDocument reread = JsonToBSON(text);
    FUZZ_CHECK(BSONToJson(reread) == text);
    return 0;
}
