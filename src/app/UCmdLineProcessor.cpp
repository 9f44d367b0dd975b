// The command-line processor, the session handler, the console outputs and the exit status.
#include "app/UCmdLineProcessor.h"

#include "app/UExceptions.h"
#include "app/UFileUtils.h"
#include "app/UStrUtils.h"
#include "engine/UConvertStatus.h"
#include "log/ULog.h"
#include "mongo/UMongoObjectFactory.h"
#include "platform/UIniFile.h"
#include "session/UConvertGlobalStore.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"
#include "sourcedb/UDBObjectFactory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

namespace corvessa {

// --- grammar ----------------------------------------------------------------------------------

std::vector<std::string> SplitCommandLine(const std::string& text) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

std::optional<std::string> ParamName(const std::string& argument) {
    const size_t equals = argument.find('=');
    if (equals == std::string::npos) return std::nullopt;
    return argument.substr(0, equals);
}

std::string ParamValue(const std::vector<std::string>& params, const std::string& name) {
    for (const std::string& argument : params) {
        const std::optional<std::string> argumentName = ParamName(argument);
        if (argumentName && SameText(*argumentName, name)) return argument.substr(argumentName->size() + 1);
    }
    return "";
}

TNameValueList ParamList(const std::vector<std::string>& params) {
    TNameValueList list;
    for (const std::string& argument : params)
        if (const std::optional<std::string> name = ParamName(argument))
            list.emplace_back(*name, argument.substr(name->size() + 1));
    return list;
}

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

std::string UsageText(const std::string& programName) {
    return "Usage: " + programName + " name=value ...\n"
        "Runs a saved conversion session unattended: logs on to the SQLite database and to MongoDB,\n"
        "converts every item of the session and writes the run to the log file and the console.\n"
        "Without parameters " + programName + " opens the main window.\n"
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
        "  mongo_connection_string=mongodb://host[:port][,host...]/[database][?options]\n"
        "                           in place of host and port; its values win\n"
        "\n"
        "Passwords can be kept off the command line, where other users can see them:\n"
        "  CORVESSA_SQLITE_PASSWORD and CORVESSA_MONGO_PASSWORD are used when the command line\n"
        "  gives no password for that side.\n"
        "\n"
        "Options:\n"
        "  -h, --help               this text\n"
        "  --version                the program's version\n"
        "\n"
        "Exit status:\n"
        "  0  every item of the session converted completely\n"
        "  1  an item failed or converted only partly (rows refused: see the log and the bad file)\n"
        "  2  logon, usage or session-file error; nothing was converted\n"
        "  3  internal error\n";
}

// --- console ----------------------------------------------------------------------------------

void TConsoleLogAppender::Append(const std::string& line) {
    const size_t tab = line.find('\t');
    const std::string message = tab == std::string::npos ? line : line.substr(tab + 1);
    if (line.rfind(LogLevelPrefix(LogLevelError), 0) == 0 || line.rfind(LogLevelPrefix(LogLevelFatal), 0) == 0)
        Err_ << message << std::endl;
    else
        Out_ << message << std::endl;
}

void TConsoleLogConvertOutputer::ClearProgress() {
    if (!ProgressShown_) return;
    Out_ << "\r\033[K" << std::flush;
    ProgressShown_ = false;
}

void TConsoleLogConvertOutputer::Output(const std::string& text) {
    TLogConvertOutputer::Output(text);
    ClearProgress();
    Out_ << text << std::endl;
}

void TConsoleLogConvertOutputer::OnProgress() {
    if (!ShowProgress_ || Status == nullptr) return;
    const double seconds = (TConvertStatus::TickCount() - Status->StartTick) / 1000.0;
    const double rate = seconds > 0 ? Status->ConvertedRows / seconds : 0.0;
    char line[160];
    if (Status->TotalRows > 0)
        std::snprintf(line, sizeof line, "%d / %d rows  %.0f rows/s", Status->ConvertedRows, Status->TotalRows, rate);
    else
        std::snprintf(line, sizeof line, "%d rows  %.0f rows/s", Status->ConvertedRows, rate);
    Out_ << "\r\033[K" << line << std::flush;
    ProgressShown_ = true;
}

void TConsoleLogConvertOutputer::OnEnd() {
    ClearProgress();
    TLogConvertOutputer::OnEnd();
}

void TResultCountingOutputer::SetResult(const std::string& word) {
    if (word == "Failed")
        ++Failed;
    else if (word == "Partly")
        ++Partly;
    else
        ++Succeeded;
}

// --- session handler --------------------------------------------------------------------------

int TConvertSessionCmdHandler::Run(const std::string& sessionFile, const std::string& logFile) {
    std::unique_ptr<TConvertSession> session;
    try {
        session = Factory_.LoadSession(sessionFile);
    } catch (const std::exception& error) {
        throw ECmdLineUsageError(error.what());
    }
    // The factory's log outputer writes the log file; the console one does the same and shows it.
    std::unique_ptr<TOutputer> outputer;
    if (Console != nullptr) {
        auto console = std::make_unique<TConsoleLogConvertOutputer>(*Console, ShowProgress);
        console->SetLogFile(logFile);
        outputer = std::move(console);
    } else {
        outputer = Factory_.NewOutputer(sessionFile, logFile);
    }
    std::unique_ptr<TConvertSessionExecutor> executor = Factory_.NewSessionExecutor();
    TResultCountingOutputer results;
    SetCurrentConvertTypeOptions(&session->ConvertTypeOptions());
    executor->SetSession(session.get());
    executor->SetOutputer(outputer.get());
    executor->SetBatchOutputer(&results);
    const bool completed = executor->Execute();
    SetCurrentConvertTypeOptions(nullptr);
    return completed && results.Failed == 0 && results.Partly == 0 ? ExitSuccess : ExitItemFailed;
}

// --- processor --------------------------------------------------------------------------------

namespace {

// Opens the log file for appending (creating it) and closes it again, so that a file that cannot
// be written is reported before anything runs.
void CheckLogFileWritable(const std::string& fileName) {
    if (fileName.empty()) return;
    std::FILE* file = std::fopen(fileName.c_str(), "a");
    if (file == nullptr)
        throw ECmdLineUsageError("Can not write log file " + fileName + ": " + std::strerror(errno));
    std::fclose(file);
}

} // namespace

TCmdLineProcessor::TCmdLineProcessor(std::vector<std::string> arguments)
    : Params(std::move(arguments)), Logger(TLog::GetLogger("cmdline")), Out(&std::cout), Err(&std::cerr) {}

TCmdLineProcessor::~TCmdLineProcessor() {
    if (LogAppender_) Logger.RemoveAppender(LogAppender_.get());
    if (ConsoleAppender_) Logger.RemoveAppender(ConsoleAppender_.get());
}

void TCmdLineProcessor::Fail(int status) {
    if (status > ExitStatus) ExitStatus = status;
}

bool TCmdLineProcessor::Execute() {
    if (Params.empty()) return false;
    const std::string& first = Params.front();
    if (first == "--help" || first == "-h") {
        *Out << UsageText(ProgramName);
        return true;
    }
    if (first == "--version") {
        *Out << ProgramName << " " << CORVESSA_VERSION << "\n";
        return true;
    }

    LogFile = Trim(ParamValue(Params, "logfile"));
    try {
        CheckLogFileWritable(LogFile);
    } catch (const Exception& error) {
        *Err << error.what() << std::endl;
        Fail(ExitUsageError);
        return false;
    }
    LogAppender_ = std::make_unique<TFileLogAppender>(LogFile);
    LogAppender_->SetInfoLevel();
    Logger.AddAppender(LogAppender_.get());
    ConsoleAppender_ = std::make_unique<TConsoleLogAppender>(*Out, *Err);
    Logger.AddAppender(ConsoleAppender_.get());

    try {
        const bool result = DoExecute();
        if (!result) Fail(ExitUsageError);
        return result;
    } catch (const std::exception& error) {
        Fail(dynamic_cast<const ECmdLineUsageError*>(&error) != nullptr ? ExitUsageError : ExitInternalError);
        try {
            Logger.Error(error.what());
        } catch (const std::exception& logError) {
            // The log file itself failed: the console still says what happened.
            *Err << error.what() << "\n" << logError.what() << std::endl;
        }
        return false;
    }
}

bool TPellwickCmdLineProcessor::DoExecute() {
    SessionFile = Trim(ParamValue(Params, "session"));
    // A session file that is not there is named as such, not as a logon without settings.
    if (!SessionFile.empty() && !CheckSessionFileExists()) return false;
    const bool result = Logon();
    if (result && !SessionFile.empty()) RunSession();
    return result;
}

bool TPellwickCmdLineProcessor::HasLogonParams() const {
    for (const std::string& argument : Params) {
        const std::optional<std::string> name = ParamName(argument);
        if (!name) continue;
        const std::string lower = LowerCase(*name);
        if (lower.find("database") != std::string::npos || lower.find("server") != std::string::npos) return true;
    }
    return false;
}

bool TPellwickCmdLineProcessor::SessionHasSection(const std::string& name) const {
    if (SessionFile.empty() || !FileExists(SessionFile)) return false;
    return TIniFile(ExpandFileName(SessionFile)).SectionExists(name);
}

bool TPellwickCmdLineProcessor::Logon() {
    if (DBObjectFactory == nullptr && MongoObjectFactory == nullptr) return true;
    bool result = true;
    try {
        const bool hasParams = HasLogonParams();
        TNameValueList params = ParamList(Params);
        if (hasParams) AddEnvironmentPasswords(params);
        if (DBObjectFactory != nullptr) {
            if (hasParams)
                result = DBObjectFactory->GetDBLogon().LogonByCmdLine(params);
            else if (SessionHasSection("SourceDB"))
                result = DBObjectFactory->GetDBLogon().LogonByIni(ExpandFileName(SessionFile), "SourceDB");
            else {
                Logger.Error("Can not logon Source DB, no cmd params, no ini values.");
                result = false;
            }
            if (!result) return false;
        }
        if (MongoObjectFactory != nullptr) {
            if (hasParams)
                result = MongoObjectFactory->GetLogon().LogonByCmdLine(params);
            else if (SessionHasSection("TargetDB"))
                result = MongoObjectFactory->GetLogon().LogonByIni(ExpandFileName(SessionFile), "TargetDB");
            else {
                Logger.Error("Can not logon Target DB, no cmd params, no ini values.");
                result = false;
            }
        }
    } catch (const std::exception& error) {
        Logger.Error(error.what());
        result = false;
    }
    return result;
}

bool TPellwickCmdLineProcessor::CheckSessionFileExists() {
    if (FileExists(SessionFile)) return true;
    Logger.Error("session file: " + SessionFile + " not exists.");
    Fail(ExitUsageError);
    return false;
}

void TPellwickCmdLineProcessor::RunSession() {
    if (!CheckSessionFileExists()) return;
    Logger.Info(SessionFile);
    if (SessionObjectFactory == nullptr || !SessionObjectFactory->IsSessionFile(SessionFile)) {
        Logger.Error("invalid session file: " + SessionFile);
        Fail(ExitUsageError);
        return;
    }
    TConvertSessionCmdHandler handler(*SessionObjectFactory);
    handler.Console = Out;
    handler.ShowProgress = OutIsTerminal;
    Fail(handler.Run(SessionFile, LogFile));
}

} // namespace corvessa
