// The process table as /proc shows it: the ids, the paths a process uses (descriptors, current and
// root folder, executable), its command name and owner. Every reader answers nothing when /proc refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::platform::ProcFS {

// The ids of all processes (thread-group leaders), in the order /proc lists them.
std::vector<std::int32_t> allPIDs();

// A file as the kernel identifies it, whatever name it was reached by.
struct FileID {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileID&) const = default;
};

// One way a process uses a file: the absolute path /proc shows, and the file's identity when it
// could be read (a hard link or another mount of the same file has another path but the same one).
struct UsedFile {
    std::string path;
    std::optional<FileID> id;
    bool operator==(const UsedFile&) const = default;
};

// The files a process uses: every descriptor that names a path, then the current folder, the root
// folder and the executable, then every file it has mapped into memory (shared libraries, mapped
// databases), each mapped file once. Sockets, pipes, anonymous inodes and deleted files are left out.
// Nothing when the descriptor table cannot be read.
std::optional<std::vector<UsedFile>> usedFiles(std::int32_t pid);

// The identity of the file at `path`, links followed, from cached attributes where the file system
// keeps them (a network volume is not asked again); nothing when it cannot be read.
std::optional<FileID> fileID(const std::string& path);

// The executable's path, without a " (deleted)" suffix; nothing when /proc does not give it.
std::optional<std::string> executablePath(std::int32_t pid);

// The kernel's command name (at most 15 bytes); nothing when unreadable or empty.
std::optional<std::string> commandName(std::int32_t pid);

// The real user id of a process ("Uid:" of its status file).
std::optional<std::uint32_t> realUserID(std::int32_t pid);

// One process's folder /proc/<pid>, opened once: everything read through it belongs to that process,
// and once the process has ended nothing more can be read, even when its id goes to a new one.
class ProcessFolder {
public:
    explicit ProcessFolder(std::int32_t pid);
    ~ProcessFolder();
    ProcessFolder(const ProcessFolder&) = delete;
    ProcessFolder& operator=(const ProcessFolder&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    std::int32_t pid() const { return pid_; }
    // As ProcFS::usedFiles, executablePath and commandName, read under this folder. With `only`, the
    // files whose identity can be read and differs from it are left out without their paths being
    // read: they cannot be that file.
    std::optional<std::vector<UsedFile>> usedFiles(const FileID* only = nullptr) const;
    std::optional<std::string> executablePath() const;
    std::optional<std::string> commandName() const;
    // The process has not ended (nor is it a zombie waiting to be reaped).
    bool isRunning() const;

private:
    std::int32_t pid_;
    int fd_ = -1;
};

// Strips the " (deleted)" the kernel appends to a link whose file is gone; nothing for such a link.
std::optional<std::string> livePath(const std::string& linkText);

} // namespace sorvel::platform::ProcFS
