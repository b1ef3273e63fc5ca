// Runs one disabled test of this binary again inside a session bus of its own (tests/peers/session_bus.sh),
// where the bus starts GVfs's daemons with a private runtime folder and home and its FUSE view on;
// the FUSE folder is unmounted after, before the session folder goes.
#pragma once

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/SorvelPlatform/ProcTestSupport.h"

namespace sorvel::testsupport {

inline void runInGVfsSession(const std::string& disabledTest)
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    TempDir session;
    std::filesystem::create_directories(session / "run");
    std::filesystem::create_directories(session / "home");
    ::chmod((session / "run").c_str(), 0700);
    const std::string savedRuntime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_RUNTIME_DIR", (session / "run").c_str(), 1);
    ::setenv("HOME", (session / "home").c_str(), 1);
    // The shares are opened through GVfs's FUSE view, which test processes keep off by default.
    const char* fuseOff = std::getenv("GVFS_DISABLE_FUSE");
    const std::optional<std::string> savedFuseOff = fuseOff ? std::optional<std::string>(fuseOff) : std::nullopt;
    ::unsetenv("GVFS_DISABLE_FUSE");
    auto out = run({SORVEL_PEERS_DIR "/session_bus.sh", self, "--gtest_also_run_disabled_tests",
                    "--gtest_filter=" + disabledTest});
    if (savedFuseOff) {
        ::setenv("GVFS_DISABLE_FUSE", savedFuseOff->c_str(), 1);
    }
    ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    ::setenv("HOME", savedHome.c_str(), 1);
    if (savedRuntime.empty()) {
        ::unsetenv("XDG_RUNTIME_DIR");
    }
    // gvfsd-fuse leaves its folder mounted when the bus ends under it.
    run({"fusermount3", "-u", "-z", session / "run/gvfs"});
    ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.text;
    EXPECT_NE(out.text.find("[  PASSED  ] 1 test"), std::string::npos) << out.text;
}

} // namespace sorvel::testsupport
