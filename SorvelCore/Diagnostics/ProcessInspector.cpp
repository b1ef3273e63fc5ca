// The process scan over /proc and quitting through pidfds. A pidfd is opened before a process's
// files are read and its liveness checked after, so what was read belongs to the pinned process.
#include "SorvelCore/Diagnostics/ProcessInspector.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>

#include <QCollator>
#include <QString>
#include <unistd.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Util/SorvelErrors.h"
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

std::vector<std::string> targetsOf(const std::string& path)
{
    std::vector<std::string> targets{normalize(path)};
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) {
        auto real = normalize(resolved);
        if (real != targets.front())
            targets.push_back(std::move(real));
    }
    return targets;
}

bool matches(const std::string& used, const std::vector<std::string>& targets,
             const std::vector<std::string>& prefixes, bool includeDescendants)
{
    if (std::find(targets.begin(), targets.end(), used) != targets.end())
        return true;
    if (!includeDescendants)
        return false;
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return used.compare(0, prefix.size(), prefix) == 0; });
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
        if (command->size() == commandNameLimit && exeName && exeName->compare(0, commandNameLimit, *command) == 0)
            return *exeName;
        return *command;
    }
    if (exeName)
        return *exeName;
    return std::to_string(pid);
}

void sortByName(std::vector<BlockingProcess>& processes)
{
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(processes.begin(), processes.end(), [&](const BlockingProcess& a, const BlockingProcess& b) {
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

bool refuses(std::int32_t pid) { return pid < 1 || pid == ::getpid(); }

bool signalThrough(const ProcessHandle& handle, bool force)
{
    if (refuses(handle.pid()) || !handle.isValid() || !isOwnProcess(handle))
        return false;
    return handle.sendSignal(force ? SIGKILL : SIGTERM) == 0;
}

} // namespace

std::string normalize(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

ProcessScanResult scan(const std::string& path, bool includeDescendants, bool includeSelf)
{
    ProcessScanResult result;
    auto targets = targetsOf(path);
    std::vector<std::string> prefixes;
    for (const auto& target : targets)
        prefixes.push_back(target == "/" ? target : target + "/");

    const std::int32_t self = ::getpid();
    std::optional<platform::ApplicationIndex> applications;
    for (std::int32_t pid : platform::ProcFS::allPIDs()) {
        if (pid <= 0 || (pid == self && !includeSelf))
            continue;
        auto handle = std::make_shared<ProcessHandle>(ProcessHandle::open(pid));
        auto used = handle->isValid() ? platform::ProcFS::usedPaths(pid) : std::nullopt;
        if (!used || !handle->isAlive()) {
            ++result.skippedCount;
            continue;
        }
        ++result.inspectedCount;

        std::vector<std::string> collected;
        for (auto& p : *used) {
            if (!p.empty() && matches(p, targets, prefixes, includeDescendants))
                collected.push_back(std::move(p));
        }
        if (collected.empty())
            continue;
        std::sort(collected.begin(), collected.end());
        collected.erase(std::unique(collected.begin(), collected.end()), collected.end());

        BlockingProcess process;
        process.pid = pid;
        process.executablePath = platform::ProcFS::executablePath(pid);
        auto command = platform::ProcFS::commandName(pid);
        process.name = fallbackName(pid, process.executablePath, command);
        if (!applications)
            applications = platform::ApplicationIndex::load();
        if (auto app = applications->match(process.executablePath, command)) {
            process.bundleIdentifier = app->desktopID;
            if (!app->name.empty())
                process.name = app->name;
            process.isRegularApp = app->isShown;
        }
        process.openPaths = std::move(collected);
        process.handle = std::move(handle);
        result.processes.push_back(std::move(process));
    }
    sortByName(result.processes);
    return result;
}

std::vector<BlockingProcess> processesUsing(const std::string& path, bool includeDescendants)
{
    return scan(path, includeDescendants, false).processes;
}

bool terminate(std::int32_t pid, bool force)
{
    if (refuses(pid))
        return false;
    return signalThrough(ProcessHandle::open(pid), force);
}

bool terminate(const BlockingProcess& process, bool force)
{
    if (refuses(process.pid))
        return false;
    if (!process.handle)
        return terminate(process.pid, force);
    return signalThrough(*process.handle, force);
}

} // namespace sorvel::core::ProcessInspector
