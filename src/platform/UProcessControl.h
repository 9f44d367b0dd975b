// What the process asks of the system for itself: no core dumps (a dump would hold the passwords in
// memory), no silent kill by a file-size limit (a write then fails with an error that is reported),
// and the stop signals of an unattended run: the first SIGINT, SIGTERM or SIGHUP asks the run to
// stop as the window's Stop does, a second one ends the process at once.
#pragma once

namespace corvessa {

// Switches core dumps off and ignores SIGXFSZ; called first thing at start.
void ProtectProcess();

// Installs the handlers of SIGINT, SIGTERM and SIGHUP.
void InstallStopSignalHandlers();

// The first stop signal received since the handlers were installed, or 0.
int ReceivedStopSignal();

// A descriptor that becomes readable when the first stop signal arrives (and stays so), for a wait
// in poll() to end on it; -1 before the handlers are installed.
int StopSignalDescriptor();

// The exit status of a run ended by that signal: 128 plus its number (130 for SIGINT).
int ExitStatusForSignal(int signal);

} // namespace corvessa
