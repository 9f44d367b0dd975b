// The SQLite-to-MongoDB application (TPellwick), owner of the four object factories, and this
// product's leaf class (TCorvessa).
#pragma once

#include "app/UConvertApp.h"

#include <functional>
#include <memory>

namespace corvessa {

class TDBObjectFactory;
class TMongoObjectFactory;
class TDBConvertObjectFactory;
class TMongoConvertObjectFactory;

// Runs the main window and returns the exit status; installed by the window layer when the
// program is built with it.
using TGUIRunner = std::function<int(TApp& app)>;
void SetGUIRunner(TGUIRunner runner);

class TPellwick : public TConvertApp {
public:
    TPellwick(std::vector<std::string> arguments, const std::string& programPath);
    ~TPellwick() override;

    // Runs the command-line processor and returns its exit status.
    int RunCmdLine() override;
    int RunGUI() override;
    // The base text, then the versions of the open connections.
    std::string GetSystemInfo() const override;

    void CreateObjectFactories() override;
    void FreeObjectFactories() override;
    std::unique_ptr<TConvertSessionObjectFactory> CreateSessionObjectFactory() override;
    TDBLogonOption* GetSourceLogonOption() override;
    TLogonOption* GetDestLogonOption() override;

    TDBObjectFactory* DBObjectFactory() const { return DBObjectFactory_.get(); }
    TMongoObjectFactory* MongoObjectFactory() const { return MongoObjectFactory_.get(); }
    TDBConvertObjectFactory* DBConvertObjectFactory() const { return DBConvertObjectFactory_.get(); }
    TMongoConvertObjectFactory* MongoConvertObjectFactory() const { return MongoConvertObjectFactory_.get(); }

private:
    std::unique_ptr<TDBObjectFactory> DBObjectFactory_;
    std::unique_ptr<TMongoObjectFactory> MongoObjectFactory_;
    std::unique_ptr<TDBConvertObjectFactory> DBConvertObjectFactory_;
    std::unique_ptr<TMongoConvertObjectFactory> MongoConvertObjectFactory_;
};

// Returns the application object as a TPellwick; raises "TPellwick not create." without one.
TPellwick& GetPellwickApp();

class TCorvessa : public TPellwick {
public:
    using TPellwick::TPellwick;
    // The single application object, created and given its parts on the first call.
    static TApp& GetApp(std::vector<std::string> arguments, const std::string& programPath);
};

} // namespace corvessa
