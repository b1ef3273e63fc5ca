// Test helpers shared by the file-system tests: a scratch folder removed with everything in it, and a
// child tool run without a shell, with extra environment, its output captured.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/Support/DiesWithThisProcess.h"

extern char** environ;

namespace sorvel::testing {

class ScratchDir {
public:
    // In the temporary folder unless told otherwise: the test program's own (tests/TestMain.cpp), so
    // that what a test leaves there goes with the program's end.
    explicit ScratchDir(const std::string& base = temporaryFolder())
    {
        std::string pattern = base + "/sorvel-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed in " + base);
        }
        path_ = buffer.data();
    }
    ~ScratchDir() { removeTree(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Removes a tree, first opening folders the tests closed up (mode 0555 and the like). It never
    // crosses into another file system: what is still mounted below stays, with the folders above it.
    static void removeTree(const std::string& path)
    {
        ::nftw(
            path.c_str(),
            [](const char* p, const struct stat* st, int type, struct FTW*) {
                if (type == FTW_D || type == FTW_DNR) {
                    ::chmod(p, (st->st_mode & 07777) | 0700);
                }
                return 0;
            },
            16, FTW_PHYS | FTW_MOUNT);
        ::nftw(
            path.c_str(),
            [](const char* p, const struct stat*, int type, struct FTW*) {
                return (type == FTW_DP ? ::rmdir(p) : ::unlink(p)), 0;
            },
            16, FTW_PHYS | FTW_MOUNT | FTW_DEPTH);
    }

    static std::string temporaryFolder()
    {
        std::error_code error;
        const std::string folder = std::filesystem::temp_directory_path(error).string();
        return error ? "/tmp" : folder;
    }

private:
    std::string path_;
};

struct ToolResult {
    int status = -1; // exit status, or -1 when it could not run or was killed
    std::string output; // stdout and stderr together
};

// `input` goes to the tool's standard input, or, when `inputFile` is given, that file is its standard input.
// The tool is started by posix_spawn, with its arguments and environment made beforehand: a forked copy of
// a test program with threads may not allocate (another thread may have held the allocator's lock).
// This process's environment with `env` set over it, as "NAME=value" texts.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (!env.contains(text.substr(0, text.find('=')))) {
            environment.push_back(text);
        }
    }
    for (const auto& [key, value] : env) {
        environment.push_back(key + "=" + value);
    }
    return environment;
}

// The texts as exec takes them, ending with a null pointer; they stay the texts' own.
inline std::vector<char*> execPointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

inline ToolResult runTool(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env = {}, const std::string& input = {},
                          const std::string& inputFile = {})
{
    std::vector<std::string> environment = environmentWith(env);
    std::vector<char*> envp = execPointers(environment);
    const std::vector<std::string> command = diesWithThisProcess(argv);
    std::vector<char*> args;
    for (const auto& a : command) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFile.empty()) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        for (int fd : {out[0], out[1], in[0], in[1]}) {
            ::close(fd);
        }
        return {127, "cannot run " + argv.front() + ": " + std::strerror(spawned)};
    }
    ::close(out[1]);
    ::close(in[0]);
    if (!input.empty()) {
        [[maybe_unused]] auto n = ::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);
    // Reads until the output ends. A process the tool left behind (a daemon a session bus started) may
    // hold the output open long after the tool itself ended: 5 s after that, the reading stops, and says so.
    ToolResult result;
    char buffer[4096];
    int status = 0;
    bool ended = false;
    for (;;) {
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        }
        pollfd ready{out[0], POLLIN, 0};
        const int polled = ::poll(&ready, 1, ended ? 5000 : 100);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled == 0) {
            if (ended) {
                result.output += "\n[" + argv.front() + " ended, but something it started still held its output 5 s later]\n";
                break;
            }
            continue;
        }
        const ssize_t n = polled > 0 ? ::read(out[0], buffer, sizeof buffer) : -1;
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(out[0]);
    if (!ended) {
        ::waitpid(pid, &status, 0);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path);
    }
    [[maybe_unused]] auto n = ::write(fd, content.data(), content.size());
    ::close(fd);
}

inline std::string readFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The contents of every copy of the store file `path` kept aside beside it ("<name>.unreadable-…"), in
// the order of their names.
inline std::vector<std::string> keptAside(const std::string& path)
{
    const std::filesystem::path store(path);
    const auto prefix = store.filename().string() + ".unreadable-";
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(store.parent_path(), ignored)) {
        if (entry.path().filename().string().starts_with(prefix)) {
            names.push_back(entry.path().string());
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> contents;
    for (const auto& name : names) {
        contents.push_back(readFile(name));
    }
    return contents;
}

inline bool exists(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

// Whether two files both open and hold the same bytes, read in pieces (for files too large to hold
// in memory twice, and cheap enough for tens of thousands of small ones).
inline bool sameBytes(const std::string& a, const std::string& b)
{
    const int left = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int right = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = left >= 0 && right >= 0;
    thread_local std::vector<char> x(1 << 18);
    thread_local std::vector<char> y(1 << 18);
    while (same) {
        const ssize_t n = ::read(left, x.data(), x.size());
        ssize_t m = 0;
        while (n > 0 && m < n) {
            const ssize_t got = ::read(right, y.data() + m, static_cast<std::size_t>(n - m));
            if (got <= 0) {
                break;
            }
            m += got;
        }
        same = n >= 0 && m == std::max<ssize_t>(n, 0) && std::equal(x.begin(), x.begin() + m, y.begin());
        if (n == 0) {
            char extra = 0;
            same = same && ::read(right, &extra, 1) == 0;
            break;
        }
    }
    for (const int fd : {left, right}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    return same;
}

} // namespace sorvel::testing
