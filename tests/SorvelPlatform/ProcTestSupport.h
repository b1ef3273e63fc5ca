// Test helpers for the process and diagnostics tests: a temporary folder, children that are always
// reaped, and running a peer tool to read its output.
#pragma once

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/Support/DiesWithThisProcess.h"

extern char** environ;

namespace sorvel::testsupport {

class TempDir {
public:
    TempDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "sorvel-diag-XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = templ;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    ssize_t n = ::write(fd, text.data(), text.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write " + path);
}

struct ChildOptions {
    std::optional<std::string> stdinPath;
    std::optional<std::string> cwd;
    int stdoutFD = -1;
    // Starts the child in a process group of its own, so that ending it also ends what it started.
    bool ownGroup = false;
};

// A child process; killed and reaped when the object ends unless it was reaped before, and with the test
// process.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv, const ChildOptions& options = ChildOptions())
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (options.stdinPath)
            posix_spawn_file_actions_addopen(&actions, 0, options.stdinPath->c_str(), O_RDONLY, 0);
        if (options.cwd)
            posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
        int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        posix_spawn_file_actions_adddup2(&actions, options.stdoutFD >= 0 ? options.stdoutFD : devnull, 1);
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (options.ownGroup) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
            ownGroup_ = true;
        }
        const std::vector<std::string> command = sorvel::testing::diesWithThisProcess(argv);
        std::vector<char*> args;
        for (const auto& a : command)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int rc = ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(devnull);
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + argv[0]);
        }
        sorvel::testing::awaitOwnProgram(pid_);
    }
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end; the raw wait status.
    int wait()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    bool ownGroup_ = false;
};

struct Output {
    int status = -1;
    std::string text;
};

// Runs a tool to its end and returns its standard output (standard error is discarded).
inline Output run(const std::vector<std::string>& argv)
{
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    Output out;
    Child child(argv, ChildOptions{std::nullopt, std::nullopt, pipefd[1]});
    ::close(pipefd[1]);
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(pipefd[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipefd[0]);
    out.status = child.wait();
    return out;
}

// The decimal numbers of a text, as a set (pids out of `fuser` or `lsof -F p`).
inline std::set<int> numbersIn(const std::string& text)
{
    std::set<int> numbers;
    long current = -1;
    for (char c : text + " ") {
        if (c >= '0' && c <= '9') {
            current = (current < 0 ? 0 : current * 10) + (c - '0');
        } else if (current >= 0) {
            numbers.insert(static_cast<int>(current));
            current = -1;
        }
    }
    return numbers;
}

// The path with its links resolved, as /proc shows the files a process uses; the path itself when
// it cannot be resolved.
inline std::string real(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

// Waits until a child's /proc entry shows the expected link, so a scan does not race its start.
inline bool waitForLink(pid_t pid, const std::string& leaf, const std::string& target)
{
    for (int i = 0; i < 500; ++i) {
        std::error_code ec;
        auto link = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/" + leaf, ec);
        if (!ec && link.string() == target)
            return true;
        ::usleep(10000);
    }
    return false;
}

// A `sleep` that holds `file` open as its standard input, already seen holding it in /proc.
inline std::unique_ptr<Child> holderOf(const std::string& file)
{
    auto child = std::make_unique<Child>(std::vector<std::string>{"sleep", "600"},
                                         ChildOptions{file, std::nullopt, -1});
    if (!waitForLink(child->pid(), "fd/0", real(file)))
        throw std::runtime_error("the holder of " + file + " did not start");
    return child;
}

} // namespace sorvel::testsupport
