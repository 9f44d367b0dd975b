// The command-line processor, the session handler, the console outputs and the exit status.
#include "app/UCmdLineProcessor.h"

#include "app/USyncPass.h"
#include "app/UWorkerConnections.h"
#include "base/UExceptions.h"
#include "base/UFileUtils.h"
#include "base/ULog.h"
#include "base/UStrUtils.h"
#include "destination/UMongoLogonOption.h"
#include "destination/UMongoObjectFactory.h"
#include "engine/UConvertOptions.h"
#include "engine/UConvertStatus.h"
#include "engine/UIterativeConverter.h"
#include "engine/USourceSetOptions.h"
#include "engine/UTableSourceOptions.h"
#include "engine/URunCheckpoint.h"
#include "platform/UAppSettings.h"
#include "platform/UMyIniFile.h"
#include "platform/UFileChangeWaiter.h"
#include "platform/UProcessControl.h"
#include "platform/USystemdService.h"
#include "session/UBatchFile.h"
#include "session/UConvertGlobalStore.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"
#include "sourcedb/UDBLogon.h"
#include "sourcedb/UDBObjectFactory.h"
#include "sourcedb/USqliteChangeCapture.h"
#include "sourcedb/USqliteConnection.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <utility>

namespace corvessa {

// --- grammar ----------------------------------------------------------------------------------

std::optional<std::string> ParamName(const std::string& argument) {
    // The name is the text before the first '=': "a=b=c" has name "a", "=x" has an empty name, and
    // "abc" has none.
    const size_t equals = argument.find('=');
    if (equals == std::string::npos) return std::nullopt;
    return argument.substr(0, equals);
}

// Returns the value of the first argument whose name matches by SameText: "session=a=b" gives
// "a=b". An absent name and an empty value both give "", which is why callers check presence with
// FindNameValue.
std::string ParamValue(const std::vector<std::string>& params, const std::string& name) {
    for (const std::string& argument : params) {
        const std::optional<std::string> argumentName = ParamName(argument);
        if (argumentName && SameText(*argumentName, name)) return argument.substr(argumentName->size() + 1);
    }
    return "";
}

// Keeps argument order and duplicates, and skips arguments without '='.
TNameValueList ParamList(const std::vector<std::string>& params) {
    TNameValueList list;
    for (const std::string& argument : params)
        if (const std::optional<std::string> name = ParamName(argument))
            list.emplace_back(*name, argument.substr(name->size() + 1));
    return list;
}

namespace {

// A session key's value given on the command line: true, false, 1 or 0 (any case); none when the
// parameter is absent.
std::optional<bool> SessionKeyOverride(const std::vector<std::string>& params, const std::string& name) {
    // Presence is tested first, so "verify=" counts as given and its empty value is rejected below
    // instead of meaning "absent".
    if (!FindNameValue(ParamList(params), name)) return std::nullopt;
    const std::string value = Trim(ParamValue(params, name));
    // The value is trimmed, so " TRUE " passes. "verify=yes" raises "verify=yes: 'yes' is not a
    // valid boolean value", which Execute turns into status 2.
    if (!SameText(value, "true") && !SameText(value, "false") && value != "1" && value != "0")
        throw ECmdLineUsageError(name + "=" + value + ": '" + value + "' is not a valid boolean value");
    return SameText(value, "true") || value == "1";
}

} // namespace

// Adds a side's password from the environment only when the variable is non-empty and the list
// names neither that side's password nor the generic "password". So password=x on the command line
// blocks both variables. Returns the names it added.
std::vector<std::string> AddEnvironmentPasswords(TNameValueList& params) {
    std::vector<std::string> added;
    const auto addFrom = [&](const char* variable, const std::string& name) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') return;
        if (FindNameValue(params, name) || FindNameValue(params, "password")) return;
        params.emplace_back(name, value);
        added.push_back(name);
    };
    addFrom("CORVESSA_SQLITE_PASSWORD", "sqlite_password");
    addFrom("CORVESSA_MONGO_PASSWORD", "mongo_password");
    return added;
}

