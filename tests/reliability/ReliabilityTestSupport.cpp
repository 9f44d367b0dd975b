// Reliability tests' session texts, unattended runs and bad-file rows.
#include "reliability/ReliabilityTestSupport.h"

#include "app/UStrUtils.h"
#include "support/TestFolders.h"

namespace corvessa::test {

std::string TableSessionText(const std::string& table, const std::string& destFields, const std::string& extra) {
    return "[Convert]\nConvertType=TableToMongoCollection\nSourceType=Table\nDestType=MongoCollection\nSourceTable=" +
           table + "\nCollection=" + table + "\nLoadType=Replace\nDestFields=" + destFields + "\nLoadRowsType=All\n" +
           extra;
}

ProcessResult RunUnattended(std::vector<std::string> parameters) {
    parameters.insert(parameters.begin(), CORVESSA_BINARY);
    return RunProgram(parameters, {{"CORVESSA_SQLITE_PASSWORD", ""}, {"CORVESSA_MONGO_PASSWORD", ""}});
}

std::vector<std::string> BadFileRows(const std::string& path) {
    std::string text = ReadFile(path);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::vector<std::string> rows;
    for (const std::string& line : SplitString(text, '\n'))
        if (!Trim(line).empty()) rows.push_back(Trim(line));
    return rows;
}

} // namespace corvessa::test
