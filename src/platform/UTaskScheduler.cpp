// Tasks in the crontab: the marker comment's fields, the task's shell command, the state file of
// its runs, and the edits of the crontab text that touch only the task's own two lines.
#include "platform/UTaskScheduler.h"

#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "platform/UAppSettings.h"
#include "platform/UFolders.h"
#include "platform/UProcess.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <pwd.h>
#include <random>
#include <unistd.h>

namespace corvessa {

namespace {

// Percent-encoding of everything but letters, digits and a few plain marks, so a value holds no
// blank, "=" or line break.
std::string EncodeValue(const std::string& value) {
    // Each byte outside the kept set becomes "%" followed by its high and low nibble as upper-case
    // hex, so "a b=c" becomes "a%20b%3Dc". "%" itself is encoded as "%25", which lets DecodeValue
    // read the result back without ambiguity.
    static const char* const hex = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || std::string_view("-._~/:,@").find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 15];
        }
    }
    return encoded;
}

// A "%" must be followed by two hex digits (either case), otherwise the whole value is refused;
// ReadMarker then rejects the line. Together with the loop's own step, "i += 2" moves past all
// three characters of an escape.
std::optional<std::string> DecodeValue(const std::string& encoded) {
    std::string value;
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            value += encoded[i];
            continue;
        }
        if (i + 2 >= encoded.size()) return std::nullopt;
        const std::string digits = encoded.substr(i + 1, 2);
        if (!std::isxdigit(static_cast<unsigned char>(digits[0])) ||
            !std::isxdigit(static_cast<unsigned char>(digits[1])))
            return std::nullopt;
        value += static_cast<char>(std::stoi(digits, nullptr, 16));
        i += 2;
    }
    return value;
}

// Only bytes below 0x20 and 0x7F count, so UTF-8 text, whose bytes are all 0x80 or above, passes.
bool HasControlCharacter(const std::string& text) {
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// The longest command cron takes in a crontab line.
constexpr size_t MaxCrontabCommand = 998;

// Exactly sixteen lower-case hex digits, the form NewTaskId makes.
bool IsTaskId(const std::string& id) {
    return id.size() == 16 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Each of the sixteen digits comes from its own random_device draw. The result is not checked
// against the ids already in the crontab.
std::string NewTaskId() {
    std::random_device random;
    std::string id;
    for (int i = 0; i < 16; ++i) id += "0123456789abcdef"[random() % 16];
    return id;
}

// A task's marker line, decoded.
struct TMarker {
    std::string Id;
    TTaskDefinition Definition;
};

// Fields are split at blanks, which works because EncodeValue encodes every blank. A part without
// "=" is skipped, and a repeated key keeps its last value. A missing key reads as empty through
// operator[]. The line is rejected for an undecodable value, an id that is not a task id, an empty
// name or a trigger text that TTaskTrigger cannot read.
std::optional<TMarker> ReadMarker(const std::string& line) {
    if (!line.starts_with(TaskMarkerPrefix)) return std::nullopt;
    std::map<std::string, std::string> fields;
    for (const std::string& part : SplitString(line.substr(std::string(TaskMarkerPrefix).size()), ' ')) {
        const size_t equals = part.find('=');
        if (equals == std::string::npos) continue;
        const auto value = DecodeValue(part.substr(equals + 1));
        if (!value) return std::nullopt;
        fields[part.substr(0, equals)] = *value;
    }
    TMarker marker;
    marker.Id = fields["id"];
    if (!IsTaskId(marker.Id) || fields["name"].empty()) return std::nullopt;
    TTaskDefinition& definition = marker.Definition;
    definition.Name = fields["name"];
    definition.Application = fields["app"];
    definition.Parameters = fields["params"];
    definition.WorkingFolder = fields["dir"];
    definition.Creator = fields["creator"];
    definition.Comments = fields["comments"];
    try {
        definition.Trigger = TTaskTrigger::FromText(fields["trigger"]);
    } catch (const ESchedulerError&) {
        return std::nullopt;
    }
    return marker;
}

// The id is written unencoded; it is hex only, as IsTaskId requires.
std::string MarkerLine(const std::string& id, const TTaskDefinition& definition) {
    return std::string(TaskMarkerPrefix) + "id=" + id + " name=" + EncodeValue(definition.Name) +
           " app=" + EncodeValue(definition.Application) + " params=" + EncodeValue(definition.Parameters) +
           " dir=" + EncodeValue(definition.WorkingFolder) + " creator=" + EncodeValue(definition.Creator) +
           " comments=" + EncodeValue(definition.Comments) + " trigger=" + EncodeValue(definition.Trigger.ToText());
}

// The line that stands in the place of the entry of a task run at log-on.
std::string LogonLine(const std::string& id) { return "# corvessa-task-at-logon " + id + " (a desktop autostart entry)"; }

// The marker line and the entry after it, when the entry is the task's own: its command writes
// the task's state file (or, for a task run at log-on, it is the task's log-on line). An entry of
// someone else after a marker stays theirs.
std::optional<TMarker> ReadTaskLines(const std::vector<std::string>& lines, size_t at) {
    // A marker with no following line is not a task. A log-on task's next line must equal its
    // LogonLine exactly. Any other task's next line must be a cron entry whose command names this
    // id's state file followed by a quote, as in the command TaskCommand builds.
    if (at + 1 >= lines.size()) return std::nullopt;
    auto marker = ReadMarker(lines[at]);
    if (!marker) return std::nullopt;
    if (marker->Definition.Trigger.Kind == TTriggerKind::AtLogon)
        return lines[at + 1] == LogonLine(marker->Id) ? marker : std::nullopt;
    const auto entry = SplitCrontabEntry(lines[at + 1]);
    if (!entry || entry->Command.find("/" + marker->Id + ".state'") == std::string::npos) return std::nullopt;
    return marker;
}

// A word of a desktop entry's Exec key: in double quotes, with the characters the shell-like
// quoting reserves escaped, then the key's own escapes of backslashes and field codes.
std::string DesktopExecWord(const std::string& word) {
    // The quoting has two layers. The word is first escaped inside double quotes, then every
    // backslash and "%" is doubled for the Exec key itself. For example, a$b becomes "a\$b" and
    // then "a\\$b".
    std::string quoted = "\"";
    for (const char c : word) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return ReplaceAll(ReplaceAll(quoted, "\\", "\\\\"), "%", "%%");
}

// Index of the marker line of the task with that id.
std::optional<size_t> FindTask(const std::vector<std::string>& lines, const std::string& id) {
    // Returns the first matching marker. The loop stops one line early because a task needs its
    // entry line after the marker.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto marker = ReadTaskLines(lines, i);
        if (marker && marker->Id == id) return i;
    }
    return std::nullopt;
}

// A function-local static that holds the scheduler DefaultTaskScheduler and
// SetDefaultTaskScheduler share.
std::shared_ptr<TTaskScheduler>& DefaultSchedulerSlot() {
    static std::shared_ptr<TTaskScheduler> scheduler;
    return scheduler;
}

} // namespace

