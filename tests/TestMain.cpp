// Shared main for every test executable: sockets write without SIGPIPE killing the run, and the XDG
// folders point into a private temporary folder so no test writes into the real home.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::string scratch = (std::filesystem::temp_directory_path() / "sorvel-test-XXXXXX").string();
    bool isolated = ::mkdtemp(scratch.data()) != nullptr;
    if (isolated) {
        for (const char* name : {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            std::string folder = scratch + "/" + name;
            std::filesystem::create_directories(folder);
            ::setenv(name, folder.c_str(), 1);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    if (isolated) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    return result;
}
