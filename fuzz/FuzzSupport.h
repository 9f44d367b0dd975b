// What the fuzzers share: a private scratch folder (HOME and the XDG folders point into it, so no
// fuzzer touches the user's settings), a file there holding the input, and the check that stops
// a run when a property of the code under test does not hold.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace corvessa::fuzz {

const std::string& ScratchFolder();

// Makes the scratch folder, points HOME and the XDG folders into it and removes it at exit.
inline const std::string* MakeScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvessa-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    const std::string home = pattern + "/home";
    for (const char* sub : {"/.config", "/.local/share", "/Documents"})
        std::filesystem::create_directories(home + sub);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(ScratchFolder()); });
    return new std::string(pattern); // lives until the process ends
}

// The scratch folder of this process, made on first use.
inline const std::string& ScratchFolder() {
    static const std::string* folder = MakeScratchFolder();
    return *folder;
}

// Writes the bytes to the named file of the scratch folder and returns its path.
inline std::string WriteScratchFile(const std::string& name, std::string_view bytes) {
    const std::string path = ScratchFolder() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Stops the run with a message: a property that must hold for every input did not.
#define FUZZ_CHECK(condition)                                                                                  \
    do {                                                                                                       \
        if (!(condition)) {                                                                                    \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);            \
            std::abort();                                                                                      \
        }                                                                                                      \
    } while (false)

} // namespace corvessa::fuzz
