// The session object factory: from a session kind's source and destination types it decides
// which option models, user-interface packages, controllers and wizard dialogs make up a session,
// partly by the kind's shape (one to one, many to one, many to many) and partly through name
// tables that map an item type and a part kind to a class name, created by name through
// TRttiUtil as "U" + N + ".T" + N. It also knows each kind's session-file extension, file-dialog
// filter, recent-sessions key and section name.
//
// Parts that belong to the window layer or to later subsystems are created by their registered
// name (the class TX of module UX is looked up as "UX.TX") and returned as TObject; a part whose design
// takes the item type or set type receives them through ISessionPart right after creation.
#pragma once

#include "base/URttiUtil.h"
#include "engine/UGridDataConverter.h"
#include "session/UConvertTypeOptions.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvessa {

class TIniFile;
class TConvertSession;
class TConvertSessionExecutor;
class TOutputer;
class TSourceOptions;
class TSourceSetOptions;
class TSourceSetChoiceOptions;
class TDestOptions;
class TDestSetOptions;
class TDestSetContainOptions;
class TItemMapOptions;
class TItemMapSourceColumnOptions;
class TItemMapDestColumnOptions;
class TConvertSessionObjectFactory;

struct TSessionFileSetting {
    std::string RegistryKey; // subkey of "Software\Quelvara\Corvessa\" holding the recent sessions
    std::string Filter;      // file dialog filter
    std::string DefaultExt;  // without the dot
    std::string SectionName; // the INI section of the session's keys
};

// What a part created by name learns about its place in the session.
struct TSessionPartArgs {
    std::string ItemType;
    std::string SetType; // "SetTypeNTo1", "SetTypeNToN" or empty
    const TConvertTypeOptions* ConvertTypeOptions = nullptr;
    TConvertSessionObjectFactory* Factory = nullptr;
};

class ISessionPart {
public:
    virtual ~ISessionPart() = default;
    virtual void InitSessionPart(const TSessionPartArgs& args) = 0;
};

// The item type followed by "_Origin".
std::string OriginName(const std::string& itemType);

// What a session is loaded for: to be edited (or run) in the window, or to be run without one.
enum class TSessionUse { Edit, UnattendedRun };

class TSessionObjectFactory : public TObject {
public:
    virtual bool IsSessionFile(const std::string& fileName) const = 0;
    // Opens fileName once and loads the session from it.
    std::unique_ptr<TConvertSession> LoadSession(const std::string& fileName);
    // The session of the kind the open file ini holds, loaded from it; fileName is the name it
    // was opened on. A session loaded to run without a window does not run a query source for a
    // sample.
    std::unique_ptr<TConvertSession> LoadSession(const TIniFile& ini, const std::string& fileName);
    virtual std::unique_ptr<TConvertSession> LoadSession(const TIniFile& ini, const std::string& fileName,
                                                         TSessionUse use) = 0;
    virtual std::unique_ptr<TConvertSessionExecutor> NewSessionExecutor() = 0;
    virtual std::unique_ptr<TOutputer> NewOutputer(const std::string& sessionFileName,
                                                   const std::string& logFileName) = 0;
};

class TConvertSessionObjectFactory : public TSessionObjectFactory {
    CORVESSA_CLASS(TConvertSessionObjectFactory)

public:
    // The tuning of the converters of the executors made from now on.
    TConverterSettings ConverterSettings;

    // Extensions registered (with the dot) and compared with case.
    bool IsSessionFile(const std::string& fileName) const override;
    using TSessionObjectFactory::LoadSession;
    std::unique_ptr<TConvertSession> LoadSession(const TIniFile& ini, const std::string& fileName,
                                                 TSessionUse use) override;
    std::unique_ptr<TConvertSessionExecutor> NewSessionExecutor() override;
    std::unique_ptr<TOutputer> NewOutputer(const std::string& sessionFileName,
                                           const std::string& logFileName) override;

    virtual std::unique_ptr<TObject> NewWizardDlg(const std::string& itemType, const std::string& dlgType);
    virtual std::unique_ptr<TItemMapSourceColumnOptions>
    NewItemMapSourceColumnOptions(const std::string& sourceType) = 0;
    virtual std::unique_ptr<TItemMapDestColumnOptions>
    NewItemMapDestColumnOptions(const std::string& destType) = 0;
    virtual std::unique_ptr<TObject> NewItemMapSourceColumnController(const std::string& sourceType) = 0;
    virtual std::unique_ptr<TObject> NewItemMapDestColumnController(const std::string& destType) = 0;
    virtual std::unique_ptr<TObject> NewItemMapFieldsConfigColumnController(const std::string& destType) = 0;
    virtual std::unique_ptr<TObject> NewFieldMapController(const TConvertTypeOptions& options);
    virtual bool SupportsNullIf() const { return true; }

    // Name tables: a repeated item type replaces the earlier class name.
    void RegisterSourceClassName(const std::string& itemType, const std::string& partKind,
                                 const std::string& className);
    void RegisterDestClassName(const std::string& itemType, const std::string& partKind,
                               const std::string& className);
    std::string GetSourceTypeClass(const std::string& sourceType, const std::string& partKind) const;
    std::string GetDestTypeClass(const std::string& destType, const std::string& partKind) const;

    // All fields empty for an unknown kind.
    TSessionFileSetting GetSessionFileSetting(const std::string& convertType) const;
    // The convert type registered for the extension (with the dot, any case), or empty.
    std::string GetConvertTypeByExt(const std::string& ext) const;
    static bool IsFileType(const std::string& type);
    static std::string GetItemsName(const std::string& setType) { return corvessa::GetItemsName(setType); }

