/*
 * Case-insensitive lookups and updates on a name=value vector, in which the first entry of a name
 * is the one read and written.
 */
#include "base/UNameValueList.h"

#include "base/UStrUtils.h"

namespace corvessa {

std::optional<std::string> FindNameValue(const TNameValueList& list, const std::string& name) {
    for (const auto& [key, value] : list)
        if (SameText(key, name)) return value;
    return std::nullopt;
}

std::string NameValue(const TNameValueList& list, const std::string& name) {
    return FindNameValue(list, name).value_or("");
}

void SetNameValue(TNameValueList& list, const std::string& name, const std::string& value) {
    for (auto& [key, old] : list)
        if (SameText(key, name)) {
            old = value;
            return;
        }
    list.emplace_back(name, value);
}

} // namespace corvessa
