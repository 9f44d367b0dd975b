// The conversion tools' application: owns the session object factory, the batch file creator and
// the session manager, has the leaf build the object factories, and publishes them for the rest of
// the program.
#pragma once

#include "app/UApp.h"
#include "engine/UGridDataConverter.h"
#include "session/UBatchFile.h"

#include <memory>

namespace corvessa {

class TConvertSessionObjectFactory;
class TDBLogonOption;
class TLogonOption;
class TSessionManager;

// The converter tuning of "config.ini".
TConverterSettings ConfiguredConverterSettings();

class TConvertApp : public TDataApp {
public:
    TConvertApp(std::vector<std::string> arguments, const std::string& programPath);
    ~TConvertApp() override;

    // Builds the parts (session object factory, object factories, batch file creator) and
    // publishes them; called once right after construction.
    void CreateParts();

    virtual void CreateObjectFactories() = 0;
    virtual void FreeObjectFactories() = 0;
    virtual std::unique_ptr<TConvertSessionObjectFactory> CreateSessionObjectFactory() = 0;
    virtual TDBLogonOption* GetSourceLogonOption() = 0;
    virtual TLogonOption* GetDestLogonOption() = 0;

    TConvertSessionObjectFactory* SessionObjectFactory() const { return SessionObjectFactory_.get(); }
    TLogonBatchFileCreator* BatchFileCreator() const { return BatchFileCreator_.get(); }
    TSessionManager* SessionManager() const { return SessionManager_.get(); }

protected:
    // Frees the parts in their order and withdraws them from the stores; the leaf's destructor
    // calls it while its factories still exist.
    void FreeParts();

private:
    std::unique_ptr<TConvertSessionObjectFactory> SessionObjectFactory_;
    std::unique_ptr<TLogonBatchFileCreator> BatchFileCreator_;
    std::unique_ptr<TSessionManager> SessionManager_;
};

} // namespace corvessa
