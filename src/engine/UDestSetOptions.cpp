// One destination or a set of destinations, and the naming of destinations after sources.
#include "engine/UDestSetOptions.h"

#include "base/URttiUtil.h"

namespace corvessa {

// Only the two separator characters change: "dbo/orders\\x" gives "dbo_orders_x", and an empty
// source name gives an empty name.
std::string TDestSetContainOptions::DestNameFromSource(const std::string& sourceName) const {
    std::string name = sourceName;
    for (char& c : name) {
        if (c == '\\' || c == '/') c = '_';
    }
    return name;
}

std::unique_ptr<TDestOptions> MakeDestOptionsByName(const std::string& destType) {
    // The type name gets "DestOptions" appended and is qualified by QualifiedClassName, then
    // created through TRttiUtil's registry as a TDestOptions.
    const std::string name = destType + "DestOptions";
    return TRttiUtil::CreateObjectAs<TDestOptions>(QualifiedClassName(name), "TDestOptions");
}

std::unique_ptr<TDestSetContainOptions> MakeDestSetContainOptionsByName(const std::string& itemType) {
    // The item type gets "sContainOptions" appended, so "MongoCollection" becomes
    // "MongoCollectionsContainOptions" before it is qualified.
    const std::string name = itemType + "sContainOptions";
    return TRttiUtil::CreateObjectAs<TDestSetContainOptions>(QualifiedClassName(name),
                                                             "TDestSetContainOptions");
}

// DestTypeName is declared before DestOptions_, so it is already moved into place when the maker
// is called with it; the moved-from parameter is never read.
TDestSetOptions::TDestSetOptions(std::string destTypeName, const TDestOptionsMaker& makeDestOptions)
    : DestTypeName(std::move(destTypeName)), DestOptions_(makeDestOptions(DestTypeName)) {}

T1ItemDestSetOptions::T1ItemDestSetOptions(const std::string& destTypeName,
                                           const TDestOptionsMaker& makeDestOptions)
    : TDestSetOptions(destTypeName, makeDestOptions) {}

void T1ItemDestSetOptions::Save(TIniFile& ini, const std::string& section) const {
    DestOptions_->Save(ini, section);
}

// AfterLoad follows Load at once, so the options are ready to use as soon as they are loaded.
void T1ItemDestSetOptions::Load(const TIniFile& ini, const std::string& section) {
    DestOptions_->Load(ini, section);
    DestOptions_->AfterLoad();
}

bool T1ItemDestSetOptions::Equals(const TDataConvertModel& other) const {
    const auto* set = dynamic_cast<const T1ItemDestSetOptions*>(&other);
    return set != nullptr && DestOptions_->Equals(*set->DestOptions_);
}

TNItemDestSetOptions::TNItemDestSetOptions(const std::string& itemType,
                                           const TDestOptionsMaker& makeDestOptions,
                                           const TDestSetContainOptionsMaker& makeContain)
    : TDestSetOptions(itemType, makeDestOptions), ContainOptions_(makeContain(itemType)) {}

// Only the contain options are stored: the one destination options object is set up again for each
// item by SelectItem.
void TNItemDestSetOptions::Save(TIniFile& ini, const std::string& section) const {
    ContainOptions_->Save(ini, section);
}

void TNItemDestSetOptions::Load(const TIniFile& ini, const std::string& section) {
    ContainOptions_->Load(ini, section);
}

bool TNItemDestSetOptions::Equals(const TDataConvertModel& other) const {
    const auto* set = dynamic_cast<const TNItemDestSetOptions*>(&other);
    return set != nullptr && ContainOptions_->Equals(*set->ContainOptions_);
}

// The single DestOptions_ object is reconfigured for each item in turn, so anything taken from it
// for an earlier item describes only that item; true because AfterLoad has just read the
// destination.
bool TNItemDestSetOptions::SelectItem(const TReferableItems& item) {
    ContainOptions_->ConfigureDestOptions(*DestOptions_, item);
    DestOptions_->AfterLoad();
    return true;
}

} // namespace corvessa
