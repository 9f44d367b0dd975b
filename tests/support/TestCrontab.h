// A crontab of the test's own: a small script that answers "-l" and "-" like the crontab program
// but keeps the table in a file of a test folder, so tests never touch the user's crontab.
#pragma once

#include "platform/UTaskScheduler.h"

#include <memory>
#include <string>
#include <vector>

namespace corvessa::test {

class TestCrontab {
public:
    // folder: where the script, the table and the task state files live.
    explicit TestCrontab(const std::string& folder);

    // The crontab command that reads and writes the table.
    std::vector<std::string> Command() const { return {"/bin/sh", Script_}; }
    // A scheduler over the table, its runs recorded in the folder.
    std::shared_ptr<TCrontabScheduler> Scheduler() const;

    // The table's text ("" when there is none yet), and setting it directly.
    std::string Text() const;
    void SetText(const std::string& text) const;
    // Makes the next writes fail with the message, as crontab does for a table it refuses.
    void RefuseWrites(const std::string& message) const;

    const std::string& TableFile() const { return Table_; }
    const std::string& StateFolder() const { return StateFolder_; }
    // Where the scheduler puts the desktop autostart entries of tasks run at log-on.
    std::string AutostartFolder() const { return StateFolder_ + "/autostart"; }

private:
    std::string Script_;
    std::string Table_;
    std::string StateFolder_;
};

// Runs the command of a crontab entry the way cron does (a "\%" becomes "%", text after an
// unescaped "%" becomes standard input, the rest goes to /bin/sh -c) and waits for it.
int RunAsCron(const std::string& entryCommand);

// Waits until the task's state file records a finished run (true) or 30 seconds pass.
bool WaitForFinishedRun(const std::string& stateFile);

} // namespace corvessa::test
