// A scripted SFTP server for the cases a real one never produces (another version, bad frames, ids
// that wrap, refusals in the middle of a sequence): the client's end is an in-memory byte channel, and
// the test plays the server from its own thread with the same codec, request by request.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Providers/SSHChannels.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Wire/SFTPExtensionPayload.h"
#include "SorvelSFTP/Wire/SFTPFrameDecoder.h"
#include "SorvelSFTP/Wire/SFTPPacket.h"

namespace sorvel::sftp::test {

// One direction of the in-memory channel.
class BytePipe {
public:
    void put(Bytes bytes)
    {
        {
            std::lock_guard lock(mutex_);
            if (ended_) {
                throw std::runtime_error("channel closed");
            }
            chunks_.push_back(std::move(bytes));
        }
        cv_.notify_all();
    }
    void end()
    {
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        cv_.notify_all();
    }
    // The next chunk, nothing at the end; waits up to `limit` when given and throws when it runs out.
    std::optional<Bytes> take(std::optional<std::chrono::seconds> limit = std::nullopt)
    {
        std::unique_lock lock(mutex_);
        auto ready = [&] { return !chunks_.empty() || ended_; };
        if (limit) {
            if (!cv_.wait_for(lock, *limit, ready)) {
                throw std::runtime_error("nothing arrived in time");
            }
        } else {
            cv_.wait(lock, ready);
        }
        if (chunks_.empty()) {
            return std::nullopt;
        }
        Bytes chunk = std::move(chunks_.front());
        chunks_.pop_front();
        return chunk;
    }
    bool ended() const
    {
        std::lock_guard lock(mutex_);
        return ended_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Bytes> chunks_;
    bool ended_ = false;
};

class ScriptedSFTPServer {
public:
    // What the client holds.
    class ClientEnd final : public SSHDataChannel {
    public:
        explicit ClientEnd(ScriptedSFTPServer& server) : server_(server) {}
        std::optional<Bytes> read() override { return server_.toClient_.take(); }
        void write(const Bytes& data) override { server_.toServer_.put(data); }
        void sendEOF() override { server_.toServer_.end(); }
        void close() noexcept override
        {
            server_.closes_++;
            server_.toClient_.end();
            server_.toServer_.end();
        }

    private:
        ScriptedSFTPServer& server_;
    };

    ScriptedSFTPServer() : channel_(std::make_shared<ClientEnd>(*this)) {}

    std::shared_ptr<SSHDataChannel> channel() const { return channel_; }

    // The next packet the client sent; throws when none arrives within the limit or the channel ended.
    SFTPPacket next(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        for (;;) {
            if (auto frame = decoder_.next()) {
                return SFTPPacket::decode(*frame);
            }
            auto chunk = toServer_.take(limit);
            if (!chunk) {
                throw std::runtime_error("the client ended the channel");
            }
            decoder_.append(std::move(*chunk));
        }
    }
    // The next packet, which must be a request.
    SFTPPacket::Request nextRequest()
    {
        SFTPPacket packet = next();
        if (const auto* request = packet.as<SFTPPacket::Request>()) {
            return *request;
        }
        throw std::runtime_error("expected a request, got " + packet.rendering());
    }
    // Whether the client ended its side (closed the channel) within the limit.
    bool clientEnded(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        try {
            while (auto chunk = toServer_.take(limit)) {
                decoder_.append(std::move(*chunk));
            }
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    }

    void send(const SFTPPacket& packet) { toClient_.put(packet.encodeFramed()); }
    void reply(std::uint32_t id, SFTPResponse response) { send({SFTPPacket::Response{id, std::move(response)}}); }
    void status(std::uint32_t id, SFTPStatusCode code, std::string message = {})
    {
        reply(id, SFTPResponse::status(code, std::move(message)));
    }
    void sendRaw(Bytes bytes) { toClient_.put(std::move(bytes)); }
    void sendVersion(std::uint32_t version, std::vector<SFTPExtensionPair> extensions = {})
    {
        send({SFTPPacket::Version{version, std::move(extensions)}});
    }
    // The server ends the stream (its process went away).
    void hangUp() { toClient_.end(); }
    int closes() const { return closes_.load(); }

private:
    BytePipe toServer_;
    BytePipe toClient_;
    SFTPFrameDecoder decoder_;
    std::atomic<int> closes_{0};
    std::shared_ptr<ClientEnd> channel_;
};

} // namespace sorvel::sftp::test

namespace sorvel::sftp::test {

// A client connected to a scripted server: INIT answered with the given VERSION, and the limits
// request, when the extensions list it, with the given reply.
struct ScriptedSession {
    ScriptedSFTPServer server;
    std::shared_ptr<SFTPClient> client;

    explicit ScriptedSession(std::uint32_t version = 3, std::vector<SFTPExtensionPair> extensions = {},
                             std::optional<SFTPResponse> limitsReply = std::nullopt, std::int64_t maxInFlight = 16)
    {
        bool asksLimits = false;
        for (const auto& pair : extensions) {
            asksLimits = asksLimits || pair.name == "limits@openssh.com";
        }
        auto connecting = spawn([&] { return std::make_shared<SFTPClient>(server.channel(), maxInFlight); });
        server.next();
        server.sendVersion(version, std::move(extensions));
        if (asksLimits) {
            auto request = server.nextRequest();
            server.reply(request.id, limitsReply.value_or(SFTPResponse{SFTPResponse::ExtendedReply{
                                         SFTPExtensionPayload::encodeLimits(SFTPLimits{})}}));
        }
        client = connecting.get();
    }
    ~ScriptedSession()
    {
        if (client) {
            client->shutdown();
        }
    }

    SFTPConnection& connection() { return *client->connection(); }

    // The next request, which must be `expected`; its id.
    std::uint32_t expect(const SFTPRequest& expected)
    {
        auto request = server.nextRequest();
        EXPECT_EQ(request.request, expected) << "got " << request.request.typeName();
        return request.id;
    }
};

inline std::vector<SFTPExtensionPair> extensionsNamed(std::initializer_list<const char*> names)
{
    std::vector<SFTPExtensionPair> pairs;
    for (const char* name : names) {
        pairs.push_back(SFTPExtensionPair::text(name, "1"));
    }
    return pairs;
}

} // namespace sorvel::sftp::test
