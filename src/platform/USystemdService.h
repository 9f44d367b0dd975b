// The systemd user service that keeps a session's watch running: the unit file in the user's unit
// folder, its name made from the session file's name, the quoting systemd asks of a command line,
// and telling the user manager (systemctl --user) to start or stop it when one answers.
#pragma once

#include <string>
#include <vector>

namespace corvessa {

// $XDG_CONFIG_HOME/systemd/user, else ~/.config/systemd/user.
std::string SystemdUserUnitFolder();

// "corvessa-" + the session file's name without its extension + ".service"; every character
// other than a letter, digit, "_", "." or "-" becomes "_" ("my orders.ula" ->
// "corvessa-my_orders.service").
std::string ServiceUnitNameFor(const std::string& sessionFile);

// One word of a unit's command line, double-quoted by systemd's rules: "\" and a double quote
// escaped with "\", "%" written "%%" (no specifier), "$" written "$$" (no variable), control
// characters as C escapes.
std::string SystemdQuote(const std::string& word);

// The service's unit text: a description naming the session, ExecStart with the quoted command
// line, Restart=on-failure after a pause, and enabling it starts it with the user's session.
std::string ServiceUnitText(const std::string& sessionFile, const std::vector<std::string>& commandLine);

// What installing or removing a service did, for the user.
struct TServiceChange {
    std::string UnitFile;
    // True when a user manager answered and did the steps itself.
    bool ManagerDidIt = false;
    // Otherwise the commands the user runs to finish (one a line, shell-quoted).
    std::vector<std::string> CommandsToRun;
};

class TSystemdUserServices {
public:
    // systemctl: the program and any leading arguments ("--user ..." is added).
    explicit TSystemdUserServices(std::vector<std::string> systemctl = {"systemctl"},
                                  std::string unitFolder = SystemdUserUnitFolder())
        : Systemctl_(std::move(systemctl)), UnitFolder_(std::move(unitFolder)) {}

    // Writes the unit file (replacing one of the same name), then, when the user manager answers,
    // reloads its units and enables and starts the service. Raises EInOutError when the unit file
    // cannot be written, and Exception with systemctl's words when it refuses a step.
    TServiceChange Install(const std::string& unitName, const std::string& unitText) const;
    // Stops and disables the service when the manager answers (else removes its enabling link),
    // removes the unit file and reloads. What is already gone is no error.
    TServiceChange Remove(const std::string& unitName) const;

    // True when "systemctl --user" can be started and its manager answers.
    bool ManagerAnswers() const;

private:
    // Runs systemctl --user with the arguments; raises with its words when it fails.
    void Systemctl(const std::vector<std::string>& arguments) const;

    std::vector<std::string> Systemctl_;
    std::string UnitFolder_;
};

} // namespace corvessa
