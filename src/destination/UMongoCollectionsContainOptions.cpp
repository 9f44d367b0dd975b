// The collection set of the connected MongoDB database.
#include "destination/UMongoCollectionsContainOptions.h"

#include "base/ULog.h"
#include "destination/UMongoCollectionDestOptions.h"
#include "destination/UMongoConvertGlobalStore.h"
#include "destination/UMongoConvertObjectFactory.h"
#include "engine/UOptionLists.h"
#include "platform/UIniFile.h"

#include <algorithm>

namespace corvessa {

// The list is filled on the first call and then cached. Even an empty result from a failed lookup
// is returned again; only Refresh asks the server again.
const std::vector<std::string>& TCollectionNameList::Names() const {
    if (Names_) return *Names_;
    // The cache is created before the lookup, so a missing factory or dictionary, or a throwing
    // server, leaves an empty list with Listed_ still false.
    Names_.emplace();
    const TMongoConvertObjectFactory* factory = GetMongoConvertObjectFactory();
    if (factory == nullptr || !factory->HasDictionary()) return *Names_;
    try {
        *Names_ = factory->Dictionary().GetCollectionNames();
        // Listed_ is set only after a successful read, and SurelyLacks relies on it.
        Listed_ = true;
    } catch (const std::exception& e) {
        TLog::Global().Debug(std::string("TMongoCollectionsContainOptions: ") + e.what());
    }
    return *Names_;
}

void TCollectionNameList::Refresh() {
    // If GetCollectionNames throws, Listed_ stays false, so SurelyLacks answers false even though
    // Names_ keeps its earlier list.
    Listed_ = false;
    Names_ = MongoConvertObjectFactory().Dictionary().GetCollectionNames();
    Listed_ = true;
}

bool TCollectionNameList::SurelyLacks(const std::string& name) const {
    const std::vector<std::string>& names = Names();
    // The name is matched exactly and case-sensitively with std::find.
    return Listed_ && std::find(names.begin(), names.end(), name) == names.end();
}

void TMongoCollectionsContainOptions::Save(TIniFile& ini, const std::string& section) const {
    ini.WriteString(section, "LoadType", LoadTypeText(LoadType));
    WriteKeyFields(ini, section, KeyFields);
}

void TMongoCollectionsContainOptions::Load(const TIniFile& ini, const std::string& section) {
    LoadType = LoadTypeFromText(ini.ReadString(section, "LoadType", ""));
    KeyFields = ReadKeyFields(ini, section);
}

bool TMongoCollectionsContainOptions::Equals(const TDataConvertModel& other) const {
    const auto* contain = dynamic_cast<const TMongoCollectionsContainOptions*>(&other);
    return contain != nullptr && LoadType == contain->LoadType && KeyFields == contain->KeyFields;
}

void TMongoCollectionsContainOptions::ConfigureDestOptions(TDestOptions& destOptions, const TReferableItems& item) {
    auto* dest = CheckedCast<TMongoCollectionDestOptions>(&destOptions, "TDestOptions");
    dest->Collection = DestNameFromSource(item.Name);
    dest->LoadType = LoadType;
    dest->KeyFields = KeyFields;
    // A collection counts as new only when the destination is not read and the server's list is
    // known and lacks the name; an unknown list counts as existing.
    dest->CollectionIsNew = !dest->ReadDestination && CollectionNames.SurelyLacks(dest->Collection);
    dest->ClearColumns();
}

std::string TMongoCollectionsContainOptions::Desc() const {
    // Throws when no factory is set or MongoDB is not connected.
    return MongoConvertObjectFactory().Dictionary().GetDatabaseName();
}

} // namespace corvessa
