// Entry of every test program: isolates the user's folders, then runs the tests.
#include "support/TestFolders.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

// TestRoot is fetched first so that every folder below and the environment point inside the one
// temporary folder.
int main(int argc, char** argv) {
    const std::string root = corvessa::test::TestRoot();
    // The folders exist, and HOME and the XDG variables are set, before InitGoogleTest, so no test
    // can reach the user's own settings.
    for (const char* folder : {"/home", "/config", "/data", "/documents"})
        std::filesystem::create_directories(root + folder);
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The error_code makes remove_all report a failed cleanup instead of throwing, so cleanup can
    // never change the status returned.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return status;
}
