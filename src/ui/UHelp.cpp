// Help pages and the project's documents, opened with the desktop's opener. The help folder is
// "help" beside the program, else the "help" folder of the source tree it was built from.
#include "ui/UHelp.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace corvessa {

namespace {
// The source tree: this file's path without "/src/ui/UHelp.cpp".
QString ProjectDir() {
    const QString file = QString::fromUtf8(__FILE__);
    return QFileInfo(file).absoluteDir().absoluteFilePath("../..");
}

QString ProjectFile(const QString& relative) {
    const QString besideProgram = QCoreApplication::applicationDirPath() + "/" + relative;
    if (QFileInfo::exists(besideProgram)) return besideProgram;
    return QDir::cleanPath(ProjectDir() + "/" + relative);
}
} // namespace

void OpenLocalFile(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

void OpenHelpTopic(const QString& topic) {
    QString page = ProjectFile("help/" + (topic.isEmpty() ? QString("index.html") : topic));
    if (!QFileInfo::exists(page)) page = ProjectFile("help/index.html");
    OpenLocalFile(page);
}

void OpenHomepage() { OpenLocalFile(ProjectFile("README.md")); }

void OpenSupportRequest() { OpenLocalFile(ProjectFile("help/support-request.md")); }

} // namespace corvessa
