// The reader of session files: an INI file opened on the name expanded to a full path, whose
// values come back whole up to 307,200 characters and beyond.
#pragma once

#include "platform/UIniFile.h"

namespace corvessa {

constexpr size_t MaxIniValueLength = 307200;

class TMyIniFile : public TIniFile {
public:
    explicit TMyIniFile(const std::string& fileName);
};

} // namespace corvessa
