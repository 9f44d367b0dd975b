// Conversion between JSON text and BSON documents: a lenient reader in the manner of the MongoDB
// shell (unquoted keys, ISODate("..."), {"$date": ...}, {"$numberDouble": ...} and new Date(y, m, d)
// values) and a compact writer whose doubles read back unchanged. Also the ISODate text rule and
// the calendar conversions of the date code that both directions use.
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

// The document's present fields as compact JSON text.
std::string BSONToJson(const TBSONDocument& document);
std::string BSONToJson(const IBSONDocument& document);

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
