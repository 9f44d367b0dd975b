// Session kinds and the session object factory: kinds and shapes, file settings, name tables and
// their failure messages, by-name parts and the shape-dependent parts of each kind.
#include "session/UConvertSessionObjectFactory.h"

#include "engine/UDestSetOptions.h"
#include "engine/UItemMapOptions.h"
#include "engine/USourceSetOptions.h"
#include "session/SessionTestModels.h"
#include "session/UConvertOutputer.h"
#include "session/UConvertSessionExecutor.h"
#include "platform/UMyIniFile.h"
#include "session/UConvertTypeOptions.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvessa {
namespace {

// Returns the what() text of any std::exception the action throws, or "(no error)" if it returns
// normally. Exceptions of other types pass through.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(ConvertTypeOptionsTest, KindWordsSplitIntoTypesAndShapes) {
    struct Case {
        const char* convertType;
        const char* source;
        const char* dest;
        bool oneToOne, manyToOne, manyToMany;
    } cases[] = {
        {"TableToMongoCollection", "Table", "MongoCollection", true, false, false},
        {"QueryToMongoCollection", "Query", "MongoCollection", true, false, false},
        {"TableSetToMongoCollection", "TableSet", "MongoCollection", false, true, false},
        {"TableSetToMongoCollectionSet", "TableSet", "MongoCollectionSet", false, false, true},
        {"TableToMongoCollectionSet", "Table", "MongoCollectionSet", false, false, false},
        {"Nothing", "", "", true, false, false},
    };
    // The kind word splits at "To" into source and destination types. A trailing "Set" decides the
    // shape: no set is one-to-one, a source set alone is many-to-one, and both sets is
    // many-to-many. A set destination from a single source has no shape. "Nothing" gives empty
    // types and still counts as one-to-one.
    for (const Case& c : cases) {
        const TConvertTypeOptions options = TConvertTypeOptions::FromConvertType(c.convertType);
        EXPECT_EQ(options.ConvertType, c.convertType);
        EXPECT_EQ(options.SourceType, c.source) << c.convertType;
        EXPECT_EQ(options.DestType, c.dest) << c.convertType;
        EXPECT_EQ(options.SourceStoreType, "");
        EXPECT_EQ(options.Is1To1(), c.oneToOne) << c.convertType;
        EXPECT_EQ(options.IsNTo1(), c.manyToOne) << c.convertType;
        EXPECT_EQ(options.IsNToN(), c.manyToMany) << c.convertType;
    }
    // ItemTypeOf drops the "Set" suffix. GetItemsName gives a plural word, and a non-set type such
    // as "Table" gives "files".
    EXPECT_EQ(ItemTypeOf("TableSet"), "Table");
    EXPECT_EQ(ItemTypeOf("MongoCollectionSet"), "MongoCollection");
    EXPECT_EQ(GetItemsName("TableSet"), "tables");
    EXPECT_EQ(GetItemsName("MongoCollectionSet"), "collections");
    EXPECT_EQ(GetItemsName("Table"), "files");
}

TEST(ConvertTypeOptionsTest, SavesLoadsComparesAndDescribes) {
    test::TempDir dir;
    TConvertTypeOptions options = TConvertTypeOptions::FromConvertType("TableSetToMongoCollectionSet");
    options.Save(dir.File("s.ula"), "Convert");
    TConvertTypeOptions loaded;
    loaded.Load(dir.File("s.ula"), "Convert");
    EXPECT_TRUE(loaded.Equals(options));
    // Equals compares types case-sensitively, so a lower-cased DestType is no longer equal.
    loaded.DestType = "mongocollectionset";
    EXPECT_FALSE(loaded.Equals(options));
    EXPECT_EQ(options.Describe(), "ConvertType: TableSetToMongoCollectionSet, SourceType: TableSet, "
                                  "DestType: MongoCollectionSet, SourceStoreType: ");
}

