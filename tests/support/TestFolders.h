// Scratch folders for tests. Every test program runs with its own XDG configuration and data
// folders under a fresh temporary folder, so no test touches the user's settings.
#pragma once

#include <string>

namespace corvessa::test {

// A fresh folder removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return Path_; }
    std::string File(const std::string& name) const { return Path_ + "/" + name; }

private:
    std::string Path_;
};

// The temporary folder this test program made at start; HOME and the XDG folders point into it.
const std::string& TestRoot();

// The file's bytes; "" when there is no such file.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

} // namespace corvessa::test
