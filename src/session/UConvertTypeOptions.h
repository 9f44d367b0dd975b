// The session kind: a convert-type word such as "TableToMongoCollection", split at its first "To"
// into a source type and a destination type. A type containing "Set" stands for many items of the
// type named before "Set"; the two types together give the kind's shape.
#pragma once

#include "engine/UDataConvertModel.h"

#include <memory>
#include <string>

namespace corvessa {

class TConvertTypeOptions : public TDataConvertModel {
    CORVESSA_CLASS(TConvertTypeOptions)

public:
    std::string ConvertType;
    std::string SourceType;
    std::string DestType;
    std::string SourceStoreType;

    // Keys "ConvertType", "SourceType", "DestType", "SourceStoreType", in this order.
    using TDataConvertModel::Load;
    using TDataConvertModel::Save;
    void Save(TIniFile& ini, const std::string& section) const override;
    void Load(const TIniFile& ini, const std::string& section) override;
    // All four strings equal, compared with case.
    bool Equals(const TDataConvertModel& other) const override;
    // "ConvertType: %s, SourceType: %s, DestType: %s, SourceStoreType: %s"
    std::string Describe() const override;

    bool Is1To1() const;
    bool IsNTo1() const;
    bool IsNToN() const;

    // Source type = text before the first "To", destination type = text after it (both empty
    // without a "To").
    static TConvertTypeOptions FromConvertType(const std::string& convertType);
    // The kind stored in the open session file's section, or nothing when the file has no
    // recognisable section or its source or destination type is empty.
    static std::unique_ptr<TConvertTypeOptions> FromSessionFile(const TIniFile& ini);
    // The first of "[load]", "[unload]", "[import]", "[export]", "[convert]" found anywhere in
    // the file's text (without regard to case) gives "Load", "Unload", "Import", "Export",
    // "Convert"; otherwise empty (also for a missing file).
    static std::string DetectSectionName(const TIniFile& ini);
};

// A type contains "Set" when that text occurs anywhere in it.
bool IsSetType(const std::string& type);
// The text before the first "Set": "TableSet" gives "Table".
std::string ItemTypeOf(const std::string& setType);
// "tables" for "TableSet", "collections" for "MongoCollectionSet", "files" otherwise.
std::string GetItemsName(const std::string& setType);

} // namespace corvessa
