/*
 * Registers the four source-database classes with TRttiUtil, each under a name of its own, so that
 * they can be created from that name once RegisterSourceDBClasses has run.
 */
#include "sourcedb/USourceDBRegistration.h"

#include "base/URttiUtil.h"
#include "sourcedb/USqliteConnection.h"
#include "sourcedb/USqliteDBDictionary.h"
#include "sourcedb/USqliteDBHelper.h"
#include "sourcedb/USqliteDBLogonOption.h"

namespace corvessa {

void RegisterSourceDBClasses() {
    TRttiUtil::RegisterClass<TSQLiteUniProvider>("USqliteConnection");
    TRttiUtil::RegisterClass<TSqliteDBLogonOption>("USqliteDBLogonOption");
    TRttiUtil::RegisterClass<TSqliteDBHelper>("USqliteDBHelper");
    TRttiUtil::RegisterClass<TSqliteDBDictionary>("USqliteDBDictionary");
}

} // namespace corvessa
