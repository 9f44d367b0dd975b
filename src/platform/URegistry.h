// The settings-store helpers the program uses: string values under its registry-style key paths.
#pragma once

#include <string>

namespace corvessa {

// The value when it exists; otherwise an empty value of that name is created and "" returned.
std::string ReadRegString(const std::string& key, const std::string& name);
void WriteRegString(const std::string& key, const std::string& name, const std::string& value);

} // namespace corvessa
