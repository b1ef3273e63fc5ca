#include "SorvelUpdate/Install/UpdateInstaller.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include <QUuid>
#include <nlohmann/json.hpp>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Archives/ToolProcess.h"
#include "SorvelCore/Local/Removal/RemovalWalk.h"
#include "SorvelCore/Util/ErrorCaseIdentity.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelPlatform/Dirent/DirectoryReader.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelUpdate/Install/UpdateArchiveListing.h"
#include "SorvelUpdate/Manifest/UpdateManifest.h"

extern char** environ;

namespace sorvel::update {

namespace {

using Case = UpdateInstallError::Case;

// The names a swap leaves in its staging root: the previous copy, the outcome marks, and the version
// it was scheduled for (which only a swap by the exchange's script records).
constexpr const char* backupName = "previous";
constexpr const char* swappedMark = "swapped";
constexpr const char* failedMark = "swap-failed";
constexpr const char* stagedVersionRecord = "staged-version";
// The process the script waits for, in decimal.
constexpr const char* awaitedPidRecord = "awaited-pid";
constexpr const char* extractedName = "extracted";
constexpr std::size_t maxMarkBytes = 256;
// The script's descriptor of the staging root's lock.
constexpr int scriptLockDescriptor = 3;
constexpr auto lockPollInterval = std::chrono::milliseconds(50);

// bsdtar reads and prints names in the locale's character set: the listing and the extraction both run
// in the same UTF-8 locale, so the names checked are the names written.
const std::vector<std::string> toolEnvironment{"LC_ALL=C.UTF-8"};
constexpr const char* envPath = "/usr/bin/env";

std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastComponent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isRegularFile(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A small file read whole, or none when it is missing, a link, not a regular file or larger than
// `limit`. The name is taken without following a link and looked at before anything opens it for
// reading, so that a FIFO or a device in its place is never opened; the file itself is then opened
// through that look, without waiting.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit)
{
    const int looked = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (looked < 0) {
        return std::nullopt;
    }
    struct stat info {};
    const bool regular = ::fstat(looked, &info) == 0 && S_ISREG(info.st_mode) &&
                         static_cast<std::uint64_t>(info.st_size) <= limit;
    const int fd = regular ? ::open(("/proc/self/fd/" + std::to_string(looked)).c_str(),
                                    O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                           : -1;
    ::close(looked);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    bool ok = true;
    while (true) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (content.size() + static_cast<std::size_t>(n) > limit) {
            ok = false;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok ? std::optional<std::string>(std::move(content)) : std::nullopt;
}

// The names in a folder, sorted by their bytes; none when it cannot be read.
std::optional<std::vector<std::string>> sortedNames(const std::string& folder)
{
    int error = 0;
    const auto fd = platform::DirectoryReader::open(folder, error);
    std::vector<platform::DirectoryEntry> entries;
    if (error != 0 || platform::DirectoryReader::readAll(fd.get(), entries) != 0) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (auto& entry : entries) {
        names.push_back(std::move(entry.name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs bsdtar in the tools' locale; answers its standard output's lines (bounded) when asked for them.
std::vector<std::string> runBsdtar(const std::vector<std::string>& arguments, bool keepOutput = false)
{
    std::vector<std::string> command = toolEnvironment;
    command.push_back(UpdateInstaller::bsdtarPath);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    core::ToolProcess::LineHandler keep;
    if (keepOutput) {
        keep = [&](const std::string& line) {
            bytes += line.size() + 1;
            if (lines.size() >= UpdateArchiveListing::maxEntries) {
                throw UpdateInstallError::make(Case::tooManyEntries);
            }
            if (bytes > UpdateArchiveListing::maxListingBytes) {
                throw UpdateInstallError::make(Case::extractionFailed);
            }
            lines.push_back(line);
        };
    }
    core::ToolRun run;
    try {
        run = core::ToolProcess::run(envPath, command, {}, keep);
    } catch (const std::system_error&) {
        throw UpdateInstallError::make(Case::extractionFailed);
    }
    if (run.cancelled) {
        throw CancellationError();
    }
    if (run.status != 0) {
        throw UpdateInstallError::make(Case::extractionFailed);
    }
    return lines;
}

// A program folder's modes hold no set-id, sticky or group- and world-writable bits; folders stay
// open to their owner so that the previous copy can be removed later. Anything but files, folders
// and links (the listing let none through) is refused.
thread_local std::optional<std::string> unexpectedEntry;

int maskMode(const char* path, const struct stat* info, int type, struct FTW*)
{
    if (type == FTW_SL || type == FTW_SLN) {
        return 0;
    }
    if (type == FTW_D || type == FTW_DNR) {
        return ::chmod(path, (info->st_mode & 0755) | 0700) == 0 ? 0 : errno;
    }
    if (type == FTW_F && S_ISREG(info->st_mode)) {
        return ::chmod(path, info->st_mode & 0755) == 0 ? 0 : errno;
    }
    unexpectedEntry = path;
    return -1;
}

void maskModes(const std::string& folder)
{
    unexpectedEntry.reset();
    const int result = ::nftw(folder.c_str(), maskMode, 16, FTW_PHYS | FTW_MOUNT);
    if (unexpectedEntry) {
        throw UpdateInstallError::make(Case::unsafeArchiveEntry, *unexpectedEntry);
    }
    if (result != 0) {
        throw core::SorvelErrors::posix(result > 0 ? result : errno, folder);
    }
}

std::optional<std::string> selfExecutable()
{
    char buffer[PATH_MAX];
    const auto n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::string> trimmedMark(const std::string& path)
{
    auto mark = readSmallFile(path, maxMarkBytes);
    while (mark && !mark->empty() && (mark->back() == '\n' || mark->back() == '\r')) {
        mark->pop_back();
    }
    return mark;
}

bool sameVersion(const std::string& a, const std::string& b)
{
    const auto left = SemanticVersion::tryParse(a);
    const auto right = SemanticVersion::tryParse(b);
    return left && right ? *left == *right : a == b;
}

std::optional<std::string> versionAt(const std::string& programFolder)
{
    const auto file = UpdateInstaller::readVersionFile(programFolder);
    return file ? file->version : std::nullopt;
}

// The program folder an archive's extraction left in `folder`: the first by name, not hidden, that
// holds the version file.
std::optional<std::string> programFolderIn(const std::string& folder)
{
    const auto names = sortedNames(folder);
    if (!names) {
        return std::nullopt;
    }
    for (const auto& name : *names) {
        const auto candidate = folder + "/" + name;
        if (!name.starts_with('.') && isDirectory(candidate) &&
            isRegularFile(candidate + "/" + UpdateInstaller::versionFileName)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// A staging root's lock is an advisory lock on its own folder, taken without waiting: false when another
// holds it (errno EWOULDBLOCK) or the lock cannot be had there.
bool tryLock(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// Polls the lock until `bound` has passed; honours the calling task's cancellation.
bool waitForLock(int fd, std::chrono::nanoseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!tryLock(fd)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        sleepFor(lockPollInterval);
    }
    return true;
}

// Whether the folder open at `fd` is still the one at `path`: not removed (and made again) by a launch
// that settled it meanwhile.
bool stillAt(int fd, const std::string& path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

platform::UniqueFd openFolder(const std::string& path)
{
    return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The process the swap script of `root` waits for; none when none is recorded (or the record is not a
// process id).
std::optional<pid_t> awaitedPid(const std::string& root)
{
    const auto text = trimmedMark(root + "/" + awaitedPidRecord);
    if (!text || text->empty() || text->size() > 10 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const auto pid = std::stoll(*text);
    if (pid <= 0 || pid > INT_MAX) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

bool processRuns(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

constexpr std::string_view stagingInfix = "-update-";

// The name of the program folder whose staging root is named `name` (".<program>-update-<UUID>");
// none for another name.
std::optional<std::string> programOfStagingRoot(std::string_view name)
{
    constexpr std::size_t uuidLength = 36;
    if (name.size() < 2 + stagingInfix.size() + uuidLength || !name.starts_with('.')) {
        return std::nullopt;
    }
    const auto uuid = name.substr(name.size() - uuidLength);
    const auto program = name.substr(1, name.size() - 1 - stagingInfix.size() - uuidLength);
    if (!name.substr(1 + program.size()).starts_with(stagingInfix) || !uuidFromText(uuid)) {
        return std::nullopt;
    }
    return std::string(program);
}

// The staging roots beside `programFolder`, by name.
std::vector<std::string> stagingRootsBeside(const std::string& programFolder)
{
    const auto parent = parentOf(programFolder);
    const auto program = lastComponent(programFolder);
    std::vector<std::string> roots;
    for (const auto& name : sortedNames(parent).value_or(std::vector<std::string>{})) {
        const auto root = parent + "/" + name;
        if (programOfStagingRoot(name) == program && isDirectory(root)) {
            roots.push_back(root);
        }
    }
    return roots;
}

// Whether the swap was scheduled through `root` and its script may still make it: the staged version
// and the process the script waits for are recorded (a settling launch first clears the latter).
std::optional<pid_t> scheduledSwap(const std::string& root)
{
    return isRegularFile(root + "/" + stagedVersionRecord) ? awaitedPid(root) : std::nullopt;
}

UpdateInstallError failureOfMark(const std::string& mark, const std::string& root)
{
    if (mark == "waitTimedOut") {
        return UpdateInstallError::make(Case::swapWaitTimedOut);
    }
    if (mark == "moveAsideFailed") {
        return UpdateInstallError::make(Case::swapMoveAsideFailed);
    }
    if (mark == "restoreFailed") {
        return UpdateInstallError::make(Case::swapRestoreFailed, root + "/" + backupName);
    }
    return UpdateInstallError::make(Case::swapMoveIntoPlaceFailed);
}

} // namespace

UpdateInstallError::UpdateInstallError(Case kind, std::string text)
    : kind_(kind), text_(std::move(text)), description_(errorDescription())
{
}

std::string UpdateInstallError::errorDescription() const
{
    switch (kind_) {
    case Case::targetNotWritable:
        return L("Cannot write to %@. Move Sorvel to a folder you can write to or check folder permissions.",
                 DisplayText::shortenedPath(text_));
    case Case::extractionFailed:
        return L("Could not extract the downloaded update archive.");
    case Case::appBundleNotFound:
        return L("The downloaded archive does not contain Sorvel.");
    case Case::bundleIdentifierMismatch:
        return L("The downloaded app does not match Sorvel\u2019s bundle identifier.");
    case Case::versionMismatch:
        return L("The extracted app version does not match the manifest.");
    case Case::unsafeArchiveEntry:
        return L("The downloaded update archive holds \u201c%@\u201d, which a program folder never holds.",
                 DisplayText::shortenedPath(text_));
    case Case::tooManyEntries:
        return L("The downloaded update archive holds more than %@ entries.",
                 Count{static_cast<std::int64_t>(UpdateArchiveListing::maxEntries)});
    case Case::notAProgramFolder:
        return L("This copy of Sorvel cannot update itself: it was not started from a Sorvel folder.");
    case Case::installedByPackageManager:
        return L(
            "This copy of Sorvel was installed by the system\u2019s package manager (%@). Update it through "
            "the system\u2019s software updates.",
            DisplayText::sanitized(text_));
    case Case::runsInFlatpak:
        return L(
            "This copy of Sorvel runs in a Flatpak. Update it through Flatpak or the system\u2019s software "
            "updates.");
    case Case::swapWaitTimedOut:
        return L("The last update was not installed: Sorvel did not quit in time.");
    case Case::swapMoveAsideFailed:
        return L("The last update was not installed: Sorvel\u2019s folder could not be moved aside.");
    case Case::swapMoveIntoPlaceFailed:
        return L("The last update was not installed: the new version could not be moved into place, and the "
                 "previous version was kept.");
    case Case::swapRestoreFailed:
        return L(
            "The last update was not installed, and the previous version could not be put back. It is kept "
            "in %@.",
            DisplayText::shortenedPath(text_));
    case Case::swapInterrupted:
        return L("The last update was not installed: its installation was interrupted before Sorvel was "
                 "replaced. The download was removed.");
    case Case::runsFromStagingRoot:
        return L("This copy of Sorvel runs from the folder of an update (%@) and cannot update itself.",
                 DisplayText::shortenedPath(text_));
    }
    return {};
}

ErrorIdentity UpdateInstallError::issueIdentity() const
{
    return core::errorCaseIdentity("SorvelUpdate.UpdateInstallError", static_cast<std::int64_t>(kind_),
                                   errorDescription());
}

namespace UpdateInstaller {

std::optional<std::string> programFolder(const std::string& executable)
{
    auto folder = parentOf(executable);
    for (int level = 0; level < 2; ++level) {
        if (isRegularFile(folder + "/" + versionFileName)) {
            return folder;
        }
        if (folder == "/") {
            break;
        }
        folder = parentOf(folder);
    }
    return std::nullopt;
}

std::string runningExecutable()
{
    static const std::string atLaunch = selfExecutable().value_or("");
    return atLaunch;
}

std::optional<ProgramPlace> programPlace(const std::string& given)
{
    constexpr std::string_view deleted = " (deleted)";
    auto executable = given;
    if (executable.ends_with(deleted)) {
        executable.resize(executable.size() - deleted.size());
    }
    // A copy in a staging root is its previous copy or the one unpacked in "extracted/<folder>", by the
    // path alone: once the root is removed, nothing is left there to look at.
    for (auto folder = parentOf(executable); folder.size() > 1; folder = parentOf(folder)) {
        const auto program = programOfStagingRoot(lastComponent(folder));
        if (!program) {
            continue;
        }
        const auto inside = std::string_view(executable).substr(folder.size() + 1);
        std::string_view copy;
        if (inside.starts_with(std::string(backupName) + "/")) {
            copy = inside.substr(0, std::string_view(backupName).size());
        } else if (inside.starts_with(std::string(extractedName) + "/")) {
            const auto slash = inside.find('/', std::string_view(extractedName).size() + 1);
            if (slash == std::string_view::npos) {
                return std::nullopt;
            }
            copy = inside.substr(0, slash);
        } else {
            return std::nullopt;
        }
        return ProgramPlace{parentOf(folder) + "/" + *program, std::string(inside.substr(copy.size() + 1)),
                            folder};
    }
    const auto folder = programFolder(executable);
    if (!folder) {
        return std::nullopt;
    }
    return ProgramPlace{*folder, executable.substr(folder->size() + 1), std::nullopt};
}

void checkReplaceable(const std::string& executable, const std::string& dpkgQuery)
{
    if (Sandbox::isActive()) {
        throw UpdateInstallError::make(Case::runsInFlatpak);
    }
    if (const auto place = programPlace(executable); place && place->stagingRoot) {
        throw UpdateInstallError::make(Case::runsFromStagingRoot, *place->stagingRoot);
    }
    // "package[, package…]: path" for an owned file; status 1 and nothing for one dpkg does not know.
    std::optional<std::string> owner;
    try {
        const auto run =
            core::ToolProcess::run(dpkgQuery, {"-S", executable}, {}, [&](const std::string& line) {
                const auto colon = line.find(": ");
                if (!owner && colon != std::string::npos && !line.starts_with("diversion ")) {
                    owner = line.substr(0, std::min<std::size_t>(colon, 200));
                }
            });
        if (run.cancelled) {
            throw CancellationError();
        }
        if (run.status != 0) {
            return;
        }
    } catch (const std::system_error&) {
        // Without dpkg no package owns anything.
        return;
    }
    if (owner) {
        throw UpdateInstallError::make(Case::installedByPackageManager, *owner);
    }
}

std::string stagingRootFor(const std::string& programFolder)
{
    return parentOf(programFolder) + "/." + lastComponent(programFolder) + "-update-" +
           uuidText(QUuid::createUuid());
}

StagingRoot StagingRoot::create(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0) {
        throw core::SorvelErrors::posix(errno, path);
    }
    auto fd = openFolder(path);
    // The folder is new and empty: only a launch settling earlier updates in this instant, which takes
    // it for one an ended copy left and removes it, could hold it or have removed it.
    if (!fd || !tryLock(fd.get()) || !stillAt(fd.get(), path)) {
        const int error = errno;
        throw core::SorvelErrors::posix(error == 0 ? ENOENT : error, path);
    }
    return StagingRoot(path, std::move(fd));
}

void StagingRoot::remove()
{
    if (!path_.empty()) {
        core::RemovalWalk::removeOwnTree(path_);
    }
    release();
}

std::string extractArchive(const std::string& archive, const std::string& folder)
{
    if (const int error = AppPaths::createDirectories(folder)) {
        throw core::SorvelErrors::posix(error, folder);
    }
    const auto names = runBsdtar({"-t", "-f", archive}, true);
    const auto longForm = runBsdtar({"-t", "-v", "-f", archive}, true);
    const auto entries = UpdateArchiveListing::parse(names, longForm);
    if (!entries) {
        throw UpdateInstallError::make(Case::extractionFailed);
    }
    if (auto refused = UpdateArchiveListing::firstRefusedEntry(*entries)) {
        throw UpdateInstallError::make(Case::unsafeArchiveEntry, *refused);
    }
    checkCancellation();
    // Never -P: bsdtar's own refusals of absolute names, ".." and writes through links stay on.
    runBsdtar({"-x", "--no-same-owner", "--no-same-permissions", "--no-xattrs", "--no-acls", "--no-fflags",
               "-f", archive, "-C", folder});
    maskModes(folder);

    if (!sortedNames(folder)) {
        throw core::SorvelErrors::posix(errno, folder);
    }
    if (auto found = programFolderIn(folder)) {
        return *found;
    }
    throw UpdateInstallError::make(Case::appBundleNotFound);
}

std::optional<VersionFile> parseVersionFile(std::string_view content)
{
    const auto info = nlohmann::json::parse(content, nullptr, false);
    if (!info.is_object()) {
        return std::nullopt;
    }
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = info.find(key);
        return found != info.end() && found->is_string() ? std::optional(found->get<std::string>())
                                                         : std::nullopt;
    };
    return VersionFile{text("id"), text("version")};
}

std::optional<VersionFile> readVersionFile(const std::string& programFolder)
{
    if (!isDirectory(programFolder)) {
        return std::nullopt;
    }
    const auto content = readSmallFile(programFolder + "/" + versionFileName, maxVersionFileBytes);
    return content ? parseVersionFile(*content) : std::nullopt;
}

std::string backupPath(const std::string& stagingRoot)
{
    return stagingRoot + "/" + backupName;
}

bool volumeRefusesExchangeBeside(const std::string& programFolder)
{
    StagingRoot root;
    try {
        root = StagingRoot::create(stagingRootFor(programFolder));
    } catch (const std::exception&) {
        return false;
    }
    const auto first = root.path() + "/a";
    const auto second = root.path() + "/b";
    int code = ENOENT;
    if (::mkdir(first.c_str(), 0700) == 0 && ::mkdir(second.c_str(), 0700) == 0) {
        code = platform::exchangeItems(first, second);
    }
    ::rmdir(first.c_str());
    ::rmdir(second.c_str());
    ::rmdir(root.path().c_str());
    return platform::isExchangeRefused(code);
}

void validateStagedApp(const std::string& stagedApp, const std::string& expectedVersion)
{
    const auto info = readVersionFile(stagedApp);
    if (!info) {
        throw UpdateInstallError::make(Case::appBundleNotFound);
    }
    if (info->id != std::optional<std::string>(expectedBundleIdentifier)) {
        throw UpdateInstallError::make(Case::bundleIdentifierMismatch);
    }
    const auto staged = info->version ? SemanticVersion::tryParse(*info->version) : std::nullopt;
    const auto expected = SemanticVersion::tryParse(expectedVersion);
    if (!staged || !expected || *staged != *expected) {
        throw UpdateInstallError::make(Case::versionMismatch);
    }
    const auto launcher = stagedApp + "/" + launcherName;
    if (!isRegularFile(launcher) || ::access(launcher.c_str(), X_OK) != 0) {
        throw UpdateInstallError::make(Case::appBundleNotFound);
    }
}

std::string shellQuoted(const std::string& path)
{
    std::string quoted = "'";
    for (char c : path) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string buildSwapScript(std::int32_t pid, const std::string& stagedApp, const std::string& targetApp,
                            const std::string& stagingRoot, bool relaunch)
{
    // The exchange leaves the program whole at its place at every moment: the old copy or the new.
    // Where the volume refuses it, every move is a rename within one file system (mv -T never moves
    // into a folder of that name), so the program is whole at its place or in the backup. The marks
    // tell the next launch what happened. Descriptor 3, where the program hands it in, holds the
    // staging root's lock to the script's end: the tools that move the folders keep it, the polls of
    // the wait and the relaunched program do not, so that nothing outlives the script with it.
    const auto last = relaunch ? "exec \"$TARGET\"/" + std::string(launcherName) + " 3>&-" : std::string(":");
    const auto refused = std::to_string(exchangeRefusedStatus);
    return "set -eu\n"
           "PID=" +
           std::to_string(pid) +
           "\n"
           "TARGET=" +
           shellQuoted(targetApp) +
           "\n"
           "BACKUP=" +
           shellQuoted(backupPath(stagingRoot)) +
           "\n"
           "STAGED=" +
           shellQuoted(stagedApp) +
           "\n"
           "ROOT=" +
           shellQuoted(stagingRoot) +
           "\n"
           "EXCHANGE=\"$ROOT\"/" +
           exchangeHelperName +
           "\n"
           "\n"
           "fail() {\n"
           "  echo \"$1\" > \"$ROOT/" +
           failedMark +
           "\" || true\n"
           "  exit 1\n"
           "}\n"
           "\n"
           "i=0\n"
           "while /bin/kill -0 \"$PID\" 2>/dev/null 3>&-; do\n"
           "  i=$((i + 1))\n"
           "  [ \"$i\" -ge 150 ] && fail waitTimedOut\n"
           "  /bin/sleep 0.1 3>&-\n"
           "done\n"
           "\n"
           "if [ -e \"$TARGET\" ] || [ -L \"$TARGET\" ]; then\n"
           "  exchanged=" +
           refused +
           "\n"
           "  if [ -x \"$EXCHANGE\" ]; then\n"
           "    exchanged=0\n"
           "    \"$EXCHANGE\" \"$STAGED\" \"$TARGET\" || exchanged=$?\n"
           "  fi\n"
           "  if [ \"$exchanged\" -eq 0 ]; then\n"
           "    /bin/mv -T \"$STAGED\" \"$BACKUP\" || true\n"
           "  elif [ \"$exchanged\" -eq " +
           refused +
           " ]; then\n"
           "    /bin/mv -T \"$TARGET\" \"$BACKUP\" || fail moveAsideFailed\n"
           "    if ! /bin/mv -T \"$STAGED\" \"$TARGET\"; then\n"
           "      /bin/mv -T \"$BACKUP\" \"$TARGET\" || fail restoreFailed\n"
           "      fail moveIntoPlaceFailed\n"
           "    fi\n"
           "  else\n"
           "    fail moveIntoPlaceFailed\n"
           "  fi\n"
           "elif ! /bin/mv -T \"$STAGED\" \"$TARGET\"; then\n"
           "  fail moveIntoPlaceFailed\n"
           "fi\n"
           "\n"
           ": > \"$ROOT/" +
           swappedMark + "\"\n" + last;
}

void prepareSwap(const std::string& stagedApp, const std::string& stagingRoot, const std::string& targetApp,
                 std::int32_t pid, const std::string& exchangeHelper)
{
    const auto folder = parentOf(targetApp);
    if (::access(folder.c_str(), W_OK) != 0) {
        throw UpdateInstallError::make(Case::targetNotWritable, folder);
    }
    // Moving a folder to another parent rewrites its "..": the folder itself must be writable too.
    struct stat target {};
    struct stat staged {};
    struct stat root {};
    const bool hasTarget = ::lstat(targetApp.c_str(), &target) == 0;
    if (hasTarget && S_ISDIR(target.st_mode) && ::access(targetApp.c_str(), W_OK) != 0) {
        throw UpdateInstallError::make(Case::targetNotWritable, targetApp);
    }
    if (::lstat(stagedApp.c_str(), &staged) != 0 || ::lstat(stagingRoot.c_str(), &root) != 0) {
        throw core::SorvelErrors::posix(errno, stagedApp);
    }
    // mv copies where it cannot rename; a copy cut short would leave half a program in place.
    if (staged.st_dev != root.st_dev || (hasTarget && target.st_dev != root.st_dev)) {
        throw UpdateInstallError::make(Case::targetNotWritable, folder);
    }

    // What the next launch compares the program's path with: once the exchange is made, the staged
    // copy's own place holds the previous one.
    const auto stagedFile = readVersionFile(stagedApp);
    if (!stagedFile || !stagedFile->version) {
        throw UpdateInstallError::make(Case::appBundleNotFound);
    }
    // The pid first: with the record, a launch that finds the root held knows the swap is scheduled.
    platform::writeDocument(stagingRoot + "/" + awaitedPidRecord, std::to_string(pid));
    platform::writeDocument(stagingRoot + "/" + stagedVersionRecord, *stagedFile->version);
    // The helper is the running copy's, so that it answers the script this copy writes.
    if (!exchangeHelper.empty() && isRegularFile(exchangeHelper)) {
        platform::FileCopyOptions options;
        options.metadataParts = platform::modePart;
        const auto copied =
            platform::copyRegularFile(exchangeHelper, stagingRoot + "/" + exchangeHelperName, options);
        if (copied.code != 0) {
            throw core::SorvelErrors::posix(copied.code, stagingRoot + "/" + exchangeHelperName);
        }
    }
}

std::int32_t scheduleSwapAndRelaunch(const std::string& stagedApp, const StagingRoot& stagingRoot,
                                     const std::string& targetApp, std::int32_t pid, bool relaunch,
                                     const std::string& exchangeHelper)
{
    const auto& root = stagingRoot.path();
    if (stagingRoot.lockDescriptor() < 0) {
        throw core::SorvelErrors::posix(EBADF, root);
    }
    prepareSwap(stagedApp, root, targetApp, pid, exchangeHelper);
    const auto script = buildSwapScript(pid, stagedApp, targetApp, root, relaunch);
    // Duplicated above the script's descriptors first, so that its duplication onto the script's own
    // is always a descriptor of its own, which exec leaves open.
    const platform::UniqueFd lock(::fcntl(stagingRoot.lockDescriptor(), F_DUPFD_CLOEXEC, 10));
    if (!lock) {
        throw core::SorvelErrors::posix(errno, root);
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, lock.get(), scriptLockDescriptor);
    // Nothing else of this process reaches the script or the program it starts.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, scriptLockDescriptor + 1);
    // A session of its own: the script outlives the program and its terminal.
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t child = 0;
    const int error =
        ::posix_spawn(&child, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        throw core::SorvelErrors::posix(error, "/bin/sh");
    }
    return child;
}

std::string SwapOutcome::description() const
{
    if (underWay) {
        return L("An update is being installed.");
    }
    if (installed) {
        return L("Sorvel was updated to version %@.", DisplayText::sanitized(version));
    }
    return failure ? failure->errorDescription() : std::string();
}

namespace {

// One staging root beside the program's folder; none when there is nothing to tell of it. What stands
// at the program's path decides, before any mark: a mark tells only how far the script thought it
// came, and a script ended between a step and its mark (its helper killed after the exchange, say)
// leaves a mark that says otherwise.
std::optional<SwapOutcome> settleRoot(const std::string& root, const std::string& programFolder)
{
    const auto lock = openFolder(root);
    if (!lock) {
        return std::nullopt;
    }
    if (!tryLock(lock.get())) {
        // Held by the copy that prepares an update here, by the swap script it scheduled, or by a launch
        // that settles the root (which first clears the pid the script waits for). Only a scheduled
        // swap is this launch's to tell: it is under way.
        const auto awaited = scheduledSwap(root);
        if (!awaited) {
            return std::nullopt;
        }
        SwapOutcome underWay;
        underWay.underWay = true;
        if (processRuns(*awaited)) {
            return underWay;
        }
        // The program the script waits for has ended: the swap is being made, and takes a moment.
        if (!waitForLock(lock.get(), swapUnderWayWait)) {
            return scheduledSwap(root) ? std::optional(underWay) : std::nullopt;
        }
    }
    if (!stillAt(lock.get(), root)) {
        return std::nullopt;
    }
    // From here the root is this launch's to settle, and a launch that finds it held leaves it to this one.
    ::unlink((root + "/" + awaitedPidRecord).c_str());
    const auto backup = backupPath(root);
    struct stat info {};
    const bool hasBackup = ::lstat(backup.c_str(), &info) == 0;
    const auto failed = trimmedMark(root + "/" + failedMark);
    const bool swapped = isRegularFile(root + "/" + swappedMark);
    const auto recorded = trimmedMark(root + "/" + stagedVersionRecord);
    // A root the swap never reached (the program ended before it scheduled one) goes without a word.
    if (!recorded && !failed && !swapped && !hasBackup) {
        core::RemovalWalk::removeOwnTree(root);
        return std::nullopt;
    }
    const auto atTarget = versionAt(programFolder);
    // The copy still in "extracted": the staged one until the exchange, the previous one after it.
    const auto waiting = programFolderIn(root + "/" + extractedName);
    const auto waitingVersion = waiting ? versionAt(*waiting) : std::nullopt;
    // The staged version: recorded; for a root of the script that only moves, the copy still waiting.
    const auto staged = recorded ? recorded : waitingVersion;

    SwapOutcome outcome;
    // Without a staged version to compare with (the script that only moves, its copy gone from
    // "extracted"), the copy at the path is the staged one unless the script said it failed.
    const bool installed = atTarget && (staged ? sameVersion(*atTarget, *staged) : !failed);
    // Where the previous copy is kept when none stands at the program's path: the backup, or the
    // copy the exchange left in "extracted".
    std::optional<std::string> kept;
    if (hasBackup) {
        kept = backup;
    } else if (waiting && recorded && !(waitingVersion && sameVersion(*waitingVersion, *recorded))) {
        kept = *waiting;
    }
    if (installed) {
        outcome.installed = true;
        outcome.version = *atTarget;
    } else if (!atTarget && kept) {
        // Nothing whole at the program's path: the previous copy is all there is, and stays.
        outcome.failure = UpdateInstallError::make(Case::swapRestoreFailed, *kept);
    } else {
        outcome.failure = failed ? failureOfMark(*failed, root) : UpdateInstallError::make(Case::swapInterrupted);
        // A copy not the staged one stands at the path: the previous version was kept there, whatever
        // the mark says of putting it back.
        if (atTarget && outcome.failure->kind() == Case::swapRestoreFailed) {
            outcome.failure = UpdateInstallError::make(Case::swapMoveIntoPlaceFailed);
        }
    }
    // The previous copy stays where it is the only copy left.
    const bool previousStillNeeded = outcome.failure && outcome.failure->kind() == Case::swapRestoreFailed;
    if (!previousStillNeeded) {
        core::RemovalWalk::removeOwnTree(root);
    }
    return outcome;
}

} // namespace

std::optional<SwapOutcome> settlePreviousSwap(const std::string& programFolder)
{
    std::optional<SwapOutcome> told;
    for (const auto& root : stagingRootsBeside(programFolder)) {
        auto outcome = settleRoot(root, programFolder);
        if (outcome && !told) {
            told = std::move(outcome);
        }
    }
    return told;
}

std::optional<std::string> swapUnderWay(const std::string& programFolder)
{
    for (const auto& root : stagingRootsBeside(programFolder)) {
        // Looked at under the lock it may take for a moment: a root it gets is no swap's any more.
        const auto lock = openFolder(root);
        if (lock && !tryLock(lock.get()) && scheduledSwap(root)) {
            return root;
        }
    }
    return std::nullopt;
}

bool waitForSwapEnd(const std::string& root, std::chrono::nanoseconds bound)
{
    const auto lock = openFolder(root);
    return !lock || waitForLock(lock.get(), bound);
}

} // namespace UpdateInstaller

} // namespace sorvel::update
