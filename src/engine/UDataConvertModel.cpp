// The file-name forms of the option model contract: one INI file opened per call.
#include "engine/UDataConvertModel.h"

#include "platform/UMyIniFile.h"

namespace corvessa {

void TDataConvertModel::Save(const std::string& fileName, const std::string& section) const {
    TMyIniFile ini(fileName);
    ini.BeginUpdate();
    Save(ini, section);
    ini.EndUpdate();
}

void TDataConvertModel::Load(const std::string& fileName, const std::string& section) {
    const TMyIniFile ini(fileName);
    Load(ini, section);
}

} // namespace corvessa
