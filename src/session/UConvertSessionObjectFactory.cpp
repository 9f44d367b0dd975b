// The session object factory: name tables, by-name creation, shape-dependent parts and the four
// session kinds of this product.
#include "session/UConvertSessionObjectFactory.h"

#include "base/UFileUtils.h"
#include "base/UStrUtils.h"
#include "engine/UDestSetOptions.h"
#include "engine/UEngineClasses.h"
#include "engine/UItemMapOptions.h"
#include "engine/USourceSetOptions.h"
#include "platform/UMyIniFile.h"
#include "session/UConvertOutputer.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionExecutor.h"

namespace corvessa {

namespace {

// Builds the exception that each shape-dispatching method throws when the options are neither
// 1-to-1, N-to-1 nor N-to-N. The text names the calling operation and the options' own
// description, e.g. "TConvertSessionObjectFactory.NewSourceSetOptions Error ConvertTypeOptions: "
// followed by Describe().
Exception ShapeError(const std::string& operation, const TConvertTypeOptions& options) {
    return Exception("TConvertSessionObjectFactory." + operation +
                     " Error ConvertTypeOptions: " + options.Describe());
}

} // namespace

// Turns an item type into the key of its "_Origin" registration row, e.g. "Table" becomes
// "Table_Origin". NewSourceUIPackage and NewSourceController give this name, not the source type
// itself, to the ShowData parts they create.
std::string OriginName(const std::string& itemType) {
    return itemType + "_Origin";
}

// --- the session-file side --------------------------------------------------------------------

void TConvertSessionObjectFactory::Initialize() {
    // The three calls are virtual hooks that the product factory fills. Session types come first,
    // then the file settings keyed by convert type, then the class-name tables. The product
    // factory calls this from its own constructor, where its overrides are already in effect.
    InitSessionTypes();
    InitSessionFileSettings();
    InitClassNames();
}

bool TConvertSessionObjectFactory::IsSessionFile(const std::string& fileName) const {
    // The extension is compared with ==, so its case must match the registered key exactly: ".uld"
    // is a session file, ".ULD" is not. This differs from GetConvertTypeByExt, which uses
    // SameText.
    const std::string ext = ExtractFileExt(fileName);
    for (const auto& [registered, convertType] : SessionTypes_)
        if (registered == ext) return true;
    return false;
}

std::string TConvertSessionObjectFactory::GetConvertTypeByExt(const std::string& ext) const {
    // The lookup ignores case, so ".ULA" gives "TableSetToMongoCollectionSet". An extension that
    // was never registered gives an empty string.
    for (const auto& [registered, convertType] : SessionTypes_)
        if (SameText(registered, ext)) return convertType;
    return "";
}

TSessionFileSetting
TConvertSessionObjectFactory::GetSessionFileSetting(const std::string& convertType) const {
    // A convert type with no registered setting gets a default-constructed TSessionFileSetting
    // rather than an error.
    const auto found = FileSettings_.find(convertType);
    return found == FileSettings_.end() ? TSessionFileSetting{} : found->second;
}

bool TConvertSessionObjectFactory::IsFileType(const std::string& type) {
    // Only these exact spellings count as file types; the comparison is case-sensitive, so "csv"
    // is not one.
    for (const char* fileType : {"Txt", "Csv", "Tsv", "Ini", "Excel", "Xml", "Json", "Rdf"})
        if (type == fileType) return true;
    return false;
}

std::unique_ptr<TConvertSession> TSessionObjectFactory::LoadSession(const std::string& fileName) {
    // The ini object is a local that lives only while the session loads from it; the overload that
    // takes an ini does the work.
    const TMyIniFile ini(fileName);
    return LoadSession(ini, fileName);
}

std::unique_ptr<TConvertSession> TSessionObjectFactory::LoadSession(const TIniFile& ini, const std::string& fileName) {
    // Loading without a stated use means Edit, which leaves sample reading and destination reading
    // as the session's options have them.
    return LoadSession(ini, fileName, TSessionUse::Edit);
}

std::unique_ptr<TConvertSession> TConvertSessionObjectFactory::LoadSession(const TIniFile& ini,
                                                                         const std::string& fileName,
                                                                         TSessionUse use) {
    // The convert type that the file itself records wins. Only when the file yields none does the
    // file's extension choose it, through the registered session types.
    std::unique_ptr<TConvertTypeOptions> options = TConvertTypeOptions::FromSessionFile(ini);
    if (!options)
        options = std::make_unique<TConvertTypeOptions>(
            TConvertTypeOptions::FromConvertType(GetConvertTypeByExt(ExtractFileExt(fileName))));
    std::unique_ptr<TConvertSession> session = NewSession(*options);
    // For an unattended run, ReadSample and ReadDestination are switched off before Load, so they
    // are already off while Load runs.
    if (use == TSessionUse::UnattendedRun) {
        session->SourceSetOptions().SourceOptions().ReadSample = false;
        session->DestSetOptions().DestOptions().ReadDestination = false;
    }
    session->Load(ini, fileName);
    return session;
}

std::unique_ptr<TConvertSession>
TConvertSessionObjectFactory::NewSession(const TConvertTypeOptions& options) {
    // The session receives the factory by reference, and the file setting is then chosen by the
    // options' convert type.
    auto session = std::make_unique<TConvertSession>(options, *this);
    session->SetFileSetting(GetSessionFileSetting(options.ConvertType));
    return session;
}

std::unique_ptr<TConvertSessionExecutor> TConvertSessionObjectFactory::NewSessionExecutor() {
    // Each new executor starts with the factory's ConverterSettings assigned to its converter.
    // Converter() dereferences Converter_, so the executor's constructor must have created it.
    auto executor = std::make_unique<TConvertSessionExecutor>();
    executor->Converter().Settings = ConverterSettings;
    return executor;
}

std::unique_ptr<TOutputer> TConvertSessionObjectFactory::NewOutputer(const std::string&,
                                                                     const std::string& logFileName) {
    // The first argument is ignored: every outputer made here is a log outputer, pointed at the
    // given log file.
    auto outputer = std::make_unique<TLogConvertOutputer>();
    outputer->SetLogFile(logFileName);
    return outputer;
}

// --- name tables ------------------------------------------------------------------------------

void TConvertSessionObjectFactory::RegisterClassName(TNameTable& table, const std::string& itemType,
                                                     const std::string& partKind,
                                                     const std::string& className) {
    // operator[] creates an empty list for a part kind seen for the first time. Registering an
    // item type that is already there, ignoring case, replaces its class name instead of adding a
    // second entry. For example, registering "table" after "Table" overwrites the class, and the
    // entry keeps the spelling "Table".
    auto& names = table[partKind];
    for (auto& [registered, registeredClass] : names)
        if (SameText(registered, itemType)) {
            registeredClass = className;
            return;
        }
    names.emplace_back(itemType, className);
}

std::string TConvertSessionObjectFactory::GetTypeClass(const TNameTable& table, const std::string& type,
                                                       const std::string& partKind, const std::string& side) {
    // Both error texts share this prefix and names, e.g.
    // "TConvertSessionObjectFactory.GetSourceTypeClass " and "SourceType/ClassType:
    // Csv/SourceOptions".
    const std::string prefix = "TConvertSessionObjectFactory.Get" + side + "TypeClass ";
    const std::string names = side + "Type/ClassType: " + type + "/" + partKind;
    const auto list = table.find(partKind);
    // A part kind that no item type ever registered fails with "TryGetValue False Error".
    if (list == table.end()) throw Exception(prefix + "TryGetValue False Error " + names);
    // Csv and Tsv use the Txt registrations: GetSourceTypeClass("Csv", "SourceOptions") looks up
    // "Txt". The test uses ==, so "csv" is not remapped.
    const std::string key = (type == "Csv" || type == "Tsv") ? "Txt" : type;
    for (const auto& [itemType, className] : list->second)
        if (SameText(itemType, key)) {
            // A class name registered as empty counts as missing. It breaks out to the same
            // "Result Empty Error" that an unregistered item type gets.
            if (className.empty()) break;
            return className;
        }
    throw Exception(prefix + "Result Empty Error " + names);
}

void TConvertSessionObjectFactory::RegisterSourceClassName(const std::string& itemType,
                                                           const std::string& partKind,
                                                           const std::string& className) {
    RegisterClassName(SourceClassNames_, itemType, partKind, className);
}

void TConvertSessionObjectFactory::RegisterDestClassName(const std::string& itemType,
                                                         const std::string& partKind,
                                                         const std::string& className) {
    RegisterClassName(DestClassNames_, itemType, partKind, className);
}

std::string TConvertSessionObjectFactory::GetSourceTypeClass(const std::string& sourceType,
                                                             const std::string& partKind) const {
    return GetTypeClass(SourceClassNames_, sourceType, partKind, "Source");
}

std::string TConvertSessionObjectFactory::GetDestTypeClass(const std::string& destType,
                                                           const std::string& partKind) const {
    return GetTypeClass(DestClassNames_, destType, partKind, "Dest");
}

// --- parts by name ----------------------------------------------------------------------------

std::unique_ptr<TObject> TConvertSessionObjectFactory::NewPart(const std::string& name,
                                                               const std::string& itemType,
                                                               const std::string& setType,
                                                               const TConvertTypeOptions* options) {
    // The class is created through RTTI from its qualified name. Only objects that implement
    // ISessionPart receive the item type, set type, options (which may be null) and this factory;
    // any other object is returned as created.
    std::unique_ptr<TObject> part = TRttiUtil::CreateObject(QualifiedClassName(name));
    if (auto* typed = dynamic_cast<ISessionPart*>(part.get()))
        typed->InitSessionPart({itemType, setType, options, this});
    return part;
}

std::unique_ptr<TObject> TConvertSessionObjectFactory::NewSourceUIPackage(const std::string& sourceType) {
    const std::string className = GetSourceTypeClass(sourceType, "SourceUIPackage");
    // Table and Query register ShowDataSourceUIPackage for this kind. That package is created
    // under the origin name, so a "Table" source gets item type "Table_Origin"; every other class
    // gets the source type unchanged.
    if (className == "ShowDataSourceUIPackage")
        return NewPart("ShowDataSourceUIPackage", OriginName(sourceType));
    return NewPart(className, sourceType);
}

std::unique_ptr<TSourceOptions>
TConvertSessionObjectFactory::NewSourceOptions(const std::string& sourceType) {
    // Option objects are made directly by RTTI, not through NewPart, so they never receive
    // InitSessionPart.
    return TRttiUtil::CreateObjectAs<TSourceOptions>(
        QualifiedClassName(GetSourceTypeClass(sourceType, "SourceOptions")), "TObject");
}

std::unique_ptr<TObject> TConvertSessionObjectFactory::NewSourceController(const std::string& sourceType) {
    const std::string className = GetSourceTypeClass(sourceType, "SourceController");
    // Same rule as the UI package: the ShowData controller is built under the "_Origin" name, any
    // other controller under the source type.
    if (className == "ShowDataSourceController")
        return NewPart("ShowDataSourceController", OriginName(sourceType));
    return NewPart(className, sourceType);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewSourceSetChoiceUIPackage(const std::string& itemType) {
    return NewPart(GetSourceTypeClass(itemType, "SourceSetChoiceUIPackage"), itemType);
}

std::unique_ptr<TSourceSetChoiceOptions>
TConvertSessionObjectFactory::NewSourceSetChoiceOptions(const std::string& itemType) {
    return TRttiUtil::CreateObjectAs<TSourceSetChoiceOptions>(
        QualifiedClassName(GetSourceTypeClass(itemType, "SourceSetChoiceOptions")), "TObject");
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewSourceSetChoiceController(const std::string& itemType) {
    return NewPart(GetSourceTypeClass(itemType, "SourceSetChoiceController"), itemType);
}

std::unique_ptr<TObject> TConvertSessionObjectFactory::NewDestUIPackage(const std::string& destType) {
    return NewPart(GetDestTypeClass(destType, "DestUIPackage"), destType);
}

std::unique_ptr<TDestOptions> TConvertSessionObjectFactory::NewDestOptions(const std::string& destType) {
    return TRttiUtil::CreateObjectAs<TDestOptions>(
        QualifiedClassName(GetDestTypeClass(destType, "DestOptions")), "TObject");
}

std::unique_ptr<TObject> TConvertSessionObjectFactory::NewDestController(const std::string& destType) {
    return NewPart(GetDestTypeClass(destType, "DestController"), destType);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewDestSetContainUIPackage(const std::string& itemType) {
    return NewPart(GetDestTypeClass(itemType, "DestSetContainUIPackage"), itemType);
}

std::unique_ptr<TDestSetContainOptions>
TConvertSessionObjectFactory::NewDestSetContainOptions(const std::string& itemType) {
    return TRttiUtil::CreateObjectAs<TDestSetContainOptions>(
        QualifiedClassName(GetDestTypeClass(itemType, "DestSetContainOptions")), "TObject");
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewDestSetContainController(const std::string& itemType) {
    return NewPart(GetDestTypeClass(itemType, "DestSetContainController"), itemType);
}

// --- kind-level parts -------------------------------------------------------------------------

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewConvertUIPackage(const TConvertTypeOptions& options) {
    // Only N-to-N gets the batch package. Every other shape, including an unrecognised one, gets
    // ConvertUIPackage, so no ShapeError is raised here.
    return NewPart(options.IsNToN() ? "BatchConvertUIPackage" : "ConvertUIPackage", "", "", &options);
}

std::unique_ptr<TObject> TConvertSessionObjectFactory::NewSessionViewConfiguration(TConvertSession& session,
                                                                                   TObject&) {
    // The second argument is unused; the options come from the session.
    return NewPart("ConvertSessionViewConfiguration", "", "", &session.ConvertTypeOptions());
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewSourceAreaUIPackage(const TConvertTypeOptions& options) {
    // 1-to-1 uses the per-source-type package. Both set shapes share one NItem package and are
    // told apart by the set type, with the item type taken from ItemTypeOf.
    if (options.Is1To1()) return NewSourceUIPackage(options.SourceType);
    if (options.IsNTo1())
        return NewPart("NItemSourceSetUIPackage", ItemTypeOf(options.SourceType), SetTypeNTo1, &options);
    if (options.IsNToN())
        return NewPart("NItemSourceSetUIPackage", ItemTypeOf(options.SourceType), SetTypeNToN, &options);
    throw ShapeError("NewSourceAreaUIPackage", options);
}

std::unique_ptr<TSourceSetOptions>
TConvertSessionObjectFactory::NewSourceSetOptions(const TConvertTypeOptions& options) {
    // The lambdas capture this, so whenever the set options call them to make per-item or
    // per-choice options, the factory must still exist.
    auto makeSource = [this](const std::string& type) { return NewSourceOptions(type); };
    auto makeChoice = [this](const std::string& type) { return NewSourceSetChoiceOptions(type); };
    if (options.Is1To1()) return std::make_unique<T1ItemSourceSetOptions>(options.SourceType, makeSource);
    // The item type is computed once for both set shapes; 1-to-1 has already returned above, so it
    // never reaches this.
    const std::string itemType = ItemTypeOf(options.SourceType);
    if (options.IsNTo1())
        return std::make_unique<TNItemSourceSetOptions>(itemType, SetTypeNTo1, makeSource, makeChoice);
    if (options.IsNToN())
        return std::make_unique<TNItemSourceSetOptions>(itemType, SetTypeNToN, makeSource, makeChoice);
    throw ShapeError("NewSourceSetOptions", options);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewSourceSetController(const TConvertTypeOptions& options) {
    if (options.Is1To1()) return NewPart("1ItemSourceSetController", options.SourceType, "", &options);
    if (options.IsNTo1())
        return NewPart("NItemSourceSetController", ItemTypeOf(options.SourceType), SetTypeNTo1, &options);
    if (options.IsNToN())
        return NewPart("NItemSourceSetController", ItemTypeOf(options.SourceType), SetTypeNToN, &options);
    throw ShapeError("NewSourceSetController", options);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewDestAreaUIPackage(const TConvertTypeOptions& options) {
    // 1-to-1 and N-to-1 both end in a single destination, so they share the single-item
    // destination parts. Only N-to-N has a destination set, and no set type is passed for it.
    if (options.Is1To1() || options.IsNTo1()) return NewDestUIPackage(options.DestType);
    if (options.IsNToN()) return NewPart("NItemDestSetUIPackage", ItemTypeOf(options.DestType), "", &options);
    throw ShapeError("NewDestAreaUIPackage", options);
}

std::unique_ptr<TDestSetOptions>
TConvertSessionObjectFactory::NewDestSetOptions(const TConvertTypeOptions& options) {
    // As on the source side, the makers call back into this factory for destination and contain
    // options.
    auto makeDest = [this](const std::string& type) { return NewDestOptions(type); };
    auto makeContain = [this](const std::string& type) { return NewDestSetContainOptions(type); };
    if (options.Is1To1() || options.IsNTo1())
        return std::make_unique<T1ItemDestSetOptions>(options.DestType, makeDest);
    if (options.IsNToN())
        return std::make_unique<TNItemDestSetOptions>(ItemTypeOf(options.DestType), makeDest, makeContain);
    throw ShapeError("NewDestSetOptions", options);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewDestSetController(const TConvertTypeOptions& options) {
    if (options.Is1To1() || options.IsNTo1())
        return NewPart("1ItemDestSetController", options.DestType, "", &options);
    if (options.IsNToN())
        return NewPart("NItemDestSetController", ItemTypeOf(options.DestType), "", &options);
    throw ShapeError("NewDestSetController", options);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewExecuteUIPackage(const TConvertTypeOptions& options) {
    // The 1-to-1 shape has its own execute package; both set shapes share the NItem one.
    if (options.Is1To1()) return NewPart("ConvertExecuteUIPackage", "", "", &options);
    if (options.IsNTo1() || options.IsNToN())
        return NewPart("NItemConvertExecuteUIPackage", "", "", &options);
    throw ShapeError("NewExecuteUIPackage", options);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewExcuteController(const TConvertTypeOptions& options) {
    // Same split as the execute UI package: one controller for 1-to-1, one shared by the two set
    // shapes.
    if (options.Is1To1()) return NewPart("ConvertSessionExecuteController", "", "", &options);
    if (options.IsNTo1() || options.IsNToN())
        return NewPart("NItemConvertSessionExecuteController", "", "", &options);
    throw ShapeError("NewExcuteController", options);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewItemMapUIPackage(const TConvertTypeOptions& options) {
    // Item maps only do work for N-to-N; the single-destination shapes get the Null package.
    if (options.Is1To1() || options.IsNTo1()) return NewPart("NullItemMapUIPackage", "", "", &options);
    if (options.IsNToN()) return NewPart("ItemMapUIPackage", "", "", &options);
    throw ShapeError("NewItemMapUIPackage", options);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewItemMapController(const TConvertTypeOptions& options) {
    if (options.Is1To1() || options.IsNTo1()) return NewPart("NullItemMapController", "", "", &options);
    if (options.IsNToN()) return NewPart("NToNItemMapController", "", "", &options);
    // Unlike its siblings, this method returns an empty pointer instead of throwing when the shape
    // is none of the three.
    return nullptr;
}

std::unique_ptr<TItemMapOptions>
TConvertSessionObjectFactory::NewItemMapOptions(const TConvertTypeOptions& options) {
    if (options.Is1To1()) return std::make_unique<T1To1ItemMapOptions>();
    if (options.IsNTo1()) return std::make_unique<TNTo1ItemMapOptions>();
    // N-to-N item map options get both types and makers for their column options. The makers are
    // virtual, so the product factory's overrides decide the column classes.
    if (options.IsNToN())
        return std::make_unique<TNToNItemMapOptions>(
            options.SourceType, options.DestType,
            [this](const std::string& type) { return NewItemMapSourceColumnOptions(type); },
            [this](const std::string& type) { return NewItemMapDestColumnOptions(type); });
    throw ShapeError("NewItemMapOptions", options);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewPreviewUIPackage(const TConvertTypeOptions& options) {
    // The grid preview is chosen only when the destination type is exactly "Table"; every other
    // destination gets a PartUIPackage.
    return NewPart(options.DestType == "Table" ? "GridPreviewUIPackage" : "PartUIPackage", "", "", &options);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewPreviewController(const TConvertTypeOptions& options) {
    return NewPart(options.DestType == "Table" ? "GridPreviewController" : "NullPreviewController", "", "",
                   &options);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewFieldMapUIPackage(const TConvertTypeOptions& options) {
    // Set destinations ("MongoCollectionSet", "TableSet") get a plain PartUIPackage; every other
    // destination gets the field-map package.
    const bool setDest = options.DestType == "MongoCollectionSet" || options.DestType == "TableSet";
    return NewPart(setDest ? "PartUIPackage" : "FieldMapUIPackage", "", "", &options);
}

std::unique_ptr<TObject>
TConvertSessionObjectFactory::NewFieldMapController(const TConvertTypeOptions& options) {
    // This base version only handles set destinations; for anything else it throws. The product
    // factory routes its non-N-to-N shapes away from it.
    if (options.DestType == "MongoCollectionSet" || options.DestType == "TableSet")
        return NewPart("NullFieldMapController", "", "", &options);
    throw Exception("TConvertSessionObjectFactory.NewFieldMapController Error ConvertTypeOptions: " +
                    options.Describe());
}

std::unique_ptr<TObject> TConvertSessionObjectFactory::NewWizardDlg(const std::string& itemType,
                                                                    const std::string& dlgType) {
    // The base factory has no wizard dialogs, so every request throws with the item and dialog
    // type. The product override falls back here for pairs it does not know.
    throw Exception("Error ItemType/DlgType: " + itemType + "/" + dlgType);
}

// --- this product -----------------------------------------------------------------------------

TPellwickSessionObjectFactory::TPellwickSessionObjectFactory() {
    // Initialize runs at construction, so the session types, file settings and class names are
    // filled before the first lookup.
    Initialize();
}

void TPellwickSessionObjectFactory::InitSessionTypes() {
    // The keys keep their leading dot, which is the form IsSessionFile and GetConvertTypeByExt
    // compare against.
    SessionTypes_ = {{".uld", "TableToMongoCollection"},
                     {".ulq", "QueryToMongoCollection"},
                     {".uls", "TableSetToMongoCollection"},
                     {".ula", "TableSetToMongoCollectionSet"}};
}

void TPellwickSessionObjectFactory::InitSessionFileSettings() {
    // Each setting is keyed by convert type, not by extension. Its third value repeats the
    // extension without the dot, and its filter text pairs with the same extension.
    FileSettings_["TableToMongoCollection"] = {"TableToCollectionSessions",
                                               "Table To Collection Session(*.uld)|*.uld", "uld", "Convert"};
    FileSettings_["QueryToMongoCollection"] = {"QueryToCollectionSessions",
                                               "Query To Collection Session(*.ulq)|*.ulq", "ulq", "Convert"};
    FileSettings_["TableSetToMongoCollection"] = {"SimilarTablesToCollectionSessions",
                                                  "Similar Tables To 1 Collection Session(*.uls)|*.uls",
                                                  "uls", "Convert"};
    FileSettings_["TableSetToMongoCollectionSet"] = {
        "TablesToCollectionsSessions", "Tables To Collections Session(*.ula)|*.ula", "ula", "Convert"};
}

void TPellwickSessionObjectFactory::InitClassNames() {
    // The engine's option classes named below; window parts and the MongoDB destination classes
    // are registered by their own subsystems.
    RegisterEngineClasses();

    // These kind names are indexed in step with each row's class list: a row's k-th class is
    // registered under sourceKinds[k]. For "Table", SourceUIPackage becomes
    // ShowDataSourceUIPackage and SourceOptions becomes TableSourceOptions.
    const char* sourceKinds[] = {"SourceUIPackage", "SourceOptions", "SourceController"};
    const char* choiceKinds[] = {"SourceSetChoiceUIPackage", "SourceSetChoiceOptions",
                                 "SourceSetChoiceController"};
    // "Table" and "Query" register the ShowData package and controller next to their real option
    // classes. The "_Origin" rows hold the table and query parts that OriginName leads to.
    const std::pair<const char*, std::vector<const char*>> sourceRows[] = {
        {"Table_Origin", {"TableSourceUIPackage", "TableSourceOptions", "TableSourceController"}},
        {"Query_Origin", {"QuerySourceUIPackage", "QuerySourceOptions", "QuerySourceController"}},
        {"Table", {"ShowDataSourceUIPackage", "TableSourceOptions", "ShowDataSourceController"}},
        {"Query", {"ShowDataSourceUIPackage", "QuerySourceOptions", "ShowDataSourceController"}}};
    for (const auto& [itemType, classNames] : sourceRows) {
        // The loop runs over each row's own list, so each row may list at most three names, one
        // for each entry of sourceKinds.
        for (size_t kind = 0; kind < classNames.size(); ++kind)
            RegisterSourceClassName(itemType, sourceKinds[kind], classNames[kind]);
        // Only "Table" gets schema-choice parts. A "Query" lookup of any SourceSetChoice kind
        // finds that kind's list but no Query entry, so it throws "Result Empty Error".
        if (std::string(itemType) == "Table") {
            const char* choiceClasses[] = {"SchemaChoiceUIPackage", "SchemaChoiceOptions",
                                           "SchemaChoiceController"};
            for (size_t kind = 0; kind < 3; ++kind)
                RegisterSourceClassName(itemType, choiceKinds[kind], choiceClasses[kind]);
        }
    }

    // One destination item type covers all six part kinds. Both the single destination and the
    // set-contain parts are registered under "MongoCollection".
    const std::pair<const char*, const char*> destRow[] = {
        {"DestUIPackage", "MongoCollectionDestUIPackage"},
        {"DestOptions", "MongoCollectionDestOptions"},
        {"DestController", "MongoCollectionDestController"},
        {"DestSetContainUIPackage", "MongoCollectionsContainUIPackage"},
        {"DestSetContainOptions", "MongoCollectionsContainOptions"},
        {"DestSetContainController", "MongoCollectionsContainController"}};
    for (const auto& [partKind, className] : destRow)
        RegisterDestClassName("MongoCollection", partKind, className);
}

std::unique_ptr<TObject> TPellwickSessionObjectFactory::NewWizardDlg(const std::string& itemType,
                                                                     const std::string& dlgType) {
    // A dialog left null means no pair matched, and the base version then throws. A Summary
    // request gives SimpleSummaryDlg only for "Table", and PreviewSummaryDlg for any other item
    // type.
    const char* dialog = nullptr;
    if (dlgType == "Source" && itemType == "Table")
        dialog = "OpenTableDlg";
    else if (dlgType == "Source" && itemType == "Query")
        dialog = "OpenQueryDlg";
    else if (dlgType == "SourceSet" && itemType == "TableSet")
        dialog = "SelectSourceDBSchemaDlg";
    else if (dlgType == "Dest" && itemType == "MongoCollection")
        dialog = "SetMongoCollectionDlg";
    else if (dlgType == "DestSet" && itemType == "MongoCollectionSet")
        dialog = "DestMongoCollectionListDlg";
    else if (dlgType == "Summary")
        dialog = itemType == "Table" ? "SimpleSummaryDlg" : "PreviewSummaryDlg";
    else if (dlgType == "Convert")
        dialog = IsSetType(itemType) ? "OutputAllDlg" : "OutputDlg";
    if (dialog == nullptr) return TConvertSessionObjectFactory::NewWizardDlg(itemType, dlgType);
    return NewPart(dialog, itemType);
}

std::unique_ptr<TItemMapSourceColumnOptions>
TPellwickSessionObjectFactory::NewItemMapSourceColumnOptions(const std::string&) {
    // The type argument is ignored: every source column gets the table column options.
    return std::make_unique<TTableItemMapSourceColumnOptions>();
}

std::unique_ptr<TItemMapDestColumnOptions>
TPellwickSessionObjectFactory::NewItemMapDestColumnOptions(const std::string&) {
    // Made through RTTI from a fixed class name, not through NewPart, so these options get no
    // InitSessionPart call.
    return TRttiUtil::CreateObjectAs<TItemMapDestColumnOptions>(
        QualifiedClassName("MongoCollectionItemMapDestColumnOptions"), "TObject");
}

std::unique_ptr<TObject> TPellwickSessionObjectFactory::NewItemMapSourceColumnController(const std::string&) {
    // Created by name alone; NewPart supplies the rest from its defaults.
    return NewPart("TableItemMapSourceColumnController");
}

std::unique_ptr<TObject> TPellwickSessionObjectFactory::NewItemMapDestColumnController(const std::string&) {
    return NewPart("MongoCollectionItemMapDestColumnController");
}

std::unique_ptr<TObject>
TPellwickSessionObjectFactory::NewItemMapFieldsConfigColumnController(const std::string&) {
    return NewPart("MongoCollectionItemMapFiledsConfigColumnController");
}

std::unique_ptr<TObject>
TPellwickSessionObjectFactory::NewFieldMapController(const TConvertTypeOptions& options) {
    // N-to-N goes to the base version, which succeeds only for set destinations. Every other shape
    // gets the collection field-map controller with the options attached.
    if (options.IsNToN()) return TConvertSessionObjectFactory::NewFieldMapController(options);
    return NewPart("MongoCollectionFieldMapController", "", "", &options);
}

} // namespace corvessa
