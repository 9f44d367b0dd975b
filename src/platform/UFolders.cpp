/*
 * Finds the user's folders from the environment, falling back to the password database and then to
 * fixed paths. HomeFolder is the base of every default, and the XDG variables replace those
 * defaults when they are set and non-empty. DocumentsFolder also reads user-dirs.dirs in the
 * configuration folder and expands a leading $HOME in it.
 */
#include "platform/UFolders.h"

#include "base/UFileUtils.h"
#include "base/UStrUtils.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace corvessa {

namespace {
// An unset variable gives "", so callers treat unset and empty alike.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}
} // namespace

std::string HomeFolder() {
    std::string home = Environment("HOME");
    // The password entry of the real user id is looked up only when HOME is unset or empty; a
    // missing entry leaves home empty, and "/tmp" is then used.
    if (home.empty())
        if (const passwd* entry = ::getpwuid(::getuid())) home = entry->pw_dir;
    return ExcludeTrailingPathDelimiter(home.empty() ? "/tmp" : home);
}

std::string ConfigHomeFolder() {
    const std::string configured = Environment("XDG_CONFIG_HOME");
    return configured.empty() ? HomeFolder() + "/.config" : ExcludeTrailingPathDelimiter(configured);
}

std::string DataHomeFolder() {
    const std::string configured = Environment("XDG_DATA_HOME");
    return configured.empty() ? HomeFolder() + "/.local/share" : ExcludeTrailingPathDelimiter(configured);
}

std::string DocumentsFolder() {
    // user-dirs.dirs holds shell assignments such as XDG_DOCUMENTS_DIR="$HOME/Documents".
    const std::string dirsFile = ConfigHomeFolder() + "/user-dirs.dirs";
    if (FileExists(dirsFile)) {
        try {
            for (const std::string& line : SplitString(ReadFileText(dirsFile), '\n')) {
                const std::string trimmed = Trim(line);
                if (trimmed.rfind("XDG_DOCUMENTS_DIR=", 0) != 0) continue;
                // 18 is the length of "XDG_DOCUMENTS_DIR=". For example,
                // XDG_DOCUMENTS_DIR="$HOME/Docs" loses its quotes and becomes /home/u/Docs when
                // home is /home/u.
                std::string value = trimmed.substr(18);
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                if (value.rfind("$HOME", 0) == 0) value = HomeFolder() + value.substr(5);
                // A value that is still not absolute after expansion is skipped, and later lines
                // are tried.
                if (!value.empty() && value[0] == '/') return ExcludeTrailingPathDelimiter(value);
            }
        } catch (const std::exception&) {
            // An unreadable user-dirs.dirs leaves the usual default.
        }
    }
    return HomeFolder() + "/Documents";
}

} // namespace corvessa
