// Compressing local items into a zip archive and extracting zip and tar archives, by running bsdtar
// and GNU tar as child processes; results are placed under names the destination does not hold yet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::core::ArchiveService {

using Progress = std::function<void(double fraction)>;

// The tar endings we extract, in table order; ".zip" is the one zip ending.
const std::vector<std::string>& tarSuffixes();

inline constexpr const char* bsdtarPath = "/usr/bin/bsdtar";
inline constexpr const char* tarPath = "/usr/bin/tar";

bool canExtract(const std::string& path);
// The name without its archive suffix; a name that is only a suffix comes back unchanged.
std::string baseName(const std::string& name);

// Writes one zip archive of `items` into `destinationDirectory` and answers its path. The archive is
// written where it has no name yet and takes its name (or the first free variant of it) only once the
// tool succeeded, so no half-written archive ever stands in the folder. Blocking; the tool is ended when
// the calling task is cancelled. `progress` may be called from the calling thread.
std::string compress(const std::vector<std::string>& items, const std::string& destinationDirectory,
                     const Progress& progress = {});

// Whether a member name of the tool's listing stays below the extraction folder: not absolute, and every
// component one that the name check accepts (so no ".."); the "." and empty components of "./a" or "a/"
// are harmless.
bool isSafeMemberName(std::string_view name);

// Extracts `archive` into a hidden working folder of `destinationDirectory`, refuses members that would
// land outside it, and moves the result into place, never replacing anything; answers the path of the
// one item placed.
std::string extract(const std::string& archive, const std::string& destinationDirectory);

// Runs a tool; returns when it ended with status 0, else throws ArchiveError::toolFailed with the last
// three meaningful lines of its standard error.
void runTool(const std::string& tool, const std::vector<std::string>& arguments,
             const std::function<void(const std::string&)>& onStderrLine = {});

} // namespace sorvel::core::ArchiveService
