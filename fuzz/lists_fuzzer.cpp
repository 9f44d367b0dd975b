// Fuzzes the list texts of session-file keys: vertical-bar lists and comma-delimited lists read
// any text, and the items read write back to a text that reads to the same items; the Boolean
// texts of field maps read or raise a conversion error; name=value lists find the first entry.
#include "FuzzSupport.h"
#include "base/UExceptions.h"
#include "base/UNameValueList.h"
#include "base/UStrUtils.h"
#include "destination/UFieldsMapStringTranslator.h"
#include "engine/UOptionLists.h"

using namespace corvessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::AsText(data, size);

    const std::vector<std::string> bars = ReadBarList(text);
    FUZZ_CHECK(ReadBarList(BarListText(bars)) == bars || (bars.size() == 1 && Trim(bars[0]).empty()));

    const std::vector<std::string> items = ReadDelimitedList(text);
    FUZZ_CHECK(ReadDelimitedList(DelimitedListText(items)) == items);

    try {
        (void)ReadBooleanText(text);
    } catch (const EConvertError&) {
    }

    TNameValueList list;
    for (const std::string& line : items) {
        const size_t equals = line.find('=');
        list.emplace_back(line.substr(0, equals), equals == std::string::npos ? std::string() : line.substr(equals + 1));
    }
    for (const auto& [name, value] : list) {
        const std::optional<std::string> found = FindNameValue(list, name);
        FUZZ_CHECK(found.has_value());
        FUZZ_CHECK(*found == NameValue(list, name));
    }
    return 0;
}