TEST(ConvertTypeOptionsTest, SectionDetectionAndKindFromFile) {
    test::TempDir dir;
    struct Case {
        const char* text;
        const char* section;
    } cases[] = {{"[Convert]\nA=1\n", "Convert"}, {"[LOAD]\n", "Load"},
                 {"[Unload]\n", "Unload"},        {"[import]\n", "Import"},
                 {"x\n[Export]\n", "Export"},     {"[Convert]\n[Load]\n", "Load"},
                 {"[Other]\nA=[convertx\n", ""},  {"[Convert]\r\nSql=select '[Export]'\r\n", "Export"}};
    // Known section names are matched regardless of case and returned in their standard spelling
    // ("[LOAD]" gives "Load"). The last bracketed known name anywhere in the text wins, even
    // inside a value, as the Sql case shows. "[Other]" and an unclosed "[convertx" give "". A
    // missing file gives "".
    for (const Case& c : cases) {
        test::WriteFile(dir.File("f.uld"), c.text);
        EXPECT_EQ(TConvertTypeOptions::DetectSectionName(TMyIniFile(dir.File("f.uld"))), c.section) << c.text;
    }
    EXPECT_EQ(TConvertTypeOptions::DetectSectionName(TMyIniFile(dir.File("missing.uld"))), "");

    test::WriteFile(dir.File("k.uls"),
                    "[Convert]\nConvertType=TableSetToMongoCollection\nSourceType=TableSet\n"
                    "DestType=MongoCollection\n");
    // Reads the kind from the file's Convert section and keeps its many-to-one shape. A file whose
    // SourceType is empty gives an empty result.
    auto kind = TConvertTypeOptions::FromSessionFile(TMyIniFile(dir.File("k.uls")));
    ASSERT_TRUE(kind);
    EXPECT_TRUE(kind->IsNTo1());
    test::WriteFile(dir.File("e.uld"), "[Convert]\nConvertType=TableToMongoCollection\nSourceType=\n"
                                       "DestType=MongoCollection\n");
    EXPECT_FALSE(TConvertTypeOptions::FromSessionFile(TMyIniFile(dir.File("e.uld"))));
}

TEST(SessionObjectFactoryTest, FileSettingsAndExtensions) {
    TPellwickSessionObjectFactory factory;
    struct Case {
        const char* convertType;
        const char* ext;
        const char* key;
        const char* filter;
    } cases[] = {
        {"TableToMongoCollection", ".uld", "TableToCollectionSessions",
         "Table To Collection Session(*.uld)|*.uld"},
        {"QueryToMongoCollection", ".ulq", "QueryToCollectionSessions",
         "Query To Collection Session(*.ulq)|*.ulq"},
        {"TableSetToMongoCollection", ".uls", "SimilarTablesToCollectionSessions",
         "Similar Tables To 1 Collection Session(*.uls)|*.uls"},
        {"TableSetToMongoCollectionSet", ".ula", "TablesToCollectionsSessions",
         "Tables To Collections Session(*.ula)|*.ula"},
    };
    // SessionTypes lists the four kinds in the order of the cases, each with its own extension,
    // key and filter, all using the "Convert" section.
    ASSERT_EQ(factory.SessionTypes().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(factory.SessionTypes()[i].first, c.ext);
        EXPECT_EQ(factory.GetConvertTypeByExt(c.ext), c.convertType);
        const TSessionFileSetting setting = factory.GetSessionFileSetting(c.convertType);
        EXPECT_EQ(setting.RegistryKey, c.key);
        EXPECT_EQ(setting.Filter, c.filter);
        EXPECT_EQ("." + setting.DefaultExt, c.ext);
        EXPECT_EQ(setting.SectionName, "Convert");
        EXPECT_TRUE(factory.IsSessionFile(std::string("/x/a b") + c.ext));
    }
    // Extension lookup ignores case, but IsSessionFile does not (".ULD" is rejected).
    // IsSessionFile also needs the extension at the very end (".uld.bak" is rejected). An unknown
    // kind gives a setting whose fields are all empty.
    EXPECT_EQ(factory.GetConvertTypeByExt(".ULQ"), "QueryToMongoCollection");
    EXPECT_EQ(factory.GetConvertTypeByExt(".txt"), "");
    EXPECT_FALSE(factory.IsSessionFile("/x/a.ULD"));
    EXPECT_FALSE(factory.IsSessionFile("/x/a.uld.bak"));
    const TSessionFileSetting unknown = factory.GetSessionFileSetting("TableToTable");
    EXPECT_EQ(unknown.RegistryKey + unknown.Filter + unknown.DefaultExt + unknown.SectionName, "");
    EXPECT_TRUE(TConvertSessionObjectFactory::IsFileType("Csv"));
    EXPECT_FALSE(TConvertSessionObjectFactory::IsFileType("Table"));
    EXPECT_FALSE(factory.SupportsNullIf());

    test::TempDir dir;
    // The outputer is a log outputer writing to the given log file. Each output line gets a "[...]
    // " prefix and ends with a newline.
    std::unique_ptr<TOutputer> outputer = factory.NewOutputer(dir.File("s.uld"), dir.File("run.log"));
    ASSERT_NE(dynamic_cast<TLogConvertOutputer*>(outputer.get()), nullptr);
    EXPECT_EQ(outputer->LogFile, dir.File("run.log"));
    outputer->Output("hello");
    EXPECT_NE(test::ReadFile(dir.File("run.log")).find("] hello\n"), std::string::npos);
    EXPECT_NE(factory.NewSessionExecutor(), nullptr);
}

