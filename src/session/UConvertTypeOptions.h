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
    void Save(const std::string& fileName, const std::string& section) const override;
    void Load(const std::string& fileName, const std::string& section) override;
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
    // The kind stored in the file's session section, or nothing when the file has no recognisable
    // section or its source or destination type is empty.
    static std::unique_ptr<TConvertTypeOptions> FromSessionFile(const std::string& fileName);
    // The first of "[load]", "[unload]", "[import]", "[export]", "[convert]" found anywhere in
    // the file (without regard to case) gives "Load", "Unload", "Import", "Export", "Convert";
    // otherwise empty.
    static std::string DetectSectionName(const std::string& fileName);
};

// A type contains "Set" when that text occurs anywhere in it.
bool IsSetType(const std::string& type);
// The text before the first "Set": "TableSet" gives "Table".
std::string ItemTypeOf(const std::string& setType);
// "tables" for "TableSet", "collections" for "MongoCollectionSet", "files" otherwise.
std::string GetItemsName(const std::string& setType);

} // namespace corvessa
