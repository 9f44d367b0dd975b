// Registration of the SQLite date-format parser.
#include "parsing/USqliteDateFormatParser.h"

namespace corvessa {

void RegisterParsingClasses() {
    TRttiUtil::RegisterClass<TSqliteDateFormatParser>("USqliteDateFormatParser");
}

} // namespace corvessa