TEST(SessionObjectFactoryTest, NameTablesAndTheirFailureMessages) {
    TPellwickSessionObjectFactory factory;
    // Source types match regardless of case ("query"), and "Query_Origin" has its own entries.
    EXPECT_EQ(factory.GetSourceTypeClass("Table", "SourceOptions"), "TableSourceOptions");
    EXPECT_EQ(factory.GetSourceTypeClass("query", "SourceUIPackage"), "ShowDataSourceUIPackage");
    EXPECT_EQ(factory.GetSourceTypeClass("Query_Origin", "SourceController"), "QuerySourceController");
    EXPECT_EQ(factory.GetSourceTypeClass("Table", "SourceSetChoiceOptions"), "SchemaChoiceOptions");
    EXPECT_EQ(factory.GetDestTypeClass("MongoCollection", "DestSetContainController"),
              "MongoCollectionsContainController");

    // There are two error forms. "TryGetValue False" means the class type itself is unknown
    // (SourcePreview, DestUI). "Result Empty" means the class type is known but has no class for
    // that item type (View, or Query for SourceSetChoiceOptions).
    EXPECT_EQ(ErrorOf([&] { factory.GetSourceTypeClass("View", "SourceOptions"); }),
              "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: "
              "View/SourceOptions");
    EXPECT_EQ(ErrorOf([&] { factory.GetSourceTypeClass("Query", "SourceSetChoiceOptions"); }),
              "TConvertSessionObjectFactory.GetSourceTypeClass Result Empty Error SourceType/ClassType: "
              "Query/SourceSetChoiceOptions");
    EXPECT_EQ(ErrorOf([&] { factory.GetSourceTypeClass("Table", "SourcePreview"); }),
              "TConvertSessionObjectFactory.GetSourceTypeClass TryGetValue False Error SourceType/ClassType: "
              "Table/SourcePreview");
    EXPECT_EQ(ErrorOf([&] { factory.GetDestTypeClass("Table", "DestOptions"); }),
              "TConvertSessionObjectFactory.GetDestTypeClass Result Empty Error DestType/ClassType: "
              "Table/DestOptions");
    EXPECT_EQ(ErrorOf([&] { factory.GetDestTypeClass("MongoCollection", "DestUI"); }),
              "TConvertSessionObjectFactory.GetDestTypeClass TryGetValue False Error DestType/ClassType: "
              "MongoCollection/DestUI");

    // "Csv" and "Tsv" are looked up as "Txt"; a repeated item type replaces the class name.
    factory.RegisterSourceClassName("Txt", "SourceOptions", "TxtSourceOptions");
    EXPECT_EQ(factory.GetSourceTypeClass("Csv", "SourceOptions"), "TxtSourceOptions");
    EXPECT_EQ(factory.GetSourceTypeClass("Tsv", "SourceOptions"), "TxtSourceOptions");
    factory.RegisterSourceClassName("TXT", "SourceOptions", "TextSourceOptions");
    EXPECT_EQ(factory.GetSourceTypeClass("Txt", "SourceOptions"), "TextSourceOptions");
    factory.RegisterSourceClassName("Txt", "SourceOptions", "");
    EXPECT_NE(ErrorOf([&] { factory.GetSourceTypeClass("Txt", "SourceOptions"); }).find("Result Empty"),
              std::string::npos);
}

