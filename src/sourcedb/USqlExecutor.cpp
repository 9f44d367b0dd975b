/*
 * Logs SQL text and then runs it through a TSqliteScript on the executor's connection. A missing
 * connection raises an Exception only after the text has been logged.
 */
#include "sourcedb/USqlExecutor.h"

#include "base/UExceptions.h"
#include "base/ULog.h"
#include "sourcedb/USqliteConnection.h"

namespace corvessa {

bool TUniSqlExecutor::Execute(const std::string& sql) {
    TLog::Global().Debug(sql);
    if (!Connection_) throw Exception("The SQL executor has no connection.");
    TSqliteScript script(*Connection_);
    script.Execute(sql);
    return true;
}

} // namespace corvessa
