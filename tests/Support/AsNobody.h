// Runs a part of a test as the ordinary user nobody (65534), as CI runs the tests as root, where
// permissions would not stop anything. Either a forked child drops to nobody, runs the body and exits
// with its answer (the body may use only what it is given and the file system; it runs
// single-threaded), or the test program runs again as nobody from a place nobody can reach
// (`ReachableProgram`): the checkout may sit in a folder only its owner enters (a clone in root's home,
// a folder made by `mktemp -d`), so nothing is ever executed from the checkout as another user.
#pragma once

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

inline constexpr uid_t nobody = 65534;

// The body's answer (0 to 125), or -1 when the child could not drop its rights or did not end normally.
inline int asNobody(const std::function<int()>& body)
{
    pid_t child = ::fork();
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0) {
            ::_exit(126);
        }
        int answer = 127;
        try {
            answer = body();
        } catch (...) {
            answer = 125;
        }
        ::_exit(answer);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 126) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// setpriv's arguments that run the command after them as `user` (its own group, no other groups).
inline std::vector<std::string> asUserPrefix(uid_t user = nobody)
{
    const std::string id = std::to_string(user);
    return {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
}

// This test program in a folder of its own that every user may enter, for the parts that run it again
// as another user: a hard link where the temporary folder shares the program's file system, else a
// copy. The test program is linked statically against the project's libraries, so the file is all it
// needs. Removed with the object.
class ReachableProgram {
public:
    ReachableProgram() : folder_(reachableBase())
    {
        char self[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) {
            throw std::runtime_error("cannot read /proc/self/exe");
        }
        const std::string original(self, static_cast<std::size_t>(n));
        path_ = folder_ / std::filesystem::path(original).filename().string();
        if (::link(original.c_str(), path_.c_str()) != 0) {
            std::error_code error;
            if (!std::filesystem::copy_file(original, path_, error)) {
                throw std::runtime_error("cannot copy " + original + " to " + path_ + ": " + error.message());
            }
            ::chmod(path_.c_str(), 0755);
        }
        ::chmod(folder_.path().c_str(), 0755);
    }
    ReachableProgram(const ReachableProgram&) = delete;
    ReachableProgram& operator=(const ReachableProgram&) = delete;

    const std::string& path() const { return path_; }

private:
    // The temporary folder when every user may pass through each folder above it, else /tmp.
    static std::string reachableBase()
    {
        std::error_code error;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        if (error) {
            return "/tmp";
        }
        for (std::filesystem::path at = temporary; !at.empty(); at = at.parent_path()) {
            struct stat info{};
            if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
                return "/tmp";
            }
            if (at == at.root_path()) {
                break;
            }
        }
        return temporary.string();
    }

    ScratchDir folder_;
    std::string path_;
};

} // namespace sorvel::testing
