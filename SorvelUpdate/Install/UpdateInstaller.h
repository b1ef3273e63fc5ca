// Turning a verified update archive into the installed program: unpacked (after its listing passed)
// into a hidden sibling of the program's folder, checked to be this program in the announced
// version, then swapped into place by a detached shell script once the program has quit. The swap is
// one exchange of the two folders (the exchange helper), so the program's path always holds a whole
// copy; where the volume has no exchange, two renames on one file system. The previous copy is kept
// until the new one has started, and the next launch tells by the version at the program's path
// whether the update was installed. The staging root is locked from its making to the script's end, so
// that no other launch settles it meanwhile. A copy the system's packages or Flatpak own is never
// replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelPlatform/Copy/UniqueFd.h"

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
        // More entries than UpdateArchiveListing::maxEntries.
        tooManyEntries,
        notAProgramFolder,
        installedByPackageManager,
        runsInFlatpak,
        // Told at the launch after a swap that did not happen; the previous copy is back in place.
        swapWaitTimedOut,
        swapMoveAsideFailed,
        swapMoveIntoPlaceFailed,
        // The previous copy could not be put back: it is kept at `text`.
        swapRestoreFailed,
        // Ended (a crash, a power cut) after it was scheduled and before the new copy took the place.
        swapInterrupted,
        // The running copy lies in an update's staging root (`text`).
        runsFromStagingRoot,
    };

    // `text`: the folder for targetNotWritable, the entry's name for unsafeArchiveEntry, the package for
    // installedByPackageManager, where the previous copy is for swapRestoreFailed, the root for
    // runsFromStagingRoot; empty otherwise.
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
// The exchange helper: shipped beside the launcher, copied into the staging root as `exchangeHelperName`.
inline constexpr const char* exchangeHelperName = "sorvel-exchange";
// Its exit status when the volume has no exchange.
inline constexpr int exchangeRefusedStatus = 3;
// Where the tools are; tests hand in stand-ins for dpkg-query.
inline constexpr const char* bsdtarPath = "/usr/bin/bsdtar";
inline constexpr const char* dpkgQueryPath = "/usr/bin/dpkg-query";

// The program folder of an executable: its own folder, or the one above it, whichever first holds the
// version file; none for a program not run from such a folder (a build tree).
std::optional<std::string> programFolder(const std::string& executable);
// The running program's executable, through /proc/self/exe, as it was at the first call: a swap moves
// the copy a program runs from into the staging root, and /proc/self/exe follows it there. main()
// calls it first thing.
std::string runningExecutable();

// Where a program runs from: the program folder an update of it replaces, and its executable's path
// inside its own copy ("sorvel").
struct ProgramPlace {
    std::string folder;
    std::string executable;
    // Set for a copy inside this staging root (one a swap moved there, or its unpacked update): `folder`
    // is then the program folder beside the root, whose update it is.
    std::optional<std::string> stagingRoot;
    bool operator==(const ProgramPlace&) const = default;
};
// The place of `executable` (a path as /proc/self/exe gives it, " (deleted)" and all); none for a
// program not run from a program folder.
std::optional<ProgramPlace> programPlace(const std::string& executable);

// Throws installedByPackageManager when dpkg owns `executable` (`dpkg-query -S` answers for it),
// runsInFlatpak inside a Flatpak sandbox, or runsFromStagingRoot for a copy inside an update's staging
// root (which an update would be installed into); returns for a copy the program may replace itself.
void checkReplaceable(const std::string& executable, const std::string& dpkgQuery = dpkgQueryPath);

// A new staging root for an update of `programFolder`: a hidden sibling ".<name>-update-<UUID>", so that
// the swap's renames never cross a file system. Not created.
std::string stagingRootFor(const std::string& programFolder);

// The version file's two fields, each none when absent or not a text; none when the content is not a
// JSON object.
struct VersionFile {
    std::optional<std::string> id;
    std::optional<std::string> version;
};
std::optional<VersionFile> parseVersionFile(std::string_view content);

// The version file of a program folder, read without following a link or waiting on anything that is
// not a regular file; none when it cannot be read that way or is larger than maxVersionFileBytes.
std::optional<VersionFile> readVersionFile(const std::string& programFolder);

// A staging root this process holds. Its lock (an advisory lock on the folder itself) tells every other
// launch that an update is being prepared or swapped through it, and the settling of earlier updates
// leaves a held root alone. The swap script inherits the lock and holds it until it ends; the kernel lets
// it go however its holders end, so the root of a script that was killed is free again.
class StagingRoot {
public:
    // Makes the folder (mode 0700) and takes its lock; throws the system's error.
    static StagingRoot create(const std::string& path);

    // Its end lets the lock go and leaves the folder as it is.
    StagingRoot() = default;