// Window parts come with the window layer: until they register, by-name creation names the class
// the factory composed.
TEST(SessionObjectFactoryTest, WizardDialogsByItemAndDialogType) {
    TPellwickSessionObjectFactory factory;
    struct Case {
        const char* itemType;
        const char* dlgType;
        const char* dialog;
    } cases[] = {{"Table", "Source", "OpenTableDlg"},
                 {"Query", "Source", "OpenQueryDlg"},
                 {"TableSet", "SourceSet", "SelectSourceDBSchemaDlg"},
                 {"MongoCollection", "Dest", "SetMongoCollectionDlg"},
                 {"MongoCollectionSet", "DestSet", "DestMongoCollectionListDlg"},
                 {"Table", "Summary", "SimpleSummaryDlg"},
                 {"Query", "Summary", "PreviewSummaryDlg"},
                 {"MongoCollection", "Summary", "PreviewSummaryDlg"},
                 {"TableSet", "Convert", "OutputAllDlg"},
                 {"Table", "Convert", "OutputDlg"}};
    // The dialog class name is composed from the item type and dialog type. For example, the
    // summary dialog is "SimpleSummaryDlg" for Table but "PreviewSummaryDlg" for Query and
    // MongoCollection. Unsupported pairs fail earlier with the "Error ItemType/DlgType" message.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { factory.NewWizardDlg(c.itemType, c.dlgType); }),
                  std::string("Can not find class type: ") + QualifiedClassName(c.dialog))
            << c.itemType << "/" << c.dlgType;
    EXPECT_EQ(ErrorOf([&] { factory.NewWizardDlg("Table", "SourceFirst"); }),
              "Error ItemType/DlgType: Table/SourceFirst");
    EXPECT_EQ(ErrorOf([&] { factory.NewWizardDlg("Query", "SourceSet"); }),
              "Error ItemType/DlgType: Query/SourceSet");
}

// A show-data wrapper that asks the factory for the package of its origin item, as the window
// layer's wrapper does.
class TShowDataSourceUIPackage : public TObject, public ISessionPart {
    CORVESSA_CLASS(TShowDataSourceUIPackage)
public:
    // Asks the factory again for the package of the item type it was given. For "Table" that type
    // arrives as "Table_Origin", whose lookup gives the plain table package rather than another
    // wrapper.
    void InitSessionPart(const TSessionPartArgs& args) override {
        ItemType = args.ItemType;
        Inner = args.Factory->NewSourceUIPackage(args.ItemType);
    }
    std::string ItemType;
    std::unique_ptr<TObject> Inner;
};

class TTableSourceUIPackage : public TObject {
    CORVESSA_CLASS(TTableSourceUIPackage)
};

TEST(SessionObjectFactoryTest, ShowDataWrapperHoldsTheOriginPackage) {
    // Registers both classes by name so the factory can create them; without this, creation fails
    // as in the wizard dialog test.
    TRttiUtil::RegisterClass<TShowDataSourceUIPackage>("UShowDataSourceUIPackage");
    TRttiUtil::RegisterClass<TTableSourceUIPackage>("UTableSourceUIPackage");
    TPellwickSessionObjectFactory factory;
    std::unique_ptr<TObject> package = factory.NewSourceUIPackage("Table");
    auto* wrapper = dynamic_cast<TShowDataSourceUIPackage*>(package.get());
    ASSERT_NE(wrapper, nullptr) << package->ClassName();
    EXPECT_EQ(wrapper->ItemType, "Table_Origin");
    ASSERT_TRUE(wrapper->Inner);
    EXPECT_EQ(wrapper->Inner->ClassName(), "TTableSourceUIPackage");
    // Asking for "Table_Origin" directly skips the wrapper and gives the plain table package.
    EXPECT_EQ(factory.NewSourceUIPackage("Table_Origin")->ClassName(), "TTableSourceUIPackage");
    // The one-to-one source area is the source package itself.
    EXPECT_EQ(factory.NewSourceAreaUIPackage(TConvertTypeOptions::FromConvertType("TableToMongoCollection"))
                  ->ClassName(),
              "TShowDataSourceUIPackage");
}