// The name comes from the password entry of the effective user, then from $USER, and is empty when
// neither gives one.
std::string CurrentUserName() {
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) return entry->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

TCrontabScheduler::TCrontabScheduler(std::vector<std::string> crontab, std::string stateFolder,
                                     std::string autostartFolder)
    : Crontab_(std::move(crontab)), StateFolder_(std::move(stateFolder)), AutostartFolder_(std::move(autostartFolder)) {
    // Both folders end with a path delimiter, so StateFile and AutostartFile can append a file
    // name directly.
    if (StateFolder_.empty()) StateFolder_ = GetAppDataFolder("Corvessa") + "tasks";
    StateFolder_ = IncludeTrailingPathDelimiter(StateFolder_);
    if (AutostartFolder_.empty()) AutostartFolder_ = ConfigHomeFolder() + "/autostart";
    AutostartFolder_ = IncludeTrailingPathDelimiter(AutostartFolder_);
}

std::string TCrontabScheduler::StateFile(const std::string& id) const { return StateFolder_ + id + ".state"; }

std::string TCrontabScheduler::AutostartFile(const std::string& id) const {
    return AutostartFolder_ + "corvessa-task-" + id + ".desktop";
}

void TCrontabScheduler::KeepAutostartEntry(const std::string& id, const TTaskDefinition& definition) const {
    const std::string file = AutostartFile(id);
    // A task that no longer runs at log-on loses any entry left over from an earlier definition.
    if (definition.Trigger.Kind != TTriggerKind::AtLogon) {
        if (FileExists(file)) DeleteFile(file);
        return;
    }
    ForceDirectories(AutostartFolder_);
    // The whole task command is passed to /bin/sh -c as a single Exec word.
    WriteFileAtomically(file, "[Desktop Entry]\nType=Application\nName=" + definition.Name +
                                  "\nComment=Corvessa scheduled task, run when you log on\nExec=/bin/sh -c " +
                                  DesktopExecWord(TaskCommand(id, definition)) + "\nNoDisplay=true\nTerminal=false\n");
}

