// Shared main for every test executable: sockets write without SIGPIPE killing the run, and the XDG
// folders and the temporary folder point into a private folder removed at the end, so no test writes
// into the real home or leaves anything in the shared temporary folder (TMPDIR is what
// std::filesystem::temp_directory_path, mkstemp users and the tools the tests start go by, and
// TEST_TMPDIR what testing::TempDir() does). The folders of test programs that could not remove their
// own (killed, crashed) are swept first (tests/Support/ProgramFolder.h). No thread of the tests runs on
// past main.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "tests/Support/ProgramFolder.h"

namespace {

std::string& scratchFolder()
{
    static std::string folder;
    return folder;
}

// Runs at exit after the destructors of every static made during the tests, the shared logger's
// final flush among them, so nothing written at the very end brings the folder back.
void removeScratchFolder()
{
    sorvel::testing::ScratchDir::removeTree(scratchFolder());
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string base = sorvel::testing::ScratchDir::temporaryFolder();
    sorvel::testing::sweepAbandonedProgramFolders(base);
    std::string scratch = sorvel::testing::claimProgramFolder(base);
    if (!scratch.empty()) {
        scratchFolder() = scratch;
        std::atexit(removeScratchFolder);
        for (const char* name : {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            std::string folder = scratch + "/" + name;
            std::filesystem::create_directories(folder);
            ::chmod(folder.c_str(), 0700);
            ::setenv(name, folder.c_str(), 1);
        }
        // Like /tmp itself: parts that run as another user (nobody) make their folders here too. The
        // folder above only lets them pass, it lists nothing.
        std::string temporary = scratch + "/tmp";
        std::filesystem::create_directories(temporary);
        ::chmod(scratch.c_str(), 0711);
        ::chmod(temporary.c_str(), 01777);
        for (const char* name : {"TMPDIR", "TEST_TMPDIR"}) {
            ::setenv(name, temporary.c_str(), 1);
        }
    }
    // A GVfs daemon that a test's own session bus starts (gio trash, gio mount, the program on a display
    // of its own) would mount its FUSE view under XDG_CACHE_HOME and outlive the session, holding the
    // test's output pipe and the scratch folder. A test that needs that view sets the variable back itself.
    ::setenv("GVFS_DISABLE_FUSE", "1", 0);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Connections the tests left open (their rigs' static servers) are closed here and every thread they
    // and the shared pool still run is joined, before the statics go; a thread that will not end fails
    // the run.
    return sorvel::ProcessThreads::finish(status, true);
}
