// The "Save Session" dialog and "Save changed session now?" through real modal windows, and the
// "Create Batch File" dialog: its names, its validation messages, the script and logon sections it
// writes, the masked passwords, and the hand-over to the scheduled tasks.
#include "UiTestSupport.h"

#include "app/UClassRegistration.h"
#include "app/UPellwick.h"
#include "base/UFileUtils.h"
#include "destination/UMongoLogonOption.h"
#include "engine/UConvertOptions.h"
#include "engine/UDestSetOptions.h"
#include "engine/USourceSetOptions.h"
#include "platform/UIniFile.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"
#include "session/UConvertTypeOptions.h"
#include "session/UTaskSession.h"
#include "sourcedb/USqliteDBLogonOption.h"
#include "support/MongoTestServer.h"
#include "support/SqliteTestDatabase.h"
#include "support/TestFolders.h"
#include "ui/UMainForm.h"
#include "ui/editor/UConvertSessionViewConfiguration.h"
#include "ui/editor/UEditorRegistration.h"
#include "ui/runs/ULogonBatchFileCreateDlg.h"
#include "ui/runs/USessionSaveDlg.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvessa {
namespace {

using test::Child;
using test::WhenModal;

// Tests saving sessions and creating batch files through real modal windows. WhenModal is given an
// action before the call that opens a dialog, and the action works on that dialog while it is
// shown. SaveDialogTest makes a new one-table session over a SQLite table and drives the saver's
// save dialog, its changed-session question and the save/load agent. BatchDialogTest sets logon
// options of its own and swaps the dialog's open and schedule hooks for recorders, putting the
// program's hooks back in its destructor. RegisterOnce runs class and editor registration once per
// process, before any factory or RTTI lookup.
void RegisterOnce() {
    static const bool registered = [] {
        RegisterAllClasses();
        RegisterEditorClasses();
        return true;
    }();
    (void)registered;
}

// A one-to-one session over a real SQLite table.
struct SaveDialogTest : ::testing::Test {
    // Only the source item name is set. Everything else keeps what the factory gives a new
    // session.
    SaveDialogTest() : pair("create table people (id integer primary key, name text);"
                            "insert into people values (1, 'Ann');",
                            "runsave") {
        RegisterOnce();
        session = factory.NewSession(TConvertTypeOptions::FromConvertType("TableToMongoCollection"));
        session->SourceSetOptions().SourceOptions().SetItemName("people");
    }

    // Runs the save dialog of the session's saver, acting on it with action.
    void SaveThroughDialog(const std::function<void(QWidget*)>& action, bool& makeBatch) {
        // A saver with no parent window is made on the fixture's session for each call. MakeBatch
        // shows whether the batch button closed the dialog.
        TGUISessionSaver saver(*session, nullptr);
        // Set up before ShowSaveDialog, which blocks while the dialog is open.
        WhenModal(action);
        saver.ShowSaveDialog();
        makeBatch = saver.MakeBatch;
    }

    test::TLoggedOnPair pair;
    TPellwickSessionObjectFactory factory;
    std::unique_ptr<TConvertSession> session;
};

TEST_F(SaveDialogTest, NameWithoutFolderGoesToTheSessionFolderAndASecondSaveKeepsABackup) {
    // Starts true, so the false after OK shows the saver set it.
    bool makeBatch = true;
    QString caption;
    SaveThroughDialog(
        [&](QWidget* dialog) {
            caption = Child<QLabel>(dialog, "lblDescription")->text();
            EXPECT_EQ(dialog->windowTitle(), "Save Session");
            // A name without a folder: the space becomes an underscore, and .uld is added in the
            // session folder.
            Child<QLineEdit>(dialog, "edtFileName")->setText("my people");
            Child<QPushButton>(dialog, "btnOK")->click();
        },
        makeBatch);
    const std::string file = DefaultSessionFolder() + "my_people.uld";
    EXPECT_EQ(session->FileName, file);
    EXPECT_FALSE(makeBatch);
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(file + ".bak")) << "a new session has nothing to back up";
    EXPECT_EQ(caption.toStdString(), "Save Session (From : " + session->SourceSetOptions().DisplayName() +
                                         "  To : " + session->DestSetOptions().Desc() + ")");
    EXPECT_EQ(TIniFile(file).ReadString("Convert", "ConvertType", ""), "TableToMongoCollection");

