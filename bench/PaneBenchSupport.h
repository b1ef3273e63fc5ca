// What the pane benchmarks share: scratch folders that are removed however the run ends, a private
// home for the log and the settings, and the UI thread's own processor time.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <time.h>
#include <vector>

namespace sorvel::bench {

// A folder of its own under the temporary directory, removed with everything in it when it goes.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* what)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string("sorvel-bench-") + what + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ScratchFolder()
    {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    explicit operator bool() const { return !path_.empty(); }

private:
    std::string path_;
};

// Points the XDG folders into `home`, so the log, the settings and caches stay out of the user's own.
inline void usePrivateHome(const ScratchFolder& home)
{
    for (const char* name : {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        std::string folder = home.path() + "/" + name;
        std::filesystem::create_directories(folder);
        ::setenv(name, folder.c_str(), 1);
    }
}

// The calling thread's processor time so far, in milliseconds.
inline double threadCPUms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

} // namespace sorvel::bench