TEST(SessionObjectFactoryTest, ModelPartsOfEachShape) {
    test::TTestSessionObjectFactory factory;
    const auto uld = TConvertTypeOptions::FromConvertType("TableToMongoCollection");
    const auto ulq = TConvertTypeOptions::FromConvertType("QueryToMongoCollection");
    const auto uls = TConvertTypeOptions::FromConvertType("TableSetToMongoCollection");
    const auto ula = TConvertTypeOptions::FromConvertType("TableSetToMongoCollectionSet");

    auto sourceSet = factory.NewSourceSetOptions(uld);
    EXPECT_EQ(sourceSet->ClassName(), "T1ItemSourceSetOptions");
    EXPECT_EQ(sourceSet->SourceOptions().ClassName(), "TTableSourceOptions");
    EXPECT_EQ(factory.NewSourceSetOptions(ulq)->SourceOptions().ClassName(), "TQuerySourceOptions");
    // Both many-item kinds share TNItemSourceSetOptions, told apart only by SetType, and both
    // choose tables through TSchemaChoiceOptions.
    for (const auto* kind : {&uls, &ula}) {
        auto set = factory.NewSourceSetOptions(*kind);
        auto* nSet = dynamic_cast<TNItemSourceSetOptions*>(set.get());
        ASSERT_NE(nSet, nullptr);
        EXPECT_EQ(nSet->SetType, kind == &uls ? "SetTypeNTo1" : "SetTypeNToN");
        EXPECT_EQ(nSet->SourceTypeName, "Table");
        EXPECT_EQ(nSet->ChoiceOptions().ClassName(), "TSchemaChoiceOptions");
        EXPECT_EQ(nSet->SourceOptions().ClassName(), "TTableSourceOptions");
    }

    // Every kind without a destination set, including many-to-one, uses a one-item destination set
    // holding the test collection model. Only the many-to-many kind gets contain options.
    for (const auto* kind : {&uld, &ulq, &uls}) {
        auto destSet = factory.NewDestSetOptions(*kind);
        EXPECT_EQ(destSet->ClassName(), "T1ItemDestSetOptions");
        EXPECT_EQ(destSet->DestOptions().ClassName(), "TTestCollectionDestOptions");
    }
    auto nDest = factory.NewDestSetOptions(ula);
    ASSERT_EQ(nDest->ClassName(), "TNItemDestSetOptions");
    EXPECT_EQ(dynamic_cast<TNItemDestSetOptions&>(*nDest).ContainOptions().ClassName(),
              "TTestCollectionsContainOptions");

    EXPECT_EQ(factory.NewItemMapOptions(uld)->ClassName(), "T1To1ItemMapOptions");
    EXPECT_EQ(factory.NewItemMapOptions(uls)->ClassName(), "TNTo1ItemMapOptions");
    auto nMap = factory.NewItemMapOptions(ula);
    auto& nToN = dynamic_cast<TNToNItemMapOptions&>(*nMap);
    EXPECT_EQ(nToN.SourceColumnOptions().ClassName(), "TTableItemMapSourceColumnOptions");
    EXPECT_EQ(nToN.DestColumnOptions().ClassName(), "TTestItemMapDestColumnOptions");
}

TEST(SessionObjectFactoryTest, ByNamePartOfTheWrongClassIsACastError) {
    test::TTestSessionObjectFactory factory;
    // Maps DestOptions to the contain-options class. The object is created but fails the cast, and
    // the message names its real type.
    factory.RegisterDestClassName("MongoCollection", "DestOptions", "TestCollectionsContainOptions");
    EXPECT_EQ(ErrorOf([&] { factory.NewDestOptions("MongoCollection"); }),
              "Cast Error: TObject to TDestOptions, Real type: TTestCollectionsContainOptions");
}

