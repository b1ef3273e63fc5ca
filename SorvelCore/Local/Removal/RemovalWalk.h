// The depth-first removal of a tree by file descriptor, the one walk every removal of the local disks
// uses: every folder is opened relative to its parent with O_NOFOLLOW | O_DIRECTORY, so the walk follows
// no link and cannot be redirected by a rename under it, it never enters another mounted file system,
// it holds a bounded number of descriptors however deep the tree (FolderChain), and it never changes a
// permission: what it may not remove stays, with the folders above it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sorvel::core {

class RemovalWalk {
public:
    enum class Verdict { keep, stop };

    // What the walk asks of its owner. Every call happens on the walking thread.
    class Policy {
    public:
        virtual ~Policy() = default;
        // Asked before each entry; false ends the walk.
        virtual bool proceed() = 0;
        // A file an earlier pass left in place, not to be touched again (kept folders are still walked).
        virtual bool isKept(const std::string& /*path*/) const { return false; }
        // A folder above a kept entry, not to be removed.
        virtual bool isKeptFolder(const std::string& /*path*/) const { return false; }
        virtual void removed(const std::string& path) = 0;
        // An entry that could not be removed; keep leaves it (and so every folder above it) in place.
        virtual Verdict failed(int code, const std::string& path) = 0;
        // A folder left in place because something below it stays.
        virtual void keptFolder(const std::string& /*path*/) {}
        // Whether folders of ours closed to us may be opened to their owner for the removal: only for a
        // tree the operation made itself (a staging folder), never for the user's items.
        virtual bool opensOwnFolders() const { return false; }
    };

    // A test hook: the errno to fail the removal of `path` with, or 0 to remove it.
    using FaultInjector = std::function<int(const std::string& path)>;

    // Removes the folder at `root` and everything below it. Answers whether the walk ran to its end
    // (false: the policy stopped it).
    static bool removeFolder(const std::string& root, Policy& policy, const FaultInjector& injector = {});

    // Removes whatever is at `path` (a file, link or whole tree); what cannot go stays. Answers the
    // first failure (errno and path), none when everything went.
    static std::optional<std::pair<int, std::string>> removeKeeping(const std::string& path);
    // The same, the failures ignored. For the clean-up of what an operation made itself.
    static void removeQuietly(const std::string& path);
    // The same for a tree the operation made itself whose folders may have been closed inside it (an
    // extraction's staging folder): folders owned by the user are opened to their owner to be removed.
    static void removeOwnTree(const std::string& path);
};

} // namespace sorvel::core