    // Saved again over the same file with "Save && Make Batch File": the first version stays as ".bak".
    const std::string first = test::ReadFile(file);
    // A changed value, so the second save writes something new next to the backup.
    session->MiscOptions().ErrorsToAllow = 9;
    SaveThroughDialog(
        [&](QWidget* dialog) {
            // Once the session is saved, the name field holds the full path and the caption shows
            // the file in place of the source and target.
            EXPECT_EQ(Child<QLineEdit>(dialog, "edtFileName")->text().toStdString(), file);
            EXPECT_EQ(Child<QLabel>(dialog, "lblDescription")->text().toStdString(), "Save Session (" + file + ")");
            Child<QPushButton>(dialog, "btnSaveAndMakeBatch")->click();
        },
        makeBatch);
    EXPECT_TRUE(makeBatch);
    EXPECT_EQ(test::ReadFile(file + ".bak"), first);
    EXPECT_EQ(TIniFile(file).ReadString("Convert", "ErrorsToAllow", ""), "9");
}

// A blank name and a path under a plain file each raise their message and leave the dialog open.
// Cancel then closes it without setting a file name.
TEST_F(SaveDialogTest, InvalidNamesKeepTheDialogOpenAndCancelSavesNothing) {
    test::TDialogRecorder dialogs;
    test::TempDir dir;
    const std::string fileBlocker = dir.File("plain-file");
    test::WriteFile(fileBlocker, "x");
    bool makeBatch = false;
    QStringList shown;
    SaveThroughDialog(
        [&](QWidget* dialog) {
            auto* edit = Child<QLineEdit>(dialog, "edtFileName");
            edit->setText("   ");
            Child<QPushButton>(dialog, "btnOK")->click();
            shown << (dialog->isVisible() ? "open" : "closed");
            edit->setText(QString::fromStdString(fileBlocker + "/s.uld"));
            Child<QPushButton>(dialog, "btnSaveAndMakeBatch")->click();
            shown << (dialog->isVisible() ? "open" : "closed");
            Child<QPushButton>(dialog, "btnCancel")->click();
        },
        makeBatch);
    EXPECT_EQ(shown, (QStringList{"open", "open"}));
    ASSERT_EQ(dialogs.Messages.size(), 2);
    EXPECT_EQ(dialogs.Messages[0], "Please choose/enter session file.");
    EXPECT_EQ(dialogs.Messages[1].toStdString(), "Can not create Session file \"" + fileBlocker +
                                                     "/s.uld\": Not a directory, please select another file.");
    EXPECT_TRUE(session->FileName.empty());
    EXPECT_FALSE(makeBatch);
}

