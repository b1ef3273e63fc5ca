// Runs a part of a test as the ordinary user nobody (65534), as CI runs the tests as root, where
// permissions would not stop anything: a forked child drops to nobody, runs the body and exits with
// its answer. The body may use only what it is given and the file system; it runs single-threaded.
#pragma once

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace sorvel::testing