// The text printed for -h and --help; the exit statuses it lists match the Exit constants and
// ExitStatusForSignal's use.
std::string UsageText(const std::string& programName) {
    return "Usage: " + programName + " name=value ...\n"
        "Runs a saved conversion session unattended: logs on to the SQLite database and to MongoDB,\n"
        "converts every item of the session and writes the run to the log file and the console.\n"
        "Without parameters " + programName + " opens the main window; given a session file alone\n"
        "(" + programName + " FILE.ula), the main window opens that session.\n"
        "\n"
        "Parameters (names in any case; the first of a name counts; quote values with blanks):\n"
        "  session=FILE             the session file (.uld, .ulq, .uls, .ula) to run\n"
        "  logfile=FILE             the log of the run (appended to); without it the run is only shown\n"
        "\n"
        "Logon. When any parameter name contains \"database\" or \"server\", both logons take their\n"
        "settings from the parameters; otherwise from the session file's [SourceDB] and [TargetDB]\n"
        "sections (written when a batch file is made).\n"
        "  sqlite_database=FILE     the SQLite database file (fallback: database=)\n"
        "  sqlite_password=TEXT     its password (fallback: password=)\n"
        "  sqlite_unicode=BOOL      True or False (default False)\n"
        "  mongo_host=HOST          MongoDB server (also Host=; default localhost)\n"
        "  mongo_port=NUMBER        its port (also Port=; default 27017)\n"
        "  mongo_database=NAME      the database written to (also Database=; default test)\n"
        "  mongo_username=NAME      user name (also Username=; none: no authentication)\n"
        "  mongo_password=TEXT      password (also Password=)\n"
        "  mongo_auth_database=NAME the database the user is defined in (default: mongo_database)\n"
        "  mongo_tls=BOOL           connect with TLS (true/false)\n"
        "  mongo_tls_ca_file=FILE   PEM file of trusted certificate authorities\n"
        "  mongo_tls_allow_invalid_certificates=BOOL\n"
        "                           accept any server certificate and host name (true/false)\n"
        "  mongo_connection_string=mongodb://host[:port][,host...]/[database][?options]\n"
        "                           in place of host and port; its values win\n"
        "\n"
        "Typing (each overrides the session's key of the same meaning):\n"
        "  types_from_schema=BOOL   values typed by their column's declared type (TypesFromSchema)\n"
        "  id_from_primary_key=BOOL a table's primary key becomes _id (IdFromPrimaryKey)\n"
        "  copy_indexes=BOOL        the table's indexes are made on the collection (CopyIndexes)\n"
        "\n"
        "Checking (overrides the session's key):\n"
        "  verify=BOOL              after each item the documents are read back and compared with\n"
        "                           those sent, and counted (Verify)\n"
        "\n"
        "Resuming (a run keeps <session>.checkpoint beside the session file until it ends cleanly):\n"
        "  resume=BOOL              continue the interrupted run after the last rows the server\n"
        "                           confirmed, skipping finished items; without a checkpoint the\n"
        "                           run starts from the beginning\n"
        "\n"
        "Change capture by triggers, for a session whose SyncCapture is Triggers (instead of a run):\n"
        "  sync_setup=BOOL          creates the change table corvessa_changes and the triggers that\n"
        "                           record every change to the session's tables in the source database\n"
        "  sync_remove=BOOL         drops those triggers, and the change table when no other is left\n"
        "\n"
        "Keeping MongoDB in step (instead of a run; the position is kept in <session>.sync):\n"
        "  sync=BOOL                one sync pass: upserts the rows changed since the last pass and\n"
        "                           deletes the documents of deleted rows (by _id, IdFromPrimaryKey);\n"
        "                           the first pass loads every row\n"
        "  watch=BOOL               sync passes as the database changes, until SIGINT or SIGTERM,\n"
        "                           which end it with status 0 once the pass under way has applied\n"
        "                           and recorded its changes\n"
        "\n"
        "The watch as a systemd user service (instead of a run; no logon is made):\n"
        "  install_service=BOOL     writes corvessa-<session name>.service into\n"
        "                           ~/.config/systemd/user, running the session's watch with its log\n"
        "                           beside the session file, then enables and starts it when the\n"
        "                           user's service manager answers (else prints the commands to run)\n"
        "  remove_service=BOOL      stops and disables that service and removes its unit file\n"
        "\n"
        "Passwords can be kept off the command line, where other users can see them:\n"
        "  CORVESSA_SQLITE_PASSWORD and CORVESSA_MONGO_PASSWORD are used when the command line\n"
        "  gives no password for that side.\n"
        "\n"
        "Options:\n"
        "  -h, --help               this text\n"
        "  --version                the program's version\n"
        "\n"
        "Stopping: the first Ctrl-C (SIGINT), SIGTERM or SIGHUP stops the run after the batch in\n"
        "flight and writes its totals; a second one ends the program at once.\n"
        "\n"
        "Exit status:\n"
        "  0  every item of the session converted completely\n"
        "  1  an item failed or converted only partly (rows refused: see the log and the bad file),\n"
        "     or the log file could not be written to the end, or verification found documents\n"
        "     that differ, are missing or are extra\n"
        "  2  logon, usage or session-file error, or a checkpoint that does not match the\n"
        "     session (resume=1), or a sync pass that cannot run (sync=1); nothing was converted\n"
        "  3  internal error\n"
        "  130, 143, 129  stopped by SIGINT, SIGTERM or SIGHUP\n"
        "\n"
        "More in the manual page: man " + programName + "\n";
}

// Both the prefixed names and their short fallbacks (host, port, tlscafile, ...) are accepted.
// Execute rejects any other name before anything runs.
bool IsKnownParamName(const std::string& name) {
    static const char* const known[] = {
        "session", "logfile", "sqlite_database", "sqlite_password", "sqlite_unicode", "database", "password",
        "host", "port", "username", "authdatabase", "tls", "tlscafile", "connectionstring", "mongo_host",
        "mongo_port", "mongo_database", "mongo_username", "mongo_password", "mongo_auth_database", "mongo_tls",
        "mongo_tls_ca_file", "mongo_tls_allow_invalid_certificates", "tlsallowinvalidcertificates",
        "mongo_connection_string", "types_from_schema", "id_from_primary_key", "copy_indexes", "verify", "resume",
        "sync_setup", "sync_remove", "sync", "watch", "install_service", "remove_service"};
    for (const char* knownName : known)
        if (SameText(name, knownName)) return true;
    return false;
}