// Before the run, the state file gets "<start> <shell pid>"; afterwards it gets "<start> <end>
// <exit status>". ReadRunState tells the two apart by their word count. The working folder falls
// back to the application's folder only when the application path holds a "/".
std::string TCrontabScheduler::TaskCommand(const std::string& id, const TTaskDefinition& definition) const {
    std::string run = ShellQuote(definition.Application);
    for (const std::string& word : SplitCommandLine(definition.Parameters)) run += " " + ShellQuote(word);
    std::string folder = definition.WorkingFolder;
    if (folder.empty() && definition.Application.find('/') != std::string::npos)
        folder = ExtractFilePath(definition.Application);
    if (!folder.empty()) run = "cd " + ShellQuote(folder) + " && " + run;
    return "s=" + ShellQuote(StateFile(id)) + "; t=$(date +%s); echo \"$t $$\" > \"$s\"; " + run +
           "; r=$?; echo \"$t $(date +%s) $r\" > \"$s\"";
}

std::vector<std::string> TCrontabScheduler::TaskLines(const std::string& id, const TTaskDefinition& definition) const {
    // A log-on task keeps the same two-line shape, with its comment line standing where a cron
    // entry would be.
    if (definition.Trigger.Kind == TTriggerKind::AtLogon) return {MarkerLine(id, definition), LogonLine(id)};
    // The trigger's guard is put in front of the command, and the whole command is escaped for
    // cron after the schedule fields.
    const std::string command = definition.Trigger.Guard() + TaskCommand(id, definition);
    return {MarkerLine(id, definition), definition.Trigger.CronSchedule() + " " + CronEscapeCommand(command)};
}

void TCrontabScheduler::ReadRunState(TScheduledTask& task) const {
    // "<start> <pid>" while the command runs, "<start> <end> <exit status>" once it ended
    long long start = 0, second = 0;
    int result = 0;
    const std::string state = FileExists(StateFile(task.Id)) ? ReadFileText(StateFile(task.Id)) : "";
    // No state file, an empty file or unreadable text gives fewer than two numbers, which leaves
    // the status "Ready" with no last run time.
    const int read = std::sscanf(state.c_str(), "%lld %lld %d", &start, &second, &result);
    task.Status = "Ready";
    if (read < 2) return;
    task.LastRunTime = TCivilTime::FromEpoch(start);
    if (read == 3) {
        task.LastResult = result;
        if (result != 0) task.Status = "Last run failed (exit status " + std::to_string(result) + ")";
        return;
    }
    const pid_t pid = static_cast<pid_t>(second);
    // Signal 0 only tests whether the process exists. EPERM means it exists but belongs to another
    // user, so it still counts as running.
    task.Running = pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
    task.Status = task.Running ? "Running" : "Last run did not finish";
}

std::vector<TScheduledTask> TCrontabScheduler::Tasks() {
    const std::vector<std::string> lines = SplitCrontabLines(Crontab_.ReadText());
    const TCivilTime now = TCivilTime::Now();
    std::vector<TScheduledTask> tasks;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto marker = ReadTaskLines(lines, i);
        TScheduledTask task;
        if (marker) {
            // Skips the task's entry line, which belongs to the marker just read.
            ++i;
            task.Id = marker->Id;
            task.Definition = marker->Definition;
            const TTaskTrigger& trigger = task.Definition.Trigger;
            task.ScheduleText = trigger.Describe();
            task.NextRunTime = trigger.NextRunAfter(now);
            task.AtStartup = trigger.Kind == TTriggerKind::AtStartup;
            task.AtLogon = trigger.Kind == TTriggerKind::AtLogon;
            ReadRunState(task);
        } else {
            const auto foreign = SplitCrontabEntry(lines[i]);
            // Lines that are not cron entries are not listed.
            if (!foreign) continue;
            task.ReadOnly = true;
            task.Definition.Name = "crontab line " + std::to_string(i + 1);
            task.Definition.Application = foreign->Command;
            const auto schedule = TCronSchedule::TryParse(foreign->Schedule);
            task.AtStartup = schedule && schedule->AtReboot();
            task.ScheduleText = task.AtStartup ? "At system start-up" : foreign->Schedule;
            if (schedule) task.NextRunTime = schedule->NextRunAfter(now);
            task.Status = "Read-only (not made by Corvessa)";
        }
        tasks.push_back(std::move(task));
    }
    return tasks;
}

std::string ValidateTaskCommand(const TTaskDefinition& definition) {
    // Checks run in this order, and only the first problem found is reported.
    if (Trim(definition.Application).empty()) return "Please enter the application to run.";
    if (HasControlCharacter(definition.Application))
        return "The application must not hold line breaks or other control characters.";
    if (HasControlCharacter(definition.Parameters))
        return "The parameters must not hold line breaks or other control characters.";
    if (HasControlCharacter(definition.WorkingFolder))
        return "The working folder must not hold line breaks or other control characters.";
    return "";
}

