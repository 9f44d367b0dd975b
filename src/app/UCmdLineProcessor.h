// The unattended run: the name=value parameter grammar, the command-line processor that opens the
// "cmdline" log, logs on to SQLite and MongoDB (from parameters, or from the session file's
// "SourceDB" and "TargetDB" sections) and runs the session named by "session", the session handler
// that loads and executes it, what the run shows on the console, and the exit status it ends with.
#pragma once

#include "app/UApp.h"
#include "base/UExceptions.h"
#include "base/ULogger.h"
#include "base/UNameValueList.h"
#include "session/UConvertOutputer.h"
#include "session/UConvertSessionExecutor.h"
#include "session/UParallelSessionRun.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvessa {

class TIniFile;
class TMyIniFile;
class TSessionObjectFactory;
class TConvertSession;
class TDBObjectFactory;
class TMongoObjectFactory;
class TDBConvertObjectFactory;
class TMongoConvertObjectFactory;

// An error of the run's input (a session file that cannot be read, a log file that cannot be
// written): the run ends with ExitUsageError.
class ECmdLineUsageError : public Exception {
public:
    using Exception::Exception;
};

// The name of an argument (the text before its first "="); nullopt for an argument without "=".
std::optional<std::string> ParamName(const std::string& argument);
// The value of the first argument of that name (names compared without regard to case), or "".
std::string ParamValue(const std::vector<std::string>& params, const std::string& name);
// The arguments that have the form name=value, as an ordered list (the first of a name counts).
TNameValueList ParamList(const std::vector<std::string>& params);

// Adds the passwords of the environment (CORVESSA_SQLITE_PASSWORD, CORVESSA_MONGO_PASSWORD) as
// "sqlite_password" / "mongo_password" when the command line gives neither the prefixed name nor
// "password". Returns the names it added.
std::vector<std::string> AddEnvironmentPasswords(TNameValueList& params);

// The usage text of --help.
std::string UsageText(const std::string& programName);

// True for a parameter name the command line knows (compared without regard to case): those of
// the usage text and the plain MongoDB names (Host, Port, Database, Username, Password,
// AuthDatabase, TLS, TLSCAFile, ConnectionString).
bool IsKnownParamName(const std::string& name);

// The largest session file that is read.
constexpr long long MaxSessionFileSize = 64LL * 1024 * 1024;

// The log file of an unattended run. A line that cannot be written is no reason to stop a
// conversion under way: the first failure is shown on the error stream with its reason, the run
// goes on with its lines on the console only, and Failure keeps the reason for the end of the run.
class TCmdLineLogFile {
public:
    TCmdLineLogFile(std::string fileName, std::ostream& err) : FileName(std::move(fileName)), Err_(err), File_(FileName) {}
    void Append(const std::string& line);
    bool Failed() const { return !Failure.empty(); }

    const std::string FileName;
    std::string Failure;

private:
    std::ostream& Err_;
    TOpenLogFile File_;
};

// The "cmdline" logger's sink on the run's log file.
class TCmdLineLogAppender : public TLogAppender {
public:
    explicit TCmdLineLogAppender(TCmdLineLogFile& file) : File_(file) { SetInfoLevel(); }
    void Append(const std::string& line) override { File_.Append(line); }

private:
    TCmdLineLogFile& File_;
};

// Mirrors the "cmdline" log on the console: info lines to standard output, warnings and errors to
// standard error, without the level prefix.
class TConsoleLogAppender : public TLogAppender {
public:
    TConsoleLogAppender(std::ostream& out, std::ostream& err) : Out_(out), Err_(err) { SetInfoLevel(); }
    void Append(const std::string& line) override;

private:
    std::ostream& Out_;
    std::ostream& Err_;
};

