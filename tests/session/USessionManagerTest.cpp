// Saving sessions from the windows, without windows: the save dialog's file-name checks, the
// saver's question and dialog outcome, the manager's batch-file hand-over, and the session window's
// close, save and load flows, with scripted answers in place of the dialogs.
#include "session/USessionManager.h"

#include "base/UFileUtils.h"
#include "engine/UConvertOptions.h"
#include "engine/UItemMapOptions.h"
#include "engine/USchemaChoiceOptions.h"
#include "engine/USourceSetOptions.h"
#include "platform/UIniFile.h"
#include "session/SessionTestModels.h"
#include "session/UConvertSession.h"
#include "session/UTaskSession.h"
#include "support/SqliteTestDatabase.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace corvessa {
namespace {

// Each case passes a typed name through CheckSessionFileName and checks one of two outcomes: the
// completed name, which must then exist on disk, or the exact error text. A bare name goes into
// DefaultSessionFolder with its blanks turned to underscores, so "my shop" becomes "my_shop.uld"
// there. A full path keeps its blanks and only gains ".uld". A name that already has an extension,
// such as "plain.uls", keeps it.
TEST(CheckSessionFileName, CompletesAndCreatesOrRefusesNames) {
    test::TempDir dir;
    const std::string existing = dir.File("kept.uld");
    test::WriteFile(existing, "[Convert]\n");
    // "locked" is made owner read and execute only (0500), so creating a file inside it fails with
    // permission denied. Write access is given back (0700) at the end of the test.
    ForceDirectories(dir.File("locked"));
    ::chmod(dir.File("locked").c_str(), 0500);
    // The root user is not stopped by permission bits, so the permission-denied case below is only
    // checked for other users.
    const bool canWriteAnywhere = ::geteuid() == 0;
    struct Case {
        std::string typed;
        bool accepted;
        std::string fileName; // completed name, or the error text when refused
    };
    const std::vector<Case> cases = {
        {"", false, "Please choose/enter Sessoin file."},
        {"   ", false, "Please choose/enter Sessoin file."},
        {"my shop", true, DefaultSessionFolder() + "my_shop.uld"},
        {"plain.uls", true, DefaultSessionFolder() + "plain.uls"},
        {dir.File("with blank"), true, dir.File("with blank") + ".uld"},
        {existing, true, existing},
        {dir.File("missing/a.uld"), false,
         "Can not create Session file \"" + dir.File("missing/a.uld") +
             "\": No such file or directory, please select another file."},
    };
    for (const Case& c : cases) {
        std::string name = c.typed;
        std::string error;
        // The name is taken by reference and completed in place. The error text is only checked
        // when the call refuses the name.
        const bool accepted = CheckSessionFileName(name, "uld", error);
        EXPECT_EQ(accepted, c.accepted) << c.typed;
        if (c.accepted) {
            EXPECT_EQ(name, c.fileName);
            // An accepted name is created as a file at once, so acceptance also shows that the
            // folder can be written.
            EXPECT_TRUE(FileExists(name)) << name;
        } else {
            EXPECT_EQ(error, c.fileName);
        }
    }
    EXPECT_EQ(test::ReadFile(existing), "[Convert]\n"); // an existing file is left as it is
    // This case is kept apart from the table because its outcome depends on the user running the
    // test.
    if (!canWriteAnywhere) {
        std::string name = dir.File("locked/b.uld");
        std::string error;
        EXPECT_FALSE(CheckSessionFileName(name, "uld", error));
        EXPECT_EQ(error, "Can not create Session file \"" + name +
                             "\": Permission denied, please select another file.");
    }
    ::chmod(dir.File("locked").c_str(), 0700);
}

// Answers the saver's questions from a script and records them.
class TScriptedSaver : public TSessionSaver {
public:
    // Asked is held by reference to the fixture's vector, so every question and dialog the saver
    // runs is visible to the test in the order it was made.
    TScriptedSaver(TTaskSession& session, bool yes, TSaveDialogResult result, std::string chosen,
                   std::vector<std::string>& asked)
        : TSessionSaver(session), Yes_(yes), Result_(result), Chosen_(std::move(chosen)), Asked_(asked) {}

protected:
    // Every question gets the same scripted answer, and its text is recorded with an "ask: "
    // prefix.
    bool AskYesNo(const std::string& text) override {
        Asked_.push_back("ask: " + text);
        return Yes_;
    }
    // On Cancel the file name is left as it came in. Otherwise it is replaced by Chosen. The
    // recorded line shows the caption and the name the dialog opened on, which tells whether the
    // session already had a file.
    TSaveDialogResult RunSaveDialog(std::string& fileName, const std::string& caption) override {
        Asked_.push_back("dialog: " + caption + " on '" + fileName + "'");
        if (Result_ != TSaveDialogResult::Cancel) fileName = Chosen_;
        return Result_;
    }

private:
    bool Yes_;
    TSaveDialogResult Result_;
    std::string Chosen_;
    std::vector<std::string>& Asked_;
};

// The process-wide SessionDialogs hooks are replaced by scripted ones, so no window opens. The
// lambdas capture this and read AnswerYes, DialogResult and Chosen when a saver is made, so a test
// can change the answers between calls.
struct SessionSavingTest : ::testing::Test {
    // The manager gets the address of creator, which is what lets it hand a batch-file request on
    // to BatchFileDialog.
    SessionSavingTest() : manager(&creator) {
        // The three-row "people" table gives the sessions a real source item to name.
        source.CreateNumbersTable("people", 3);
        SessionDialogs().NewSaver = [this](TTaskSession& session) {
            return std::make_unique<TScriptedSaver>(session, AnswerYes, DialogResult, Chosen, Asked);
        };
        // The batch dialog records the session, log and batch file names joined by '|' and then
        // accepts.
        SessionDialogs().BatchFileDialog = [this](TLogonBatchOptions& options) {
            BatchDialogs.push_back(options.SessionFile + "|" + options.LogFile + "|" + options.BatchFile);
            return true;
        };
    }
    // The hooks are cleared so no later test calls lambdas that point into a destroyed fixture.
    ~SessionSavingTest() override { SessionDialogs() = {}; }

