// Where the user's files live on Linux: the XDG configuration, data and documents folders.
#pragma once

#include <string>

namespace corvessa {

std::string HomeFolder();
std::string ConfigHomeFolder();    // $XDG_CONFIG_HOME, else ~/.config
std::string DataHomeFolder();      // $XDG_DATA_HOME, else ~/.local/share
std::string DocumentsFolder();     // XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents

} // namespace corvessa
