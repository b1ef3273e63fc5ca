// Turning a verified update archive into the installed program: unpacked (after its listing passed)
// into a hidden sibling of the program's folder, checked to be this program in the announced
// version, then swapped into place by a detached shell script once the program has quit. Both renames
// of the swap stay on one file system, the previous copy is kept until the new one has started, and a
// swap that failed is told at the next launch. A copy the system's packages or Flatpak own is never
// replaced.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::update {

class UpdateInstallError : public std::exception, public IssueDescribing {
public:
    enum class Case {
        targetNotWritable,
        extractionFailed,
        appBundleNotFound,
        bundleIdentifierMismatch,
        versionMismatch,
        unsafeArchiveEntry,
        notAProgramFolder,
        installedByPackageManager,
        runsInFlatpak,
        // Told at the launch after a swap that did not happen; the previous copy is back in place.
        swapWaitTimedOut,
        swapMoveAsideFailed,
        swapMoveIntoPlaceFailed,
        // The previous copy could not be put back: it is kept at `text`.
        swapRestoreFailed,
    };

    // `text`: the folder for targetNotWritable, the entry's name for unsafeArchiveEntry, the package for
    // installedByPackageManager, where the previous copy is for swapRestoreFailed; empty otherwise.
    static UpdateInstallError make(Case kind, std::string text = {})
    {
        return UpdateInstallError(kind, std::move(text));
    }

    Case kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::string errorDescription() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const UpdateInstallError& other) const
    {
        return kind_ == other.kind_ && text_ == other.text_;
    }

private:
    UpdateInstallError(Case kind, std::string text);
    Case kind_;
    std::string text_;
    std::string description_;
};

namespace UpdateInstaller {

// The identifier an update's version file must carry.
inline constexpr const char* expectedBundleIdentifier = "vantrel.Sorvel";
// A program folder holds this file ({"id": …, "version": …}) and the launcher beside it.
inline constexpr const char* versionFileName = "version.json";
inline constexpr const char* launcherName = "sorvel";
inline constexpr std::size_t maxVersionFileBytes = 64 * 1024;
// Where the tools are; tests hand in stand-ins for dpkg-query.
inline constexpr const char* bsdtarPath = "/usr/bin/bsdtar";
inline constexpr const char* dpkgQueryPath = "/usr/bin/dpkg-query";

// The program folder of an executable: its own folder, or the one above it, whichever first holds the
// version file; none for a program not run from such a folder (a build tree).
std::optional<std::string> programFolder(const std::string& executable);
// The running program's executable, through /proc/self/exe.
std::string runningExecutable();

// Throws installedByPackageManager when dpkg owns `executable` (`dpkg-query -S` answers for it), or
// runsInFlatpak inside a Flatpak sandbox; returns for a copy the program may replace itself.
void checkReplaceable(const std::string& executable, const std::string& dpkgQuery = dpkgQueryPath);

// A new staging root for an update of `programFolder`: a hidden sibling ".<name>-update-<UUID>", so that
// the swap's renames never cross a file system. Not created.
std::string stagingRootFor(const std::string& programFolder);

// Lists the archive, refuses it (unsafeArchiveEntry) when an entry is one a program folder never holds,
// unpacks it with bsdtar into `folder` (created; mode 0700), masks every mode to 0755, and answers the
// first top-level folder, by name, not hidden, that holds the version file (appBundleNotFound when none
// does). A tool that fails throws extractionFailed. Blocking; ended when the calling task is cancelled.
std::string extractArchive(const std::string& archive, const std::string& folder);

// Returns when the unpacked folder is this program in `expectedVersion` (equal as versions): a readable
// version file (else appBundleNotFound) whose "id" is exactly the expected identifier
// (bundleIdentifierMismatch) and whose "version" parses and matches (versionMismatch), with an
// executable launcher (appBundleNotFound).
void validateStagedApp(const std::string& stagedApp, const std::string& expectedVersion);

// A path between single quotes, each quote inside written '\''.
std::string shellQuoted(const std::string& path);

// The script that waits up to 15 s for `pid` to end, moves `targetApp` aside into the staging root and
// the staged folder into its place (putting the previous copy back when that fails), marks the
// staging root with the outcome, and with `relaunch` starts the new launcher.
std::string buildSwapScript(std::int32_t pid, const std::string& stagedApp, const std::string& targetApp,
                            const std::string& stagingRoot, bool relaunch);

// Starts the script detached from this process (its own session, standard streams on the null
// device) and returns its pid at once. Throws targetNotWritable when the target or its folder cannot be
// written or the staged copy lies on another file system.
std::int32_t scheduleSwapAndRelaunch(const std::string& stagedApp, const std::string& stagingRoot,
                                     const std::string& targetApp, std::int32_t pid, bool relaunch);

// At launch: settles the staging roots an earlier update left beside `programFolder`. A swap that
// happened has its root (and the previous copy in it) removed; a swap that failed is answered as its
// error, its root removed unless the previous copy is still in it; a root that never reached the swap
// is removed. None when there is nothing to tell.
std::optional<UpdateInstallError> settlePreviousSwap(const std::string& programFolder);

} // namespace UpdateInstaller

} // namespace sorvel::update
