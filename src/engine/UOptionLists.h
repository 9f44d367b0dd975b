// The two list formats of session-file keys: vertical-bar lists ("a|b|c") and comma-delimited
// lists whose names are quoted when they hold blanks, control characters, commas or quotes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvessa {

std::string BarListText(const std::vector<std::string>& items);
// Trims the whole value, then splits it at every "|"; an empty value gives an empty list.
std::vector<std::string> ReadBarList(std::string_view text);

std::string DelimitedListText(const std::vector<std::string>& items);
std::vector<std::string> ReadDelimitedList(std::string_view text);

} // namespace corvessa
