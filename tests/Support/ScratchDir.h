// Test helpers shared by the file-system tests: a scratch folder removed with everything in it, and a
// child tool run without a shell, with extra environment, its output captured.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <ftw.h>
#include <map>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

    // Removes a tree, first opening folders the tests closed up (mode 0555 and the like).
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
            16, FTW_PHYS);
        ::nftw(
            path.c_str(),
            [](const char* p, const struct stat*, int type, struct FTW*) {
                return (type == FTW_DP ? ::rmdir(p) : ::unlink(p)), 0;
            },
            16, FTW_PHYS | FTW_DEPTH);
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
inline ToolResult runTool(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                          const std::string& input = {}, const std::string& inputFile = {})
{
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
        return {};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(inputFile.empty() ? in[0] : ::open(inputFile.c_str(), O_RDONLY), 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        for (const auto& [key, value] : env) {
            ::setenv(key.c_str(), value.c_str(), 1);
        }
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    if (!input.empty()) {
        [[maybe_unused]] auto n = ::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);
    ToolResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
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

inline bool exists(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace sorvel::testing