    std::unique_ptr<TConvertSession> NewSession(const TConvertTypeOptions& options);
    std::unique_ptr<TObject> NewConvertUIPackage(const TConvertTypeOptions& options);
    std::unique_ptr<TObject> NewSessionViewConfiguration(TConvertSession& session, TObject& uiPackage);

    std::unique_ptr<TObject> NewSourceUIPackage(const std::string& sourceType);
    std::unique_ptr<TSourceOptions> NewSourceOptions(const std::string& sourceType);
    std::unique_ptr<TObject> NewSourceController(const std::string& sourceType);
    std::unique_ptr<TObject> NewSourceSetChoiceUIPackage(const std::string& itemType);
    std::unique_ptr<TSourceSetChoiceOptions> NewSourceSetChoiceOptions(const std::string& itemType);
    std::unique_ptr<TObject> NewSourceSetChoiceController(const std::string& itemType);
    std::unique_ptr<TObject> NewDestUIPackage(const std::string& destType);
    std::unique_ptr<TDestOptions> NewDestOptions(const std::string& destType);
    std::unique_ptr<TObject> NewDestController(const std::string& destType);
    std::unique_ptr<TObject> NewDestSetContainUIPackage(const std::string& itemType);
    std::unique_ptr<TDestSetContainOptions> NewDestSetContainOptions(const std::string& itemType);
    std::unique_ptr<TObject> NewDestSetContainController(const std::string& itemType);

    // Shape-dependent parts; a kind that fits no shape fails with the operation's message.
    std::unique_ptr<TObject> NewSourceAreaUIPackage(const TConvertTypeOptions& options);
    std::unique_ptr<TSourceSetOptions> NewSourceSetOptions(const TConvertTypeOptions& options);
    std::unique_ptr<TObject> NewSourceSetController(const TConvertTypeOptions& options);
    std::unique_ptr<TObject> NewDestAreaUIPackage(const TConvertTypeOptions& options);
    std::unique_ptr<TDestSetOptions> NewDestSetOptions(const TConvertTypeOptions& options);
    std::unique_ptr<TObject> NewDestSetController(const TConvertTypeOptions& options);
    std::unique_ptr<TObject> NewExecuteUIPackage(const TConvertTypeOptions& options);
    std::unique_ptr<TObject> NewExcuteController(const TConvertTypeOptions& options);
    std::unique_ptr<TObject> NewItemMapUIPackage(const TConvertTypeOptions& options);
    // Nothing for a kind that fits no shape.
    std::unique_ptr<TObject> NewItemMapController(const TConvertTypeOptions& options);
    std::unique_ptr<TItemMapOptions> NewItemMapOptions(const TConvertTypeOptions& options);
    std::unique_ptr<TObject> NewPreviewUIPackage(const TConvertTypeOptions& options);
    std::unique_ptr<TObject> NewPreviewController(const TConvertTypeOptions& options);
    std::unique_ptr<TObject> NewFieldMapUIPackage(const TConvertTypeOptions& options);

    // The registered extensions in registration order.
    const std::vector<std::pair<std::string, std::string>>& SessionTypes() const { return SessionTypes_; }

protected:
    // Fills the tables through the three Init operations; the leaf class's constructor calls it.
    void Initialize();
    virtual void InitSessionTypes() = 0;
    virtual void InitSessionFileSettings() = 0;
    virtual void InitClassNames() = 0;

    // Creates the class named by name N ("UN.TN") and hands it its item and set type.
    std::unique_ptr<TObject> NewPart(const std::string& name, const std::string& itemType = "",
                                     const std::string& setType = "",
                                     const TConvertTypeOptions* options = nullptr);

    std::vector<std::pair<std::string, std::string>> SessionTypes_; // extension -> convert type
    std::map<std::string, TSessionFileSetting> FileSettings_;

private:
    using TNameTable = std::map<std::string, std::vector<std::pair<std::string, std::string>>>;
    static void RegisterClassName(TNameTable& table, const std::string& itemType, const std::string& partKind,
                                  const std::string& className);
    static std::string GetTypeClass(const TNameTable& table, const std::string& type,
                                    const std::string& partKind, const std::string& side);

    TNameTable SourceClassNames_;
    TNameTable DestClassNames_;
};

// This product's factory: the four SQLite-to-MongoDB kinds.
class TPellwickSessionObjectFactory : public TConvertSessionObjectFactory {
    CORVESSA_CLASS(TPellwickSessionObjectFactory)

public:
    TPellwickSessionObjectFactory();

    std::unique_ptr<TObject> NewWizardDlg(const std::string& itemType, const std::string& dlgType) override;
    std::unique_ptr<TItemMapSourceColumnOptions>
    NewItemMapSourceColumnOptions(const std::string& sourceType) override;
    std::unique_ptr<TItemMapDestColumnOptions>
    NewItemMapDestColumnOptions(const std::string& destType) override;
    std::unique_ptr<TObject> NewItemMapSourceColumnController(const std::string& sourceType) override;
    std::unique_ptr<TObject> NewItemMapDestColumnController(const std::string& destType) override;
    std::unique_ptr<TObject> NewItemMapFieldsConfigColumnController(const std::string& destType) override;
    std::unique_ptr<TObject> NewFieldMapController(const TConvertTypeOptions& options) override;
    bool SupportsNullIf() const override { return false; }

protected:
    void InitSessionTypes() override;
    void InitSessionFileSettings() override;
    void InitClassNames() override;
};

} // namespace corvessa
