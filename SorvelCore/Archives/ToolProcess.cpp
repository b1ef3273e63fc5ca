#include "SorvelCore/Archives/ToolProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

extern char** environ;

namespace sorvel::core {

namespace {

class Pipe {
public:
    Pipe()
    {
        if (::pipe2(fds_, O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe");
        }
    }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read() const { return fds_[0]; }
    int write() const { return fds_[1]; }
    void closeRead() { closeOne(fds_[0]); }
    void closeWrite() { closeOne(fds_[1]); }

private:
    static void closeOne(int& fd)
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    int fds_[2] = {-1, -1};
};

// Splits a byte stream into lines; the text is decoded later by whoever shows it.
class LineSplitter {
public:
    explicit LineSplitter(const ToolProcess::LineHandler& handler, std::deque<std::string>* kept = nullptr)
        : handler_(handler), kept_(kept)
    {
    }
    void feed(const char* data, std::size_t size)
    {
        partial_.append(data, size);
        std::size_t start = 0;
        for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', start)) {
            emit(partial_.substr(start, end - start));
            start = end + 1;
        }
        partial_.erase(0, start);
    }
    const std::string& unfinished() const { return partial_; }

private:
    void emit(std::string line)
    {
        if (kept_ != nullptr) {
            kept_->push_back(line);
            if (kept_->size() > ToolProcess::keptLines) {
                kept_->pop_front();
            }
        }
        if (handler_) {
            handler_(line);
        }
    }
    const ToolProcess::LineHandler& handler_;
    std::deque<std::string>* kept_;
    std::string partial_;
};

// The process groups of the tools running now; whatever of them is left when the program exits is
// killed, the tools' own children included.
std::mutex& groupsLock()
{
    static std::mutex lock;
    return lock;
}

std::set<pid_t>& runningGroups()
{
    static std::set<pid_t> groups;
    return groups;
}

void killRunningGroups()
{
    std::lock_guard guard(groupsLock());
    for (pid_t group : runningGroups()) {
        ::kill(-group, SIGKILL);
    }
}

void noteRunning(pid_t group)
{
    // Killed at the end of main, so that the reapers of abandoned children end and are joined there;
    // and at exit, for a process that ends another way.
    static const bool registered = [] {
        ProcessThreads::onEnd(ProcessThreads::Stage::workers, killRunningGroups);
        return std::atexit(killRunningGroups) == 0;
    }();
    (void)registered;
    std::lock_guard guard(groupsLock());
    runningGroups().insert(group);
}

void noteEnded(pid_t group)
{
    std::lock_guard guard(groupsLock());
    runningGroups().erase(group);
}

// Everything the child needs, prepared before it starts: after vfork it shares the parent's memory
// until execve, so it only makes system calls and writes nothing but `execError`.
struct ChildSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    int standardFds[3]; // what becomes its standard input, output and error
    pid_t parent;
    volatile int* execError;
};

[[gnu::noinline]] pid_t startChild(const ChildSetup& setup)
{
    const pid_t pid = ::vfork();
    if (pid != 0) {
        return pid;
    }
    // A group of its own, so that one signal reaches the tool and whatever it starts; and the kernel
    // kills it when this program dies, however that happens.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != setup.parent) {
        ::_exit(127);
    }
    // Copied above 2 first, so that no given descriptor is one of 0 to 2 when those are set.
    int moved[3];
    for (int i = 0; i < 3; ++i) {
        moved[i] = ::fcntl(setup.standardFds[i], F_DUPFD_CLOEXEC, 3);
        if (moved[i] < 0) {
            *setup.execError = errno;
            ::_exit(127);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (::dup2(moved[i], i) < 0) {
            *setup.execError = errno;
            ::_exit(127);
        }
    }
    ::execve(setup.path, setup.argv, setup.envp);
    *setup.execError = errno;
    ::_exit(127);
}

// The child's pid, signalled only while it has not been reaped, so a cancellation never reaches a
// process that took over the number.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child()
    {
        if (!reaped_ && !abandoned_) {
            terminate();
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void terminate() { signal(SIGTERM); }
    // Signals the tool's whole group, its own children included.
    void signal(int number)
    {
        std::lock_guard lock(mutex_);
        if (!reaped_) {
            ::kill(-pid_, number);
        }
    }
    // Whether the child has ended, without reaping it.
    bool hasEnded()
    {
        siginfo_t info{};
        info.si_pid = 0;
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
               info.si_pid != 0;
    }
    // Hands the reaping to a thread of its own: the child could not be ended and may never end. Its
    // group stays among the running ones until then, so that it is killed at exit.
    void abandon()
    {
        abandoned_ = true;
        try {
            // Once the end of main has begun, none starts: the child is killed there and stays a zombie.
            const auto reaper =
                ProcessThreads::launch(ProcessThreads::Stage::workers, "SorvelCore.reaper", [pid = pid_] {
                    int status = 0;
                    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                    }
                    noteEnded(pid);
                });
            (void)reaper;
        } catch (...) {
            // Without a thread the child stays a zombie once it ends: nothing worse.
        }
    }
    int wait()
    {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        {
            std::lock_guard lock(mutex_);
            reaped_ = true;
        }
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        noteEnded(pid_);
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status);
        }
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

private:
    pid_t pid_;
    std::mutex mutex_;
    bool reaped_ = false;
    bool abandoned_ = false;
};

