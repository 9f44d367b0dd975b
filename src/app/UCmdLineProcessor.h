// The unattended run: the name=value parameter grammar, the command-line processor that opens the
// "cmdline" log, logs on to SQLite and MongoDB (from parameters, or from the session file's
// "SourceDB" and "TargetDB" sections) and runs the session named by "session", the session handler
// that loads and executes it, what the run shows on the console, and the exit status it ends with.
#pragma once

#include "app/UApp.h"
#include "app/UExceptions.h"
#include "log/ULogger.h"
#include "session/UConvertOutputer.h"
#include "session/UConvertSessionExecutor.h"
#include "sourcedb/UNameValueList.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvessa {

class TSessionObjectFactory;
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

// Splits a command-line text by the platform's rules: blanks separate arguments, double quotes
// group blanks into one argument and are removed.
std::vector<std::string> SplitCommandLine(const std::string& text);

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

// Mirrors the "cmdline" log on the console: info lines to standard output, error lines to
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
// output is a terminal, keeps a progress line (rows done, total, rate) under them.
class TConsoleLogConvertOutputer : public TLogConvertOutputer {
public:
    TConsoleLogConvertOutputer(std::ostream& out, bool showProgress) : Out_(out), ShowProgress_(showProgress) {}
    void Output(const std::string& text) override;
    void OnProgress() override;
    void OnEnd() override;

private:
    void ClearProgress();

    std::ostream& Out_;
    bool ShowProgress_;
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
    // Loads the session (an error doing so is an ECmdLineUsageError), runs every item and returns
    // the exit status: ExitSuccess when every item succeeded, otherwise ExitItemFailed.
    int Run(const std::string& sessionFile, const std::string& logFile);

    std::ostream* Console = nullptr; // where run lines are echoed; none without
    bool ShowProgress = false;

private:
    TSessionObjectFactory& Factory_;
};

class TCmdLineProcessor {
public:
    explicit TCmdLineProcessor(std::vector<std::string> arguments);
    virtual ~TCmdLineProcessor();
    TCmdLineProcessor(const TCmdLineProcessor&) = delete;
    TCmdLineProcessor& operator=(const TCmdLineProcessor&) = delete;

    void SetSessionObjectFactory(TSessionObjectFactory* factory) { SessionObjectFactory = factory; }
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

    TSessionObjectFactory* SessionObjectFactory = nullptr; // not owned

private:
    std::unique_ptr<TFileLogAppender> LogAppender_;
    std::unique_ptr<TConsoleLogAppender> ConsoleAppender_;
};

class TPellwickCmdLineProcessor : public TCmdLineProcessor {
public:
    using TCmdLineProcessor::TCmdLineProcessor;

    void SetDBObjectFactory(TDBObjectFactory* factory) { DBObjectFactory = factory; }
    void SetMongoObjectFactory(TMongoObjectFactory* factory) { MongoObjectFactory = factory; }
    void SetDBConvertObjectFactory(TDBConvertObjectFactory* factory) { DBConvertObjectFactory = factory; }
    void SetMongoConvertObjectFactory(TMongoConvertObjectFactory* factory) { MongoConvertObjectFactory = factory; }

    bool Logon();
    // Some argument name, lower-cased, contains "database" or "server".
    bool HasLogonParams() const;
    bool SessionHasSection(const std::string& name) const;
    void RunSession();

    std::string SessionFile;

protected:
    bool DoExecute() override;

private:
    // True when SessionFile exists; otherwise logs "session file: ... not exists." and fails the run.
    bool CheckSessionFileExists();

    TDBObjectFactory* DBObjectFactory = nullptr;                   // not owned
    TMongoObjectFactory* MongoObjectFactory = nullptr;             // not owned
    TDBConvertObjectFactory* DBConvertObjectFactory = nullptr;     // not owned
    TMongoConvertObjectFactory* MongoConvertObjectFactory = nullptr; // not owned
};

} // namespace corvessa