std::string TCrontabScheduler::ValidateDefinition(const TTaskDefinition& definition, const std::string& id) {
    const std::string command = ValidateTaskCommand(definition);
    if (!command.empty()) return command;
    if (Trim(definition.Name).empty()) return "Please enter a task name.";
    const std::string trigger = definition.Trigger.Validate(TCivilTime::Now());
    if (!trigger.empty()) return trigger;
    // cron refuses a command longer than this
    const auto entry = SplitCrontabEntry(TaskLines(id.empty() ? NewTaskId() : id, definition)[1]);
    const size_t length = entry ? entry->Command.size() : 0;
    if (length > MaxCrontabCommand)
        return "The task's command is too long for a crontab line (" + std::to_string(length) + " characters, at most " +
               std::to_string(MaxCrontabCommand) + ").";
    // Names are compared exactly among Corvessa's own tasks, leaving out the task being edited.
    // This rereads the crontab.
    for (const TScheduledTask& task : Tasks()) {
        if (!task.ReadOnly && task.Id != id && task.Definition.Name == definition.Name)
            return "A task named \"" + definition.Name + "\" already exists.";
    }
    return "";
}

std::string TCrontabScheduler::CreateTask(const TTaskDefinition& definition) {
    const std::string problem = ValidateDefinition(definition, "");
    if (!problem.empty()) throw ESchedulerError(problem);
    // The state folder path is embedded in the task command, so a control character in it would
    // break the crontab line.
    if (HasControlCharacter(StateFolder_)) throw ESchedulerError("The data folder's path holds a control character.");
    ForceDirectories(StateFolder_);
    const std::string id = NewTaskId();
    std::vector<std::string> lines = SplitCrontabLines(Crontab_.ReadText());
    // A new task's two lines are appended after everything already in the crontab.
    for (std::string& line : TaskLines(id, definition)) lines.push_back(std::move(line));
    KeepAutostartEntry(id, definition);
    // The autostart entry is written before the crontab.
    Crontab_.WriteText(JoinCrontabLines(lines));
    return id;
}

void TCrontabScheduler::UpdateTask(const std::string& id, const TTaskDefinition& definition) {
    const std::string problem = ValidateDefinition(definition, id);
    if (!problem.empty()) throw ESchedulerError(problem);
    std::vector<std::string> lines = SplitCrontabLines(Crontab_.ReadText());
    const auto at = FindTask(lines, id);
    if (!at) throw ESchedulerError("The task \"" + definition.Name + "\" is no longer in the crontab.");
    const std::vector<std::string> taskLines = TaskLines(id, definition);
    // The two lines are replaced in place, so the task keeps its position and every other line is
    // untouched.
    lines[*at] = taskLines[0];
    lines[*at + 1] = taskLines[1];
    KeepAutostartEntry(id, definition);
    Crontab_.WriteText(JoinCrontabLines(lines));
}

void TCrontabScheduler::DeleteTask(const std::string& id) {
    std::vector<std::string> lines = SplitCrontabLines(Crontab_.ReadText());
    const auto at = FindTask(lines, id);
    if (!at) throw ESchedulerError("No task with the id \"" + id + "\" is in the crontab.");
    // Both the marker line and its entry line are erased.
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at), lines.begin() + static_cast<std::ptrdiff_t>(*at) + 2);
    Crontab_.WriteText(JoinCrontabLines(lines));
    // The state and autostart files are removed only after the crontab has been written.
    if (FileExists(StateFile(id))) DeleteFile(StateFile(id));
    if (FileExists(AutostartFile(id))) DeleteFile(AutostartFile(id));
}

void TCrontabScheduler::RunTask(const std::string& id) {
    const std::vector<std::string> lines = SplitCrontabLines(Crontab_.ReadText());
    const auto at = FindTask(lines, id);
    if (!at) throw ESchedulerError("No task with the id \"" + id + "\" is in the crontab.");
    ForceDirectories(StateFolder_);
    // The definition is read from the crontab rather than taken from the caller. FindTask has
    // already matched ReadTaskLines at this index, so the result is present. TaskCommand carries
    // no trigger guard, so the command runs at once.
    StartDetachedShellCommand(TaskCommand(id, ReadTaskLines(lines, *at)->Definition));
}

std::string TCrontabScheduler::TargetComputer() {
    char name[256] = {};
    // The buffer is zero-filled and one byte is held back, so the name stays terminated even when
    // it is cut short. If the host name cannot be read, "localhost" is returned.
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

std::shared_ptr<TTaskScheduler> DefaultTaskScheduler() {
    std::shared_ptr<TTaskScheduler>& scheduler = DefaultSchedulerSlot();
    // A crontab scheduler is made lazily on first use. Setting an empty pointer makes the next
    // call create a fresh one.
    if (!scheduler) scheduler = std::make_shared<TCrontabScheduler>();
    return scheduler;
}

void SetDefaultTaskScheduler(std::shared_ptr<TTaskScheduler> scheduler) { DefaultSchedulerSlot() = std::move(scheduler); }

} // namespace corvessa
