#include "SorvelPlatform/Write/LocalWrite.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <initializer_list>
#include <linux/fs.h>
#include <linux/magic.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QString>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Copy/UniqueFd.h"

namespace sorvel::platform {

namespace {

int systemRenameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags)
{
    return static_cast<int>(::syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags));
}

bool flagRefused(int code)
{
    return code == EINVAL || code == ENOSYS || code == ENOTSUP || code == EOPNOTSUPP;
}

bool linkRefused(int code)
{
    return code == EPERM || code == EMLINK || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

// The folder that holds `name` (relative to `folder`), opened only to be examined.
UniqueFd holderOf(int folder, const std::string& name)
{
    return UniqueFd(::openat(folder, splitPath(name).folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// Volumes served through FUSE (exFAT or NTFS drivers among them) that refuse both the no-replace flag
// and hard links; the narrow race of a look-up before a plain rename is accepted there alone.
bool isFuseVolume(int holder)
{
    struct statfs volume {};
    return holder >= 0 && ::fstatfs(holder, &volume) == 0 &&
           static_cast<unsigned long>(volume.f_type) == FUSE_SUPER_MAGIC;
}

void noteLookUpRename(int holder)
{
    struct stat st {};
    if (::fstat(holder, &st) != 0) {
        return;
    }
    static std::mutex lock;
    static std::set<dev_t> noted;
    {
        std::lock_guard guard(lock);
        if (!noted.insert(st.st_dev).second) {
            return;
        }
    }
    std::string path(4096, '\0');
    const auto n = ::readlink(("/proc/self/fd/" + std::to_string(holder)).c_str(), path.data(), path.size());
    path.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    Log::notice(LogCategory::fileOps,
                "renames on this volume look the name up first: it refuses exclusive renames and hard links",
                LogParams{{"path", path}});
}

// A rename where the new name must be free, on a FUSE volume that offers no exclusive rename.
int renameIfAbsent(int holder, int fromFolder, const std::string& from, int toFolder, const std::string& to)
{
    noteLookUpRename(holder);
    struct stat st {};
    if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return EEXIST;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

// Errors of an O_TMPFILE open that mean "not on this file system", not "not here".
bool unnamedUnsupported(int code)
{
    return code == EOPNOTSUPP || code == ENOTSUP || code == EISDIR || code == EINVAL || code == ENOSYS;
}

// A UUID written wholly in one case: upper for local working names, lower for a server's.
bool isUuidInCase(std::string_view text, bool upper)
{
    return text.size() == 36 && uuidFromText(text) && std::none_of(text.begin(), text.end(), [upper](char c) {
               const auto u = static_cast<unsigned char>(c);
               return upper ? std::islower(u) != 0 : std::isupper(u) != 0;
           });
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Which side a data failure belongs to when the call itself does not say: the source's when it went
// away or stopped short of its end with an I/O error, the destination's otherwise.
FailedSide sideOf(const DataCopyError& error, int sourceFolder, const std::string& source, const struct stat& opened)
{
    if (error.side() != FailedSide::unknown) {
        return error.side();
    }
    struct stat now {};
    if (::fstatat(sourceFolder, source.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
        return FailedSide::source;
    }
    if (error.code().value() == EIO && error.bytesDone() < opened.st_size) {
        return FailedSide::source;
    }
    return FailedSide::destination;
}

} // namespace

int renameNoReplaceAt(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                      Renameat2Function renameat2Call)
{
    if (renameat2Call == nullptr) {
        renameat2Call = systemRenameat2;
    }
    if (renameat2Call(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int code = errno;
    if (!flagRefused(code)) {
        return code;
    }
    struct stat st {};
    if (::fstatat(fromFolder, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    // EINVAL is also the answer for a folder moved into itself; that one is never retried.
    if (S_ISDIR(st.st_mode) && code == EINVAL && fromFolder == toFolder && to.starts_with(from + "/")) {
        return EINVAL;
    }
    if (S_ISDIR(st.st_mode)) {
        const auto holder = holderOf(fromFolder, from);
        return isFuseVolume(holder.get()) ? renameIfAbsent(holder.get(), fromFolder, from, toFolder, to)
                                          : ENOTSUP;
    }
    // link() refuses an existing name, so nothing is replaced here either.
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0) {
        const int linkCode = errno;
        if (!linkRefused(linkCode)) {
            return linkCode;
        }
        const auto holder = holderOf(fromFolder, from);
        return isFuseVolume(holder.get()) ? renameIfAbsent(holder.get(), fromFolder, from, toFolder, to)
                                          : ENOTSUP;
    }
    if (::unlinkat(fromFolder, from.c_str(), 0) != 0) {
        const int unlinkCode = errno;
        ::unlinkat(toFolder, to.c_str(), 0);
        return unlinkCode;
    }
    return 0;
}

int renameNoReplace(const std::string& source, const std::string& destination,
                    Renameat2Function renameat2Call)
{
    return renameNoReplaceAt(AT_FDCWD, source, AT_FDCWD, destination, renameat2Call);
}

int exchangeItems(const std::string& first, const std::string& second, Renameat2Function renameat2Call)
{
    if (renameat2Call == nullptr) {
        renameat2Call = systemRenameat2;
    }
    return renameat2Call(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

bool isExchangeRefused(int code)
{
    return flagRefused(code);
}

namespace {

std::string_view prefixOf(WorkingKind kind)
{
    switch (kind) {
    case WorkingKind::part:
        return partPrefix;
    case WorkingKind::replaced:
        return replacedPrefix;
    case WorkingKind::renamed:
        return renamedPrefix;
    }
    return partPrefix;
}

std::string_view prefixOf(ServerWorkingKind kind)
{
    switch (kind) {
    case ServerWorkingKind::upload:
        return serverUploadPrefix;
    case ServerWorkingKind::temporary:
        return serverTemporaryPrefix;
    case ServerWorkingKind::parked:
        return serverParkedPrefix;
    }
    return serverUploadPrefix;
}

// The one rule of both families: the kind whose prefix is followed by exactly a UUID in the family's case.
template <typename Kind>
std::optional<Kind> kindOf(std::string_view name, std::initializer_list<Kind> kinds, bool upper)
{
    for (const auto kind : kinds) {
        const auto prefix = prefixOf(kind);
        if (name.starts_with(prefix) && isUuidInCase(name.substr(prefix.size()), upper)) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace

std::string workingName(WorkingKind kind)
{
    return std::string(prefixOf(kind)) + uuidText(QUuid::createUuid());
}

std::optional<WorkingKind> workingKindOf(std::string_view name)
{
    return kindOf(name, {WorkingKind::part, WorkingKind::replaced, WorkingKind::renamed}, true);
}

std::string serverWorkingName(ServerWorkingKind kind)
{
    auto uuid = uuidText(QUuid::createUuid());
    std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return std::string(prefixOf(kind)) + uuid;
}

std::optional<ServerWorkingKind> serverWorkingKindOf(std::string_view name)
{
    return kindOf(name, {ServerWorkingKind::upload, ServerWorkingKind::temporary, ServerWorkingKind::parked},
                  false);
}

NewFile NewFile::create(int folder, const std::string& folderPath, mode_t mode, Naming naming)
{
    NewFile file;
    file.folder_ = folder;
    if (folder == AT_FDCWD && !folderPath.empty()) {
        file.prefix_ = folderPath.ends_with('/') ? folderPath : folderPath + "/";
    }
    if (naming == Naming::unnamedWhereSupported) {
        const char* where = file.prefix_.empty() ? "." : folderPath.c_str();
        const int fd = ::openat(folder, where, O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            file.fd_ = fd;
            return file;
        }
        if (!unnamedUnsupported(errno)) {
            file.error_ = errno;
            return file;
        }
    }
    // A UUID is not taken by chance; EEXIST more than once means something plants names here.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto name = platform::workingName(WorkingKind::part);
        const int fd = ::openat(folder, file.at(name).c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            file.fd_ = fd;
            file.workingName_ = std::move(name);
            return file;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    file.error_ = errno;
    return file;
}

NewFile::NewFile(NewFile&& other) noexcept
    : folder_(other.folder_), prefix_(std::move(other.prefix_)), fd_(std::exchange(other.fd_, -1)),
      closed_(std::exchange(other.closed_, false)), error_(other.error_),
      workingName_(std::exchange(other.workingName_, {}))
{
}

NewFile& NewFile::operator=(NewFile&& other) noexcept
{
    if (this != &other) {
        discard();
        folder_ = other.folder_;
        prefix_ = std::move(other.prefix_);
        fd_ = std::exchange(other.fd_, -1);
        closed_ = std::exchange(other.closed_, false);
        error_ = other.error_;
        workingName_ = std::exchange(other.workingName_, {});
    }
    return *this;
}

int NewFile::closeForPlacing()
{
    if (fd_ < 0) {
        return closed_ ? 0 : EBADF;
    }
    closed_ = true;
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 || errno == EINTR ? 0 : errno;
}

namespace {

// Links an unnamed file into a folder; link() never replaces. The empty-path form spares the look-up of
// /proc/self/fd/N but needs CAP_DAC_READ_SEARCH; which of the two works is learnt once per process.
int linkUnnamed(int fd, int folder, const std::string& name)
{
    static std::atomic<bool> emptyPathRefused{false};
    if (!emptyPathRefused.load(std::memory_order_relaxed)) {
        if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
            return 0;
        }
        if (errno != ENOENT && errno != EPERM) {
            return errno;
        }
        // ENOENT is also the answer for a folder that went away; /proc tells which.
    }
    const auto proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        emptyPathRefused.store(true, std::memory_order_relaxed);
        return 0;
    }
    return errno;
}

} // namespace

int NewFile::place(const std::string& name)
{
    if (isUnnamed()) {
        if (fd_ < 0) {
            return EBADF;
        }
        if (int code = linkUnnamed(fd_, folder_, at(name)); code != 0) {
            return code;
        }
        if (int code = closeForPlacing(); code != 0) {
            // The name is the one this call just made.
            ::unlinkat(folder_, at(name).c_str(), 0);
            return code;
        }
        return 0;
    }
    if (int code = closeForPlacing(); code != 0) {
        discard();
        return code;
    }
    const int code = renameNoReplaceAt(folder_, at(workingName_), folder_, at(name));
    if (code == 0) {
        workingName_.clear();
    }
    return code;
}

int NewFile::placeReplacing(const std::string& name)
{
    if (isUnnamed()) {
        if (fd_ < 0) {
            return EBADF;
        }
        // An unnamed file cannot replace anything itself: it takes a working name first.
        auto working = platform::workingName(WorkingKind::part);
        if (int code = linkUnnamed(fd_, folder_, at(working)); code != 0) {
            return code;
        }
        workingName_ = std::move(working);
    }
    if (int code = closeForPlacing(); code != 0) {
        discard();
        return code;
    }
    if (::renameat(folder_, at(workingName_).c_str(), folder_, at(name).c_str()) != 0) {
        return errno;
    }
    workingName_.clear();
    return 0;
}

void NewFile::discard() noexcept
{
    if (fd_ >= 0) {
        ::close(std::exchange(fd_, -1));
    }
    closed_ = true;
    if (!workingName_.empty()) {
        ::unlinkat(folder_, at(workingName_).c_str(), 0);
        workingName_.clear();
    }
}

namespace {

// `destinationFolderPath` names the destination's folder when `destinationFolder` is AT_FDCWD.
FileCopyResult copyRegular(int sourceFolder, const std::string& source, int destinationFolder,
                           const std::string& destinationFolderPath, const std::string& name,
                           const FileCopyOptions& options)
{
    FileCopyResult result;
    UniqueFd in(::openat(sourceFolder, source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in || ::fstat(in.get(), &result.source) != 0) {
        result.code = errno != 0 ? errno : EIO;
        result.side = FailedSide::source;
        return result;
    }
    NewFile out = NewFile::create(destinationFolder, destinationFolderPath, 0600);
    if (!out) {
        result.code = out.error();
        result.side = FailedSide::destination;
        return result;
    }
    DataCopyOptions data;
    data.allowClone = options.allowClone;
    data.progress = options.progress;
    data.source = &result.source;
    try {
        const auto copied = copyData(in.get(), out.fd(), data);
        result.method = copied.method;
        result.bytes = copied.bytes;
        if (copied.stopped) {
            result.stopped = true;
            return result;
        }
    } catch (const DataCopyError& error) {
        result.code = error.code().value() != 0 ? error.code().value() : EIO;
        result.bytes = error.bytesDone();
        result.side = sideOf(error, sourceFolder, source, result.source);
        return result;
    }
    struct stat carried = result.source;
    if (options.permissionBitsOnly) {
        carried.st_mode = (carried.st_mode & S_IFMT) | (carried.st_mode & 0777);
    }
    result.metadata = copyMetadata(in.get(), out.fd(), carried, options.metadataParts);
    if (int code = out.place(name); code != 0) {
        result.code = code;
        result.side = FailedSide::destination;
    }
    return result;
}

} // namespace

FolderAndName splitPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

FileCopyResult copyRegularFile(const std::string& source, const std::string& destination,
                               const FileCopyOptions& options)
{
    const auto [folder, name] = splitPath(destination);
    return copyRegular(AT_FDCWD, source, AT_FDCWD, folder, name, options);
}

FileCopyResult copyRegularFileAt(int sourceFolder, const std::string& sourceName, int destinationFolder,
                                 const std::string& destinationName, const FileCopyOptions& options)
{
    return copyRegular(sourceFolder, sourceName, destinationFolder, "", destinationName, options);
}

DocumentRead readDocument(const std::string& path, std::size_t limit, int openFlags)
{
    DocumentRead read;
    // Not blocking, so that a FIFO in the document's place, with no writer, does not hold the open
    // forever; it and anything else but a regular file (a device that never ends) is refused unread.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | openFlags));
    if (!fd) {
        read.error = errno;
        return read;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        read.error = errno;
        return read;
    }
    if (!S_ISREG(info.st_mode)) {
        read.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return read;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            read.error = errno;
            read.bytes.clear();
            return read;
        }
        if (n == 0) {
            return read;
        }
        if (read.bytes.size() + static_cast<std::size_t>(n) > limit) {
            read.error = EFBIG;
            read.bytes.clear();
            return read;
        }
        read.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

void writeDocument(const std::string& path, std::string_view bytes, mode_t mode, Durability durability)
{
    auto fail = [&](int error) { throw SorvelError::system(ErrorIdentity::posix(error, path)); };
    const auto [folder, name] = splitPath(path);
    NewFile file = NewFile::create(AT_FDCWD, folder, mode, NewFile::Naming::hidden);
    if (!file) {
        fail(file.error());
    }
    const bool synced = durability == Durability::synced;
    if (::fchmod(file.fd(), mode) != 0 || !writeAll(file.fd(), bytes) ||
        (synced && ::fsync(file.fd()) != 0)) {
        const int error = errno;
        file.discard();
        fail(error);
    }
    if (int code = file.placeReplacing(name); code != 0) {
        file.discard();
        fail(code);
    }
    if (!synced) {
        return;
    }
    // Only durability is at stake here; the new document is already in place.
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd) {
        static_cast<void>(::fsync(folderFd.get()));
    }
}

bool isAcceptableName(std::string_view name, std::size_t maxBytes)
{
    return !name.empty() && name != "." && name != ".." && name.size() <= maxBytes &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void checkName(const std::string& name)
{
    if (!isAcceptableName(name)) {
        throw SorvelError::invalidName(name);
    }
}

} // namespace sorvel::platform

namespace sorvel::FileNameValidator {

void validate(const std::string& name)
{
    platform::checkName(name);
    // Blank means nothing but Unicode white space and line breaks, as the user sees it.
    if (QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed().isEmpty()) {
        throw SorvelError::invalidName(name);
    }
}

} // namespace sorvel::FileNameValidator
