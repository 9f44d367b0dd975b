/*
 * Makes TIniFile's lenient integer and Boolean reads strict: a value that does not parse throws
 * EConvertError naming the file, section, key and value. The base reads the file under the
 * expanded name, and that name is also the one in the message.
 */
#include "platform/UMyIniFile.h"

#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/UStrUtils.h"

#include <cstdint>

namespace corvessa {

namespace {
[[noreturn]] void FailValue(const std::string& fileName, const std::string& section, const std::string& key,
                            const std::string& value, const std::string& expected) {
    // Example: "Session file /x.ini: Port=abc in [Net] is not a whole number from -2147483648 to
    // 2147483647."
    throw EConvertError("Session file " + fileName + ": " + key + "=" + value + " in [" + section + "] is not " +
                        expected + ".");
}
} // namespace

TMyIniFile::TMyIniFile(const std::string& fileName) : TIniFile(ExpandFileName(fileName)) {}

int TMyIniFile::ReadInteger(const std::string& section, const std::string& key, int fallback) const {
    const std::string text = ReadString(section, key, "");
    if (text.empty()) return fallback;
    const std::optional<int64_t> value = TryStrToInt64(text);
    // Parsing as 64 bits and then checking the range reports a value such as 3000000000 instead of
    // wrapping it.
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        FailValue(FileName(), section, key, text, "a whole number from -2147483648 to 2147483647");
    return int(*value);
}

bool TMyIniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
    const std::string text = ReadString(section, key, "");
    if (text.empty()) return fallback;
    // Numbers are tried first, so "2" and "-1" read as true; "True" and "False" match in any case.
    if (const std::optional<int64_t> number = TryStrToInt64(text)) return *number != 0;
    if (SameText(text, "True")) return true;
    if (SameText(text, "False")) return false;
    FailValue(FileName(), section, key, text, "a Boolean (1, 0, True or False)");
}

} // namespace corvessa