class NullDevice {
public:
    NullDevice() : fd_(::open("/dev/null", O_RDWR | O_CLOEXEC))
    {
        if (fd_ < 0) {
            throw std::system_error(errno, std::generic_category(), "/dev/null");
        }
    }
    ~NullDevice() { ::close(fd_); }
    NullDevice(const NullDevice&) = delete;
    NullDevice& operator=(const NullDevice&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Starts the tool with the given standard input, output and error; answers its pid once it runs. A tool
// that could not be executed is reaped and its error thrown.
pid_t startTool(const std::string& tool, const std::vector<std::string>& arguments, int input, int output,
                int error)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    volatile int execError = 0;
    ChildSetup setup{};
    setup.path = tool.c_str();
    setup.argv = argv.data();
    setup.envp = environ;
    setup.standardFds[0] = input;
    setup.standardFds[1] = output;
    setup.standardFds[2] = error;
    setup.parent = ::getpid();
    setup.execError = &execError;
    const pid_t pid = startChild(setup);
    if (pid < 0) {
        throw std::system_error(errno, std::generic_category(), tool);
    }
    noteRunning(pid);
    if (execError != 0) {
        const int code = execError;
        Child(pid).wait();
        throw std::system_error(code, std::generic_category(), tool);
    }
    return pid;
}

// Reads the tool's standard error (and output, when `outFd` is one) into their splitters until both
// close, and with a time limit until the tool has ended too; then reaps it into `result`. After the
// limit: SIGTERM, then SIGKILL, then the child is given up on.
void readUntilEnded(Child& child, int errFd, int outFd, LineSplitter& errLines, LineSplitter& outLines,
                    std::optional<std::chrono::milliseconds> timeLimit, ToolRun& result)
{
    std::vector<pollfd> fds{{errFd, POLLIN, 0}};
    if (outFd >= 0) {
        fds.push_back({outFd, POLLIN, 0});
    }
    char buffer[16384];
    std::size_t open = fds.size();
    using Clock = std::chrono::steady_clock;
    constexpr auto grace = std::chrono::milliseconds(1500);
    std::optional<Clock::time_point> deadline;
    if (timeLimit) {
        deadline = Clock::now() + *timeLimit;
    }
    int stage = 0;
    while (open > 0 || (deadline && !child.hasEnded())) {
        int waitMs = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                if (stage == 0) {
                    result.timedOut = true;
                    child.signal(SIGTERM);
                } else if (stage == 1) {
                    child.signal(SIGKILL);
                } else {
                    break;
                }
                ++stage;
                *deadline = Clock::now() + grace;
                continue;
            }
            waitMs = static_cast<int>(std::min<std::int64_t>(left.count(), open > 0 ? left.count() : 50));
        }
        if (open == 0) {
            ::poll(nullptr, 0, waitMs);
            continue;
        }
        const int ready = ::poll(fds.data(), fds.size(), waitMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? errLines : outLines).feed(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (stage > 2 || (result.timedOut && !child.hasEnded())) {
        child.abandon();
        result.status = -1;
    } else {
        result.status = child.wait();
    }
}

ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments,
                const ToolProcess::LineHandler& onStderrLine, const ToolProcess::LineHandler& onStdoutLine,
                int outputFd, std::optional<std::chrono::milliseconds> timeLimit)
{
    Pipe errPipe;
    std::optional<Pipe> outPipe;
    if (onStdoutLine && outputFd < 0) {
        outPipe.emplace();
    }
    NullDevice null;
    const int output = outputFd >= 0 ? outputFd : (outPipe ? outPipe->write() : null.get());
    Child child(startTool(tool, arguments, null.get(), output, errPipe.write()));
    errPipe.closeWrite();
    if (outPipe) {
        outPipe->closeWrite();
    }

    ToolRun result;
    std::deque<std::string> kept;
    LineSplitter errLines(onStderrLine, &kept);
    LineSplitter outLines(onStdoutLine);
    {
        CancellationHandler onCancel([&child] { child.terminate(); });
        readUntilEnded(child, errPipe.read(), outPipe ? outPipe->read() : -1, errLines, outLines, timeLimit,
                       result);
    }
    if (onStdoutLine && !outLines.unfinished().empty()) {
        onStdoutLine(outLines.unfinished());
    }
    result.cancelled = isTaskCancelled();
    result.lastStderrLines.assign(kept.begin(), kept.end());
    if (!errLines.unfinished().empty()) {
        result.lastStderrLines.push_back(errLines.unfinished());
    }
    return result;
}

} // namespace

ToolRun ToolProcess::run(const std::string& tool, const std::vector<std::string>& arguments,
                         const LineHandler& onStderrLine, const LineHandler& onStdoutLine, int outputFd)
{
    return runTool(tool, arguments, onStderrLine, onStdoutLine, outputFd, std::nullopt);
}

ToolRun ToolProcess::run(const std::string& tool, const std::vector<std::string>& arguments,
                         const LineHandler& onStderrLine, const LineHandler& onStdoutLine,
                         std::optional<std::chrono::milliseconds> timeLimit)
{
    return runTool(tool, arguments, onStderrLine, onStdoutLine, -1, timeLimit);
}

} // namespace sorvel::core
