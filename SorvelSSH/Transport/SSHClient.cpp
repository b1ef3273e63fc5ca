// The connection object, `connect` and the handshake: identification exchange, the wait for the first
// key exchange, authentication and the setup watchdog.
#include "SorvelSSH/Transport/SSHClient.h"

#include <QUuid>

#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelSSH/Channels/ChannelState.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Kex/KexMath.h"
#include "SorvelSSH/Transport/SSHAuthenticating.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "SorvelSSH/Wire/Joined.h"
#include "SorvelSSH/Wire/LogText.h"
#include "SorvelSSH/Wire/SSHReader.h"

namespace sorvel::ssh {

namespace {

std::string credentialKinds(const std::vector<SSHCredential>& credentials)
{
    std::vector<std::string> kinds;
    for (const auto& credential : credentials) {
        if (std::holds_alternative<SSHCredential::Password>(credential.value)) {
            kinds.emplace_back("password");
        } else if (std::holds_alternative<SSHCredential::PrivateKey>(credential.value)) {
            kinds.emplace_back("key");
        } else {
            kinds.emplace_back("agent");
        }
    }
    return joined(kinds, ",");
}

std::string newConnectionID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8).toStdString();
}

// RFC 4253 section 11.1 codes for a failed setup.
std::uint32_t setupDisconnectReason(const SSHError& error)
{
    switch (error.kind()) {
    case SSHError::Kind::protocolError:
        return 2;
    case SSHError::Kind::noCommonAlgorithm:
        return 3;
    case SSHError::Kind::hostKeyRejected:
        return 9;
    case SSHError::Kind::cancelledByUser:
        return 13;
    case SSHError::Kind::authenticationFailed:
        return 14;
    default:
        return 11;
    }
}

LogParams connectParams(const SSHConnectionOptions& options)
{
    return {{"host", options.host},
            {"port", std::to_string(options.port)},
            {"user", options.username},
            {"credentials", credentialKinds(options.credentials)}};
}

} // namespace

std::shared_ptr<SSHClient> SSHClient::connect(SSHConnectionOptions options,
                                              std::shared_ptr<HostKeyVerifying> hostKeyVerifier,
                                              std::shared_ptr<SSHInteraction> interaction,
                                              std::shared_ptr<SSHAuthenticating> authenticator)
{
    return withLoggedAction("ssh.connect", LogCategory::ssh, connectParams(options), [&](ActionToken& token) {
        std::shared_ptr<SocketIO> socket;
        try {
            socket = SocketIO::connectTCP(options.host, options.port, options.connectTimeout);
        } catch (const SSHError&) {
            throw;
        } catch (const std::exception& other) {
            throw SSHError::connectionFailed(other.what());
        }
        return establish(token, std::move(socket), std::move(options), std::move(hostKeyVerifier),
                         std::move(interaction), std::move(authenticator));
    });
}

std::shared_ptr<SSHClient> SSHClient::connect(std::shared_ptr<SocketIO> socket, SSHConnectionOptions options,
                                              std::shared_ptr<HostKeyVerifying> hostKeyVerifier,
                                              std::shared_ptr<SSHInteraction> interaction,
                                              std::shared_ptr<SSHAuthenticating> authenticator)
{
    return withLoggedAction("ssh.connect", LogCategory::ssh, connectParams(options), [&](ActionToken& token) {
        return establish(token, std::move(socket), std::move(options), std::move(hostKeyVerifier),
                         std::move(interaction), std::move(authenticator));
    });
}

std::shared_ptr<SSHClient> SSHClient::establish(ActionToken& token, std::shared_ptr<SocketIO> socket,
                                                SSHConnectionOptions options,
                                                std::shared_ptr<HostKeyVerifying> verifier,
                                                std::shared_ptr<SSHInteraction> interaction,
                                                std::shared_ptr<SSHAuthenticating> authenticator)
{
    auto client = std::make_shared<SSHClient>(Token{}, std::move(options), std::move(socket), std::move(verifier),
                                              std::move(interaction), std::move(authenticator));
    token.note("tcp connected", LogLevel::info,
               {{"peer", client->socket_->peerDescription()}, {"conn", client->connectionID_}});
    try {
        client->handshake(token);
    } catch (const CancellationError&) {
        Lock lock(client->mutex_);
        client->terminate(SSHError::disconnected("connection setup cancelled"), 11, "connection setup failed");
        throw;
    } catch (...) {
        SSHError error = SSHError::connectionFailed("");
        try {
            throw;
        } catch (const SSHError& thrown) {
            error = thrown;
        } catch (const std::exception& other) {
            error = SSHError::connectionFailed(other.what());
        }
        {
            Lock lock(client->mutex_);
            client->terminate(error, setupDisconnectReason(error), "connection setup failed");
        }
        if (error.kind() == SSHError::Kind::cancelledByUser) {
            token.cancel();
        }
        throw error;
    }
    return client;
}

