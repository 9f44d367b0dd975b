// The crontab stand-in script and cron's way of running an entry's command.
#include "support/TestCrontab.h"

#include "base/UFileUtils.h"
#include "platform/UProcess.h"
#include "session/UBatchFile.h"
#include "support/TestFolders.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace corvessa::test {

// All three paths lie in folder; the script has the table path baked in through ShellQuote.
TestCrontab::TestCrontab(const std::string& folder)
    : Script_(folder + "/crontab.sh"), Table_(folder + "/crontab.txt"), StateFolder_(folder + "/task-state") {
    // A .refuse file makes every call, even -l, fail with exit 1 and its text; "-" writes a
    // temporary file then renames it, so the table is never half-written; other arguments exit 2.
    WriteFile(Script_, "#!/bin/sh\n"
                       "table=" + ShellQuote(Table_) + "\n"
                       "if [ -f \"$table.refuse\" ]; then cat \"$table.refuse\" >&2; exit 1; fi\n"
                       "case \"$1\" in\n"
                       "-l) if [ -f \"$table\" ]; then cat \"$table\"; else echo \"no crontab for tester\" >&2; exit 1; fi ;;\n"
                       "-) cat > \"$table.new\" && mv \"$table.new\" \"$table\" ;;\n"
                       "*) echo \"usage: crontab -l | -\" >&2; exit 2 ;;\n"
                       "esac\n");
}

std::shared_ptr<TCrontabScheduler> TestCrontab::Scheduler() const {
    return std::make_shared<TCrontabScheduler>(Command(), StateFolder_, AutostartFolder());
}

std::string TestCrontab::Text() const { return FileExists(Table_) ? ReadFile(Table_) : ""; }

void TestCrontab::SetText(const std::string& text) const { WriteFile(Table_, text); }

// Lasts until the .refuse file is removed and makes -l fail too.
void TestCrontab::RefuseWrites(const std::string& message) const { WriteFile(Table_ + ".refuse", message + "\n"); }

// "echo a\%b%x%y" gives the command "echo a%b" and the input "x\ny"; a backslash before anything
// else is kept, as is a trailing one.
int RunAsCron(const std::string& entryCommand) {
    std::string command, input;
    bool escaped = false;
    size_t i = 0;
    for (; i < entryCommand.size(); ++i) {
        const char c = entryCommand[i];
        if (escaped) {
            if (c != '%') command += '\\';
            command += c;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '%') {
            break;
        } else {
            command += c;
        }
    }
    if (escaped) command += '\\';
    if (i < entryCommand.size()) {
        for (++i; i < entryCommand.size(); ++i) input += entryCommand[i] == '%' ? '\n' : entryCommand[i];
    }
    return RunCommand({"/bin/sh", "-c", command}, input).ExitStatus;
}

// 600 tries 50 ms apart make 30 seconds; a file not yet holding three numbers (start, end, result)
// keeps the wait going.
bool WaitForFinishedRun(const std::string& stateFile) {
    for (int i = 0; i < 600; ++i) {
        if (FileExists(stateFile)) {
            long long start = 0, end = 0;
            int result = 0;
            if (std::sscanf(ReadFile(stateFile).c_str(), "%lld %lld %d", &start, &end, &result) == 3) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace corvessa::test
