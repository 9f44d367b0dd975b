// Conversion between JSON text and BSON documents: a lenient reader in the manner of the MongoDB
// shell (unquoted keys, canonical and relaxed Extended JSON, the shell's helpers such as
// ISODate("..."), ObjectId("..."), NumberLong(..) and /pattern/flags, new Date(y, m, d)) and a
// compact writer, in relaxed Extended JSON or the shell's form, whose output reads back unchanged. Also the
// ISODate text rule and the calendar conversions of the date code that both directions use.
#pragma once

#include "base/UExceptions.h"
#include "mongo/bsonDoc.h"

#include <string>
#include <string_view>

namespace corvessa {

// Reading errors; the message ends with the context suffix that shows where reading stopped.
class EJsonDecodeException : public Exception {
public:
    using Exception::Exception;
};

// Writing errors; the message ends with the path of the value that could not be written.
class EJsonEncodeException : public Exception {
public:
    using Exception::Exception;
};

// What a JSON null under an object member becomes.
enum class TJsonNull {
    // A Null value: the member is left out of the saved document (the values of source rows).
    LeftOut,
    // An explicit BSON null that is saved and sent (query and command texts, where {"x": null}
    // asks for documents whose x is null or missing).
    Sent,
};

// A BSON null value that a saved document keeps (a raw value of BSON type 0x0A).
Variant SentNull();

// A new document filled from the JSON object text.
IBSONDocument JsonToBSON(std::string_view json, TJsonNull nulls = TJsonNull::LeftOut);
// Fills an existing document from the JSON object text; fields the text does not set stay.
void JsonIntoBSON(std::string_view json, TBSONDocument& document, TJsonNull nulls = TJsonNull::LeftOut);
void JsonIntoBSON(std::string_view json, const IBSONDocument& document, TJsonNull nulls = TJsonNull::LeftOut);
// Fills a document reused from an earlier text with this one, in place: afterwards it holds just
// this text's fields in this text's order, as a new document from JsonToBSON would.
void JsonRefillBSON(std::string_view json, TBSONDocument& document, TJsonNull nulls = TJsonNull::LeftOut);

// How the JSON writer gives the BSON types that plain JSON has no form for.
enum class TJsonForm {
    // MongoDB's relaxed Extended JSON, as mongoexport writes it: numbers and strings as plain JSON,
    // {"$date": "2020-01-02T03:04:05.678Z"}, {"$oid": "..."}, {"$binary": {"base64": "...",
    // "subType": "00"}}, {"$numberDecimal": "..."}, {"$timestamp": {"t": .., "i": ..}}, ...
    Relaxed,
    // The MongoDB shell's helpers where it has one: ISODate("..."), ObjectId("..."),
    // NumberLong(..), NumberDecimal("..."), BinData(subtype, "..."), UUID("..."), Timestamp(t,i),
    // /pattern/options, MinKey, MaxKey; Extended JSON for the others.
    Shell,
};

// The document's present fields as compact JSON text; the reader reads it back to the same values.
std::string BSONToJson(const TBSONDocument& document, TJsonForm form = TJsonForm::Relaxed);
std::string BSONToJson(const IBSONDocument& document, TJsonForm form = TJsonForm::Relaxed);

// The date of a text ISODate("2020-01-02T03:04:05.678Z"): the UTC instant the ISO 8601 text
// names ("+02:00" and "-05:00" are converted; no offset or "Z" is UTC). A text that does not hold
// a valid date raises EConvertError.
double ISODateToDateTime(std::string_view text);

// The date code of a calendar date and time; false when the date or time is impossible.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                       double& dateTime);

struct TDateTimeParts {
    int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
// The calendar date and time of a date code, to the millisecond.
TDateTimeParts DecodeDateTime(double dateTime);

} // namespace corvessa
