// One SSH-2 client connection: the set-up (connect, handshake, authentication seam, watchdog), global
// requests, keepalive and the end of the connection, over three parts in files of their own: the
// transport (SSHTransport: socket, packet codec, identification, the inbound loop), the key exchange
// (SSHKeyExchange: exchanges, rekeying and the outbound gate) and the channels (SSHChannelTable).
//
// The connection is an actor built on one lock: every field below the lock, the parts' included, is
// touched only while it is held, by the caller's thread, the inbound reader thread or a background task
// (watchdog, keepalive, drain wait). Nothing that can wait for long runs under it: waiting callers
// register a promise, let the lock go and wait on the future; the host-key verifier and user prompts
// are called without it. Every waiter is taken out of its record before it is resumed, so each is
// resumed exactly once, and the end of the connection (`terminate`) resumes everyone still waiting with
// the connection's error.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Providers/SSHChannels.h"
#include "SorvelLog/Logger/LogEvent.h"
#include "SorvelSSH/Channels/SSHChannelTable.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/HostKeys/SSHHostKey.h"
#include "SorvelSSH/Kex/SSHKeyExchange.h"
#include "SorvelSSH/Transport/BackgroundTask.h"
#include "SorvelSSH/Transport/SSHTransport.h"
#include "SorvelSSH/Types/HostKeyVerifying.h"
#include "SorvelSSH/Types/NegotiatedAlgorithms.h"
#include "SorvelSSH/Types/SSHConnectionOptions.h"
#include "SorvelSSH/Types/SSHInteraction.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel {
class ActionToken;
}

namespace sorvel::ssh {

class KnownHostsStore;
class SocketIO;
class SSHAuthenticating;
class SSHSessionChannel;

class SSHClient : public SSHChannelOpening, public std::enable_shared_from_this<SSHClient> {
public:
    // Lines a server may send before its identification line, and the unread bytes it may send without
    // a line feed while the identification is awaited.
    static constexpr int maxPreIdentificationLines = 64;
    static constexpr std::size_t maxIdentificationBytes = 8192;
    // Keepalives that may be unanswered; the next tick gives the connection up.
    static constexpr int maxOutstandingKeepAlives = 3;
    // Channel data stops flowing into the socket above this backlog and resumes below the second.
    static constexpr std::size_t socketBacklogLimit = 33'554'432;
    static constexpr std::size_t socketBacklogResume = 8'388'608;

    // Opens the TCP connection, exchanges identification lines, runs the first key exchange with the
    // host-key check, authenticates the user through `authenticator` (the "none" request when absent) and
    // starts the keepalive. Blocks the calling thread; every failure is an SSHError, except that a
    // cancelled calling task ends the setup and throws CancellationError.
    static std::shared_ptr<SSHClient> connect(SSHConnectionOptions options,
                                              std::shared_ptr<HostKeyVerifying> hostKeyVerifier,
                                              std::shared_ptr<SSHInteraction> interaction = nullptr,
                                              std::shared_ptr<SSHAuthenticating> authenticator = nullptr);

    // The same over a stream socket connected some other way, whose threads have not started.
    static std::shared_ptr<SSHClient> connect(std::shared_ptr<SocketIO> socket, SSHConnectionOptions options,
                                              std::shared_ptr<HostKeyVerifying> hostKeyVerifier,
                                              std::shared_ptr<SSHInteraction> interaction = nullptr,
                                              std::shared_ptr<SSHAuthenticating> authenticator = nullptr);

    struct Token {
        explicit Token() = default;
    };
    // Builds the connection around a connected socket whose threads have not started; sends nothing.
    SSHClient(Token, SSHConnectionOptions options, std::shared_ptr<SocketIO> socket,
              std::shared_ptr<HostKeyVerifying> verifier, std::shared_ptr<SSHInteraction> interaction,
              std::shared_ptr<SSHAuthenticating> authenticator);
    // Closes the socket and stops the background tasks; sends no DISCONNECT.
    ~SSHClient() override;
    SSHClient(const SSHClient&) = delete;
    SSHClient& operator=(const SSHClient&) = delete;

    // Informational accessors; safe from any thread.
    const std::string& connectionID() const { return connectionID_; }
    // "conn", "host" and "port": what every log event of the connection starts from.
    const LogParams& logParams() const { return logParams_; }
    const SSHConnectionOptions& options() const { return options_; }
    std::string serverIdentification() const;
    std::string authenticationMethod() const;
    std::optional<SSHHostKey> hostKey() const;
    int rekeyCount() const;
    NegotiatedAlgorithms algorithms() const;
    bool strictKex() const;
    bool isConnected() const;
    std::uint64_t bytesSent() const;
    std::uint64_t bytesReceived() const;
    // The error the connection ended with; nothing while it is open.
    std::optional<SSHError> closedError() const;

    // The round trip of one "keepalive@openssh.com" request, in seconds.
    double ping();
    // Ends the connection with a DISCONNECT ("disconnected by user"); does nothing when it has ended.
    void disconnect();

