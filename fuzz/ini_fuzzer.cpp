// Fuzzes the reading of INI files: any bytes read as a file, every section and key found reads
// back, and a value written into the file afterwards reads back unchanged while the other keys
// keep their values.
//
// Input: the file's bytes, then optionally a NUL and the "section\nkey\nvalue" of the write.
#include "FuzzSupport.h"
#include "base/UStrUtils.h"
#include "platform/UIniFile.h"

#include <map>

using namespace corvessa;

namespace {

// Names and values the profile format can carry: no line ends, no NUL; names also no "=", "[",
// "]", ";" at the start and no blanks at either end.
bool IsStorableName(const std::string& name) {
    if (name.empty() || name != Trim(name)) return false;
    if (name.find_first_of("=[]\r\n\0", 0, 7) != std::string::npos) return false;
    return name[0] != ';' && name[0] != '#';
}

bool IsStorableValue(const std::string& value) {
    return value == Trim(value) && value.find_first_of("\r\n\0", 0, 3) == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = fuzz::AsText(data, size);
    const size_t split = input.find('\0');
    const std::string path = fuzz::WriteScratchFile("fuzz.ini", input.substr(0, split));

    TIniFile ini(path);
    std::map<std::pair<std::string, std::string>, std::string> before;
    for (const std::string& section : ini.ReadSections()) {
        FUZZ_CHECK(ini.SectionExists(section));
        for (const std::string& key : ini.ReadSection(section)) {
            FUZZ_CHECK(ini.ValueExists(section, key));
            before[{UpperCase(section), UpperCase(key)}] = ini.ReadString(section, key, "");
        }
    }
    if (split == std::string_view::npos) return 0;

    const std::vector<std::string> write = SplitString(input.substr(split + 1), '\n');
    if (write.size() != 3 || !IsStorableName(write[0]) || !IsStorableName(write[1]) || !IsStorableValue(write[2]))
        return 0;
    ini.WriteString(write[0], write[1], write[2]);
    const TIniFile reread(path);
    FUZZ_CHECK(reread.ReadString(write[0], write[1], "\x01") == write[2]);
    for (const auto& [name, value] : before) {
        if (SameText(name.first, write[0]) && SameText(name.second, write[1])) continue;
        FUZZ_CHECK(reread.ReadString(name.first, name.second, "\x01") == value);
    }
    return 0;
}