SSHClient::SSHClient(Token, SSHConnectionOptions options, std::shared_ptr<SocketIO> socket,
                     std::shared_ptr<HostKeyVerifying> verifier, std::shared_ptr<SSHInteraction> interaction,
                     std::shared_ptr<SSHAuthenticating> authenticator)
    : options_(std::move(options)), socket_(std::move(socket)), verifier_(std::move(verifier)),
      interaction_(std::move(interaction)),
      authenticator_(authenticator ? std::move(authenticator) : defaultAuthentication()),
      knownHosts_(options_.knownHosts ? options_.knownHosts
                                      : std::make_shared<KnownHostsStore>(KnownHostsStore::defaultSystemFile(),
                                                                          KnownHostsStore::defaultAppFile())),
      connectionID_(newConnectionID()),
      logParams_{{"conn", connectionID_}, {"host", options_.host}, {"port", std::to_string(options_.port)}}
{
}

SSHClient::~SSHClient()
{
    // Nobody else holds the connection any more, so the lock is not needed; the reader thread notices
    // the closed socket and ends on its own.
    keepAliveTask_.cancel();
    watchdogTask_.cancel();
    socket_->close();
}

std::string SSHClient::serverIdentification() const
{
    Lock lock(mutex_);
    return serverIdentification_;
}

std::string SSHClient::authenticationMethod() const
{
    Lock lock(mutex_);
    return authenticationMethod_;
}

std::optional<SSHHostKey> SSHClient::hostKey() const
{
    Lock lock(mutex_);
    return hostKey_;
}

int SSHClient::rekeyCount() const
{
    Lock lock(mutex_);
    return rekeyCount_;
}

NegotiatedAlgorithms SSHClient::algorithms() const
{
    Lock lock(mutex_);
    return negotiated_ ? negotiated_->publicDescription() : NegotiatedAlgorithms::none();
}

bool SSHClient::strictKex() const
{
    Lock lock(mutex_);
    return strictKex_;
}

bool SSHClient::isConnected() const
{
    Lock lock(mutex_);
    return !closedError_ && authenticated_;
}

std::uint64_t SSHClient::bytesSent() const
{
    Lock lock(mutex_);
    return codec_.totalBytesOut;
}

std::uint64_t SSHClient::bytesReceived() const
{
    Lock lock(mutex_);
    return codec_.totalBytesIn;
}

std::optional<SSHError> SSHClient::closedError() const
{
    Lock lock(mutex_);
    return closedError_;
}

void SSHClient::handshake(ActionToken& token)
{
    {
        Lock lock(mutex_);
        armWatchdog();
    }
    socket_->start();
    // The whole line with its CR LF: 20 bytes.
    socket_->send(toBytes(std::string(clientIdentification) + "\r\n"));
    readIdentification();
    token.note("server identification", LogLevel::info,
               {{"server", serverIdentification()}, {"conn", connectionID_}});
    {
        // Under one hold of the lock, so that the reader's first pass (which may find the server's KEXINIT
        // already buffered) comes after the client's own KEXINIT.
        Lock lock(mutex_);
        startReader();
        startKex("initial");
    }
    waitForInitialKex();
    authenticate();
    {
        Lock lock(mutex_);
        if (closedError_) {
            throw *closedError_;
        }
        handshakeDone_ = true;
        watchdogTask_.cancel();
    }
    startKeepAlive();
    auto names = algorithms();
    token.note("connected", LogLevel::info,
               {{"conn", connectionID_},
                {"kex", names.kex},
                {"hostKey", names.hostKey},
                {"cipher", names.cipherClientToServer},
                {"mac", names.macClientToServer},
                {"auth", authenticationMethod()}});
}