    // Session channels. An open waits at most `timeout` seconds for the server (the connection's
    // `connectTimeout` when not given) and then fails with `timeout`; the server's late answer is then
    // met with CHANNEL_CLOSE.
    std::shared_ptr<SSHDataChannel> openSubsystem(const std::string& name) override;
    std::shared_ptr<SSHExecChannel> openExec(const std::string& command) override;
    std::shared_ptr<SSHSessionChannel> openSubsystem(const std::string& name, double timeout);
    std::shared_ptr<SSHSessionChannel> openExec(const std::string& command, double timeout);

    // The channel operations behind SSHSessionChannel, by local channel id.
    std::optional<Bytes> channelRead(std::uint32_t id);
    void channelDeliverTo(std::uint32_t id, SSHDataChannel::Consumer consumer);
    std::optional<Bytes> channelReadStderr(std::uint32_t id);
    void channelWrite(std::uint32_t id, ByteView data);
    void channelSendEOF(std::uint32_t id);
    std::int32_t channelExitStatus(std::uint32_t id);
    void closeChannel(std::uint32_t id) noexcept;
    std::uint64_t channelStderrDropped(std::uint32_t id) const;

    // What the authentication step uses (SSHAuthenticating).
    // Sends one message (message number first) and, for CHANNEL_DATA, its data as `body`, through the
    // outbound gate. Throws the connection's error once it has ended.
    void send(ByteView message, ByteView body = {});
    // The next user-authentication message (numbers 5, 6, 50 to 79) in arrival order; waits for it.
    // Messages that arrived before the connection ended are still returned, then its error is thrown.
    Bytes nextAuthMessage();
    // The exchange hash of the first key exchange, once it has finished.
    std::optional<Bytes> sessionID() const;
    // The server's "server-sig-algs" extension, when it sent one.
    std::optional<std::vector<std::string>> serverSigAlgs() const;
    SSHInteraction* interaction() const { return interaction_.get(); }
    // Records a method as attempted with the server (once; kept in first-attempt order).
    void noteAuthTried(const std::string& method);
    std::vector<std::string> authTried() const;
    // Runs a prompt with the setup watchdog stopped, and starts the watchdog afresh afterwards while the
    // handshake is still running and the connection open.
    template <typename Prompt> auto withUserInteraction(Prompt&& prompt) -> std::invoke_result_t<Prompt>
    {
        pauseWatchdog();
        struct Resume {
            SSHClient* client;
            ~Resume() { client->resumeWatchdog(); }
        } resume{this};
        return std::forward<Prompt>(prompt)();
    }

    // Runs long work of the set-up (a key derivation) on a thread of its own and waits for it. The
    // work runs under a token of its own that stops when the connection ends (the setup watchdog's
    // timeout included) or the calling task is cancelled; it then throws the connection's error, or
    // CancellationError for a cancelled caller.
    void runBesideSetup(const std::function<void()>& work);

private:
    friend class SSHTransport;
    friend class SSHKeyExchange;
    friend class SSHChannelTable;
    using Lock = std::unique_lock<std::mutex>;

    // The handler of one outstanding global request: a caller waiting for the answer, or a keepalive
    // that only proves the server alive.
    struct GlobalReplyHandler {
        std::optional<Promise<bool>> waiter;
    };

    // Set-up.
    static std::shared_ptr<SSHClient> establish(ActionToken& token, std::shared_ptr<SocketIO> socket,
                                                SSHConnectionOptions options,
                                                std::shared_ptr<HostKeyVerifying> verifier,
                                                std::shared_ptr<SSHInteraction> interaction,
                                                std::shared_ptr<SSHAuthenticating> authenticator);
    void handshake(ActionToken& token);
    void armWatchdog();
    void pauseWatchdog();
    void resumeWatchdog();

    // Authentication: the service request, the inbox of authentication messages.
    void authenticate();
    void requestUserAuthService();
    void deliverAuth(const Bytes& payload);

    // Global requests, keepalive and the end of the connection.
    void handleGlobalRequest(const Bytes& payload);
    void sendKeepAliveRequest();
    void handleGlobalReply(bool success);
    void startKeepAlive();
    bool sendKeepAlive();
    void terminate(const SSHError& error, std::optional<std::uint32_t> disconnectReason,
                   const std::string& description);

    // Fixed at construction.
    const SSHConnectionOptions options_;
    const std::shared_ptr<HostKeyVerifying> verifier_;
    const std::shared_ptr<SSHInteraction> interaction_;
    const std::shared_ptr<SSHAuthenticating> authenticator_;
    const std::shared_ptr<KnownHostsStore> knownHosts_;
    const std::string connectionID_;
    const LogParams logParams_;

    mutable std::mutex mutex_;
    std::string authenticationMethod_;
    std::deque<Bytes> authInbox_;
    std::optional<Promise<Bytes>> authWaiter_;
    bool authenticated_ = false;
    std::vector<std::string> authTried_;
    std::deque<GlobalReplyHandler> globalReplies_;
    int outstandingKeepAlives_ = 0;
    std::optional<SSHError> closedError_;
    BackgroundTask keepAliveTask_;
    BackgroundTask watchdogTask_;
    bool handshakeDone_ = false;
    // The stop of the work runBesideSetup runs, while it runs.
    std::optional<std::stop_source> setupWorkStop_;

    // The parts, last: each refers to the fields above.
    SSHTransport transport_;
    SSHKeyExchange kex_;
    SSHChannelTable channels_;
};

} // namespace sorvel::ssh
