// The text form of one source item's field map: one entry per source column, in the source's
// column order, joined with "|"; each entry "included;source column;destination field;field
// type;flag" with "-1"/"0" for the two Booleans. Names cannot hold ";" or "|".
#pragma once

#include <string>
#include <string_view>

namespace corvessa {

class TDestOptions;
class TSourceOptions;

class TFieldsMapStringTranslator {
public:
    TFieldsMapStringTranslator(TSourceOptions& source, TDestOptions& dest) : Source_(source), Dest_(dest) {}

    // The map of the current selection; raises EConvertError for a name that cannot be stored.
    std::string MapToText() const;
    // Selects the source columns and sets the destination fields the text names; an included-flag
    // that is no Boolean text (an empty text, too) or a field type that is no type name raises
    // EConvertError.
    void TextToMap(std::string_view text);

private:
    TSourceOptions& Source_;
    TDestOptions& Dest_;
};

// A Boolean of a session file: "-1" or any other non-zero integer, "0", or "true"/"false" in any
// case; anything else raises EConvertError "'<text>' is not a valid boolean value".
bool ReadBooleanText(std::string_view text);

} // namespace corvessa
