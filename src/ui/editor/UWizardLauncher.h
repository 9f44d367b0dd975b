// How the main window starts the session wizards: a new session of a kind from the wizard's first
// page, or a saved session file (chosen in a file dialog, or given) opened at the summary.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace corvessa {

// The convert types of the start page's four kinds, in its order: table, query, all tables,
// similar tables.
extern const char* const StartPageConvertTypes[4];

// Run whenever a wizard started here has closed, before the owner comes to the front (the main
// window refreshes its collection tree there: a run may have made collections).
std::function<void()>& SessionWizardClosedHandler();

// Runs the wizard of the kind from its first page; the owner comes to the front afterwards.
void RunNewSessionWizard(QWidget* owner, const std::string& convertType);
// Opens the session file in the wizard of the kind, at the summary.
void OpenSessionInWizard(QWidget* owner, const std::string& convertType, const std::string& fileName);
// Asks for a session file of the kind (its default extension and filter) and opens it; nothing
// when the dialog is cancelled.
void ChooseAndOpenSession(QWidget* owner, const std::string& convertType);
// The file dialog filter of the kind, in Qt's form ("Description (*.ext)").
std::string SessionFileDialogFilter(const std::string& convertType);

} // namespace corvessa
