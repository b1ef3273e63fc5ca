// The session channels of one connection: opening subsystem and exec channels, reading both streams,
// writing within the server's window, end-of-file, the exit status and closing; the flow control under
// them (window accounting and adjusts, the write pump, the socket backlog bound); and the reaction to
// the channel messages the server sends. A part of SSHClient, guarded by the connection's lock: the
// operations a channel's handle calls take it themselves, `handleMessage` and `failAll` run under it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Providers/SSHChannels.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::ssh {

class ChannelState;
class SSHClient;
class SSHReader;
class SSHSessionChannel;

class SSHChannelTable {
public:
    explicit SSHChannelTable(SSHClient& client);
    ~SSHChannelTable();
    SSHChannelTable(const SSHChannelTable&) = delete;
    SSHChannelTable& operator=(const SSHChannelTable&) = delete;

    // Opens a "session" channel and makes the request (`request` with `argument`) on it; waits at most
    // `timeout` seconds for the server, then fails with `timeout`, and a late answer is met with
    // CHANNEL_CLOSE.
    std::shared_ptr<SSHSessionChannel> open(const std::string& kind, const std::string& request,
                                            const std::string& argument, double timeout);
    std::optional<Bytes> read(std::uint32_t id, bool stderrStream);
    // Hands the channel's standard output to `consumer` from now on: what is queued first, on this
    // thread, then every chunk as it arrives; its window goes back as the consumer takes it.
    void deliverTo(std::uint32_t id, SSHDataChannel::Consumer consumer);
    // Runs what arrived for consumers while the connection was locked, in arrival order. Called with the
    // connection unlocked, by the transport after each chunk it opened.
    void runHandoffs();
    void write(std::uint32_t id, ByteView data);
    void sendEOF(std::uint32_t id);
    std::int32_t exitStatus(std::uint32_t id);
    void close(std::uint32_t id) noexcept;
    std::uint64_t stderrDropped(std::uint32_t id) const;

    // A channel message from the server (90 to 127). Data for a channel's consumer takes the payload
    // over, which leaves it empty.
    void handleMessage(std::uint8_t type, Bytes& payload);
    // Channel data as `handleMessage` takes it, from a payload that may lie in the receive buffer: a
    // consumer gets the data without a copy, moved out of `owned` when the payload is a buffer of its
    // own, else as the view, which must stay readable until `runHandoffs` has run; a reader gets a copy
    // of the data alone. False, with nothing changed, for any other message or for an unknown channel;
    // a truncated one throws as `handleMessage` would.
    bool handleDataInPlace(ByteView payload, std::optional<Bytes>& owned);
    // The end of the connection: every channel fails with its error.
    void failAll(const SSHError& error);

private:
    using Lock = std::unique_lock<std::mutex>;
    using Deadline = std::chrono::steady_clock::time_point;

    // What an open has set up before it waits: the channel's record, its logged action and the
    // server's confirmation to come.
    struct Opening {
        std::shared_ptr<ChannelState> state;
        std::shared_ptr<ActionToken> token;
        Future<void> confirmed;
    };

    std::shared_ptr<ChannelState> channel(std::uint32_t id) const;
    // The channel, for an operation that sends on it: "channel closed" when it is gone, its failure
    // when the connection ended.
    std::shared_ptr<ChannelState> writableChannel(std::uint32_t id) const;
    Opening beginOpen(const std::string& kind);
    Future<bool> sendRequest(ChannelState& state, const std::string& request, const std::string& argument);
    template <typename T>
    T awaitAnswer(Future<T>& answer, ChannelState& state, Deadline deadline, bool& gaveUp);
    void closeLocked(ChannelState& state);
    void receiveData(ChannelState& state, Bytes data, bool stderrStream);
    // Standard output for a consumer: the data, and the payload it lies in when that is a buffer of its
    // own, which the handoff keeps.
    void handOver(ChannelState& state, ByteView data, std::optional<Bytes> payload);
    // Standard output, for the channel's consumer or its readers; `payload`, when given, holds `data`.
    void takeData(ChannelState& state, ByteView data, std::optional<Bytes> payload);
    void queueStderr(ChannelState& state, Bytes data);
    void accountWindow(ChannelState& state, std::int64_t count);
    void consumed(ChannelState& state, std::int64_t count);
    void pumpWrites(ChannelState& state);
    void sendEOFNow(ChannelState& state);
    void scheduleDrainWait();
    void failWrites(ChannelState& state, const SSHError& error);
    void wakeReaders(ChannelState& state);
    // Queues the consumer's end once the channel has ended, and a task that hands it over.
    void endConsumer(ChannelState& state);
    void failExitWaiters(ChannelState& state, const SSHError& error);
    void sendClose(ChannelState& state);
    void logClose(const ChannelState& state, const char* by);
    void refuseServerChannel(SSHReader& reader);
    void handleOpenConfirmation(ChannelState& state, SSHReader& reader);
    void handleOpenFailure(ChannelState& state, SSHReader& reader);
    void handleWindowAdjust(ChannelState& state, SSHReader& reader);
    void handleData(ChannelState& state, SSHReader& reader, Bytes& payload);
    void handleExtendedData(ChannelState& state, SSHReader& reader, const Bytes& payload);
    void handleRequest(ChannelState& state, SSHReader& reader);
    void handleRequestReply(ChannelState& state, bool success);
    void handlePeerClose(ChannelState& state);
    void fail(ChannelState& state, const SSHError& error);

    SSHClient& client_;
    std::map<std::uint32_t, std::shared_ptr<ChannelState>> channels_;
    std::uint32_t nextChannelID_ = 0;
    bool drainWaitScheduled_ = false;

    // A chunk, or the end, for a consumer; made under the connection's lock, handed over without it.
    struct Handoff {
        std::shared_ptr<SSHDataChannel::Consumer> consumer;
        // The data; within `payload` when the handoff keeps the packet's payload, else in the connection's
        // receive buffer, which stays as it is until the handoffs have run.
        ByteView data;
        Bytes payload;
        bool end = false;
        std::exception_ptr failure;
    };
    std::vector<Handoff> handoffs_;
    // Held while handoffs are made, so that they reach each consumer one at a time and in order, the
    // queue that `deliverTo` hands over first included. Taken before the connection's lock, never after.
    std::mutex handoffOrder_;
};

} // namespace sorvel::ssh