// --- console ----------------------------------------------------------------------------------

void TConsoleLogAppender::Append(const std::string& line) {
    // A log line carries a level prefix, a tab, then the message. The console shows only the part
    // after the first tab; a line without a tab is shown whole.
    const size_t tab = line.find('\t');
    const std::string message = tab == std::string::npos ? line : line.substr(tab + 1);
    // Warnings, errors and fatal lines go to the error stream; everything else goes to standard
    // output.
    if (line.rfind(LogLevelPrefix(LogLevelWarn), 0) == 0 || line.rfind(LogLevelPrefix(LogLevelError), 0) == 0 ||
        line.rfind(LogLevelPrefix(LogLevelFatal), 0) == 0)
        Err_ << message << std::endl;
    else
        Out_ << message << std::endl;
}

// Once Failed() is true, lines are dropped without another message. A write error's text is kept
// in Failure for the handler's closing report.
void TCmdLineLogFile::Append(const std::string& line) {
    if (Failed()) return;
    try {
        File_.Append(line);
    } catch (const std::exception& error) {
        Failure = error.what();
        Err_ << "The log file " << FileName << " cannot be written: " << Failure << std::endl;
    }
}

// "\r\033[K" moves the cursor to the start of the line and erases it, removing the progress line
// without a newline.
void TConsoleLogConvertOutputer::ClearProgress() {
    if (!ProgressShown_) return;
    Out_ << "\r\033[K" << std::flush;
    ProgressShown_ = false;
}

// The log file gets the text first. The progress line is erased so that the message does not share
// its line.
void TConsoleLogConvertOutputer::Output(const std::string& text) {
    if (LogFile_ != nullptr) LogFile_->Append(text);
    ClearProgress();
    Out_ << text << std::endl;
}

// StartTick is in milliseconds, hence the division by 1000. For example, 5000 rows after 2.5 s
// prints "5000 / 20000 rows  2000 rows/s". At zero elapsed time the rate is 0 rather than a
// division by zero.
void TConsoleLogConvertOutputer::OnProgress() {
    if (!ShowProgress_ || Status_ == nullptr) return;
    const double seconds = (TConvertStatus::TickCount() - Status_->StartTick) / 1000.0;
    const double rate = seconds > 0 ? Status_->ConvertedRows / seconds : 0.0;
    char line[160];
    if (Status_->TotalRows > 0)
        std::snprintf(line, sizeof line, "%d / %d rows  %.0f rows/s", Status_->ConvertedRows,
                      Status_->TotalRows, rate);
    else
        std::snprintf(line, sizeof line, "%d rows  %.0f rows/s", Status_->ConvertedRows, rate);
    // No newline is written, so the next progress or ClearProgress overwrites this line.
    Out_ << "\r\033[K" << line << std::flush;
    ProgressShown_ = true;
}

// The progress line is erased before the base class writes the end of the run.
void TConsoleLogConvertOutputer::OnEnd() {
    ClearProgress();
    TLogConvertOutputer::OnEnd();
}

// Any word other than "Failed" or "Partly" counts as a success, including words not listed here.
void TResultCountingOutputer::SetResult(const std::string& word) {
    if (word == "Failed")
        ++Failed;
    else if (word == "Partly")
        ++Partly;
    else
        ++Succeeded;
}

// --- session handler --------------------------------------------------------------------------

namespace {

// The executor of the run in progress, which a stop signal stops once (asked on every thread
// that converts).
std::atomic<TConvertSessionExecutor*> SignalStoppedExecutor = nullptr;

// exchange to null lets only the first thread that sees a signal call Stop; every later check
// finds null and does nothing.
void PassOnStopSignal() {
    if (ReceivedStopSignal() == 0) return;
    if (TConvertSessionExecutor* executor = SignalStoppedExecutor.exchange(nullptr)) executor->Stop();
}

// Lets stop signals reach the executor for as long as the run lasts.
class TSignalStopScope {
public:
    // The executor is published before the hook is installed, and the destructor removes the hook
    // before clearing it. So the hook never runs without its executor set.
    explicit TSignalStopScope(TConvertSessionExecutor& executor) {
        SignalStoppedExecutor = &executor;
        TIterativeConverter::CheckStopRequest = PassOnStopSignal;
    }
    ~TSignalStopScope() {
        TIterativeConverter::CheckStopRequest = nullptr;
        SignalStoppedExecutor = nullptr;
    }
    TSignalStopScope(const TSignalStopScope&) = delete;
    TSignalStopScope& operator=(const TSignalStopScope&) = delete;
};

} // namespace

// Any load error becomes ECmdLineUsageError, which Execute maps to status 2.
std::unique_ptr<TConvertSession> TConvertSessionCmdHandler::Load(const TIniFile& ini,
                                                                 const std::string& sessionFile) {
    try {
        return Factory_.LoadSession(ini, sessionFile, TSessionUse::UnattendedRun);
    } catch (const std::exception& error) {
        throw ECmdLineUsageError(error.what());
    }
}