// The run's log outputer, which also writes every line to standard output and, when standard
// output is a terminal, keeps a progress line (rows done, total, rate) under them. Without a log
// file the lines go to the console only.
class TConsoleLogConvertOutputer : public TLogConvertOutputer {
public:
    TConsoleLogConvertOutputer(std::ostream& out, bool showProgress, TCmdLineLogFile* logFile)
        : Out_(out), ShowProgress_(showProgress), LogFile_(logFile) {}
    void Output(const std::string& text) override;
    void OnProgress() override;
    void OnEnd() override;

private:
    void ClearProgress();

    std::ostream& Out_;
    bool ShowProgress_;
    TCmdLineLogFile* LogFile_; // not owned
    bool ProgressShown_ = false;
};

// Counts the result of every item of a run, for the exit status.
class TResultCountingOutputer : public TBatchOutputer {
public:
    void SelectItem(const std::string&) override {}
    void SetResult(const std::string& word) override;
    void SetRecords(int) override {}
    void SetDestName(const std::string&) override {}
    void Reset() override { Failed = Partly = Succeeded = 0; }
    void SetItemCount(int) override {}
    void SetTotalRecords(int) override {}

    int Failed = 0;
    int Partly = 0;
    int Succeeded = 0;
};

class TConvertSessionCmdHandler {
public:
    explicit TConvertSessionCmdHandler(TSessionObjectFactory& factory) : Factory_(factory) {}
    // Loads the session from the open session file; an error doing so (a key that does not read as
    // its type, a negative row count) is an ECmdLineUsageError.
    std::unique_ptr<TConvertSession> Load(const TIniFile& ini, const std::string& sessionFile);
    // Runs every item and returns the exit status: ExitSuccess when every item succeeded,
    // ExitItemFailed when one did not or the log file could not be written, and the signal's
    // status when a stop signal ended the run.
    int Run(TConvertSession& session, const std::string& sessionFile);

    std::ostream* Console = nullptr;    // where run lines are echoed; none without
    std::ostream* ErrConsole = nullptr; // where the end of a run without its log file is told
    TCmdLineLogFile* LogFile = nullptr; // the run's log file; none without
    bool ShowProgress = false;
    // Continues the interrupted run of the session's checkpoint (resume=1).
    bool Resume = false;
    // Sets up the run's executor before it runs (a sync pass narrows the items' rows).
    std::function<void(TConvertSessionExecutor&)> SetUpExecutor;
    // A stop signal stops the run after its batch in flight; without, the run goes on to its end
    // (a watch's pass, which its watch ends after).
    bool StopsOnSignal = true;
    // Opens the connections of each further worker of a many-table run; config.ini's [MongoDB]
    // Connections says how many may work at once. Without it the run uses one connection.
    TWorkerConnectionsMaker NewWorkerConnections;

private:
    TSessionObjectFactory& Factory_;
};

class TCmdLineProcessor {
public:
    explicit TCmdLineProcessor(std::vector<std::string> arguments);
    virtual ~TCmdLineProcessor();
    TCmdLineProcessor(const TCmdLineProcessor&) = delete;
    TCmdLineProcessor& operator=(const TCmdLineProcessor&) = delete;

    void SetSessionObjectFactory(TSessionObjectFactory* factory) { SessionObjectFactory_ = factory; }
    // Runs the whole command line; true when it did all it was asked. ExitStatus says how it ended.
    bool Execute();

    std::vector<std::string> Params;
    std::string LogFile;
    TLogger& Logger;
    int ExitStatus = ExitSuccess;
    std::string ProgramName = "corvessa";
    // The console: run lines and info messages go to Out, errors to Err. Tests give their own.
    std::ostream* Out;
    std::ostream* Err;
    bool OutIsTerminal = false;

protected:
    virtual bool DoExecute() { return false; }
    // Sets ExitStatus to status unless an earlier, graver one is set.
    void Fail(int status);

    TSessionObjectFactory* SessionObjectFactory_ = nullptr; // not owned

    std::unique_ptr<TCmdLineLogFile> RunLog_; // the log file of "logfile", when given

private:
    // The first argument that is no known name=value parameter, or nullopt.
    std::optional<std::string> FindUnknownParam() const;

