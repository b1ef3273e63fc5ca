// The processes that keep an item busy (an open descriptor, their current or root folder, their
// executable, a file they mapped into memory) and the request to one of them to quit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::platform {
class ProcessHandle;
}

namespace sorvel::core {

struct BlockingProcess {
    std::int32_t pid = 0;
    std::string name;
    std::optional<std::string> executablePath;
    // The desktop-file ID of the application the process runs, when one matches.
    std::optional<std::string> bundleIdentifier;
    // The distinct paths by which the process uses the scanned item, ascending.
    std::vector<std::string> openPaths;
    // True when the matching desktop entry shows in menus: an application the user started.
    bool isRegularApp = false;
    // The pidfd taken while scanning; a quit request goes through it so that a reused pid is never
    // hit. Not part of the value: two records of one scan compare by their fields.
    std::shared_ptr<const platform::ProcessHandle> handle;

    bool operator==(const BlockingProcess& other) const
    {
        return pid == other.pid && name == other.name && executablePath == other.executablePath &&
               bundleIdentifier == other.bundleIdentifier && openPaths == other.openPaths &&
               isRegularApp == other.isRegularApp;
    }
};

struct ProcessScanResult {
    std::vector<BlockingProcess> processes;
    // Processes whose open files could be listed, and those whose files /proc did not show.
    int inspectedCount = 0;
    int skippedCount = 0;
    bool operator==(const ProcessScanResult&) const = default;
};

namespace ProcessInspector {

// The processes that use `path` (or, with includeDescendants, anything below it), sorted by name.
// Never fails: a process that cannot be read is counted as skipped.
ProcessScanResult scan(const std::string& path, bool includeDescendants, bool includeSelf);
std::vector<BlockingProcess> processesUsing(const std::string& path, bool includeDescendants);

// Asks a process to quit (SIGTERM, or SIGKILL with force). Refuses pids below 1, this process and
// processes of other users. A pid that a recent scan listed is signalled through the pidfd of that
// scan. True when the signal was delivered; does not wait for the end.
bool terminate(std::int32_t pid, bool force);
// The same for a process found by a scan, through the pidfd taken then: a process that has ended
// since is never replaced by a newcomer with its pid.
bool terminate(const BlockingProcess& process, bool force);

// The same for a process that an explanation named by pid and start time (clock ticks after boot):
// the process now holding the pid is pinned and signalled only when its start time is still the one
// recorded, so a newcomer that reused the pid is never hit. Without a start time only a process that
// a recent scan pinned can be reached.
bool terminate(std::int32_t pid, std::optional<std::uint64_t> startTime, bool force);

// Removes trailing "/" while more than one character is left.
std::string normalize(std::string path);

} // namespace ProcessInspector

} // namespace sorvel::core