int TConvertSessionCmdHandler::Run(TConvertSession& session, const std::string& sessionFile) {
    // A session whose every item is unchecked would end "successfully" having converted nothing.
    if (session.ItemCount() == 0) {
        TLog::GetLogger("cmdline").Error("The session " + EscapeControlCharacters(sessionFile) +
                                         " has nothing to convert: it maps no table to a collection.");
        return ExitUsageError;
    }
    // The factory's log outputer writes the log file; the console one does the same and shows it.
    std::unique_ptr<TOutputer> outputer;
    // With a console, the console outputer shows the run and also appends it to the run log.
    // Otherwise the factory's outputer is given the log file's name, or "" when there is none.
    if (Console != nullptr)
        outputer = std::make_unique<TConsoleLogConvertOutputer>(*Console, ShowProgress, LogFile);
    else
        outputer = Factory_.NewOutputer(sessionFile, LogFile != nullptr ? LogFile->FileName : "");
    std::unique_ptr<TConvertSessionExecutor> executor = Factory_.NewSessionExecutor();
    TResultCountingOutputer results;
    // This sets the current type options through a setter. Both return paths below reset them with
    // SetCurrentConvertTypeOptions(nullptr).
    SetCurrentConvertTypeOptions(&session.ConvertTypeOptions());
    executor->SetSession(&session);
    executor->SetOutputer(outputer.get());
    executor->SetBatchOutputer(&results);
    executor->Resume = Resume;
    executor->Connections = AppConfig().MongoConnections;
    executor->SplitTablesOver = AppConfig().MongoSplitTablesOver;
    executor->NewWorkerConnections = NewWorkerConnections;
    // The hook, which RunSyncPass supplies, adjusts the executor before the checkpoint is opened
    // and the run starts.
    if (SetUpExecutor) SetUpExecutor(*executor);
    try {
        // Opening the checkpoint before Execute means a checkpoint the executor refuses ends the
        // run with status 2 before anything is converted.
        executor->OpenCheckpoint();
    } catch (const ECheckpointRefused& error) {
        SetCurrentConvertTypeOptions(nullptr);
        TLog::GetLogger("cmdline").Error(error.what());
        return ExitUsageError;
    }
    bool completed = false;
    {
        // The scope sits in its own block, so the signal hook is removed as soon as Execute
        // returns and before the status is worked out.
        std::optional<TSignalStopScope> stopScope;
        if (StopsOnSignal) stopScope.emplace(*executor);
        completed = executor->Execute();
    }
    SetCurrentConvertTypeOptions(nullptr);
    // Only with an error console: the log's failure reason and the run's totals go there, because
    // the log itself stops early.
    if (LogFile != nullptr && LogFile->Failed() && ErrConsole != nullptr) {
        // The log holds only the run's beginning: its end is told here.
        *ErrConsole << "The log file " << LogFile->FileName << " is incomplete (" << LogFile->Failure
                    << "). Total Convert Records: " << executor->TotalRecords << "; items succeeded: "
                    << results.Succeeded << ", failed or partly: " << results.Failed + results.Partly << "."
                    << std::endl;
    }
    // A stop signal takes precedence over item results, giving the signal's status (the usage text
    // lists 130, 143 and 129). Without StopsOnSignal, as in a watch, a signal is ignored here.
    if (const int signal = ReceivedStopSignal(); signal != 0 && StopsOnSignal) return ExitStatusForSignal(signal);
    // Results are counted by the batch outputer: a single failed or partly converted item gives
    // status 1, as does an incomplete Execute.
    if (!completed || results.Failed > 0 || results.Partly > 0) return ExitItemFailed;
    // Even a fully successful run returns 1 when the log file could not be written to the end.
    return LogFile != nullptr && LogFile->Failed() ? ExitItemFailed : ExitSuccess;
}

// --- processor --------------------------------------------------------------------------------

namespace {

// Checks that the log file is a regular file (or does not exist yet) and can be opened for
// appending, so that a file that cannot be written is reported before anything runs.
void CheckLogFileWritable(const std::string& fileName) {
    // An empty name means no log file, which is not an error.
    if (fileName.empty()) return;
    if (!IsRegularFileOrAbsent(fileName))
        throw ECmdLineUsageError("Can not write log file " + fileName + ": it is not a regular file.");
    // Opening in "a" mode creates a missing file, so an empty log may exist even when the run
    // stops later.
    std::FILE* file = std::fopen(fileName.c_str(), "a");
    if (file == nullptr)
        throw ECmdLineUsageError("Can not write log file " + fileName + ": " + std::strerror(errno));
    std::fclose(file);
}

} // namespace

// Out and Err start as the standard streams and are held as pointers, so they can be redirected.
TCmdLineProcessor::TCmdLineProcessor(std::vector<std::string> arguments)
    : Params(std::move(arguments)), Logger(TLog::GetLogger("cmdline")), Out(&std::cout), Err(&std::cerr) {}

// The named logger outlives the processor, so the appenders it owns are removed from it before
// they are destroyed.
TCmdLineProcessor::~TCmdLineProcessor() {
    if (LogAppender_) Logger.RemoveAppender(LogAppender_.get());
    if (ConsoleAppender_) Logger.RemoveAppender(ConsoleAppender_.get());
}

