// The depth-first removal of a tree by file descriptor: every folder is opened relative to its parent
// with O_NOFOLLOW | O_DIRECTORY, so the walk follows no link and cannot be redirected by a rename
// under it, and it never enters another mounted file system.
#pragma once

#include <functional>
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
    };

    // A test hook: the errno to fail the removal of `path` with, or 0 to remove it.
    using FaultInjector = std::function<int(const std::string& path)>;

    // Removes the folder at `root` and everything below it. Answers whether the walk ran to its end
    // (false: the policy stopped it).
    static bool removeFolder(const std::string& root, Policy& policy, const FaultInjector& injector = {});

    // Removes whatever is at `path` (a file, link or whole tree), ignoring every failure. For clean-up.
    static void removeQuietly(const std::string& path);
};

} // namespace sorvel::core
