// The session window's save/load agent over the window's form mapper.
#include "ui/runs/UConvertSessionSaveLoadAgent.h"

#include "session/UConvertSession.h"
#include "session/USessionManager.h"

namespace corvessa {

namespace {
// The window's form mapper as the three passes the save/load flows use.
class TFormMapperPasses : public ISessionFormMapper {
public:
    // Each pass checks the mapper itself, so a window without a form mapper still saves and loads
    // the session with the page passes skipped.
    explicit TFormMapperPasses(TConvertSessionFormMapper* mapper) : Mapper_(mapper) {}
    void SaveSessionOptions() override {
        if (Mapper_ != nullptr) Mapper_->SaveSessionOptions();
    }
    void LoadSessionOptions() override {
        if (Mapper_ != nullptr) Mapper_->LoadSessionOptions();
    }
    // With no mapper there are no pages to check, so validation passes and the save goes on.
    bool Validate() override { return Mapper_ == nullptr || Mapper_->Validate(); }

private:
    TConvertSessionFormMapper* Mapper_;
};
} // namespace

// The fallback is taken on every call, so a manager set later, or set back to null, takes effect
// at once.
TSessionManager* TConvertSessionSaveLoadAgent::Manager() const {
    return Manager_ != nullptr ? Manager_ : AppSessionManager();
}

bool TConvertSessionSaveLoadAgent::QuerySaveOnClose() {
    // Without a session nothing can be lost, so the window may close.
    if (Session_ == nullptr) return true;
    TFormMapperPasses passes(FormMapper_);
    return corvessa::QuerySaveOnClose(*Session_, passes, Manager());
}

bool TConvertSessionSaveLoadAgent::SaveSessionAs() {
    // No session means nothing was saved, so the caller sees a failed save.
    if (Session_ == nullptr) return false;
    TFormMapperPasses passes(FormMapper_);
    return corvessa::SaveSessionAs(*Session_, passes, Manager());
}

void TConvertSessionSaveLoadAgent::LoadSessionFile(const std::string& fileName) {
    if (Session_ == nullptr) return;
    TFormMapperPasses passes(FormMapper_);
    corvessa::LoadSessionFile(*Session_, passes, fileName);
}

} // namespace corvessa
