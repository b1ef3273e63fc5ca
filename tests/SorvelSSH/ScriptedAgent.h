// An SSH agent socket that answers from a script, for the replies no real agent sends: each connection
// gets the next scripted reply, written in the given pieces; a held connection stays open without an
// answer until the client closes it or the agent goes.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "SorvelSSH/Wire/Bytes.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::ssh::test {

class ScriptedAgent {
public:
    struct Reply {
        std::vector<Bytes> pieces;
        bool hold = false;
    };

    explicit ScriptedAgent(std::vector<Reply> replies) : replies_(std::move(replies)), path_(dir_ / "agent.sock")
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = addressOf(path_);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0) {
            throw std::runtime_error("cannot listen on " + path_);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedAgent()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // A connection of our own ends an accept still waiting for a client that never came.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = addressOf(path_);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(fd);
        thread_.join();
        ::close(listener_);
    }

    const std::string& socketPath() const { return path_; }
    // The messages received, without their length.
    std::vector<Bytes> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Whether the client closed the last connection.
    bool sawEndOfStream()
    {
        std::lock_guard lock(mutex_);
        return sawEnd_;
    }

private:
    static sockaddr_un addressOf(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        return address;
    }

    void serve()
    {
        for (const auto& reply : replies_) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            {
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    ::close(fd);
                    return;
                }
            }
            Bytes frame = readFrame(fd);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(frame);
            }
            for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
                if (i > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                }
                [[maybe_unused]] auto n = ::send(fd, reply.pieces[i].data(), reply.pieces[i].size(), MSG_NOSIGNAL);
            }
            if (reply.hold) {
                // Waits for the client to close, or for the end of the test.
                char byte;
                bool ended = ::recv(fd, &byte, 1, 0) <= 0;
                std::lock_guard lock(mutex_);
                sawEnd_ = ended;
            }
            ::close(fd);
        }
    }

    static Bytes readFrame(int fd)
    {
        Bytes buffer;
        std::uint8_t chunk[4096];
        while (buffer.size() < 4 || buffer.size() < 4 + loadBigEndian(buffer)) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return buffer;
            }
            buffer.insert(buffer.end(), chunk, chunk + n);
        }
        return Bytes(buffer.begin() + 4, buffer.end());
    }
    static std::size_t loadBigEndian(const Bytes& b)
    {
        return std::size_t(b[0]) << 24 | std::size_t(b[1]) << 16 | std::size_t(b[2]) << 8 | b[3];
    }

    sorvel::testing::ScratchDir dir_;
    std::vector<Reply> replies_;
    std::string path_;
    int listener_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    bool stopping_ = false;
    bool sawEnd_ = false;
    std::vector<Bytes> requests_;
};

} // namespace sorvel::ssh::test
