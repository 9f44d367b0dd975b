// The per-user settings store: key paths such as "Software\Quelvara\Corvessa" holding named
// string values, kept in $XDG_CONFIG_HOME/Quelvara/settings.ini, one section per key path.
// Key paths and value names are compared without regard to case. Every change re-reads the file
// under a lock and replaces it atomically, so two running programs do not lose each other's
// changes. A damaged file is reported in the debug log and read as empty (and kept aside as
// "settings.ini.damaged" when the store is next written).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvessa {

class TSettingsStore {
public:
    static std::string FileName();

    static std::optional<std::string> ReadValue(const std::string& key, const std::string& name);
    static void WriteValue(const std::string& key, const std::string& name, const std::string& value);
    static void DeleteValue(const std::string& key, const std::string& name);
    static bool KeyExists(const std::string& key);
    static void DeleteKey(const std::string& key); // the key and every key below it
    static std::vector<std::string> ValueNames(const std::string& key);
    static std::vector<std::string> SubKeyNames(const std::string& key); // direct children only
};

} // namespace corvessa