// Keeps the highest status given: Fail(2) then Fail(1) leaves 2. This is why a status is never
// lowered.
void TCmdLineProcessor::Fail(int status) {
    if (status > ExitStatus) ExitStatus = status;
}

// Returns the name of the first argument with an unknown name, or the whole argument when it has
// no '=': "foo" gives "foo", "sesion=x" gives "sesion".
std::optional<std::string> TCmdLineProcessor::FindUnknownParam() const {
    for (const std::string& argument : Params) {
        const std::optional<std::string> name = ParamName(argument);
        if (!name || !IsKnownParamName(*name)) return name ? *name : argument;
    }
    return std::nullopt;
}

bool TCmdLineProcessor::Execute() {
    // With no parameters it returns false without touching ExitStatus.
    if (Params.empty()) return false;
    const std::string& first = Params.front();
    // Only the first argument is looked at for these options: "session=x --help" fails below as an
    // unknown parameter.
    if (first == "--help" || first == "-h") {
        *Out << UsageText(ProgramName);
        return true;
    }
    if (first == "--version") {
        *Out << ProgramName << " " << CORVESSA_VERSION << "\n";
        return true;
    }

    // A misspelt name would otherwise fall back to a default (another server, another file).
    if (const std::optional<std::string> unknown = FindUnknownParam()) {
        *Err << "Unknown parameter: " << *unknown << ". See " << ProgramName << " --help for the parameters."
             << std::endl;
        Fail(ExitUsageError);
        return false;
    }

    // The log file is checked before any appender is added, so a log that cannot be opened is
    // reported on Err only, with status 2.
    LogFile = Trim(ParamValue(Params, "logfile"));
    try {
        CheckLogFileWritable(LogFile);
    } catch (const Exception& error) {
        *Err << error.what() << std::endl;
        Fail(ExitUsageError);
        return false;
    }
    // The file appender is added before the console appender, so each line reaches the log before
    // it is shown.
    if (!LogFile.empty()) {
        RunLog_ = std::make_unique<TCmdLineLogFile>(LogFile, *Err);
        LogAppender_ = std::make_unique<TCmdLineLogAppender>(*RunLog_);
        Logger.AddAppender(LogAppender_.get());
    }
    ConsoleAppender_ = std::make_unique<TConsoleLogAppender>(*Out, *Err);
    Logger.AddAppender(ConsoleAppender_.get());

    try {
        // A false result gives status 2. An exception gives 2 for a usage error and 3 for anything
        // else, and its text is logged.
        const bool result = DoExecute();
        if (!result) Fail(ExitUsageError);
        return result;
    } catch (const std::exception& error) {
        Fail(dynamic_cast<const ECmdLineUsageError*>(&error) != nullptr ? ExitUsageError : ExitInternalError);
        Logger.Error(error.what());
        return false;
    }
}

TPellwickCmdLineProcessor::TPellwickCmdLineProcessor(std::vector<std::string> arguments)
    : TCmdLineProcessor(std::move(arguments)) {}

TPellwickCmdLineProcessor::~TPellwickCmdLineProcessor() = default;

