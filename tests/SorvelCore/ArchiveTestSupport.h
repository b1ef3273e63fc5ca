// Helpers of the archive and removal tests: a private temporary folder with its own HOME and XDG
// folders, small file writers, and peers (unzip, diff, find) run without a shell.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SorvelCore/Archives/ToolProcess.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"

namespace sorvel::core::testing {

class TempFolder {
public:
    TempFolder()
    {
        // Inside the run's own temporary folder: the shared logger may keep writing below the XDG state
        // folder set here after this folder is gone, and that must not leave anything in /tmp.
        std::string pattern = std::filesystem::temp_directory_path().string() + "/sorvel-test-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
        for (const char* name : {"home", "config", "data", "state"}) {
            ::mkdir((path_ + "/" + name).c_str(), 0700);
        }
        ::setenv("HOME", (path_ + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path_ + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path_ + "/data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (path_ + "/state").c_str(), 1);
    }
    ~TempFolder() { RemovalWalk::removeQuietly(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void makeFolder(const std::string& path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
}

inline void writeFile(const std::string& path, const std::string& content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

inline bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

struct PeerResult {
    int status = 0;
    std::vector<std::string> out;
};

// Runs a peer tool found by absolute path; its standard output comes back as lines.
inline PeerResult runPeer(const std::string& tool, const std::vector<std::string>& arguments)
{
    PeerResult result;
    const auto run =
        ToolProcess::run(tool, arguments, {}, [&](const std::string& line) { result.out.push_back(line); });
    result.status = run.status;
    return result;
}

// Every path below (and including) root, as find prints it.
inline std::set<std::string> findAll(const std::string& root)
{
    const auto result = runPeer("/usr/bin/find", {root});
    return {result.out.begin(), result.out.end()};
}

} // namespace sorvel::core::testing
