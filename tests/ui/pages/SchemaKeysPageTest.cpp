// The schema keys' check boxes on the destination page of every session kind's wizard: checked for
// a new session, which then saves "1" for all three keys; a loaded session's "0" shown unchecked
// and saved back as "0".
#include "PageTestSupport.h"

#include "platform/UMyIniFile.h"
#include "session/UConvertTypeOptions.h"
#include "support/TestFolders.h"
#include "ui/editor/UConvertSessionViewConfiguration.h"
#include "ui/editor/UConvertWizard.h"
#include "ui/editor/UWizardDlg.h"

#include <QCheckBox>

namespace corvessa {
namespace {

using test::Child;

const char* const SchemaKeys[] = {"TypesFromSchema", "IdFromPrimaryKey", "CopyIndexes"};

class SchemaKeysPage : public test::PageTest {
protected:
    static QCheckBox* Box(TConvertWizard& wizard, const std::string& key) {
        return Child<QCheckBox>(wizard.DestDialog(), ("chk" + key).c_str());
    }
    static std::string Key(const std::string& file, const std::string& key) {
        return TMyIniFile(file).ReadString("Convert", key, "?");
    }
    // Stores the pages as saving the session does, then writes the file.
    static void Save(TConvertWizard& wizard, const std::string& file) {
        wizard.Configuration().SaveAll();
        wizard.Session().Save(file);
    }

    test::TLoggedOnPair Pair{"create table people (id integer primary key, name text);", "pagesschema"};
    test::TempDir Dir;
};

TEST_F(SchemaKeysPage, ANewSessionSavesAllThreeAndALoadedOneKeepsItsOwn) {
    // Each kind with its source, so that the saved session opens again.
    const struct {
        const char* Kind;
        const char* SourceKey;
        const char* Source;
    } kinds[] = {{"TableToMongoCollection", "SourceTable", "people"},
                 {"QueryToMongoCollection", "Sql", "select * from people"},
                 {"TableSetToMongoCollection", "SelectedItems", "people"},
                 {"TableSetToMongoCollectionSet", "SelectedItems", "people"}};
    for (const auto& [kind, sourceKey, source] : kinds) {
        SCOPED_TRACE(kind);
        const std::string made = Dir.File(std::string("made_") + kind);
        {
            auto wizard = NewConvertWizard(TConvertTypeOptions::FromConvertType(kind), Factory);
            for (const char* key : SchemaKeys) EXPECT_TRUE(Box(*wizard, key)->isChecked()) << key;
            Save(*wizard, made);
        }
        for (const char* key : SchemaKeys) {
            EXPECT_EQ(Key(made, key), "1") << key;
            TMyIniFile(made).WriteString("Convert", key, "0");
        }
        TMyIniFile(made).WriteString("Convert", sourceKey, source);

        auto wizard = NewConvertWizard(TConvertTypeOptions::FromConvertType(kind), Factory);
        wizard->Configuration().LoadSessionFile(made);
        for (const char* key : SchemaKeys) EXPECT_FALSE(Box(*wizard, key)->isChecked()) << key;
        const std::string resaved = Dir.File(std::string("resaved_") + kind);
        Save(*wizard, resaved);
        for (const char* key : SchemaKeys) EXPECT_EQ(Key(resaved, key), "0") << key;

        // One box ticked again by the user reaches its key alone.
        Box(*wizard, "IdFromPrimaryKey")->setChecked(true);
        Save(*wizard, resaved);
        EXPECT_EQ(Key(resaved, "TypesFromSchema"), "0");
        EXPECT_EQ(Key(resaved, "IdFromPrimaryKey"), "1");
        EXPECT_EQ(Key(resaved, "CopyIndexes"), "0");
    }
}

} // namespace
} // namespace corvessa
