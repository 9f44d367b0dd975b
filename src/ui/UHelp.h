// Help, home page and support: HTML pages and files opened with the desktop's opener.
#pragma once

#include <QString>
#include <QStringList>

namespace corvessa {

// The folders searched for the help files (a folder holding "index.html"), in order: "../help" and
// "../share/corvessa/help" from the program's folder (the first is the source tree's "help" when
// the program runs from a build folder in it), then "corvessa/help" in the XDG data folders.
QStringList HelpFolderCandidates();
// The first candidate that holds "index.html"; empty when none does.
QString FindHelpFolder();

// Opens the help page (a path under the help folder, "index.html" when empty or missing); says so
// in a message when there are no help files.
void OpenHelpTopic(const QString& topic = QString());
// Opens a local file with the desktop's opener; says so in a message when no program could be
// started for it.
void OpenLocalFile(const QString& path);
// The project's README beside the help folder (Homepage) and the help folder's new-issue template
// (Support Email).
void OpenHomepage();
void OpenSupportRequest();

} // namespace corvessa
