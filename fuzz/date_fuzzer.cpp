// Fuzzes the date detector and parser: any text is detected as one of the layouts or not at all,
// reads in a named layout or raises a conversion error, and a value that reads lies in the calendar;
// the ISO reader and the ISODate rule of JSON text agree with the same bounds.
//
// Input: one byte choosing the layout to read in (0: the one detected for the text), then the text.
#include "FuzzSupport.h"
#include "mongo/bsonUtils.h"
#include "parsing/UDateFormatParser.h"

using namespace corvessa;

namespace {

void CheckInCalendar(const TDateTimeValue& value) {
    FUZZ_CHECK(value.Year >= 1 && value.Year <= 9999);
    FUZZ_CHECK(value.Month >= 1 && value.Month <= 12);
    FUZZ_CHECK(value.Day >= 1 && value.Day <= 31);
    FUZZ_CHECK(value.Hour >= 0 && value.Hour <= 23);
    FUZZ_CHECK(value.Minute >= 0 && value.Minute <= 59);
    FUZZ_CHECK(value.Second >= 0 && value.Second <= 59);
    FUZZ_CHECK(value.Millisecond >= 0 && value.Millisecond <= 999);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // English names, so that runs do not depend on the machine's locale.
    static TDateFormatParser parser(TDateLocaleTranslator::ReadLocaleNames("C"));
    if (size < 1) return 0;
    const std::string_view text = fuzz::AsText(data + 1, size - 1);
    const std::vector<std::string>& formats = parser.GetFormatList();

    const std::string detected = parser.DetectFormat(text);
    const int index = parser.Detector().DetectIndex(text);
    FUZZ_CHECK((index < 0) == (detected == TDateFormatDetector::CannotDetect));
    const std::string format = data[0] == 0 ? (index < 0 ? TDateFormatParser::AutoDetect : detected)
                                            : formats[data[0] % formats.size()];
    try {
        CheckInCalendar(parser.ParseDateTime(text, format));
    } catch (const EConvertError&) {
    }

    TDateTimeValue iso;
    if (TryParseIsoDateTime(text, iso)) {
        CheckInCalendar(iso);
        (void)iso.ToUnixMilliseconds();
    }
    try {
        const TDateTimeParts parts = DecodeDateTime(ISODateToDateTime(text));
        FUZZ_CHECK(parts.Month >= 1 && parts.Month <= 12 && parts.Day >= 1 && parts.Day <= 31);
    } catch (const EConvertError&) {
    }
    return 0;
}
