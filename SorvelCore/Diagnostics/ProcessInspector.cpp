// The process scan over /proc and quitting through pidfds. A process's files are read under its own
// /proc folder, opened once; a holder's pidfd is taken while that folder still shows it running, so
// what was read belongs to the pinned process.
#include "SorvelCore/Diagnostics/ProcessInspector.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

#include <QCollator>
#include <QLocale>
#include <QString>
#include <unistd.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/ForEachConcurrently.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Diagnostics/FactProbing.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelPlatform/Proc/ApplicationIndex.h"
#include "SorvelPlatform/Proc/ProcFS.h"
#include "SorvelPlatform/Proc/ProcessHandle.h"

namespace sorvel::core::ProcessInspector {

namespace {

using platform::ProcessHandle;

constexpr std::size_t commandNameLimit = 15;

std::string baseName(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a scan looks for: the path as given and as resolved, each also as a folder prefix, and the
// identity of the file it leads to, so that a hard link or another mount of the same file counts, as
// it does for lsof and fuser.
struct Target {
    std::vector<std::string> paths;
    std::vector<std::string> prefixes;
    std::optional<platform::ProcFS::FileID> id;
};

Target targetOf(const std::string& path)
{
    Target target;
    target.paths.push_back(normalize(path));
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) {
        auto real = normalize(resolved);
        if (real != target.paths.front())
            target.paths.push_back(std::move(real));
    }
    for (const auto& p : target.paths)
        target.prefixes.push_back(p == "/" ? p : p + "/");
    target.id = platform::ProcFS::fileID(path);
    return target;
}

bool matches(const platform::ProcFS::UsedFile& used, const Target& target, bool includeDescendants)
{
    if (std::find(target.paths.begin(), target.paths.end(), used.path) != target.paths.end())
        return true;
    if (target.id && used.id == target.id)
        return true;
    if (!includeDescendants)
        return false;
    return std::any_of(target.prefixes.begin(), target.prefixes.end(), [&](const std::string& prefix) {
        return used.path.compare(0, prefix.size(), prefix) == 0;
    });
}

// The name shown for a process without a desktop entry: the command name, or the executable's
// name when the kernel cut the command name at 15 bytes, or the pid.
std::string fallbackName(std::int32_t pid, const std::optional<std::string>& executable,
                         const std::optional<std::string>& command)
{
    std::optional<std::string> exeName;
    if (executable && !baseName(*executable).empty())
        exeName = baseName(*executable);
    if (command) {
        if (command->size() == commandNameLimit && exeName &&
            exeName->compare(0, commandNameLimit, *command) == 0)
            return *exeName;
        return *command;
    }
    if (exeName)
        return *exeName;
    return std::to_string(pid);
}

void sortByName(std::vector<BlockingProcess>& processes)
{
    // The C locale's collation knows no numeric order; English stands in for it, as in file lists.
    QLocale current;
    QCollator collator(current.language() == QLocale::C ? QLocale(QLocale::English) : current);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(
        processes.begin(), processes.end(), [&](const BlockingProcess& a, const BlockingProcess& b) {
            return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
        });
}

// Only the user's own processes may be asked to quit. The owner is read after the handle is taken
// and trusted only while the handle's process is still alive.
bool isOwnProcess(const ProcessHandle& handle)
{
    auto owner = platform::ProcFS::realUserID(handle.pid());
    return owner && *owner == ::getuid() && handle.isAlive();
}

// The handles of the holders recent scans found. A quit request by pid (the fix a finding offers
// carries only the pid) goes through the handle taken by the scan, so it reaches that process or
// nobody. Bounded: the oldest are let go first, and a pid without a handle gets a fresh one.
constexpr std::size_t rememberedHandleLimit = 256;

struct RememberedHandles {
    std::mutex lock;
    std::map<std::int32_t, std::shared_ptr<const ProcessHandle>> byPID;
    std::deque<std::int32_t> order;
};

RememberedHandles& remembered()
{
    static RememberedHandles handles;
    return handles;
}

void remember(const std::vector<BlockingProcess>& processes)
{
    auto& r = remembered();
    std::lock_guard guard(r.lock);
    for (const auto& p : processes) {
        if (!p.handle)
            continue;
        if (r.byPID.insert_or_assign(p.pid, p.handle).second)
            r.order.push_back(p.pid);
    }
    while (r.order.size() > rememberedHandleLimit) {
        r.byPID.erase(r.order.front());
        r.order.pop_front();
    }
}

std::shared_ptr<const ProcessHandle> rememberedHandle(std::int32_t pid)
{
    auto& r = remembered();
    std::lock_guard guard(r.lock);
    auto it = r.byPID.find(pid);
    return it == r.byPID.end() ? nullptr : it->second;
}

bool refuses(std::int32_t pid)
{
    return pid < 1 || pid == ::getpid();
}

std::exception_ptr errorFor(const SorvelError& error)
{
    return std::make_exception_ptr(error);
}

// The logged quit request; `handle` is the pinned process, or nothing when it could not be pinned.
// A `knownError` other than 0 is the reason the process is known to be out of reach.
bool requestQuit(std::int32_t pid, const ProcessHandle* handle, bool force, int knownError = 0)
{
    auto action =
        SorvelLogger::shared().begin("process.terminate", LogCategory::diagnostics,
                                     {{"pid", std::to_string(pid)}, {"force", force ? "true" : "false"}});
    if (refuses(pid) || (handle && handle->pid() != pid)) {
        action->fail(errorFor(SorvelError::unsupported("terminate pid " + std::to_string(pid))));
        return false;
    }
    const std::string method = force ? "SIGKILL" : "SIGTERM";
    const std::string pidText = "pid " + std::to_string(pid);
    int error = handle ? (handle->isValid() ? 0 : handle->openError()) : 0;
    std::optional<ProcessHandle> opened;
    if (knownError != 0) {
        error = knownError;
    } else if (!handle) {
        opened.emplace(ProcessHandle::open(pid));
        handle = &*opened;
        error = opened->isValid() ? 0 : opened->openError();
    }
    if (error == 0 && !isOwnProcess(*handle)) {
        if (!handle->isAlive()) {
            error = ESRCH;
        } else {
            action->fail(errorFor(SorvelError::permissionDenied(pidText)), {{"method", method}});
            return false;
        }
    }
    if (error == 0)
        error = handle->sendSignal(force ? SIGKILL : SIGTERM);
    if (error != 0) {
        action->fail(errorFor(SorvelErrors::posix(error, pidText)), {{"method", method}});
        return false;
    }
    action->succeed({{"method", method}});
    return true;
}

std::string foundText(const std::vector<BlockingProcess>& processes)
{
    std::string text;
    for (const auto& p : processes) {
        if (!text.empty())
            text += ",";
        text += p.name + "(" + std::to_string(p.pid) + ")";
    }
    return text;
}

} // namespace

std::string normalize(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

namespace {

// Processes read at once: /proc answers each process under its own locks, so the reading of several
// goes side by side.
constexpr std::size_t processReaders = 4;

// What the reading of one process found: whether it could be read, and its paths that match.
struct ProcessReading {
    bool readable = false;
    std::vector<std::string> matched;
    // Kept open for a holder only, so that what is read of it next belongs to the same process.
    std::unique_ptr<platform::ProcFS::ProcessFolder> folder;
};

} // namespace

ProcessScanResult scan(const std::string& path, bool includeDescendants, bool includeSelf)
{
    auto action = SorvelLogger::shared().begin(
        "process.scan", LogCategory::diagnostics,
        {{"path", path}, {"descendants", includeDescendants ? "true" : "false"}});
    ProcessScanResult result;
    const auto target = targetOf(path);

    const std::int32_t self = ::getpid();
    // Without descendants only the file itself matters: a descriptor of another file (by device and
    // inode) cannot match, and its path is not read. A folder's descendants need every path.
    const platform::ProcFS::FileID* only = includeDescendants || !target.id ? nullptr : &*target.id;
    std::vector<std::int32_t> pids;
    for (std::int32_t pid : platform::ProcFS::allPIDs()) {
        if (pid > 0 && (pid != self || includeSelf))
            pids.push_back(pid);
    }
    // Everything is read under the process's own /proc folder, which outlives no process: what it
    // answers belongs to that process. The processes are read side by side, then taken in order; only
    // a holder is pinned by a pidfd, taken while its folder still shows it running, so that the pidfd
    // is of the same process.
    std::vector<ProcessReading> readings(pids.size());
    withoutCancellation([&] {
        forEachIndexConcurrently(pids.size(), processReaders, [&](std::size_t i) {
            auto folder = std::make_unique<platform::ProcFS::ProcessFolder>(pids[i]);
            auto used = folder->usedFiles(only);
            if (!used)
                return;
            auto& reading = readings[i];
            reading.readable = true;
            for (auto& file : *used) {
                if (!file.path.empty() && matches(file, target, includeDescendants))
                    reading.matched.push_back(std::move(file.path));
            }
            if (!reading.matched.empty())
                reading.folder = std::move(folder);
        });
    });
    std::optional<platform::ApplicationIndex> applications;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const std::int32_t pid = pids[i];
        auto& reading = readings[i];
        if (!reading.readable) {
            ++result.skippedCount;
            continue;
        }
        if (reading.matched.empty()) {
            ++result.inspectedCount;
            continue;
        }
        auto collected = std::move(reading.matched);
        const auto& folder = *reading.folder;
        auto handle = std::make_shared<ProcessHandle>(ProcessHandle::open(pid));
        if (!handle->isValid() || !folder.isRunning() || !handle->isAlive()) {
            ++result.skippedCount;
            continue;
        }
        ++result.inspectedCount;
        std::sort(collected.begin(), collected.end());
        collected.erase(std::unique(collected.begin(), collected.end()), collected.end());

        BlockingProcess process;
        process.pid = pid;
        process.executablePath = folder.executablePath();
        auto command = folder.commandName();
        // The command and executable names are whatever bytes a program chose, cut at 15 bytes by
        // the kernel, possibly inside a character: shown and stored only once made safe.
        process.name = DisplayText::sanitized(fallbackName(pid, process.executablePath, command));
        if (!applications)
            applications = platform::ApplicationIndex::load();
        if (auto app = applications->match(process.executablePath, command)) {
            process.bundleIdentifier = app->desktopID;
            if (!app->name.empty())
                process.name = DisplayText::sanitized(app->name);
            process.isRegularApp = app->isShown;
        }
        process.openPaths = std::move(collected);
        process.handle = std::move(handle);
        result.processes.push_back(std::move(process));
    }
    sortByName(result.processes);
    remember(result.processes);
    action->succeed({{"found", foundText(result.processes)},
                     {"inspected", std::to_string(result.inspectedCount)},
                     {"skipped", std::to_string(result.skippedCount)}});
    return result;
}

std::vector<BlockingProcess> processesUsing(const std::string& path, bool includeDescendants)
{
    return scan(path, includeDescendants, false).processes;
}

bool terminate(std::int32_t pid, bool force)
{
    auto handle = rememberedHandle(pid);
    return requestQuit(pid, handle.get(), force);
}

bool terminate(const BlockingProcess& process, bool force)
{
    return requestQuit(process.pid, process.handle.get(), force);
}

bool terminate(std::int32_t pid, std::optional<std::uint64_t> startTime, bool force)
{
    if (!startTime) {
        // Nothing tells the recorded process from a newcomer but the pidfd of a scan.
        auto handle = rememberedHandle(pid);
        return requestQuit(pid, handle.get(), force, handle ? 0 : ESRCH);
    }
    if (refuses(pid))
        return requestQuit(pid, nullptr, force);
    ProcessHandle handle = ProcessHandle::open(pid);
    // The start time is read after the pidfd is taken and trusted only while the pinned process is
    // alive: then it is the pinned process's own.
    const bool same = handle.isValid() && ErrorExplainer::processStartTime(pid) == startTime && handle.isAlive();
    return requestQuit(pid, &handle, force, handle.isValid() && !same ? ESRCH : 0);
}

} // namespace sorvel::core::ProcessInspector
