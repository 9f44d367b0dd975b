// The contract of every option model of a session: it saves its own keys into the section it is
// given, loads them back (a missing key gives the default), compares itself with another model
// of its class, rebuilds derived state after loading, and describes itself for the debug log.
#pragma once

#include "base/URttiUtil.h"

#include <string>

namespace corvessa {

class TDataConvertModel : public TObject {
public:
    // Writes the model's keys into Section of the INI file FileName.
    virtual void Save(const std::string& fileName, const std::string& section) const = 0;
    // Reads the model's keys from Section of FileName (through TMyIniFile).
    virtual void Load(const std::string& fileName, const std::string& section) = 0;
    // Other is of the same class and every persisted value is equal.
    virtual bool Equals(const TDataConvertModel& other) const = 0;
    // Rebuilds derived state; whoever calls Load calls AfterLoad right after.
    virtual void AfterLoad() {}
    virtual std::string Describe() const { return "DataConvertModel class " + ClassName(); }
};

} // namespace corvessa