    const std::string& path() const { return path_; }
    // The descriptor that holds the lock; -1 once let go.
    int lockDescriptor() const { return fd_.get(); }
    // Removes the folder and everything in it with the lock held, then lets it go.
    void remove();
    // Lets the lock go now (once the swap script holds it too).
    void release() { fd_.reset(); }

private:
    StagingRoot(std::string path, platform::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    std::string path_;
    platform::UniqueFd fd_;
};

// How long a launch waits for the swap of a root whose script has seen the program end (the exchange
// and the marks take a moment) before it leaves the root to a later launch.
inline constexpr std::chrono::seconds swapUnderWayWait{10};
// How long a launch waits for a swap script to end: its wait for the program (15 s) and its moves.
inline constexpr std::chrono::seconds swapScriptWait{30};

// A staging root beside `programFolder` whose swap script runs (it holds the root's lock, and the swap
// was scheduled there): the update is being installed. None when there is none.
std::optional<std::string> swapUnderWay(const std::string& programFolder);
// Waits until the swap script of `root` has ended (its lock is free, or the root is gone), `bound` at
// most; false when it still runs then. Ends with CancellationError when the calling task is cancelled.
bool waitForSwapEnd(const std::string& root, std::chrono::nanoseconds bound);

// Where a swap through `stagingRoot` keeps the previous copy.
std::string backupPath(const std::string& stagingRoot);

// Whether the volume of `programFolder` refuses to exchange two folders in one step: tried on two
// folders of a short-lived hidden root beside it (one the next launch would clear). False where the
// exchange works, and where nothing can be made there to try it.
bool volumeRefusesExchangeBeside(const std::string& programFolder);

// Lists the archive, refuses it when an entry is one a program folder never holds (unsafeArchiveEntry)
// or when it holds more entries than UpdateArchiveListing::maxEntries (tooManyEntries), unpacks it with
// bsdtar into `folder` (created; mode 0700), masks every mode to 0755, and answers the first top-level
// folder, by name, not hidden, that holds the version file (appBundleNotFound when none does). A tool
// that fails throws extractionFailed. Blocking; ended when the calling task is cancelled.
std::string extractArchive(const std::string& archive, const std::string& folder);

// Returns when the unpacked folder is this program in `expectedVersion` (equal as versions): a readable
// version file (else appBundleNotFound) whose "id" is exactly the expected identifier
// (bundleIdentifierMismatch) and whose "version" parses and matches (versionMismatch), with an
// executable launcher (appBundleNotFound).
void validateStagedApp(const std::string& stagedApp, const std::string& expectedVersion);

// A path between single quotes, each quote inside written '\''.
std::string shellQuoted(const std::string& path);

// The script that waits up to 15 s for `pid` to end, exchanges the staged folder and `targetApp` with the
// helper in the staging root and keeps the previous copy as the backup there; where the volume refuses
// the exchange (or there is no helper), moves `targetApp` aside and the staged folder into its place
// (putting the previous copy back when that fails). It marks the staging root with the outcome, and
// with `relaunch` starts the new launcher.
std::string buildSwapScript(std::int32_t pid, const std::string& stagedApp, const std::string& targetApp,
                            const std::string& stagingRoot, bool relaunch);

// What the script needs before it starts: checks that the target and its folder can be written and that
// the staged copy lies on their file system (targetNotWritable otherwise), records the process the
// script waits for (`pid`) and then the staged version in the staging root, and copies `exchangeHelper`
// there (none when empty or missing: the script then moves the folders one after the other).
void prepareSwap(const std::string& stagedApp, const std::string& stagingRoot, const std::string& targetApp,
                 std::int32_t pid, const std::string& exchangeHelper);

// prepareSwap, then the script started detached from this process (its own session, standard streams
// on the null device) with the root's lock, which it holds to its end; returns its pid at once. The
// caller may let its own hold go then.
std::int32_t scheduleSwapAndRelaunch(const std::string& stagedApp, const StagingRoot& stagingRoot,
                                     const std::string& targetApp, std::int32_t pid, bool relaunch,
                                     const std::string& exchangeHelper);

// What the next launch tells of an update that was scheduled.
struct SwapOutcome {
    // The staged version stands at the program's path.
    bool installed = false;
    std::string version;
    // Why it was not installed.
    std::optional<UpdateInstallError> failure;
    // Its swap script still runs (it waits for the program it replaces to end, or swaps): the root is
    // left to it, and to the launch it starts.
    bool underWay = false;

    std::string description() const;
    bool operator==(const SwapOutcome&) const = default;
};

// At launch: settles the staging roots an earlier update left beside `programFolder`, telling by the
// version file at the program's path against the staged version whether the update was installed. A
// swap that happened, however far its script came, has its root (and the previous copy in it)
// removed; one that did not is answered with its reason and its root (the download) removed, unless
// the previous copy is in it and nowhere else; a root that never reached the swap is removed without
// a word. Each root is settled under its lock, so two launches never settle one at once. A root held
// by a running copy that prepares an update is left without a word; one whose swap script runs is
// answered as under way and left, unless the program it waits for has ended: then the swap is waited
// for (swapUnderWayWait at most) and told. None when there is nothing to tell; the first outcome, by
// the roots' names, otherwise. The waits end with CancellationError when the calling task is cancelled.
std::optional<SwapOutcome> settlePreviousSwap(const std::string& programFolder);

} // namespace UpdateInstaller

} // namespace sorvel::update