void SSHClient::readIdentification()
{
    int linesBefore = 0;
    for (;;) {
        std::optional<std::string> line;
        {
            Lock lock(mutex_);
            if (closedError_) {
                throw *closedError_;
            }
            auto newline = codec_.buffer.firstNewline();
            if (newline) {
                Bytes raw = codec_.buffer.take(*newline + 1);
                raw.pop_back();
                if (!raw.empty() && raw.back() == '\r') {
                    raw.pop_back();
                }
                line = decodeUTF8Lossy(raw);
            } else if (codec_.buffer.unreadCount() > maxIdentificationBytes) {
                throw SSHError::protocolError("identification line too long");
            }
        }
        if (!line) {
            std::optional<Bytes> chunk;
            try {
                chunk = socket_->receive();
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception& error) {
                if (auto closed = closedError()) {
                    throw *closed;
                }
                if (auto ssh = dynamic_cast<const SSHError*>(&error)) {
                    throw *ssh;
                }
                throw SSHError::disconnected(error.what());
            }
            Lock lock(mutex_);
            if (closedError_) {
                throw *closedError_;
            }
            if (!chunk) {
                throw SSHError::disconnected("connection closed before identification");
            }
            codec_.buffer.append(*chunk);
            continue;
        }
        if (line->starts_with("SSH-")) {
            if (!line->starts_with("SSH-2.0-") && !line->starts_with("SSH-1.99-")) {
                throw SSHError::protocolError("unsupported protocol version: " + *line);
            }
            Lock lock(mutex_);
            serverIdentification_ = *line;
            return;
        }
        LogParams params{{"conn", connectionID_}, {"line", prefixCharacters(*line, 200)}};
        Log::debug(LogCategory::ssh, "pre-identification line", params);
        if (linesBefore == maxPreIdentificationLines) {
            throw SSHError::protocolError("no SSH identification received");
        }
        ++linesBefore;
    }
}

void SSHClient::waitForInitialKex()
{
    Future<void> done;
    {
        Lock lock(mutex_);
        if (closedError_) {
            throw *closedError_;
        }
        if (initialKexDone_) {
            return;
        }
        Promise<void> waiter;
        done = waiter.future();
        kexWaiters_.push_back(std::move(waiter));
    }
    done.get();
}

void SSHClient::armWatchdog()
{
    watchdogTask_.cancel();
    std::weak_ptr<SSHClient> weak = weak_from_this();
    double timeout = options_.connectTimeout;
    watchdogTask_ = BackgroundTask::start([weak, timeout] {
        if (!BackgroundTask::sleep(std::chrono::duration<double>(std::max(timeout, 0.0)))) {
            return;
        }
        auto self = weak.lock();
        if (!self) {
            return;
        }
        Lock lock(self->mutex_);
        // A cancel that came while this task waited for the lock still counts.
        if (isTaskCancelled() || self->handshakeDone_ || self->closedError_) {
            return;
        }
        Log::warning(LogCategory::ssh, "connection setup timed out", self->logParams_);
        self->terminate(SSHError::timeout(), 11, "timeout");
    });
}

void SSHClient::runBesideSetup(const std::function<void()>& work)
{
    std::stop_source stop;
    {
        Lock lock(mutex_);
        if (closedError_) {
            throw *closedError_;
        }
        setupWorkStop_ = stop;
    }
    struct Clear {
        SSHClient* client;
        ~Clear()
        {
            Lock lock(client->mutex_);
            client->setupWorkStop_.reset();
        }
    } clear{this};
    CancellationHandler callerCancelled([stop]() mutable { stop.request_stop(); });
    auto task = spawn([&work, token = stop.get_token()] {
        StopTokenScope scope(token);
        work();
    });
    try {
        task.get();
    } catch (const CancellationError&) {
        if (auto closed = closedError()) {
            throw *closed;
        }
        throw;
    }
}

void SSHClient::pauseWatchdog()
{
    Lock lock(mutex_);
    watchdogTask_.cancel();
}

void SSHClient::resumeWatchdog()
{
    Lock lock(mutex_);
    if (!handshakeDone_ && !closedError_) {
        armWatchdog();
    }
}

} // namespace sorvel::ssh