bool TPellwickCmdLineProcessor::DoExecute() {
    SessionFile = Trim(ParamValue(Params, "session"));
    // "session=" given but empty is an error. With no session parameter at all, only the logons
    // run.
    if (SessionFile.empty() && FindNameValue(ParamList(Params), "session")) {
        Logger.Error("The session parameter is empty: name the session file to run (session=FILE).");
        return false;
    }
    if (!SessionFile.empty()) {
        if (!CheckSessionFile()) return false;
        Logger.Info(SessionFile);
        // The first line shows whether the log file can be written at all.
        if (RunLog_ && RunLog_->Failed()) return false;
        // The file must pass the factory's check; with no factory, every session file is refused.
        if (SessionObjectFactory_ == nullptr || !SessionObjectFactory_->IsSessionFile(SessionFile)) {
            Logger.Error("invalid session file: " + SessionFile);
            return false;
        }
    }
    // These four stay empty when not given, so the session's own keys remain in force. The rest
    // default to false.
    TypesFromSchema_ = SessionKeyOverride(Params, "types_from_schema");
    IdFromPrimaryKey_ = SessionKeyOverride(Params, "id_from_primary_key");
    CopyIndexes_ = SessionKeyOverride(Params, "copy_indexes");
    Verify_ = SessionKeyOverride(Params, "verify");
    Resume_ = SessionKeyOverride(Params, "resume").value_or(false);
    SyncSetup_ = SessionKeyOverride(Params, "sync_setup").value_or(false);
    SyncRemove_ = SessionKeyOverride(Params, "sync_remove").value_or(false);
    Sync_ = SessionKeyOverride(Params, "sync").value_or(false);
    Watch_ = SessionKeyOverride(Params, "watch").value_or(false);
    // At most one of the four sync and watch modes may be given; two or more is a usage error.
    if (static_cast<int>(SyncSetup_) + static_cast<int>(SyncRemove_) + static_cast<int>(Sync_) +
            static_cast<int>(Watch_) > 1)
        throw ECmdLineUsageError("sync=, watch=, sync_setup= and sync_remove= cannot be given together.");
    if (Sync_ && SessionFile.empty())
        throw ECmdLineUsageError("sync= needs the session to keep in step (session=FILE).");
    if (Watch_ && SessionFile.empty())
        throw ECmdLineUsageError("watch= needs the session to keep in step (session=FILE).");
    if (Sync_ && Resume_) throw ECmdLineUsageError("sync= and resume= cannot be given together.");
    if (Watch_ && Resume_) throw ECmdLineUsageError("watch= and resume= cannot be given together.");
    if ((SyncSetup_ || SyncRemove_) && SessionFile.empty())
        throw ECmdLineUsageError(
            "sync_setup= and sync_remove= need the session whose tables they concern (session=FILE).");
    InstallService_ = SessionKeyOverride(Params, "install_service").value_or(false);
    RemoveService_ = SessionKeyOverride(Params, "remove_service").value_or(false);
    if (InstallService_ && RemoveService_)
        throw ECmdLineUsageError("install_service= and remove_service= cannot be given together.");
    if ((InstallService_ || RemoveService_) && SessionFile.empty())
        throw ECmdLineUsageError(
            "install_service= and remove_service= need the session the service watches (session=FILE).");
    // Service management returns before Logon, so no database is opened for it.
    if (InstallService_ || RemoveService_) {
        ManageWatchService(RemoveService_);
        return true;
    }
    // Logon logs its own error; returning false makes Execute set status 2.
    if (!Logon()) return false;
    // Loading reads the source's columns and the server's collections, so it follows the logons;
    // a faulty session file still ends the run before anything is dropped or written.
    if (!SessionFile.empty()) {
        LoadSession();
        // A stop signal received while loading ends with the signal's status. Returning true keeps
        // Execute from raising it to 2.
        if (const int signal = ReceivedStopSignal()) {
            Logger.Info("Stopped");
            Fail(ExitStatusForSignal(signal));
            return true;
        }
        // Exactly one action runs: trigger setup or removal, one sync pass, a watch, or else a
        // normal conversion run.
        if (SyncSetup_ || SyncRemove_)
            SetUpChangeCapture(SyncRemove_);
        else if (Sync_)
            RunSyncPass();
        else if (Watch_)
            WatchSession();
        else
            RunSession();
    }
    return true;
}

// Looks for "database" or "server" anywhere in the lower-cased name: sqlite_database,
// mongo_auth_database and database all count. host= or port= alone does not, so the logons then
// come from the session file and those parameters are not used.
bool TPellwickCmdLineProcessor::HasLogonParams() const {
    for (const std::string& argument : Params) {
        const std::optional<std::string> name = ParamName(argument);
        if (!name) continue;
        const std::string lower = LowerCase(*name);
        if (lower.find("database") != std::string::npos || lower.find("server") != std::string::npos) return true;
    }
    return false;
}

// The session file is parsed on first use and reused afterwards, so logon, loading and the
// password warning all read the same parse.
const TIniFile& TPellwickCmdLineProcessor::SessionIni() {
    if (!SessionIni_) SessionIni_ = std::make_unique<TMyIniFile>(SessionFile);
    return *SessionIni_;
}

// A missing file gives false before any parse is attempted.
bool TPellwickCmdLineProcessor::SessionHasSection(const std::string& name) {
    if (SessionFile.empty() || !FileExists(SessionFile)) return false;
    return SessionIni().SectionExists(name);
}

bool TPellwickCmdLineProcessor::Logon() {
    try {
        const bool hasParams = HasLogonParams();
        TNameValueList params = ParamList(Params);
        // Environment passwords are added only for logons from parameters; a logon from the
        // session file never reads them.
        if (hasParams) AddEnvironmentPasswords(params);
        // The source logon comes first and a failed one ends here. A missing factory skips that
        // side and counts as success.
        if (DBObjectFactory_ != nullptr) {
            bool loggedOn = false;
            if (hasParams)
                loggedOn = DBObjectFactory_->GetDBLogon().LogonByCmdLine(params);
            else if (SessionHasSection("SourceDB"))
                loggedOn = DBObjectFactory_->GetDBLogon().LogonByIni(SessionIni(), "SourceDB");
            else
                Logger.Error("Can not logon Source DB, no cmd params, no ini values.");
            if (!loggedOn) return false;
        }
        if (MongoObjectFactory_ == nullptr) return true;
        bool loggedOn = false;
        if (hasParams)
            loggedOn = MongoObjectFactory_->GetLogon().LogonByCmdLine(params);
        else if (SessionHasSection("TargetDB"))
            loggedOn = MongoObjectFactory_->GetLogon().LogonByIni(SessionIni(), "TargetDB");
        else
            Logger.Error("Can not logon Target DB, no cmd params, no ini values.");
        // Even after a successful logon, a user without a password must pass the probe below.
        return loggedOn && CheckUserWithoutPassword();
    } catch (const std::exception& error) {
        Logger.Error(error.what());
        return false;
    }
}

