// The private folder each test program keeps its XDG homes and its temporary folder in (tests/TestMain.cpp).
// The program removes it when it ends; a program that cannot (killed by a time limit or an interrupted
// `make test`, crashed) leaves it behind, so each program first sweeps the folders of programs that have
// ended. A folder is known to be abandoned by its owner file: the owner holds a lock on it for as long as
// it runs (the kernel drops the lock whatever way the program ends) and wrote its process id into it.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

inline constexpr const char* programFolderPrefix = "sorvel-test-";
inline constexpr const char* programFolderOwnerFile = ".owner";

// Makes a folder in `base` and claims it for this process; the lock is held until the process ends
// (the descriptor is closed on exec, so programs the tests start do not hold it). Empty on failure.
inline std::string claimProgramFolder(const std::string& base)
{
    std::string folder = base + "/" + programFolderPrefix + "XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        return {};
    }
    const std::string owner = folder + "/" + programFolderOwnerFile;
    const int fd = ::open(owner.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        return folder;
    }
    const std::string pid = std::to_string(::getpid());
    [[maybe_unused]] auto written = ::write(fd, pid.data(), pid.size());
    return folder;
}

// Unmounts, without waiting for their users, what is mounted at or below `folder` (a FUSE view a daemon
// of the ended program kept), deepest first. Only root may; for others the removal below stops at the
// mount, as it never crosses into another file system.
inline void detachMountsBelow(const std::string& folder)
{
    std::ifstream table("/proc/self/mountinfo");
    std::vector<std::string> points;
    for (std::string line; std::getline(table, line);) {
        // The fifth field is the mount point, with spaces and the like written as octal escapes, which a
        // folder made by mkdtemp under a plain temporary folder does not contain.
        std::size_t start = 0;
        for (int field = 0; field < 4 && start != std::string::npos; ++field) {
            start = line.find(' ', start);
            start = start == std::string::npos ? start : start + 1;
        }
        if (start == std::string::npos) {
            continue;
        }
        const std::string point = line.substr(start, line.find(' ', start) - start);
        if (point == folder || point.starts_with(folder + "/")) {
            points.push_back(point);
        }
    }
    for (auto point = points.rbegin(); point != points.rend(); ++point) {
        ::umount2(point->c_str(), MNT_DETACH);
    }
}

// Removes the folders in `base` whose owner has ended; folders of running programs, of other users and
// without an owner file (one being made this instant) stay. The number removed.
inline int sweepAbandonedProgramFolders(const std::string& base)
{
    DIR* listing = ::opendir(base.c_str());
    if (listing == nullptr) {
        return 0;
    }
    std::vector<std::string> abandoned;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(programFolderPrefix)) {
            continue;
        }
        const std::string folder = base + "/" + name;
        struct stat st{};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
            continue;
        }
        const int fd = ::open((folder + "/" + programFolderOwnerFile).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            continue;
        }
        char text[32] = {};
        const bool unlocked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const ssize_t n = unlocked ? ::pread(fd, text, sizeof text - 1, 0) : -1;
        ::close(fd);
        if (n <= 0) {
            continue; // still running, or claimed this instant and its id not written yet
        }
        // The lock is free, so its owner has ended; a process with that id is another one, unless the
        // owner closed its descriptor itself: then the folder stays.
        const long pid = std::strtol(text, nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            abandoned.push_back(folder);
        }
    }
    ::closedir(listing);
    for (const auto& folder : abandoned) {
        if (::geteuid() == 0) {
            detachMountsBelow(folder);
        }
        ScratchDir::removeTree(folder);
    }
    return static_cast<int>(abandoned.size());
}

} // namespace sorvel::testing
