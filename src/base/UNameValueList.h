// Ordered name=value lists, as command lines, column types and table structures are kept:
// names compared without regard to case, the first entry of a name wins.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvessa {

using TNameValueList = std::vector<std::pair<std::string, std::string>>;

// The value of the first entry of that name; "" (or nullopt) when there is none.
std::string NameValue(const TNameValueList& list, const std::string& name);
std::optional<std::string> FindNameValue(const TNameValueList& list, const std::string& name);
// Replaces the value of the first entry of that name, or appends an entry.
void SetNameValue(TNameValueList& list, const std::string& name, const std::string& value);

} // namespace corvessa
