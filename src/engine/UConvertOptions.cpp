// Session-file persistence of the rows-selection and miscellaneous options.
#include "engine/UConvertOptions.h"

#include "base/UExceptions.h"
#include "base/UStrUtils.h"
#include "platform/UAppSettings.h"
#include "platform/UIniFile.h"

#include <ctime>

namespace corvessa {

// The type is written as text through LoadRowsTypeText and the counts as integers, the same three
// keys Load reads back.
void TConvertRowsSelectOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "LoadRowsType", LoadRowsTypeText(LoadRowsType));
    ini.WriteInteger(section, "LoadRows", LoadRows);
    ini.WriteInteger(section, "SkipRows", SkipRows);
}

void TConvertRowsSelectOptions::Load(const TIniFile& ini, const std::string& section) {
    LoadRowsType = LoadRowsTypeFromText(ini.ReadString(section, "LoadRowsType", ""));
    // Absent counts read as 0.
    LoadRows = ini.ReadInteger(section, "LoadRows", 0);
    SkipRows = ini.ReadInteger(section, "SkipRows", 0);
    // A row range cannot start before the first row or hold fewer than none.
    const auto refuseNegative = [&](const char* key, int value) {
        if (value < 0)
            throw EConvertError("Session file " + ini.FileName() + ": " + key + "=" + std::to_string(value) + " in [" +
                                section + "] is negative.");
    };
    // SkipRows is checked for every type, but LoadRows only for a Part range, so a negative
    // LoadRows under another type loads without error; a refusal throws EConvertError naming the
    // file, key, value and section, such as "SkipRows=-3 in [Rows]".
    refuseNegative("SkipRows", SkipRows);
    if (IsPartRows()) refuseNegative("LoadRows", LoadRows);
}

bool TConvertRowsSelectOptions::Equals(const TDataConvertModel& other) const {
    // The dynamic_cast makes a model of another class compare unequal instead of failing.
    const auto* that = dynamic_cast<const TConvertRowsSelectOptions*>(&other);
    return that != nullptr && LoadRowsType == that->LoadRowsType && LoadRows == that->LoadRows &&
           SkipRows == that->SkipRows;
}

bool TConvertRowsSelectOptions::IsPartRows() const {
    return LoadRowsType == TLoadRowsType::Part;
}

void TConvertMiscOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteInteger(section, "ErrorsToAllow", ErrorsToAllow);
    ini.WriteString(section, "LogFile", LogFile);
    // Flags are written as "1" or "0", and Load takes only a trimmed "1" as true, so any other
    // stored text reads as false.
    ini.WriteString(section, "TypesFromSchema", TypesFromSchema ? "1" : "0");
    ini.WriteString(section, "IdFromPrimaryKey", IdFromPrimaryKey ? "1" : "0");
    ini.WriteString(section, "CopyIndexes", CopyIndexes ? "1" : "0");
    ini.WriteString(section, "Verify", Verify ? "1" : "0");
    // Only "Watermark" or "Triggers" is ever written; Load maps an absent or empty value to
    // Triggers and throws on any other text, in any case.
    ini.WriteString(section, "SyncCapture",
                    SyncCapture == TSyncCapture::Watermark ? "Watermark" : "Triggers");
    ini.WriteString(section, "SyncWatermark", SyncWatermark);
}

void TConvertMiscOptions::Load(const TIniFile& ini, const std::string& section) {
    // A missing ErrorsToAllow falls back to DefaultErrorsToAllow, 50.
    ErrorsToAllow = ini.ReadInteger(section, "ErrorsToAllow", DefaultErrorsToAllow);
    LogFile = ini.ReadString(section, "LogFile", "");
    TypesFromSchema = Trim(ini.ReadString(section, "TypesFromSchema", "")) == "1";
    IdFromPrimaryKey = Trim(ini.ReadString(section, "IdFromPrimaryKey", "")) == "1";
    CopyIndexes = Trim(ini.ReadString(section, "CopyIndexes", "")) == "1";
    Verify = Trim(ini.ReadString(section, "Verify", "")) == "1";
    const std::string capture = Trim(ini.ReadString(section, "SyncCapture", ""));
    if (capture.empty() || SameText(capture, "Triggers"))
        SyncCapture = TSyncCapture::Triggers;
    else if (SameText(capture, "Watermark"))
        SyncCapture = TSyncCapture::Watermark;
    else
        throw EConvertError("Session file " + ini.FileName() + ": SyncCapture=" + capture + " in [" +
                            section + "] is neither Triggers nor Watermark.");
    // The watermark column is trimmed on load but written back as it stands.
    SyncWatermark = Trim(ini.ReadString(section, "SyncWatermark", ""));
}

bool TConvertMiscOptions::Equals(const TDataConvertModel& other) const {
    const auto* that = dynamic_cast<const TConvertMiscOptions*>(&other);
    // Every field that Save writes takes part in the comparison.
    return that != nullptr && ErrorsToAllow == that->ErrorsToAllow && LogFile == that->LogFile &&
           TypesFromSchema == that->TypesFromSchema && IdFromPrimaryKey == that->IdFromPrimaryKey &&
           CopyIndexes == that->CopyIndexes && Verify == that->Verify && SyncCapture == that->SyncCapture &&
           SyncWatermark == that->SyncWatermark;
}

std::string DefaultRunLogFileName() {
    // The local calendar date of the moment of the call names the log.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The 16-byte buffer holds the eight digits of "%Y%m%d" plus the terminator.
    char name[16];
    std::strftime(name, sizeof name, "%Y%m%d", &local);
    return GetAppDataFolder("Corvessa") + name + ".log";
}

} // namespace corvessa