bool TPellwickCmdLineProcessor::CheckUserWithoutPassword() {
    const TMongoLogonOption& option = MongoObjectFactory_->GetLogon().GetLogonOption();
    // No user means no authentication; a user with a password needs no probe.
    if (option.Username.empty() || !option.Password.empty()) return true;
    // Without a password no authentication is tried: a server that requires it refuses the first
    // command, which is asked here rather than in the middle of the run.
    try {
        // Listing collections is the probe command. Any error it raises is reported as the server
        // refusing an unauthenticated user.
        MongoObjectFactory_->GetDictionary().GetCollectionNames();
        return true;
    } catch (const std::exception& error) {
        Logger.Error("The MongoDB user " + option.Username +
                     " is given without a password and the server refuses to work without one (" + error.what() +
                     "). Give the password with mongo_password= or in CORVESSA_MONGO_PASSWORD.");
        return false;
    }
}

bool TPellwickCmdLineProcessor::CheckSessionFile() {
    struct stat info {};
    std::string problem;
    // stat follows symbolic links, so a link to a regular file is accepted. Each problem is logged
    // and gives false.
    if (::stat(SessionFile.c_str(), &info) != 0)
        problem = "session file: " + SessionFile + " not exists.";
    else if (!S_ISREG(info.st_mode))
        problem = "session file: " + SessionFile + " is not a regular file.";
    else if (info.st_size > MaxSessionFileSize)
        problem = "session file: " + SessionFile + " is larger than 64 MiB (" + std::to_string(info.st_size) +
                  " bytes).";
    if (problem.empty()) return true;
    Logger.Error(problem);
    return false;
}

void TPellwickCmdLineProcessor::LoadSession() {
    // Loading comes after the logons and reads the same cached parse the logons used.
    Session_ = TConvertSessionCmdHandler(*SessionObjectFactory_).Load(SessionIni(), SessionFile);
    if (!Session_->RecentList().Failure.empty())
        Logger.Log(LogLevelWarn, "The recent sessions list cannot be stored (" + Session_->RecentList().Failure +
                                     "); the run goes on without it.");
    WarnOfReadablePassword();
    // Command-line values are written over the loaded keys, so they win over the session file.
    TConvertMiscOptions& misc = Session_->MiscOptions();
    if (TypesFromSchema_) misc.TypesFromSchema = *TypesFromSchema_;
    if (IdFromPrimaryKey_) misc.IdFromPrimaryKey = *IdFromPrimaryKey_;
    if (CopyIndexes_) misc.CopyIndexes = *CopyIndexes_;
    if (Verify_) misc.Verify = *Verify_;
}

void TPellwickCmdLineProcessor::WarnOfReadablePassword() {
    struct stat info {};
    // Returns silently when stat fails or the file has neither the group nor the other read bit.
    if (::stat(SessionFile.c_str(), &info) != 0 || (info.st_mode & (S_IRGRP | S_IROTH)) == 0) return;
    const TIniFile& ini = SessionIni();
    bool holdsPassword = false;
    // Only the Password keys of SourceDB and TargetDB are looked at. Once one is found, the
    // short-circuit skips reading the rest.
    for (const char* section : {"SourceDB", "TargetDB"})
        holdsPassword = holdsPassword || !ini.ReadString(section, "Password", "").empty();
    if (!holdsPassword) return;
    Logger.Log(LogLevelWarn, "The session file " + SessionFile +
                                 " holds a password and other users can read it: make it private (chmod 600 " +
                                 SessionFile +
                                 ") or keep the password out of it in CORVESSA_SQLITE_PASSWORD and "
                                 "CORVESSA_MONGO_PASSWORD.");
}

void TPellwickCmdLineProcessor::SetUpChangeCapture(bool remove) {
    // A Watermark session has no triggers, so it is refused with status 2.
    if (Session_->MiscOptions().SyncCapture == TSyncCapture::Watermark)
        throw ECmdLineUsageError("The session finds changes by a watermark column (SyncCapture=Watermark): "
                                 "there are no triggers to set up or remove.");
    std::vector<std::string> tables;
    std::vector<TCaptureRelay> relays;
    // Both lists are worked out before any change to the database. ESyncRefused is turned into a
    // usage error.
    try {
        tables = SessionTableNames(*Session_);
        relays = ChangeCaptureRelays(*Session_);
    } catch (const ESyncRefused& error) {
        throw ECmdLineUsageError(error.what());
    }
    TSqliteConnection& connection = DBObjectFactory_->GetDBLogon().Connection();
    if (remove)
        RemoveChangeCapture(connection, tables, relays);
    else
        InstallChangeCapture(connection, tables, relays);
    // The tables embedded through relays are reported after the main tables, and only when there
    // are any.
    const std::vector<std::string> embedded = RelayTables(relays);
    Logger.Info(std::string(remove ? "Change capture removed from " : "Change capture set up on ") +
                std::to_string(tables.size()) + (tables.size() == 1 ? " table: " : " tables: ") +
                EscapeControlCharacters(JoinStrings(tables, ", ")) +
                (embedded.empty() ? "" : "; the rows embedded from " + EscapeControlCharacters(JoinStrings(embedded, ", "))));
}