    std::unique_ptr<TConvertSession> NewSession(const std::string& convertType) {
        return factory.NewSession(TConvertTypeOptions::FromConvertType(convertType));
    }

    test::SqliteSourceDatabase source;
    test::TTestSessionObjectFactory factory;
    TLogonBatchFileCreator creator;
    TSessionManager manager;
    bool AnswerYes = true;
    TSaveDialogResult DialogResult = TSaveDialogResult::Ok;
    std::string Chosen;
    std::vector<std::string> Asked;
    std::vector<std::string> BatchDialogs;
};

TEST_F(SessionSavingTest, ChangedSessionsAreAskedAboutBlankAndUnchangedOnesAreNot) {
    // A new many-table session with no table chosen is blank: nothing is asked.
    auto blank = NewSession("TableSetToMongoCollectionSet");
    ASSERT_TRUE(blank->IsBlank());
    // A blank session returns false without a question being recorded.
    EXPECT_FALSE(manager.AskSaveIfChanged(*blank));
    EXPECT_TRUE(Asked.empty());

    // A new one-to-one session is never blank: asked with its description.
    auto session = NewSession("TableToMongoCollection");
    session->SourceSetOptions().SourceOptions().SetItemName("people");
    // The session has never been saved, so the question carries its Description. The call returns
    // true on "Yes", yet Asked holds only the question and no dialog line: here the result follows
    // the answer alone.
    EXPECT_TRUE(manager.AskSaveIfChanged(*session));
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0], "ask: Save changed session now?\r\n" + session->Description());
    AnswerYes = false;
    EXPECT_FALSE(manager.AskSaveIfChanged(*session));

    // Saved and unchanged: not asked; changed afterwards: asked with the file name.
    AnswerYes = true;
    Asked.clear();
    // After Save the session remembers the file name and counts as unchanged against that file.
    session->Save(source.Folder().File("s.uld"));
    EXPECT_FALSE(manager.AskSaveIfChanged(*session));
    EXPECT_TRUE(Asked.empty());
    // Any option changed after the save makes it count as changed again, and the question now
    // names the file instead of the description.
    session->MiscOptions().ErrorsToAllow = 7;
    EXPECT_TRUE(manager.AskSaveIfChanged(*session));
    EXPECT_EQ(Asked, (std::vector<std::string>{"ask: Save changed session now?\r\n" +
                                               source.Folder().File("s.uld")}));
}

