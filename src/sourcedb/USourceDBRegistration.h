// Registers the source-database classes that are created by composed name.
#pragma once

namespace corvessa {

// TSQLiteUniProvider, TSqliteDBLogonOption, TSqliteDBHelper, TSqliteDBDictionary with TRttiUtil.
// Safe to call more than once.
void RegisterSourceDBClasses();

} // namespace corvessa
