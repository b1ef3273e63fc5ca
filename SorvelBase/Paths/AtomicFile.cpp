#include "SorvelBase/Paths/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SorvelBase/Errors/SorvelError.h"

namespace sorvel {

namespace {

[[noreturn]] void fail(int error, const std::string& path)
{
    throw SorvelError::system(ErrorIdentity::posix(error, path));
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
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

} // namespace

void AtomicFile::write(const std::string& path, std::string_view bytes, mode_t mode, Durability durability)
{
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "/.sorvel-tmp-" + name + "-XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        fail(errno, path);
    }
    const bool synced = durability == Durability::synced;
    bool done = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && (!synced || ::fsync(fd) == 0);
    int error = errno;
    if (::close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done && ::rename(temporary.data(), path.c_str()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        ::unlink(temporary.data());
        fail(error, path);
    }
    if (!synced) {
        return;
    }
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        // Only durability is at stake here; the new document is already in place.
        static_cast<void>(::fsync(folderFd));
        ::close(folderFd);
    }
}

} // namespace sorvel