TEST_F(SessionSavingTest, SaveAsFollowsTheDialogsOutcome) {
    auto session = NewSession("TableToMongoCollection");
    session->SourceSetOptions().SourceOptions().SetItemName("people");
    const std::string file = source.Folder().File("people.uld");

    // On Cancel nothing is written. With no file yet, the dialog opens on an empty name under a
    // caption made of the source display name and the destination description.
    DialogResult = TSaveDialogResult::Cancel;
    EXPECT_FALSE(manager.SaveAs(*session));
    EXPECT_FALSE(FileExists(file));
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0], "dialog: Save Session (From : " + session->SourceSetOptions().DisplayName() +
                            "  To : " + session->DestSetOptions().Desc() + ") on ''");

    DialogResult = TSaveDialogResult::Ok;
    Chosen = file;
    // Ok stores the chosen name in FileName, but a plain Ok does not open the batch dialog.
    EXPECT_TRUE(manager.SaveAs(*session));
    EXPECT_EQ(session->FileName, file);
    EXPECT_TRUE(BatchDialogs.empty());

    // Saved again: the first version stays as ".bak"; "Save && Make Batch File" opens the batch dialog.
    const std::string first = test::ReadFile(file);
    session->MiscOptions().ErrorsToAllow = 3;
    DialogResult = TSaveDialogResult::SaveAndMakeBatch;
    // On a second save the caption shows the file name, and the dialog opens on that name.
    EXPECT_TRUE(manager.SaveAs(*session));
    EXPECT_EQ(test::ReadFile(file + ".bak"), first);
    EXPECT_EQ(TIniFile(file).ReadString("Convert", "ErrorsToAllow", ""), "3");
    EXPECT_EQ(Asked.back(), "dialog: Save Session (" + file + ") on '" + file + "'");
    // The log and batch names come from the session file with its extension swapped: "people.uld"
    // gives "people.log" and "people.sh".
    EXPECT_EQ(BatchDialogs, (std::vector<std::string>{file + "|" + source.Folder().File("people.log") + "|" +
                                                      source.Folder().File("people.sh")}));
}

TEST(SessionManagerWithoutWindows, AsksNothingAndSavesNothing) {
    test::SqliteSourceDatabase source;
    test::TTestSessionObjectFactory factory;
    // The manager is built with a null batch-file creator.
    TSessionManager manager(nullptr);
    auto session = factory.NewSession(TConvertTypeOptions::FromConvertType("TableToMongoCollection"));
    EXPECT_FALSE(manager.AskSaveIfChanged(*session));
    EXPECT_FALSE(manager.SaveAs(*session));
    EXPECT_TRUE(session->FileName.empty());
    // Without an application a process-wide manager saves but makes no batch files.
    ASSERT_NE(AppSessionManager(), nullptr);
    // Two calls return the same pointer, so the process-wide manager is made once and then reused.
    EXPECT_EQ(AppSessionManager(), AppSessionManager());
    EXPECT_EQ(AppSessionManager()->BatchFileCreator, nullptr);
}

// Records the passes and fails where told.
class TRecordingFormMapper : public ISessionFormMapper {
public:
    // Each call is logged first. A test then either makes the page fail by throwing, or uses Apply
    // to change the session as if the page had written edited values into it.
    void SaveSessionOptions() override {
        Calls.push_back("save");
        if (FailSave) throw std::runtime_error("page broken");
        if (Apply) Apply();
    }
    void LoadSessionOptions() override { Calls.push_back("load"); }
    bool Validate() override {
        Calls.push_back("validate");
        return Valid;
    }
    // Tests compare the whole sequence, so both the order and the number of calls matter.
    std::vector<std::string> Calls;
    bool Valid = true;
    bool FailSave = false;
    std::function<void()> Apply;
};

