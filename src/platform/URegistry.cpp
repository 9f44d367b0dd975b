/*
 * Thin wrappers over TSettingsStore; reading a missing value also writes it as empty, so it exists
 * afterwards.
 */
#include "platform/URegistry.h"

#include "platform/USettingsStore.h"

namespace corvessa {

std::string ReadRegString(const std::string& key, const std::string& name) {
    if (auto value = TSettingsStore::ReadValue(key, name)) return *value;
    TSettingsStore::WriteValue(key, name, "");
    return "";
}

void WriteRegString(const std::string& key, const std::string& name, const std::string& value) {
    TSettingsStore::WriteValue(key, name, value);
}

} // namespace corvessa