// No UI classes are registered, so each call fails with the class name the factory composed for
// that shape. This shows, for example, that the many-to-one kind shares the one-item destination
// set controller.
TEST(SessionObjectFactoryTest, UIPartsFollowTheShape) {
    TPellwickSessionObjectFactory factory;
    const auto uld = TConvertTypeOptions::FromConvertType("TableToMongoCollection");
    const auto uls = TConvertTypeOptions::FromConvertType("TableSetToMongoCollection");
    const auto ula = TConvertTypeOptions::FromConvertType("TableSetToMongoCollectionSet");
    using Maker = std::function<void(const TConvertTypeOptions&)>;
    struct Case {
        const char* name;
        Maker make;
        const char* oneToOne;
        const char* manyToOne;
        const char* manyToMany;
    } cases[] = {
        {"NewSourceSetController", [&](auto& o) { factory.NewSourceSetController(o); },
         "1ItemSourceSetController", "NItemSourceSetController", "NItemSourceSetController"},
        {"NewDestAreaUIPackage", [&](auto& o) { factory.NewDestAreaUIPackage(o); },
         "MongoCollectionDestUIPackage", "MongoCollectionDestUIPackage", "NItemDestSetUIPackage"},
        {"NewDestSetController", [&](auto& o) { factory.NewDestSetController(o); }, "1ItemDestSetController",
         "1ItemDestSetController", "NItemDestSetController"},
        {"NewExecuteUIPackage", [&](auto& o) { factory.NewExecuteUIPackage(o); }, "ConvertExecuteUIPackage",
         "NItemConvertExecuteUIPackage", "NItemConvertExecuteUIPackage"},
        {"NewExcuteController", [&](auto& o) { factory.NewExcuteController(o); },
         "ConvertSessionExecuteController", "NItemConvertSessionExecuteController",
         "NItemConvertSessionExecuteController"},
        {"NewItemMapUIPackage", [&](auto& o) { factory.NewItemMapUIPackage(o); }, "NullItemMapUIPackage",
         "NullItemMapUIPackage", "ItemMapUIPackage"},
        {"NewItemMapController", [&](auto& o) { factory.NewItemMapController(o); }, "NullItemMapController",
         "NullItemMapController", "NToNItemMapController"},
        {"NewFieldMapUIPackage", [&](auto& o) { factory.NewFieldMapUIPackage(o); }, "FieldMapUIPackage",
         "FieldMapUIPackage", "PartUIPackage"},
        {"NewFieldMapController", [&](auto& o) { factory.NewFieldMapController(o); },
         "MongoCollectionFieldMapController", "MongoCollectionFieldMapController", "NullFieldMapController"},
        {"NewPreviewController", [&](auto& o) { factory.NewPreviewController(o); }, "NullPreviewController",
         "NullPreviewController", "NullPreviewController"},
        {"NewConvertUIPackage", [&](auto& o) { factory.NewConvertUIPackage(o); }, "ConvertUIPackage",
         "ConvertUIPackage", "BatchConvertUIPackage"},
    };
    for (const Case& c : cases) {
        const char* expected[] = {c.oneToOne, c.manyToOne, c.manyToMany};
        const TConvertTypeOptions* kinds[] = {&uld, &uls, &ula};
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(ErrorOf([&] { c.make(*kinds[k]); }),
                      std::string("Can not find class type: ") + QualifiedClassName(expected[k]))
                << c.name << " " << kinds[k]->ConvertType;
    }
}

TEST(SessionObjectFactoryTest, KindOfNoShapeFailsEveryShapeOperation) {
    test::TTestSessionObjectFactory factory;
    const auto odd = TConvertTypeOptions::FromConvertType("TableToMongoCollectionSet");
    using Maker = std::function<void()>;
    const std::pair<const char*, Maker> cases[] = {
        {"NewSourceAreaUIPackage", [&] { factory.NewSourceAreaUIPackage(odd); }},
        {"NewSourceSetOptions", [&] { factory.NewSourceSetOptions(odd); }},
        {"NewSourceSetController", [&] { factory.NewSourceSetController(odd); }},
        {"NewDestAreaUIPackage", [&] { factory.NewDestAreaUIPackage(odd); }},
        {"NewDestSetOptions", [&] { factory.NewDestSetOptions(odd); }},
        {"NewDestSetController", [&] { factory.NewDestSetController(odd); }},
        {"NewExecuteUIPackage", [&] { factory.NewExecuteUIPackage(odd); }},
        {"NewExcuteController", [&] { factory.NewExcuteController(odd); }},
        {"NewItemMapUIPackage", [&] { factory.NewItemMapUIPackage(odd); }},
        {"NewItemMapOptions", [&] { factory.NewItemMapOptions(odd); }},
    };
    // Every shape-dependent operation on a kind with no shape throws a message that embeds the
    // kind's Describe text.
    for (const auto& [operation, make] : cases)
        EXPECT_EQ(ErrorOf(make),
                  std::string("TConvertSessionObjectFactory.") + operation +
                      " Error ConvertTypeOptions: ConvertType: TableToMongoCollectionSet, SourceType: "
                      "Table, DestType: MongoCollectionSet, SourceStoreType: ");
    // NewItemMapController returns null for this kind instead of throwing.
    EXPECT_EQ(factory.NewItemMapController(odd), nullptr);
}

} // namespace
} // namespace corvessa
