// The load type and rows type choices and their session-file words.
#include "engine/ULoadTypes.h"

#include "base/UStrUtils.h"

namespace corvessa {

namespace {

// Each choice's name and caption are the same word. The array order is the order LoadTypeChoices
// hands to the window, and FromText and ToText search it front to back. None has no entry, so it
// is never read from a word or written as one.
constexpr TChoice<TLoadType> LoadTypes[] = {{TLoadType::Append, "Append", "Append"},
                                            {TLoadType::Replace, "Replace", "Replace"},
                                            {TLoadType::Upsert, "Upsert", "Upsert"},
                                            {TLoadType::Merge, "Merge", "Merge"}};
constexpr TChoice<TLoadRowsType> LoadRowsTypes[] = {{TLoadRowsType::All, "All", "All"},
                                                    {TLoadRowsType::Part, "Part", "Part"}};

// A linear search that compares names without regard to case. Any word that matches no entry, an
// empty one included, gives T::None; for example "upsert" gives TLoadType::Upsert, and "Upserts"
// gives None.
template <typename T> T FromText(std::span<const TChoice<T>> choices, const std::string& text) {
    for (const TChoice<T>& choice : choices)
        if (SameText(choice.Name, text)) return choice.Value;
    return T::None;
}

// Gives the name of the first entry holding the value. None has no entry, so it falls through to
// the empty text.
template <typename T> std::string ToText(std::span<const TChoice<T>> choices, T value) {
    for (const TChoice<T>& choice : choices)
        if (choice.Value == value) return choice.Name;
    return "";
}

} // namespace

std::span<const TChoice<TLoadType>> LoadTypeChoices() {
    return LoadTypes;
}

std::span<const TChoice<TLoadRowsType>> LoadRowsTypeChoices() {
    return LoadRowsTypes;
}

TLoadType LoadTypeFromText(const std::string& text) {
    return FromText(LoadTypeChoices(), text);
}

TLoadRowsType LoadRowsTypeFromText(const std::string& text) {
    return FromText(LoadRowsTypeChoices(), text);
}

std::string LoadTypeText(TLoadType type) {
    return ToText(LoadTypeChoices(), type);
}

std::string LoadRowsTypeText(TLoadRowsType type) {
    return ToText(LoadRowsTypeChoices(), type);
}

} // namespace corvessa
