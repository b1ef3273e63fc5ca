/*
 * Carries out both halves of a restart. In the old process, a request goes through the delegate's
 * quit path, and startSuccessor() launches a detached copy of the same executable with this
 * process's id in its environment. In the new one, waitForPredecessor() reads that id, removes the
 * variable and blocks until the old process has ended or the wait runs out.
 */
#include "Sorvel/App/AppRelauncher.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include "Sorvel/App/AppDelegate.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// Signal 0 delivers nothing and only probes the id. A failure with EPERM still means that the
// process exists, so ESRCH alone counts as ended.
bool gone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Waits for the end of a process that is not our child: on its pidfd where the kernel has them, else by
// looking again every few milliseconds.
void waitForEnd(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // The process has already ended. Any other failure, such as ENOSYS on a kernel without the
    // call, leaves fd negative and selects the probing branch below.
    if (fd < 0 && errno == ESRCH) {
        return;
    }
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (fd >= 0) {
            pollfd ready{fd, POLLIN, 0};
            // A pidfd turns readable when its process ends. With 0.4 ms left the cast gives 0, and
            // poll would return at once and spin until the deadline, hence the minimum of 1. An
            // interrupted poll goes round again with the time left worked out anew.
            const int n = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 1)));
            if (n > 0 || (n < 0 && errno != EINTR)) {
                break;
            }
        } else {
            if (gone(pid)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

} // namespace

void AppRelauncher::relaunch(AppDelegate& delegate)
{
    Log::info(LogCategory::app, "Relaunch requested");
    delegate.relaunch();
}

std::function<bool()>& AppRelauncher::successorStarter()
{
    static std::function<bool()> start = [] {
        QProcess process;
        process.setProgram(QCoreApplication::applicationFilePath());
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(predecessorVariable), QString::number(::getpid()));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(QDir::currentPath());
        process.setStandardInputFile(QProcess::nullDevice());
        qint64 pid = 0;
        if (!process.startDetached(&pid)) {
            Log::error(LogCategory::app, "Relaunch failed",
                       LogParams{{"program", process.program().toStdString()},
                                 {"error", process.errorString().toStdString()}});
            return false;
        }
        Log::info(LogCategory::app, "Relaunch started", LogParams{{"pid", std::to_string(pid)}});
        return true;
    };
    return start;
}

bool AppRelauncher::startSuccessor()
{
    return successorStarter()();
}

void AppRelauncher::waitForPredecessor()
{
    const char* value = std::getenv(predecessorVariable);
    if (value == nullptr) {
        return;
    }
    const std::string text = value;
    // Not handed on to what this instance starts.
    ::unsetenv(predecessorVariable);
    pid_t pid = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // The whole text must be a number: "123x" stops at the x and is refused. For kill(), 0 and
    // negative ids mean process groups, and 1 is the init process, so none of them can be a
    // predecessor.
    if (error != std::errc() || end != text.data() + text.size() || pid <= 1 || pid == ::getpid()) {
        return;
    }
    waitForEnd(pid, predecessorWait);
}

} // namespace sorvel::app