    std::unique_ptr<TCmdLineLogAppender> LogAppender_;
    std::unique_ptr<TConsoleLogAppender> ConsoleAppender_;
};

class TPellwickCmdLineProcessor : public TCmdLineProcessor {
public:
    explicit TPellwickCmdLineProcessor(std::vector<std::string> arguments);
    ~TPellwickCmdLineProcessor() override;

    void SetDBObjectFactory(TDBObjectFactory* factory) { DBObjectFactory_ = factory; }
    void SetMongoObjectFactory(TMongoObjectFactory* factory) { MongoObjectFactory_ = factory; }
    void SetDBConvertObjectFactory(TDBConvertObjectFactory* factory) { DBConvertObjectFactory_ = factory; }
    void SetMongoConvertObjectFactory(TMongoConvertObjectFactory* factory) {
        MongoConvertObjectFactory_ = factory;
    }

    // Logs on to both sides, the source first; false when one fails (the other is then not tried).
    bool Logon();
    // Some argument name, lower-cased, contains "database" or "server".
    bool HasLogonParams() const;
    bool SessionHasSection(const std::string& name);
    void RunSession();
    // Sets up (or removes) the change capture of the session's tables in the source database.
    void SetUpChangeCapture(bool remove);
    // Runs one sync pass of the session (sync=1); a pass of a watch runs to its end whatever stop
    // signal comes meanwhile.
    void RunSyncPass(bool watching = false);
    // Runs sync passes as the source database changes until a stop signal (watch=1).
    void WatchSession();
    // Installs (or removes) the systemd user service that runs the session's watch.
    void ManageWatchService(bool remove);

    std::string SessionFile;

protected:
    bool DoExecute() override;

private:
    // True when SessionFile is a regular file of at most MaxSessionFileSize bytes; otherwise logs why.
    bool CheckSessionFile();
    // Loads the session; a faulty file raises an ECmdLineUsageError.
    void LoadSession();
    // After the MongoDB logon: a user name given without a password is refused with its own message
    // when the server requires authentication.
    bool CheckUserWithoutPassword();
    // Warns when the session file holds a password and other users may read it.
    void WarnOfReadablePassword();
    // The session file, read once on first use: the logons, the session and the checks share it.
    const TIniFile& SessionIni();

    std::unique_ptr<TMyIniFile> SessionIni_;
    std::unique_ptr<TConvertSession> Session_;
    // The session keys the command line overrides (types_from_schema=, id_from_primary_key=,
    // copy_indexes=, verify=); empty where it leaves the session's own.
    std::optional<bool> TypesFromSchema_;
    std::optional<bool> IdFromPrimaryKey_;
    std::optional<bool> CopyIndexes_;
    std::optional<bool> Verify_;
    // sync_setup= and sync_remove=: the run sets up or removes the change capture instead.
    bool SyncSetup_ = false;
    bool SyncRemove_ = false;
    // sync=: one sync pass instead of a run.
    bool Sync_ = false;
    // watch=: sync passes as the database changes, instead of a run.
    bool Watch_ = false;
    // install_service= and remove_service=: the run installs or removes the watch service instead.
    bool InstallService_ = false;
    bool RemoveService_ = false;
    // resume=: continue the interrupted run of the session's checkpoint.
    bool Resume_ = false;
    // The digest of the session a watch loaded, which every pass of the watch checks its position by.
    std::string WatchedSessionDigest_;

    TDBObjectFactory* DBObjectFactory_ = nullptr;                     // not owned
    TMongoObjectFactory* MongoObjectFactory_ = nullptr;               // not owned
    TDBConvertObjectFactory* DBConvertObjectFactory_ = nullptr;       // not owned
    TMongoConvertObjectFactory* MongoConvertObjectFactory_ = nullptr; // not owned
};

} // namespace corvessa
