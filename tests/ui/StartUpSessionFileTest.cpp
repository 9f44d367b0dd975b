// The main window started with a session file (the desktop opening a double-clicked file): after
// the logon the file's wizard opens in place of the start page.
#include "UiTestSupport.h"

#include "platform/UAppSettings.h"
#include "support/TestFolders.h"
#include "ui/UMainForm.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace corvessa {
namespace {

// With the start page switched on, the test shows that StartUp given a file shows that file's
// wizard rather than the start page.
TEST(StartUpSessionFile, OpensTheFilesWizardInPlaceOfTheStartPage) {
    test::TDialogRecorder dialogs;
    SetShowLaunch(true);
    test::TLoggedOnPair pair{"create table people (id integer primary key, name text);"
                             "insert into people values (1, 'Ann');"};
    TMainForm& form = pair.MainWindow();
    test::TempDir dir;
    const std::string file = dir.File("people.ULD");
    // The session names ConvertType TableToMongoCollection with SourceTable people, the table made
    // above, so the wizard can load its source page.
    test::WriteFile(file, "[Convert]\nConvertType=TableToMongoCollection\nSourceType=Table\n"
                          "DestType=MongoCollection\nSourceSchema=\nShowViews=0\nSourceTable=people\n"
                          "Columns=0,1\nDestCollection=people\nLoadType=Append\nLoadRowsType=All\n"
                          "ErrorsToAllow=0\n");
    QStringList shown;
    // Each modal is recorded by object name, then dismissed through a visible btnCancel, or closed
    // if it has none, so the modal loop inside StartUp returns.
    test::WhenModal([&](QWidget* dialog) {
        shown << dialog->objectName();
        for (QPushButton* cancel : dialog->findChildren<QPushButton*>("btnCancel"))
            if (cancel->isVisible()) return cancel->click();
        dialog->close();
    });
    form.StartUp(QString::fromStdString(file));
    EXPECT_EQ(shown, QStringList{"WizardWindow"}) << dialogs.Messages.join("|").toStdString();
    EXPECT_TRUE(dialogs.Messages.isEmpty()) << dialogs.Messages.join("|").toStdString();

    // No modal handler is armed here: the refusal reaches the test only through the message hook,
    // read back as the recorder's last text.
    form.OpenSessionFile("notes.txt");
    EXPECT_EQ(dialogs.LastMessage(), "Not a session file: notes.txt");
}

} // namespace
} // namespace corvessa
