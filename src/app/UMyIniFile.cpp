/*
 * Opens the INI file on the name made absolute and normalised.
 */
#include "app/UMyIniFile.h"

#include "app/UFileUtils.h"

namespace corvessa {

TMyIniFile::TMyIniFile(const std::string& fileName) : TIniFile(ExpandFileName(fileName)) {}

} // namespace corvessa
