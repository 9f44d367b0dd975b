// The contract of every option model of a session: it saves its own keys into the section it is
// given, loads them back (a missing key gives the default), compares itself with another model
// of its class, rebuilds derived state after loading, and describes itself for the debug log.
// A session opens its file once and hands the open file to every model.
#pragma once

#include "base/URttiUtil.h"

#include <string>

namespace corvessa {

class TIniFile;

class TDataConvertModel : public TObject {
public:
    // Writes the model's keys into section of the open file (written to disk by whoever opened it).
    virtual void Save(TIniFile& ini, const std::string& section) const = 0;
    // Reads the model's keys from section of the open file.
    virtual void Load(const TIniFile& ini, const std::string& section) = 0;
    // The file-name forms open the file once and call the forms above; a class that overrides them
    // brings these in with "using TDataConvertModel::Load; using TDataConvertModel::Save;".
    // Writes the model's keys into section of the INI file fileName, which is written once.
    void Save(const std::string& fileName, const std::string& section) const;
    // Reads the model's keys from section of fileName (through TMyIniFile).
    void Load(const std::string& fileName, const std::string& section);
    // Other is of the same class and every persisted value is equal.
    virtual bool Equals(const TDataConvertModel& other) const = 0;
    // Rebuilds derived state; whoever calls Load calls AfterLoad right after.
    virtual void AfterLoad() {}
    virtual std::string Describe() const { return "DataConvertModel class " + ClassName(); }
};

} // namespace corvessa
