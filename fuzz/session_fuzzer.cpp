// Fuzzes the loading of session files of the four kinds: any file either loads or raises one of
// the system's own errors, and a session that loaded saves to a file that loads to an equal session.
//
// Input: one byte choosing the extension (.uld, .ulq, .uls, .ula), then the file's bytes.
#include "FuzzSupport.h"
#include "app/UClassRegistration.h"
#include "session/UConvertSession.h"
#include "session/UConvertSessionObjectFactory.h"

#include <filesystem>

using namespace corvessa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const extensions[] = {".uld", ".ulq", ".uls", ".ula"};
    RegisterAllClasses();
    static TPellwickSessionObjectFactory factory;
    if (size < 1) return 0;
    const std::string extension = extensions[data[0] % 4];
    const std::string file = fuzz::WriteScratchFile("session" + extension, fuzz::AsText(data + 1, size - 1));
    const std::string copy = fuzz::ScratchFolder() + "/copy" + extension;
    std::filesystem::remove(copy);

    std::unique_ptr<TConvertSession> session;
    try {
        session = factory.LoadSession(file);
    } catch (const Exception&) {
        return 0;
    }
    try {
        session->Save(copy);
    } catch (const EConvertError&) {
        return 0; // a loaded name that the file format cannot hold, refused with its error
    }
    const std::unique_ptr<TConvertSession> reloaded = factory.LoadSession(copy);
    FUZZ_CHECK(reloaded->Equals(*session));
    return 0;
}
