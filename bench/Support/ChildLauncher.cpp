// Runs one command for the paired timing and reports how it went on its standard output as
// "<exit status> <seconds> <peak resident KiB>". A process started straight from a large benchmark
// would count the benchmark's own resident pages in its peak (the kernel carries the peak of the image
// it replaces across exec); started from this small process it counts its own. The time runs from
// just before the fork to the reap, so this launcher's own start is not in it.
//
//   sorvel-bench-launcher OUTPUT-FILE|- COMMAND [ARGUMENT…]
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT-FILE|- COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const char* output = argv[1];
    const int out = output[0] == '-' && output[1] == '\0'
                        ? ::open("/dev/null", O_WRONLY | O_CLOEXEC)
                        : ::open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        std::perror(output);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        return 2;
    }
    if (pid == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 2;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%d %.9f %ld\n", code, seconds, usage.ru_maxrss);
    return 0;
}
