// Scheduled tasks kept in the user's crontab. Each task Corvessa makes is one crontab entry with
// a marker comment line right above it that carries the task's identity, name, creator,
// comments and definition, so the task reads back exactly as it was written. Every other line
// of the crontab is kept byte for byte; the entries among them are listed as read-only tasks.
//
// A task's command runs the application with its parameters from its working folder, every
// word shell-quoted, and records the start time, end time and exit status in a small state file
// in the per-user data folder ("Corvessa/tasks/<id>.state"), from which the last run time and
// the status are read (a run whose shell is gone without an end time did not finish). The command
// starts with the trigger's guard where cron alone cannot say when it runs. A one-time task is a dated
// entry whose command checks the year; once its time has passed it stays in the crontab with no next
// run time until it is deleted. A task run when the user logs on has, in place of its entry, a
// comment line that names it, and a desktop autostart entry ("corvessa-task-<id>.desktop" in
// $XDG_CONFIG_HOME/autostart) that runs its command when the desktop session starts.
#pragma once

#include "platform/UCrontab.h"
#include "platform/UTaskTrigger.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvessa {

// What the new-task wizard and the properties dialog edit.
struct TTaskDefinition {
    std::string Name;
    std::string Application;   // the program or batch file to run
    std::string Parameters;    // words split at blanks; double quotes keep blanks in a word
    std::string WorkingFolder; // empty: the folder of the application
    std::string Creator;
    std::string Comments;
    TTaskTrigger Trigger;
    bool operator==(const TTaskDefinition&) const = default;
};

// A task as the scheduler lists it.
struct TScheduledTask {
    std::string Id;           // empty for an entry Corvessa did not make
    bool ReadOnly = false;    // an entry Corvessa did not make: listed, never changed
    TTaskDefinition Definition; // a read-only entry has its command as Application
    std::string ScheduleText;
    std::optional<TCivilTime> NextRunTime;
    std::optional<TCivilTime> LastRunTime;
    std::optional<int> LastResult; // exit status of the last finished run
    bool Running = false;
    bool AtStartup = false;
    bool AtLogon = false;
    std::string Status;
};

// The user's task scheduler as the task window needs it.
class TTaskScheduler {
public:
    virtual ~TTaskScheduler() = default;
    virtual std::vector<TScheduledTask> Tasks() = 0;
    // Saves a new task and returns its id; raises ESchedulerError and saves nothing when the
    // definition is not valid.
    virtual std::string CreateTask(const TTaskDefinition& definition) = 0;
    virtual void UpdateTask(const std::string& id, const TTaskDefinition& definition) = 0;
    virtual void DeleteTask(const std::string& id) = 0;
    // Starts the task's command at once, detached.
    virtual void RunTask(const std::string& id) = 0;
    // The name of the computer whose tasks these are.
    virtual std::string TargetComputer() = 0;
    // An empty text when the definition can be saved (as a new task when id is empty),
    // otherwise the message that says what is missing or wrong.
    virtual std::string ValidateDefinition(const TTaskDefinition& definition, const std::string& id) = 0;
};

class TCrontabScheduler : public TTaskScheduler {
public:
    // crontab: the crontab program and its leading arguments; stateFolder: where the runs are
    // recorded (the "Corvessa/tasks" data folder when empty); autostartFolder: where the log-on
    // tasks' desktop entries go ($XDG_CONFIG_HOME/autostart when empty).
    explicit TCrontabScheduler(std::vector<std::string> crontab = {"crontab"}, std::string stateFolder = "",
                               std::string autostartFolder = "");

    std::vector<TScheduledTask> Tasks() override;
    std::string CreateTask(const TTaskDefinition& definition) override;
    void UpdateTask(const std::string& id, const TTaskDefinition& definition) override;
    void DeleteTask(const std::string& id) override;
    void RunTask(const std::string& id) override;
    std::string TargetComputer() override;
    std::string ValidateDefinition(const TTaskDefinition& definition, const std::string& id) override;

    // The shell command that runs the task and records the run (as "Run" starts it).
    std::string TaskCommand(const std::string& id, const TTaskDefinition& definition) const;
    // The two crontab lines of the task: the marker comment and the entry.
    std::vector<std::string> TaskLines(const std::string& id, const TTaskDefinition& definition) const;
    std::string StateFile(const std::string& id) const;
    // The desktop autostart entry of a task run at log-on.
    std::string AutostartFile(const std::string& id) const;
    const TCrontab& Crontab() const { return Crontab_; }

private:
    // The last run time, result and status from the task's state file.
    void ReadRunState(TScheduledTask& task) const;
    // Writes the task's autostart entry when it runs at log-on, removes it otherwise.
    void KeepAutostartEntry(const std::string& id, const TTaskDefinition& definition) const;

    TCrontab Crontab_;
    std::string StateFolder_;
    std::string AutostartFolder_;
};

// The marker comment that opens a task's lines.
inline constexpr const char* TaskMarkerPrefix = "# corvessa-task ";

// An empty text when the application, parameters and working folder can go into a crontab
// line, otherwise the message that says what is wrong.
std::string ValidateTaskCommand(const TTaskDefinition& definition);

// The name of the user running this program.
std::string CurrentUserName();

// The scheduler the task window uses: the user's crontab unless one was set (tests set their own).
std::shared_ptr<TTaskScheduler> DefaultTaskScheduler();
void SetDefaultTaskScheduler(std::shared_ptr<TTaskScheduler> scheduler);

} // namespace corvessa
