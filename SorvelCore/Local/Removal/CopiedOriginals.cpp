#include "SorvelCore/Local/Removal/CopiedOriginals.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <variant>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/LocalFileProvider.h"

namespace sorvel::core {

namespace {

std::string linkTarget(const std::string& path, std::size_t size)
{
    std::string target(size + 1, '\0');
    const auto n = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return target;
}

// Whether `dst` is a copy of `src` that can be trusted to stand for it: the same kind of object, and
// for files the same size, for links the same target. Existence alone is not enough: a name that was
// already taken, or a file cut short, must not cost the original.
bool isFaithfulCopy(const std::string& src, const struct stat& source, const std::string& dst)
{
    struct stat copy {};
    if (::lstat(dst.c_str(), &copy) != 0 || (copy.st_mode & S_IFMT) != (source.st_mode & S_IFMT)) {
        return false;
    }
    // A copy is a new object; the original seen again through another path (a folder linked or
    // mounted a second time, a hard link) is no copy at all.
    if (copy.st_dev == source.st_dev && copy.st_ino == source.st_ino) {
        return false;
    }
    if (S_ISREG(source.st_mode)) {
        return copy.st_size == source.st_size;
    }
    if (S_ISLNK(source.st_mode)) {
        return linkTarget(src, static_cast<std::size_t>(source.st_size)) ==
               linkTarget(dst, static_cast<std::size_t>(copy.st_size));
    }
    return true;
}

class Remover {
public:
    explicit Remover(const std::set<std::string>& failed) : failed_(failed) {}
    std::vector<CopiedOriginals::Failure> failures;

    // Answers whether `src` is gone afterwards.
    bool visit(const std::string& src, const std::string& dst)
    {
        if (failed_.contains(src)) {
            return false;
        }
        struct stat source {};
        if (::lstat(src.c_str(), &source) != 0) {
            return true;
        }
        if (!isFaithfulCopy(src, source, dst)) {
            return false;
        }
        if (!S_ISDIR(source.st_mode)) {
            return removeWith(::unlink(src.c_str()), src);
        }
        const auto listing = LocalFileProvider::directoryNames(src);
        if (const auto* error = std::get_if<POSIXErrorBox>(&listing)) {
            failures.push_back({src, error->code});
            return false;
        }
        // Main files before their "._" companions, as a copy writes them.
        const auto& names = std::get<std::vector<std::string>>(listing);
        bool allGone = true;
        for (const bool companions : {false, true}) {
            for (const auto& name : names) {
                if (name.starts_with("._") == companions) {
                    allGone = visit(RemotePath::join(src, name), RemotePath::join(dst, name)) && allGone;
                }
            }
        }
        return allGone && removeWith(::rmdir(src.c_str()), src);
    }

private:
    bool removeWith(int result, const std::string& path)
    {
        if (result == 0) {
            return true;
        }
        failures.push_back({path, errno});
        return false;
    }

    const std::set<std::string>& failed_;
};

} // namespace

std::vector<CopiedOriginals::Failure> CopiedOriginals::remove(const std::string& source,
                                                              const std::string& destination,
                                                              const std::set<std::string>& failed)
{
    Remover remover(failed);
    remover.visit(source, destination);
    return remover.failures;
}

std::vector<CopiedOriginals::Failure> CopiedOriginals::remove(const std::string& source,
                                                              const std::string& destination,
                                                              const LocalCopyOutcome& copy)
{
    if (copy.rootFailed) {
        return {};
    }
    return remove(source, destination,
                  std::set<std::string>(copy.failedSources.begin(), copy.failedSources.end()));
}

} // namespace sorvel::core
