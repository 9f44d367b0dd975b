// Help, home page and support: HTML pages and files opened with the desktop's opener.
#pragma once

#include <QString>

namespace corvessa {

// Opens the help page (a path under the help folder, "index.html" when empty).
void OpenHelpTopic(const QString& topic = QString());
// Opens a local file with the desktop's opener.
void OpenLocalFile(const QString& path);
// The project's README (Homepage) and a new-issue template (Support Email).
void OpenHomepage();
void OpenSupportRequest();

} // namespace corvessa
