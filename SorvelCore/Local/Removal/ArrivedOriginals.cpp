#include "SorvelCore/Local/Removal/ArrivedOriginals.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"

namespace sorvel::core::ArrivedOriginals {

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string linkTarget(const std::string& path, std::size_t size)
{
    std::string target(std::max<std::size_t>(size, 255) + 1, '\0');
    const auto n = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return target;
}

void walk(const std::string& path, std::vector<CopiedObject>& objects)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        LocalCopy::listNames(path, names);
        for (const auto& name : names) {
            walk(RemotePath::join(path, name), objects);
        }
    }
    objects.push_back({path, {}, st, {}});
}

} // namespace

bool unchanged(const struct stat& now, const struct stat& copied)
{
    if (now.st_dev != copied.st_dev || now.st_ino != copied.st_ino ||
        (now.st_mode & S_IFMT) != (copied.st_mode & S_IFMT)) {
        return false;
    }
    return S_ISDIR(now.st_mode) || (now.st_size == copied.st_size && sameTime(now.st_mtim, copied.st_mtim) &&
                                    sameTime(now.st_ctim, copied.st_ctim));
}

bool faithfulCopy(const CopiedObject& object)
{
    struct stat copy {};
    if (::lstat(object.destination.c_str(), &copy) != 0 ||
        (copy.st_mode & S_IFMT) != (object.st.st_mode & S_IFMT)) {
        return false;
    }
    // A copy is a new object: the original seen again through another path (a folder linked or
    // mounted a second time) is no copy at all.
    if (copy.st_dev == object.st.st_dev && copy.st_ino == object.st.st_ino) {
        return false;
    }
    if (S_ISREG(copy.st_mode)) {
        return copy.st_size == object.st.st_size;
    }
    if (S_ISLNK(copy.st_mode)) {
        return linkTarget(object.source, static_cast<std::size_t>(object.st.st_size)) ==
               linkTarget(object.destination, static_cast<std::size_t>(copy.st_size));
    }
    return true;
}

Result remove(const std::vector<CopiedObject>& arrived, const CopyCheck& copyCheck)
{
    Result result;
    // Every verdict comes before the first removal: unlinking one name of a file with several changes
    // the change time its other names show.
    std::vector<const CopiedObject*> files;
    std::vector<const CopiedObject*> folders;
    for (const auto& object : arrived) {
        struct stat now {};
        if (::lstat(object.source.c_str(), &now) != 0) {
            continue;
        }
        if (!unchanged(now, object.st) || !(copyCheck ? copyCheck(object) : faithfulCopy(object))) {
            result.kept.push_back(object.source);
            continue;
        }
        (S_ISDIR(now.st_mode) ? folders : files).push_back(&object);
    }
    for (const auto* object : files) {
        if (::unlink(object->source.c_str()) != 0 && errno != ENOENT) {
            result.failures.push_back({object->source, errno});
        }
    }
    // A folder's path is longer than its parent's.
    std::stable_sort(folders.begin(), folders.end(), [](const CopiedObject* a, const CopiedObject* b) {
        return a->source.size() > b->source.size();
    });
    for (const auto* folder : folders) {
        struct stat now {};
        if (::lstat(folder->source.c_str(), &now) != 0) {
            continue;
        }
        if (!unchanged(now, folder->st)) {
            result.kept.push_back(folder->source);
            continue;
        }
        if (::rmdir(folder->source.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT) {
            result.failures.push_back({folder->source, errno});
        }
    }
    return result;
}

std::string stateText(const struct stat& st)
{
    auto number = [](auto value) { return std::to_string(value); };
    return number(st.st_dev) + ":" + number(st.st_ino) + ":" + number(st.st_mode) + ":" + number(st.st_size) + ":" +
           number(st.st_mtim.tv_sec) + "." + number(st.st_mtim.tv_nsec) + ":" + number(st.st_ctim.tv_sec) + "." +
           number(st.st_ctim.tv_nsec);
}

std::optional<struct stat> stateFromText(const std::string& text)
{
    unsigned long long device = 0, inode = 0, mode = 0;
    long long size = 0, mtime = 0, mtimeNs = 0, ctime = 0, ctimeNs = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%llu:%llu:%llu:%lld:%lld.%lld:%lld.%lld%n", &device, &inode, &mode, &size, &mtime,
                    &mtimeNs, &ctime, &ctimeNs, &used) != 8 ||
        used != static_cast<int>(text.size())) {
        return std::nullopt;
    }
    struct stat st {};
    st.st_dev = static_cast<dev_t>(device);
    st.st_ino = static_cast<ino_t>(inode);
    st.st_mode = static_cast<mode_t>(mode);
    st.st_size = static_cast<off_t>(size);
    st.st_mtim = {static_cast<time_t>(mtime), static_cast<long>(mtimeNs)};
    st.st_ctim = {static_cast<time_t>(ctime), static_cast<long>(ctimeNs)};
    return st;
}

std::vector<CopiedObject> snapshot(const std::string& root)
{
    std::vector<CopiedObject> objects;
    walk(root, objects);
    return objects;
}

} // namespace sorvel::core::ArrivedOriginals