void TPellwickCmdLineProcessor::ManageWatchService(bool remove) {
    // The absolute path is used both for the unit name and inside the unit, so the service does
    // not depend on the working directory.
    const std::string session = ExpandFileName(SessionFile);
    const std::string unitName = ServiceUnitNameFor(session);
    const TSystemdUserServices services;
    TServiceChange change;
    if (remove) {
        change = services.Remove(unitName);
        Logger.Info("Service " + unitName + " removed (" + change.UnitFile + ").");
    } else {
        // The unit runs this same program as a watch, with its log at the default place beside the
        // session.
        const std::vector<std::string> commandLine{TBatchOptions::RunningProgramFile(), "session=" + session,
                                                   "logfile=" + TBatchOptions::DefaultLogFileFor(session),
                                                   "watch=1"};
        change = services.Install(unitName, ServiceUnitText(session, commandLine));
        Logger.Info("Service " + unitName + " written to " + change.UnitFile +
                    (change.ManagerDidIt ? ", enabled and started." : "."));
    }
    // When the user's service manager did not take the change, the commands to finish by hand are
    // logged, one per line.
    if (change.ManagerDidIt) return;
    std::string commands;
    for (const std::string& command : change.CommandsToRun) commands += "\n  " + command;
    Logger.Info("The user's service manager (systemctl --user) does not answer here; to finish, run:" + commands);
}

void TPellwickCmdLineProcessor::RunSession() {
    TConvertSessionCmdHandler handler(*SessionObjectFactory_);
    handler.Console = Out;
    handler.ErrConsole = Err;
    handler.LogFile = RunLog_.get();
    handler.ShowProgress = OutIsTerminal;
    handler.Resume = Resume_;
    // A worker-connection maker is given only when all three factories exist; otherwise the
    // handler's value is left unset.
    if (DBObjectFactory_ != nullptr && MongoObjectFactory_ != nullptr && MongoConvertObjectFactory_ != nullptr)
        handler.NewWorkerConnections =
            WorkerConnectionsMaker(*DBObjectFactory_, *MongoObjectFactory_, *MongoConvertObjectFactory_);
    Fail(handler.Run(*Session_, SessionFile));
}

void TPellwickCmdLineProcessor::RunSyncPass(bool watching) {
    TConvertSessionCmdHandler handler(*SessionObjectFactory_);
    // In a watch, a signal must not stop a pass midway: the pass finishes and the watch ends
    // between passes.
    handler.StopsOnSignal = !watching;
    handler.Console = Out;
    handler.ErrConsole = Err;
    handler.LogFile = RunLog_.get();
    handler.ShowProgress = OutIsTerminal;
    // The pass runs its conversion through this callback, which installs the pass's executor setup
    // in the handler and runs the handler on the session.
    TSyncPass pass(*Session_, SessionFile, DBObjectFactory_->GetDBLogon().Connection(),
                   MongoObjectFactory_->GetConnection(),
                   [&](const std::function<void(TConvertSessionExecutor&)>& setup) {
                       handler.SetUpExecutor = setup;
                       return handler.Run(*Session_, SessionFile);
                   });
    // This is the digest WatchSession took before its first pass, or the member's current value
    // when no watch runs.
    pass.SessionDigest = WatchedSessionDigest_;
    try {
        // A refused pass is logged with status 2. Fail keeps the highest status of all passes so
        // far.
        Fail(pass.Run());
    } catch (const ESyncRefused& error) {
        Logger.Error(error.what());
        Fail(ExitUsageError);
        return;
    }
    // A single pass that was stopped by a signal ends with the signal's status.
    if (const int signal = ReceivedStopSignal(); signal != 0 && !watching) Fail(ExitStatusForSignal(signal));
}

namespace {
// After the first write seen, the time the watch lets pass before its pass, so that the rest of
// the writing program's transaction (its pages, its commit) comes with the same pass.
constexpr std::chrono::milliseconds WatchSettleTime{100};
} // namespace

void TPellwickCmdLineProcessor::WatchSession() {
    const std::string database = DBObjectFactory_->GetDBLogon().Connection().Database;
    // The waiter watches the source database file named by the logon.
    TFileChangeWaiter waiter(database);
    const int pollSeconds = AppConfig().SyncPollSeconds;
    Logger.Info("Watching " + database + " for changes (a pass at least every " + std::to_string(pollSeconds) +
                " s) until SIGINT or SIGTERM.");
    int passes = 0;
    // The digest is taken once, before the first pass, and every pass of this watch gets it.
    WatchedSessionDigest_ = PassSessionDigest(*Session_);
    const bool stopped = WatchForChanges(
        waiter,
        [&] {
            ++passes;
            // A stop signal ends the watch once the pass in flight has applied and recorded its changes.
            RunSyncPass(true);
            // Fail never lowers ExitStatus, so from the first pass that failed every later check
            // also reports false.
            return ExitStatus == ExitSuccess;
        },
        std::chrono::seconds(pollSeconds), WatchSettleTime);
    // A false result means a pass returned false and ended the watch; ExitStatus already holds
    // that pass's status.
    if (!stopped) {
        Logger.Error("The watch ends: its pass " + std::to_string(passes) + " did not apply every change.");
        return;
    }
    Logger.Info("Watch stopped after " + std::to_string(passes) + (passes == 1 ? " pass." : " passes."));
}

} // namespace corvessa
