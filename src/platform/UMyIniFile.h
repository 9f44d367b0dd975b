// The reader of session files: an INI file opened on the name expanded to a full path, whose
// values come back whole up to 307,200 characters and beyond. Its integer and Boolean reads are
// strict: a value that does not read as its type is an error naming the file, the key and the value,
// never a silent default.
#pragma once

#include "platform/UIniFile.h"

namespace corvessa {

constexpr size_t MaxIniValueLength = 307200;

class TMyIniFile : public TIniFile {
public:
    explicit TMyIniFile(const std::string& fileName);

    // A 32-bit integer; a missing or empty value gives fallback.
    int ReadInteger(const std::string& section, const std::string& key, int fallback) const override;
    // A number (other than 0 is true), "True" or "False"; a missing or empty value gives fallback.
    bool ReadBool(const std::string& section, const std::string& key, bool fallback) const override;
};

} // namespace corvessa
