// The date-format parser of the SQLite source, created by its composed class name
// "USqliteDateFormatParser.TSqliteDateFormatParser", and the registration of the parsing classes.
#pragma once

#include "parsing/UDateFormatParser.h"

namespace corvessa {

// SQLite stores dates as texts in any of the general layouts, so its parser is the general one.
class TSqliteDateFormatParser : public TDateFormatParser {
    CORVESSA_CLASS(TSqliteDateFormatParser)
};

// Makes the parsing classes creatable by name (TRttiUtil); called once at start-up.
void RegisterParsingClasses();

} // namespace corvessa