// The save/load flows of a session window.
struct WindowFlowTest : SessionSavingTest {
    WindowFlowTest() {
        session = NewSession("TableToMongoCollection");
        session->SourceSetOptions().SourceOptions().SetItemName("people");
        // Chosen points into the source folder, so a scripted dialog answer writes there, and
        // FileExists(Chosen) tells whether a save happened.
        Chosen = source.Folder().File("window.uld");
    }
    // Tests that need a null manager call QuerySaveOnClose directly instead.
    bool QueryClose() { return QuerySaveOnClose(*session, mapper, &manager); }
    std::unique_ptr<TConvertSession> session;
    TRecordingFormMapper mapper;
};

TEST_F(WindowFlowTest, CloseOfAnUnchangedSessionAsksNothing) {
    // With the session saved and unchanged, closing still pulls the page values ("save"), but it
    // skips validation and the question.
    session->Save(Chosen);
    EXPECT_TRUE(QueryClose());
    EXPECT_EQ(mapper.Calls, (std::vector<std::string>{"save"}));
    EXPECT_TRUE(Asked.empty());
}

TEST_F(WindowFlowTest, CloseOfAChangedSessionValidatesAndSaves) {
    // Apply changes an option during the page save, and the file ending up with "Part" shows that
    // page values are stored before the session is written.
    mapper.Apply = [this] { session->RowsSelectOptions().LoadRowsType = TLoadRowsType::Part; };
    EXPECT_TRUE(QueryClose());
    EXPECT_EQ(mapper.Calls, (std::vector<std::string>{"save", "validate"}));
    // The two entries are the question followed by the save dialog.
    ASSERT_EQ(Asked.size(), 2u);
    EXPECT_TRUE(Asked[0].starts_with("ask: Save changed session now?\r\n")) << Asked[0];
    EXPECT_EQ(TIniFile(Chosen).ReadString("Convert", "LoadRowsType", ""), "Part");
}

TEST_F(WindowFlowTest, CloseOutcomes) {
    // Invalid pages keep the window open; "No" or a cancelled dialog let it close.
    mapper.Valid = false;
    // Invalid pages refuse the close, and no file is written.
    EXPECT_FALSE(QueryClose());
    EXPECT_FALSE(FileExists(Chosen));

    mapper.Valid = true;
    DialogResult = TSaveDialogResult::Cancel;
    // A cancelled save dialog still lets the window close, and no file is written.
    EXPECT_TRUE(QueryClose());
    EXPECT_FALSE(FileExists(Chosen));

    AnswerYes = false;
    mapper.Calls.clear();
    EXPECT_TRUE(QueryClose());
    // On "No" the pages are stored but never validated.
    EXPECT_EQ(mapper.Calls, (std::vector<std::string>{"save"}));

    // A page that cannot store its values does not keep the window open.
    mapper.FailSave = true;
    // The page's exception does not leave QuerySaveOnClose, and the close goes ahead.
    EXPECT_TRUE(QueryClose());
    // Without a window layer's manager the window closes.
    mapper.FailSave = false;
    EXPECT_TRUE(QuerySaveOnClose(*session, mapper, nullptr));
}

TEST_F(WindowFlowTest, SaveAsValidatesFirstAndLoadShowsTheFile) {
    mapper.Valid = false;
    // Validation comes first: invalid pages stop the flow before any page values are stored or any
    // dialog runs.
    EXPECT_FALSE(SaveSessionAs(*session, mapper, &manager));
    EXPECT_EQ(mapper.Calls, (std::vector<std::string>{"validate"}));
    EXPECT_TRUE(Asked.empty());

    mapper.Valid = true;
    mapper.Calls.clear();
    EXPECT_TRUE(SaveSessionAs(*session, mapper, &manager));
    EXPECT_EQ(mapper.Calls, (std::vector<std::string>{"validate", "save"}));
    EXPECT_EQ(session->FileName, Chosen);

    auto other = NewSession("TableToMongoCollection");
    TRecordingFormMapper otherMapper;
    // Loading sets FileName and yields a session equal to the saved one. Only LoadSessionOptions
    // is called, so the pages show the loaded values.
    LoadSessionFile(*other, otherMapper, Chosen);
    EXPECT_EQ(other->FileName, Chosen);
    EXPECT_TRUE(other->Equals(*session));
    EXPECT_EQ(otherMapper.Calls, (std::vector<std::string>{"load"}));
}

} // namespace
} // namespace corvessa
