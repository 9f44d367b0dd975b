// The session kind descriptor and the helpers that read the shape of a kind from its types.
#include "session/UConvertTypeOptions.h"

#include "base/UStrUtils.h"
#include "platform/UIniFile.h"

namespace corvessa {

void TConvertTypeOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "ConvertType", ConvertType);
    ini.WriteString(section, "SourceType", SourceType);
    ini.WriteString(section, "DestType", DestType);
    ini.WriteString(section, "SourceStoreType", SourceStoreType);
}

// Keys the section lacks read as empty strings, which is how FromSessionFile later detects a kind
// without a source or destination type.
void TConvertTypeOptions::Load(const TIniFile& ini, const std::string& section) {
    ConvertType = ini.ReadString(section, "ConvertType", "");
    SourceType = ini.ReadString(section, "SourceType", "");
    DestType = ini.ReadString(section, "DestType", "");
    SourceStoreType = ini.ReadString(section, "SourceStoreType", "");
}

// A model of any other class never equals this one, because the cast yields null for it.
bool TConvertTypeOptions::Equals(const TDataConvertModel& other) const {
    const auto* that = dynamic_cast<const TConvertTypeOptions*>(&other);
    return that != nullptr && ConvertType == that->ConvertType && SourceType == that->SourceType &&
           DestType == that->DestType && SourceStoreType == that->SourceStoreType;
}

std::string TConvertTypeOptions::Describe() const {
    return "ConvertType: " + ConvertType + ", SourceType: " + SourceType + ", DestType: " + DestType +
           ", SourceStoreType: " + SourceStoreType;
}

// The three shapes do not cover every kind: a single source with a set destination satisfies none
// of them.
bool TConvertTypeOptions::Is1To1() const {
    return !IsSetType(SourceType) && !IsSetType(DestType);
}
bool TConvertTypeOptions::IsNTo1() const {
    return IsSetType(SourceType) && !IsSetType(DestType);
}
bool TConvertTypeOptions::IsNToN() const {
    return IsSetType(SourceType) && IsSetType(DestType);
}

// Example: "TableSetToMongoCollectionSet" has its first "To" at index 8, so SourceType is
// "TableSet" and DestType is "MongoCollectionSet"; SourceStoreType is left empty.
TConvertTypeOptions TConvertTypeOptions::FromConvertType(const std::string& convertType) {
    TConvertTypeOptions options;
    options.ConvertType = convertType;
    const size_t to = convertType.find("To");
    if (to != std::string::npos) {
        options.SourceType = convertType.substr(0, to);
        options.DestType = convertType.substr(to + 2);
    }
    return options;
}

// The section name is found by scanning the text first, then the kind is read from that section.
std::unique_ptr<TConvertTypeOptions> TConvertTypeOptions::FromSessionFile(const TIniFile& ini) {
    const std::string section = DetectSectionName(ini);
    if (section.empty()) return nullptr;
    auto options = std::make_unique<TConvertTypeOptions>();
    options->Load(ini, section);
    if (options->SourceType.empty() || options->DestType.empty()) return nullptr;
    return options;
}

// The whole text is lowered, so a marker in any case matches, even inside a value; when several
// markers occur, the table's order decides, so a file holding both "[import]" and "[convert]"
// gives "Import".
std::string TConvertTypeOptions::DetectSectionName(const TIniFile& ini) {
    const std::string text = LowerCase(ini.Text());
    static const std::pair<const char*, const char*> sections[] = {{"[load]", "Load"},
                                                                   {"[unload]", "Unload"},
                                                                   {"[import]", "Import"},
                                                                   {"[export]", "Export"},
                                                                   {"[convert]", "Convert"}};
    for (const auto& [marker, name] : sections)
        if (text.find(marker) != std::string::npos) return name;
    return "";
}

// The match is case-sensitive, so "set" in lower case does not count.
bool IsSetType(const std::string& type) {
    return type.find("Set") != std::string::npos;
}

// Without "Set", find returns npos and substr keeps the whole type unchanged.
std::string ItemTypeOf(const std::string& setType) {
    return setType.substr(0, setType.find("Set"));
}

std::string GetItemsName(const std::string& setType) {
    if (setType == "TableSet") return "tables";
    if (setType == "MongoCollectionSet") return "collections";
    return "files";
}

} // namespace corvessa