TEST_F(SaveDialogTest, ChangedSessionAskAnsweredInTheMessageBox) {
    TGUISessionSaver saver(*session, nullptr);
    QString question;
    WhenModal([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        question = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    // Yes gives true and No gives false. The question is the fixed prompt, a CRLF, then the
    // session's description.
    EXPECT_TRUE(saver.AskSaveIfChanged());
    EXPECT_EQ(question.toStdString(), "Save changed session now?\r\n" + session->Description());

    WhenModal([](QWidget* dialog) { qobject_cast<QMessageBox*>(dialog)->button(QMessageBox::No)->click(); });
    EXPECT_FALSE(saver.AskSaveIfChanged());
}

TEST_F(SaveDialogTest, WindowAgentAsksOnCloseSavesThroughTheDialogAndLoads) {
    // Made through RTTI by class name, which needs the registration above. The default form mapper
    // gives it no pages to read.
    auto agent = TakeAs<TSessionSaveLoadAgent>(TRttiUtil::CreateObject(SaveLoadAgentClass), "TSessionSaveLoadAgent");
    TConvertSessionFormMapper noPages;
    agent->SetFormMapper(&noPages);
    agent->SetSession(session.get());
    QString question;
    // Yes opens the save dialog from inside this handler, so its action is queued from within the
    // first one.
    WhenModal([&](QWidget* box) {
        question = box->findChild<QLabel*>("qt_msgbox_label")->text();
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
        WhenModal([](QWidget* dialog) {
            Child<QLineEdit>(dialog, "edtFileName")->setText("closing");
            Child<QPushButton>(dialog, "btnOK")->click();
        });
    });
    EXPECT_TRUE(agent->QuerySaveOnClose());
    EXPECT_TRUE(question.startsWith("Save changed session now?")) << question.toStdString();
    const std::string file = DefaultSessionFolder() + "closing.uld";
    EXPECT_EQ(session->FileName, file);
    EXPECT_TRUE(FileExists(file));
    // Saved and unchanged: closing asks nothing (a modal box would block here).
    EXPECT_TRUE(agent->QuerySaveOnClose());

    // Loaded into a new session of the same kind, the file gives a session equal to the saved one
    // and carrying its file name.
    auto loaded = factory.NewSession(TConvertTypeOptions::FromConvertType("TableToMongoCollection"));
    agent->SetSession(loaded.get());
    agent->LoadSessionFile(file);
    EXPECT_EQ(loaded->FileName, file);
    EXPECT_TRUE(loaded->Equals(*session));
}

// The dialog on logon settings of its own; the scheduled tasks and the editor replaced by recorders.
struct BatchDialogTest : ::testing::Test {
    // The program's hooks are copied in the initializer list, before the body replaces them with
    // recorders.
    BatchDialogTest()
        : options(&source, &target), OwnOpenBatchFile(TLogonBatchFileCreateDlg::OpenBatchFileHook()),
          OwnScheduleTask(TLogonBatchFileCreateDlg::ScheduleTaskHook()) {
        source.Database = dir.File("shop.db");
        // An empty file, so the SQLite path exists.
        test::WriteFile(source.Database, "");
        source.Password = "sqlite-secret";
        target.Host = "db.example";
        target.Port = 27018;
        target.Database = "shop";
        target.Username = "clerk";
        target.Password = "mongo-secret";
        // A name with a space, to test the quoting in the script. The file starts with an old
        // SourceDB section that the dialog writes over.
        sessionFile = dir.File("a b.uld");
        test::WriteFile(sessionFile, "[Convert]\nConvertType=TableToMongoCollection\n[SourceDB]\nDatabase=old\n");
        // A program path with a space, which the script must quote.
        options.ProgramFile = "/opt/cor vessa/corvessa";
        TLogonBatchFileCreateDlg::OpenBatchFileHook() = [this](const QString& file) { Opened << file; };
        TLogonBatchFileCreateDlg::ScheduleTaskHook() = [this](const QString& file, QWidget*) { Scheduled << file; };
    }
    ~BatchDialogTest() override {
        // The program's own hooks again, for the tests that run after these in the same process.
        TLogonBatchFileCreateDlg::OpenBatchFileHook() = OwnOpenBatchFile;
        TLogonBatchFileCreateDlg::ScheduleTaskHook() = OwnScheduleTask;
    }

    // Opens the dialog as "Save && Make Batch File" does: names proposed from the session file.
    bool RunForSession(const std::function<void(QWidget*)>& action) {
        // The creator uses the fixture's logon options. DialogRunner puts the program path on the
        // options it is given and runs the real dialog.
        TLogonBatchFileCreator creator;
        creator.SetSourceLogonOption(&source);
        creator.SetDestLogonOption(&target);
        creator.DialogRunner = [&](TLogonBatchOptions& given) {
            given.ProgramFile = options.ProgramFile;
            return RunBatchFileDialog(given, nullptr);
        };
        WhenModal(action);
        // Returns whether a batch file was made. The dialog proposes the log and batch names from
        // the session file.
        return creator.ShowDialogFor(sessionFile);
    }

    test::TempDir dir;
    TSqliteDBLogonOption source;
    TMongoLogonOption target;
    TLogonBatchOptions options;
    std::string sessionFile;
    QStringList Opened, Scheduled;
    const std::function<void(const QString&)> OwnOpenBatchFile;
    const std::function<void(const QString&, QWidget*)> OwnScheduleTask;
};

TEST_F(BatchDialogTest, ProposedNamesMaskedPasswordsAndTheWrittenScript) {
    test::TDialogRecorder dialogs;
    QStringList names, labels;
    const bool made = RunForSession([&](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Create Batch File");
        for (const char* name : {"edtSessionFile", "edtLogFile", "edtBatchFile"})
            names << Child<QLineEdit>(dialog, name)->text();
        for (const char* name : {"lblSourceType", "lblSourceOption", "lblTargetType", "lblTargetOption"})
            labels << Child<QLabel>(dialog, name)->text();
        Child<QPushButton>(dialog, "btnOK")->click();
    });
    ASSERT_TRUE(made);
    // The proposed names swap the .uld ending for .log and .sh in the same folder.
    const std::string logFile = dir.File("a b.log");
    const std::string batchFile = dir.File("a b.sh");
    EXPECT_EQ(names, (QStringList{QString::fromStdString(sessionFile), QString::fromStdString(logFile),
                                  QString::fromStdString(batchFile)}));
    EXPECT_EQ(labels[0].toStdString(), source.GetDBType() + " (Source DB)");
    EXPECT_EQ(labels[2].toStdString(), target.GetDBType() + " (Target DB)");
    for (const QString& label : labels) {
        EXPECT_FALSE(label.contains("secret")) << label.toStdString();
    }
    EXPECT_TRUE(labels[1].contains("sqlite_password=\"******\"")) << labels[1].toStdString();
    EXPECT_TRUE(labels[3].contains("db.example")) << labels[3].toStdString();

    EXPECT_EQ(dialogs.Messages, (QStringList{QString::fromStdString("File " + batchFile + " Created.")}));
    EXPECT_EQ(Opened, (QStringList{QString::fromStdString(batchFile)}));
    // Each path is single-quoted, and the script is made executable for its owner.
    EXPECT_EQ(test::ReadFile(batchFile), "#!/bin/sh\n'/opt/cor vessa/corvessa'  'session=" + sessionFile +
                                             "' 'logfile=" + logFile + "'\n");
    struct stat info {};
    ASSERT_EQ(::stat(batchFile.c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    // The logon sections are written over the old ones; the session section stays.
    TIniFile ini(sessionFile);
    EXPECT_EQ(ini.ReadString("SourceDB", "Database", ""), source.Database);
    EXPECT_EQ(ini.ReadString("Convert", "ConvertType", ""), "TableToMongoCollection");
    EXPECT_FALSE(ini.ReadSection("TargetDB").empty());
}

// With both passwords empty, neither label shows stars, and the user name still shows in the
// target label.
TEST_F(BatchDialogTest, NoStarsStandForPasswordsThatAreNotSet) {
    test::TDialogRecorder dialogs;
    source.Password.clear();
    target.Password.clear();
    QStringList labels;
    RunForSession([&](QWidget* dialog) {
        for (const char* name : {"lblSourceOption", "lblTargetOption"})
            labels << Child<QLabel>(dialog, name)->text();
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    ASSERT_EQ(labels.size(), 2);
    for (const QString& label : labels)
        EXPECT_FALSE(label.contains("*")) << label.toStdString();
    EXPECT_TRUE(labels[1].contains("clerk")) << labels[1].toStdString();
}

TEST_F(BatchDialogTest, ValidationMessagesKeepTheDialogOpenAndWriteNothing) {
    test::TDialogRecorder dialogs;
    QStringList states;
    const bool made = RunForSession([&](QWidget* dialog) {
        struct Step {
            const char* edit;
            QString value;
        };
        // The steps do not restore the fields. In step two both the log and session fields are
        // blank and the session message is shown, so the session file is checked first. It is also
        // the message in every later step.
        for (const Step& step : {Step{"edtLogFile", ""}, Step{"edtSessionFile", "  "}, Step{"edtBatchFile", ""}}) {
            Child<QLineEdit>(dialog, step.edit)->setText(step.value);
            Child<QPushButton>(dialog, "btnOK")->click();
            states << (dialog->isVisible() ? "open" : "closed");
        }
        Child<QPushButton>(dialog, "btnCreateSchedule")->click();
        states << (dialog->isVisible() ? "open" : "closed");
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_FALSE(made);
    EXPECT_EQ(states, (QStringList{"open", "open", "open", "open"}));
    EXPECT_EQ(dialogs.Messages, (QStringList{"Please enter log file name.", "Please enter session file name.",
                                             "Please enter session file name.", "Please enter session file name."}));
    EXPECT_FALSE(FileExists(dir.File("a b.sh")));
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_TRUE(Scheduled.isEmpty());
    // Nothing was written to the session file either: it still has no TargetDB section.
    EXPECT_TRUE(TIniFile(sessionFile).ReadSection("TargetDB").empty());
}

// Create and schedule writes the script and passes its path to the schedule hook, without opening
// it or showing the created message.
TEST_F(BatchDialogTest, CreateAndScheduleHandsTheScriptToTheTaskWindow) {
    test::TDialogRecorder dialogs;
    const bool made = RunForSession(
        [&](QWidget* dialog) { Child<QPushButton>(dialog, "btnCreateSchedule")->click(); });
    EXPECT_TRUE(made);
    EXPECT_EQ(Scheduled, (QStringList{QString::fromStdString(dir.File("a b.sh"))}));
    EXPECT_TRUE(FileExists(dir.File("a b.sh")));
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_TRUE(dialogs.Messages.isEmpty());
}

// An empty SQLite path is refused with the logon option's message, and no script is written.
TEST_F(BatchDialogTest, InvalidLogonSettingsAreRefusedWithTheirMessage) {
    test::TDialogRecorder dialogs;
    source.Database.clear();
    const bool made = RunForSession([&](QWidget* dialog) {
        Child<QPushButton>(dialog, "btnOK")->click();
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_FALSE(made);
    EXPECT_EQ(dialogs.Messages, (QStringList{"Please choose Sqlite file."}));
    EXPECT_FALSE(FileExists(dir.File("a b.sh")));
}

// Opened from the main window with no session file, the dialog starts with all three name fields
// empty. Its target label comes from the application's destination logon option.
TEST(CreateBatchFileCommand, MainWindowOpensTheDialogOnTheApplicationsLogonSettings) {
    test::TDialogRecorder dialogs;
    test::SqliteTestDatabase database;
    database.Exec("create table t (a integer);");
    database.Close();
    TPellwick app({}, "/usr/bin/corvessa");
    // CreateParts builds the factories that the connect helpers and the form use below.
    app.CreateParts();
    test::ConnectSqlite(*app.DBObjectFactory(), database.Path());
    test::ConnectMongo(*app.MongoObjectFactory(), test::UniqueDatabaseName("runsbatch"));
    TMainForm form(*app.DBObjectFactory(), *app.MongoObjectFactory());
    form.AfterLogon(); // the command is enabled while logged on
    QStringList shown;
    WhenModal([&](QWidget* dialog) {
        shown << dialog->windowTitle();
        for (const char* name : {"edtSessionFile", "edtLogFile", "edtBatchFile"})
            shown << Child<QLineEdit>(dialog, name)->text();
        shown << Child<QLabel>(dialog, "lblTargetType")->text();
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    // The action opens the dialog modally, and the queued action reads it and cancels.
    Child<QAction>(&form, "actCreateBatchFile")->trigger();
    ASSERT_EQ(shown.size(), 5);
    EXPECT_EQ(shown[0], "Create Batch File");
    EXPECT_EQ(shown.mid(1, 3), (QStringList{"", "", ""}));
    EXPECT_EQ(shown[4].toStdString(), app.GetDestLogonOption()->GetDBType() + " (Target DB)");
    EXPECT_TRUE(dialogs.Messages.isEmpty());
}

} // namespace
} // namespace corvessa
