// OpenSSH's sftp-server as a child over two pipes, seen as the byte channel the SFTP client runs on:
// what the tests and benchmarks use for SFTP without SSH. Reads and writes wait in poll() beside a wake
// pipe, so close() ends a wait at once, as closing an SSH channel does.
//
//     sorvel::testing::ChildSFTPServer server({"-d", folder});      // extra sftp-server arguments
//     sftp::SFTPClient client(server.channel(), 16);
#pragma once

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SorvelBase/Providers/SSHChannels.h"

extern char** environ;

namespace sorvel::testing {

inline constexpr const char* sftpServerPath = "/usr/lib/openssh/sftp-server";

class PipeChannel final : public SSHDataChannel {
public:
    // Takes the descriptors: the child's output to read, its input to write.
    PipeChannel(int readFd, int writeFd) : readFd_(readFd), writeFd_(writeFd)
    {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
    }
    ~PipeChannel() override
    {
        for (int fd : {readFd_, writeFd_, wake_[0], wake_[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    std::optional<Bytes> read() override
    {
        Bytes buffer(256 * 1024);
        for (;;) {
            if (closed_) {
                return std::nullopt;
            }
            if (!waitFor(readFd_, POLLIN)) {
                return std::nullopt;
            }
            ssize_t n = ::read(readFd_, buffer.data(), buffer.size());
            if (n > 0) {
                buffer.resize(static_cast<std::size_t>(n));
                return buffer;
            }
            if (n == 0) {
                return std::nullopt;
            }
            if (errno != EINTR && errno != EAGAIN) {
                throw std::runtime_error("read from sftp-server failed: " + std::to_string(errno));
            }
        }
    }

    void write(const Bytes& data) override
    {
        std::lock_guard lock(writeMutex_);
        std::size_t done = 0;
        while (done < data.size()) {
            if (closed_ || writeFd_ < 0 || !waitFor(writeFd_, POLLOUT)) {
                throw std::runtime_error("channel closed");
            }
            ssize_t n = ::write(writeFd_, data.data() + done, data.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
                throw std::runtime_error("write to sftp-server failed: " + std::to_string(errno));
            }
        }
    }

    void sendEOF() override
    {
        std::lock_guard lock(writeMutex_);
        if (writeFd_ >= 0) {
            ::close(writeFd_);
            writeFd_ = -1;
        }
    }

    void close() noexcept override
    {
        closed_ = true;
        closeCount_.fetch_add(1);
        char byte = 1;
        [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
    }

    int closeCount() const { return closeCount_.load(); }
    // Bytes written and not yet read by the server.
    int unread() const
    {
        int count = 0;
        return writeFd_ >= 0 && ::ioctl(writeFd_, FIONREAD, &count) == 0 ? count : -1;
    }

private:
    // False once the channel was closed (or the descriptor reports an error and nothing to read).
    bool waitFor(int fd, short events)
    {
        for (;;) {
            pollfd fds[2] = {{fd, events, 0}, {wake_[0], POLLIN, 0}};
            int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready < 0 || (fds[1].revents & POLLIN) || closed_) {
                return false;
            }
            if (fds[0].revents & (events | POLLHUP | POLLERR)) {
                return true;
            }
        }
    }

    int readFd_;
    int writeFd_;
    int wake_[2] = {-1, -1};
    std::atomic<bool> closed_{false};
    std::atomic<int> closeCount_{0};
    std::mutex writeMutex_;
};

class ChildSFTPServer {
public:
    struct Options {
        // Further sftp-server arguments ("-d", folder; "-P", "rename").
        std::vector<std::string> arguments;
        // What runs in front of the server and starts it (a relay), its arguments first.
        std::vector<std::string> wrapper;
        // Runs the server as nobody (the tests run as root, where permissions stop nothing).
        bool asNobody = false;
        // Where its standard error goes; /dev/null when empty.
        std::string logPath;
    };

    ChildSFTPServer() : ChildSFTPServer(Options()) {}
    explicit ChildSFTPServer(Options options)
    {
        std::vector<std::string> argv;
        if (options.asNobody) {
            argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        argv.insert(argv.end(), options.wrapper.begin(), options.wrapper.end());
        argv.push_back(sftpServerPath);
        argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
        std::vector<char*> args;
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        std::string log = options.logPath.empty() ? "/dev/null" : options.logPath;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int status = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        if (status != 0) {
            ::close(toChild[1]);
            ::close(fromChild[0]);
            throw std::runtime_error("cannot start " + argv[0]);
        }
        channel_ = std::make_shared<PipeChannel>(fromChild[0], toChild[1]);
    }
    ~ChildSFTPServer()
    {
        channel_->close();
        kill(SIGKILL);
        wait();
    }
    ChildSFTPServer(const ChildSFTPServer&) = delete;
    ChildSFTPServer& operator=(const ChildSFTPServer&) = delete;

    const std::shared_ptr<PipeChannel>& channel() const { return channel_; }
    pid_t pid() const { return pid_; }

    void kill(int signal)
    {
        if (pid_ > 0) {
            ::kill(pid_, signal);
        }
    }
    // Reaps the child; its wait status, or -1 when there is none.
    int wait()
    {
        if (pid_ <= 0) {
            return -1;
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    std::shared_ptr<PipeChannel> channel_;
};

} // namespace sorvel::testing
