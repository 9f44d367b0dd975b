// Help pages and the project's documents, found at run time from the program's location and the
// XDG data folders, and opened with the desktop's opener.
#include "ui/UHelp.h"

#include "ui/UDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace corvessa {

namespace {

const char* const NoHelpText = "The help files were not found. They are looked for in:\n";

void ShowHelpMessage(const QString& text) {
    ShowMessage(QApplication::activeWindow(), text, TMessageKind::Warning);
}

// A file of the help folder, or empty (after the message) when there is no help folder.
QString HelpFile(const QString& relative) {
    const QString folder = FindHelpFolder();
    if (folder.isEmpty()) {
        ShowHelpMessage(NoHelpText + HelpFolderCandidates().join("\n"));
        return {};
    }
    return QDir(folder).absoluteFilePath(relative);
}

} // namespace

QStringList HelpFolderCandidates() {
    const QDir program(QCoreApplication::applicationDirPath());
    QStringList folders{QDir::cleanPath(program.absoluteFilePath("../help")),
                        QDir::cleanPath(program.absoluteFilePath("../share/corvessa/help"))};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << QDir::cleanPath(data + "/corvessa/help");
    folders.removeDuplicates();
    return folders;
}

QString FindHelpFolder() {
    for (const QString& folder : HelpFolderCandidates())
        if (QFileInfo::exists(folder + "/index.html")) return folder;
    return {};
}

void OpenLocalFile(const QString& path) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return;
    ShowHelpMessage("No program could be started to show " + path +
                    ".\nOpen the file yourself, or set up a program for it (xdg-open).");
}

void OpenHelpTopic(const QString& topic) {
    QString page = HelpFile(topic.isEmpty() ? QString("index.html") : topic);
    if (page.isEmpty()) return;
    if (!QFileInfo::exists(page)) page = HelpFile("index.html");
    OpenLocalFile(page);
}

void OpenHomepage() {
    const QString help = FindHelpFolder();
    if (help.isEmpty()) return ShowHelpMessage(NoHelpText + HelpFolderCandidates().join("\n"));
    OpenLocalFile(QDir::cleanPath(help + "/../README.md"));
}

void OpenSupportRequest() {
    const QString request = HelpFile("support-request.md");
    if (!request.isEmpty()) OpenLocalFile(request);
}

} // namespace corvessa
