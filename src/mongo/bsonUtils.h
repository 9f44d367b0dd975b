// Conversion between JSON text and BSON documents: a lenient reader in the manner of the MongoDB
// shell (unquoted keys, ISODate("...") and new Date(y, m, d) values) and a compact writer. Also
// the ISODate text rule and the calendar conversions of the date code that both directions use.
#pragma once

#include "app/UExceptions.h"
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

// A new document filled from the JSON object text.
IBSONDocument JsonToBSON(std::string_view json);
// Fills an existing document from the JSON object text; fields the text does not set stay.
void JsonIntoBSON(std::string_view json, TBSONDocument& document);
void JsonIntoBSON(std::string_view json, const IBSONDocument& document);

// The document's present fields as compact JSON text.
std::string BSONToJson(const TBSONDocument& document);
std::string BSONToJson(const IBSONDocument& document);

// The date of a text ISODate("2020-01-02T03:04:05.678Z"): the calendar date and time as written,
// offsets cut off, no zone conversion. A text that does not hold a valid date raises EConvertError.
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
