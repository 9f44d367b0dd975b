/*
 * Makes unique scratch folders with mkdtemp in the system temp directory: TempDir removes its own
 * on destruction, and TestRoot makes one per process on first call. ReadFile returns "" for a file
 * it cannot open, and WriteFile reports no errors.
 */
#include "support/TestFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvessa::test {

namespace {
std::string MakeTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}
} // namespace

TempDir::TempDir() : Path_(MakeTempFolder("corvessa-test-")) {}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path_, ignored);
}

const std::string& TestRoot() {
    static const std::string root = MakeTempFolder("corvessa-tests-");
    return root;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace corvessa::test
