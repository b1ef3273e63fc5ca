// The connection object: `connect` and the handshake (identification, the first key exchange,
// authentication, the setup watchdog), the authentication seam (the "ssh-userauth" service request,
// the inbox of user-authentication messages and the logged action "ssh.auth" around the procedure in
// Auth/UserAuthentication), global requests and their replies, the keepalive loop, `ping`, `disconnect`
// and `terminate`, the one way a connection ends.
#include "SorvelSSH/Transport/SSHClient.h"

#include <algorithm>
#include <cstdio>

#include <QUuid>

#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSSH/Auth/AuthReply.h"
#include "SorvelSSH/Channels/ChannelState.h"
#include "SorvelSSH/Channels/SSHSessionChannel.h"
#include "SorvelSSH/HostKeys/KnownHostsStore.h"
#include "SorvelSSH/Kex/KexMath.h"
#include "SorvelSSH/Transport/SSHAuthenticating.h"
#include "SorvelSSH/Transport/SocketIO.h"
#include "SorvelSSH/Wire/Joined.h"
#include "SorvelSSH/Wire/LogText.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

namespace {

// Only the kind of each credential is read, so no password or key text reaches the log parameters.
// The order and repeats of the list are kept: a password followed by two keys gives
// "password,key,key". Whatever is neither a password nor a private key counts as "agent".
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
    // Eight characters stop just before the first dash of the UUID text, so "1b4e28ba-2fa1-..."
    // becomes "1B4E28BA". That is short enough for every log line, but it is a label and not a
    // guarantee of uniqueness.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(8).toStdString();
}

// RFC 4253 section 11.1 codes for a failed setup.
std::uint32_t setupDisconnectReason(const SSHError& error)
{
    // Kinds without a case of their own, a timeout for example, go out as 11, the code the
    // watchdog, the keepalive and disconnect also pass to terminate.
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

constexpr std::string_view keepAliveRequest = "keepalive@openssh.com";
// Shared by disconnect, which puts it into the error, and isClientDisconnect, which compares
// against it. If the two texts differed, a close the user asked for would also be logged as
// "connection closed".
constexpr std::string_view closedByClientText = "closed by client";

bool isClientDisconnect(const SSHError& error)
{
    // The kind alone is not enough: a cancelled set-up also ends with a disconnected error, but
    // with another detail text, and that one is still logged by terminate.
    return error.kind() == SSHError::Kind::disconnected && error.detail() == closedByClientText;
}

// The kinds authenticate may turn into an authentication failure. A timeout is not among them, so
// it keeps its own kind even after methods were tried.
bool endsTheConnection(SSHError::Kind kind)
{
    return kind == SSHError::Kind::disconnected || kind == SSHError::Kind::connectionLost ||
           kind == SSHError::Kind::serverDisconnected;
}

} // namespace

std::shared_ptr<SSHClient> SSHClient::connect(SSHConnectionOptions options,
                                              std::shared_ptr<HostKeyVerifying> hostKeyVerifier,
                                              std::shared_ptr<SSHInteraction> interaction,
                                              std::shared_ptr<SSHAuthenticating> authenticator)
{
    // The log parameters are complete before the body runs, which matters because the body moves
    // the options away.
    return withLoggedAction("ssh.connect", LogCategory::ssh, connectParams(options), [&](ActionToken& token) {
        std::shared_ptr<SocketIO> socket;
        try {
            socket = SocketIO::connectTCP(options.host, options.port, options.connectTimeout);
        } catch (const SSHError&) {
            // Rethrown as it is, so that the handler below does not wrap it and lose its kind.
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
    // The connection has to be owned by a shared_ptr before the handshake, because the watchdog
    // and the keepalive take weak references to it through weak_from_this.
    auto client = std::make_shared<SSHClient>(Token{}, std::move(options), std::move(socket), std::move(verifier),
                                              std::move(interaction), std::move(authenticator));
    token.note("tcp connected", LogLevel::info,
               {{"peer", client->transport_.socket()->peerDescription()}, {"conn", client->connectionID_}});
    try {
        client->handshake(token);
    } catch (const CancellationError&) {
        // Caught apart from the rest so that the caller still receives a CancellationError; the
        // general handler below would replace it with an SSHError. The connection itself records a
        // disconnected error, because terminate needs one for everyone still waiting.
        Lock lock(client->mutex_);
        client->terminate(SSHError::disconnected("connection setup cancelled"), 11, "connection setup failed");
        throw;
    } catch (...) {
        // Stands when the thrown object is neither an SSHError nor a std::exception. The inner
        // rethrow sorts the current exception by type, so whatever was thrown leaves as an
        // SSHError.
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
            // Does nothing when the connection has already ended, for instance through the
            // watchdog: the first recorded error stays and no second DISCONNECT is sent.
            client->terminate(error, setupDisconnectReason(error), "connection setup failed");
        }
        if (error.kind() == SSHError::Kind::cancelledByUser) {
            // A prompt the user refused is marked as a cancelled action before the error goes on
            // to the caller.
            token.cancel();
        }
        throw error;
    }
    return client;
}

// Members are initialised in the order of their declaration, so options_ is filled before
// knownHosts_ and logParams_ read it, and connectionID_ before logParams_ copies it. Read the
// members here and not the parameters, which have been moved from. The three parts come last
// because they receive a reference to this object.
SSHClient::SSHClient(Token, SSHConnectionOptions options, std::shared_ptr<SocketIO> socket,
                     std::shared_ptr<HostKeyVerifying> verifier, std::shared_ptr<SSHInteraction> interaction,
                     std::shared_ptr<SSHAuthenticating> authenticator)
    : options_(std::move(options)), verifier_(std::move(verifier)), interaction_(std::move(interaction)),
      authenticator_(authenticator ? std::move(authenticator) : defaultAuthentication()),
      knownHosts_(options_.knownHosts
                      ? options_.knownHosts
                      : std::make_shared<KnownHostsStore>(KnownHostsStore::defaultSystemFile(),
                                                          KnownHostsStore::defaultAppFile())),
      connectionID_(newConnectionID()), logParams_{{"conn", connectionID_},
                                                   {"host", options_.host},
                                                   {"port", std::to_string(options_.port)}},
      transport_(*this, std::move(socket)), kex_(*this), channels_(*this)
{
}

SSHClient::~SSHClient()
{
    // Nobody else holds the connection any more, so the lock is not needed; the reader thread notices
    // the closed socket and ends on its own.
    keepAliveTask_.cancel();
    watchdogTask_.cancel();
    transport_.socket()->close();
}

// This and the other locking accessors take mutex_, which is not recursive. Code that already
// holds the lock must read the parts directly, or it blocks itself.
std::string SSHClient::serverIdentification() const
{
    Lock lock(mutex_);
    return transport_.serverIdentification();
}

std::string SSHClient::authenticationMethod() const
{
    Lock lock(mutex_);
    return authenticationMethod_;
}

std::optional<SSHHostKey> SSHClient::hostKey() const
{
    Lock lock(mutex_);
    return kex_.hostKey();
}

int SSHClient::rekeyCount() const
{
    Lock lock(mutex_);
    return kex_.rekeyCount();
}

NegotiatedAlgorithms SSHClient::algorithms() const
{
    Lock lock(mutex_);
    const auto& negotiated = kex_.negotiated();
    // Before the first negotiation there is nothing to describe, and the caller gets the none()
    // value instead of an error.
    return negotiated ? negotiated->publicDescription() : NegotiatedAlgorithms::none();
}

bool SSHClient::strictKex() const
{
    Lock lock(mutex_);
    return kex_.strict();
}

bool SSHClient::isConnected() const
{
    Lock lock(mutex_);
    // False during the set-up even though the socket is open. It turns true once authentication
    // succeeds, slightly before the handshake is marked done, and false again for good when the
    // connection ends.
    return !closedError_ && authenticated_;
}

std::uint64_t SSHClient::bytesSent() const
{
    Lock lock(mutex_);
    return transport_.codec().totalBytesOut;
}

std::uint64_t SSHClient::bytesReceived() const
{
    Lock lock(mutex_);
    return transport_.codec().totalBytesIn;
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
        // Armed before the first byte goes out, so the identification, the key exchange and
        // authentication all run under the time limit.
        armWatchdog();
    }
    transport_.socket()->start();
    // The whole line with its CR LF: 20 bytes.
    transport_.socket()->send(toBytes(std::string(clientIdentification) + "\r\n"));
    // Runs on the calling thread before the reader thread exists, so the two never compete for the
    // socket's input.
    transport_.readIdentification();
    token.note("server identification", LogLevel::info,
               {{"server", serverIdentification()}, {"conn", connectionID_}});
    {
        // Under one hold of the lock, so that the reader's first pass (which may find the server's KEXINIT
        // already buffered) comes after the client's own KEXINIT.
        Lock lock(mutex_);
        transport_.startReader();
        kex_.start("initial");
    }
    // Waits without the lock, which the reader thread needs in order to process the server's key
    // exchange messages.
    kex_.waitForInitial();
    authenticate();
    {
        Lock lock(mutex_);
        // The connection may have ended after authentication returned. Checking and setting
        // handshakeDone_ under one hold leaves the watchdog two outcomes: it ended the connection
        // first and its error is thrown here, or it finds the handshake done and returns.
        if (closedError_) {
            throw *closedError_;
        }
        handshakeDone_ = true;
        watchdogTask_.cancel();
    }
    // Called after the block above has released the lock, because startKeepAlive takes it itself;
    // the same holds for algorithms and authenticationMethod below.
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

// The caller holds the lock. Each arming replaces the previous task and grants the full time
// again: with a connectTimeout of 10 seconds, a prompt that took 60 seconds is followed by a new
// 10 seconds, not by an immediate timeout.
void SSHClient::armWatchdog()
{
    watchdogTask_.cancel();
    // A strong reference would keep an abandoned connection alive until the sleep ends.
    std::weak_ptr<SSHClient> weak = weak_from_this();
    double timeout = options_.connectTimeout;
    watchdogTask_ = BackgroundTask::start([weak, timeout] {
        if (!BackgroundTask::sleep(std::chrono::duration<double>(std::max(timeout, 0.0)))) {
            return;
        }
        // Declared before the lock, so that the lock is released before this reference goes. It
        // may be the last one, and the mutex lives inside the object.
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
        // The blocked set-up call is not interrupted directly. Terminate fails what it waits on,
        // and it then throws this timeout on its own thread.
        self->terminate(SSHError::timeout(), 11, "timeout");
    });
}

void SSHClient::runBesideSetup(const std::function<void()>& work)
{
    // Copies of a stop_source share one state. The copy in setupWorkStop_ lets terminate stop the
    // work, the copy in the cancellation handler lets the calling task do so, and the work watches
    // a single token.
    std::stop_source stop;
    {
        Lock lock(mutex_);
        // The check and the store belong to one hold of the lock. If the connection ended between
        // them, terminate would find no stop source and the work would run on for a dead
        // connection.
        if (closedError_) {
            throw *closedError_;
        }
        setupWorkStop_ = stop;
    }
    // Clears the field on every way out, exceptions included, so that a later end of the
    // connection does not signal work that has finished. The destructor locks, so this scope must
    // not be left with the lock held.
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
        // Both causes of a stop surface as a CancellationError. A recorded connection error tells
        // them apart and wins, so a timeout during a key derivation is reported as a timeout and
        // not as a cancelled caller.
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
    // A prompt may outlive the connection or run after the set-up; neither may start a new
    // timeout. This is also reached when the prompt throws, since withUserInteraction calls it
    // from a destructor.
    if (!handshakeDone_ && !closedError_) {
        armWatchdog();
    }
}

// Runs with the lock held, which is why it replies through kex_.send: the public send would lock
// again.
void SSHClient::handleGlobalRequest(const Bytes& payload)
{
    SSHReader reader(payload);
    // Skips the message number.
    reader.byte();
    std::string name = reader.utf8();
    bool wantReply = reader.boolean();
    LogParams params = logParams_;
    params["name"] = name;
    params["wantReply"] = wantReply ? "true" : "false";
    Log::debug(LogCategory::ssh, "server global request", params);
    // Every request is declined with REQUEST_FAILURE (82), whatever its name. A request that wants
    // no reply must get none, because replies are matched by order alone.
    if (wantReply) {
        SSHWriter reply(82, 8);
        kex_.send(reply.data());
    }
}

// The caller holds the lock and must queue a handler in globalReplies_ within the same hold. The
// want-reply flag is what makes this a probe: a server that does not know the name still has to
// answer with a failure.
void SSHClient::sendKeepAliveRequest()
{
    SSHWriter request(80, 64);
    request.string(keepAliveRequest).boolean(true);
    kex_.send(request.data());
}

void SSHClient::handleGlobalReply(bool success)
{
    // Global replies carry no identifier, so the oldest handler owns the next reply. With a
    // keepalive sent before a ping, the first reply clears the keepalive count and the second
    // resumes the ping.
    if (globalReplies_.empty()) {
        Log::warning(LogCategory::ssh, "unexpected global request reply", logParams_);
        return;
    }
    GlobalReplyHandler handler = std::move(globalReplies_.front());
    globalReplies_.pop_front();
    if (handler.waiter) {
        // The waiter learns success or failure, but ping ignores the value: either answer
        // completes the round trip.
        handler.waiter->setValue(success);
    } else {
        // One answered keepalive proves the server alive, so the whole count is cleared and not
        // lowered by one. Handlers of later keepalives stay queued, as their replies are still to
        // come.
        outstandingKeepAlives_ = 0;
    }
}

double SSHClient::ping()
{
    Future<bool> reply;
    UptimeClock::time_point start;
    {
        Lock lock(mutex_);
        if (closedError_) {
            throw *closedError_;
        }
        start = UptimeClock::now();
        sendKeepAliveRequest();
        // In the same locked step as the send, so no reply can be matched before the handler is there.
        Promise<bool> waiter;
        reply = waiter.future();
        globalReplies_.push_back({std::move(waiter)});
    }
    // Waits without the lock, since the reply is delivered under it. If the connection ends first,
    // terminate sets its error on the promise and get throws it.
    reply.get();
    double seconds = std::chrono::duration<double>(UptimeClock::now() - start).count();
    char rtt[32];
    // The log shows milliseconds and the caller gets seconds: 0.01234 is logged as "12.34".
    std::snprintf(rtt, sizeof rtt, "%.2f", seconds * 1000);
    LogParams params = logParams_;
    params["rtt_ms"] = rtt;
    Log::debug(LogCategory::ssh, "ping", params);
    return seconds;
}

void SSHClient::startKeepAlive()
{
    Lock lock(mutex_);
    // Written as a negated comparison so that a NaN interval is refused along with zero and
    // negative ones; without the test, a zero interval would make the loop below send without
    // pause.
    if (!options_.keepAliveInterval || !(*options_.keepAliveInterval > 0)) {
        return;
    }
    std::weak_ptr<SSHClient> weak = weak_from_this();
    double interval = *options_.keepAliveInterval;
    keepAliveTask_ = BackgroundTask::start([weak, interval] {
        for (;;) {
            if (isTaskCancelled() || !BackgroundTask::sleep(std::chrono::duration<double>(interval))) {
                return;
            }
            auto self = weak.lock();
            if (!self) {
                return;
            }
            Lock lock(self->mutex_);
            // Cancellation is tested again because terminate can cancel this task while it waits
            // for the lock.
            if (isTaskCancelled() || !self->sendKeepAlive()) {
                return;
            }
        }
    });
}

// The caller holds the lock. With an interval of 30 seconds and a silent server, the ticks at 30,
// 60 and 90 seconds send and raise the count to 3; the tick at 120 seconds sends nothing and ends
// the connection. A false result stops the loop.
bool SSHClient::sendKeepAlive()
{
    if (closedError_) {
        return false;
    }
    if (outstandingKeepAlives_ < maxOutstandingKeepAlives) {
        try {
            sendKeepAliveRequest();
        } catch (const std::exception&) {
            return false;
        }
        // A handler without a waiter marks a keepalive. It is queued only after the send
        // succeeded, so a failed send leaves no entry that would shift the matching of later
        // replies.
        globalReplies_.push_back({std::nullopt});
        ++outstandingKeepAlives_;
        return true;
    }
    Log::warning(LogCategory::ssh, "keepalive timeout", logParams_);
    terminate(SSHError::timeout(), 11, "keepalive timeout");
    return false;
}

void SSHClient::disconnect()
{
    Lock lock(mutex_);
    if (closedError_) {
        return;
    }
    LogParams params = logParams_;
    // The totals are logged here because terminate writes no event of its own for a close by the
    // client.
    params["bytesSent"] = std::to_string(transport_.codec().totalBytesOut);
    params["bytesReceived"] = std::to_string(transport_.codec().totalBytesIn);
    params["rekeys"] = std::to_string(kex_.rekeyCount());
    Log::info(LogCategory::ssh, "ssh.disconnect", params);
    terminate(SSHError::disconnected(std::string(closedByClientText)), 11, "disconnected by user");
}

// The caller holds the lock. Without a disconnectReason no DISCONNECT is sent, and the rest of the
// shutdown is the same.
void SSHClient::terminate(const SSHError& error, std::optional<std::uint32_t> disconnectReason,
                          const std::string& description)
{
    // The first error wins. Reader, watchdog, keepalive and caller may all report an end, and each
    // later call returns here without touching anything.
    if (closedError_) {
        return;
    }
    closedError_ = error;
    if (!isClientDisconnect(error)) {
        LogParams params = logParams_;
        params["reason"] = error.errorDescription();
        Log::notice(LogCategory::ssh, "connection closed", params);
    }
    if (disconnectReason) {
        // Has to come before the close, after which nothing can reach the server.
        transport_.sendDisconnect(*disconnectReason, description);
    }
    transport_.socket()->close();
    keepAliveTask_.cancel();
    watchdogTask_.cancel();
    if (setupWorkStop_) {
        setupWorkStop_->request_stop();
    }
    kex_.fail(error);
    auto failure = std::make_exception_ptr(error);
    // Messages already in authInbox_ are left there, and nextAuthMessage still hands them out
    // before it throws the error.
    if (auto waiter = takeWaiter(authWaiter_)) {
        waiter->setError(failure);
    }
    // The queue is emptied before anyone is resumed, so no handler can be found and resumed a
    // second time.
    auto replies = std::exchange(globalReplies_, {});
    for (auto& handler : replies) {
        if (handler.waiter) {
            handler.waiter->setError(failure);
        }
    }
    channels_.failAll(error);
}

void SSHClient::authenticate()
{
    LogParams params = logParams_;
    params["user"] = options_.username;
    auto token = SorvelLogger::shared().begin("ssh.auth", LogCategory::ssh, params);
    try {
        requestUserAuthService();
        std::string method = authenticator_->authenticate(*this);
        {
            // The connection can end between the server's success message and this point. The
            // check and the flag share one hold, so a dead connection is never marked
            // authenticated.
            Lock lock(mutex_);
            if (closedError_) {
                throw *closedError_;
            }
            authenticated_ = true;
            authenticationMethod_ = method;
        }
        token->succeed({{"method", method}});
    } catch (const SSHError& error) {
        auto tried = authTried();
        // Servers often drop the connection after too many failed attempts. If "publickey" and
        // "password" were tried before the drop, the caller gets an authentication failure naming
        // both instead of a bare connection loss. With nothing tried, the original error passes
        // through.
        if (endsTheConnection(error.kind()) && !tried.empty()) {
            auto failed = SSHError::authenticationFailed(tried);
            token->fail(std::make_exception_ptr(failed));
            throw failed;
        }
        if (error.kind() == SSHError::Kind::cancelledByUser) {
            token->cancel();
        } else {
            token->fail(std::current_exception());
        }
        throw;
    } catch (...) {
        token->fail(std::current_exception());
        throw;
    }
}

void SSHClient::requestUserAuthService()
{
    SSHWriter request(5, 128);
    request.string("ssh-userauth");
    send(request.data());
    Bytes reply = nextAuthMessage();
    // The accept message (6) arrives through the same inbox as the authentication messages. The
    // test for an empty payload must come first, as it guards the index.
    if (reply.empty() || reply[0] != 6) {
        throw SSHError::protocolError("expected SERVICE_ACCEPT, got " + messageNumberText(reply));
    }
}

// Runs with the lock held. A waiter is registered only while the inbox is empty, so handing a
// message straight to it never overtakes an older one.
void SSHClient::deliverAuth(const Bytes& payload)
{
    if (auto waiter = takeWaiter(authWaiter_)) {
        waiter->setValue(payload);
        return;
    }
    authInbox_.push_back(payload);
}

Bytes SSHClient::nextAuthMessage()
{
    Future<Bytes> next;
    {
        Lock lock(mutex_);
        if (!authInbox_.empty()) {
            Bytes payload = std::move(authInbox_.front());
            authInbox_.pop_front();
            return payload;
        }
        if (closedError_) {
            throw *closedError_;
        }
        Promise<Bytes> waiter;
        next = waiter.future();
        // There is one waiter slot, so only one thread at a time may wait here; a second would
        // replace the first one's promise. It is stored in the same hold that found the inbox
        // empty, so no message can slip in between.
        authWaiter_ = std::move(waiter);
    }
    // Only a cancelled setup gives up this wait, and it ends the connection, which resumes the waiter.
    return next.get();
}

void SSHClient::send(ByteView message, ByteView body)
{
    Lock lock(mutex_);
    kex_.send(message, body);
}

std::optional<Bytes> SSHClient::sessionID() const
{
    Lock lock(mutex_);
    return kex_.sessionID();
}

std::optional<std::vector<std::string>> SSHClient::serverSigAlgs() const
{
    Lock lock(mutex_);
    return transport_.serverSigAlgs();
}

void SSHClient::noteAuthTried(const std::string& method)
{
    Lock lock(mutex_);
    // Trying two keys and then a password records "publickey" once, followed by "password".
    if (std::find(authTried_.begin(), authTried_.end(), method) == authTried_.end()) {
        authTried_.push_back(method);
    }
}

std::vector<std::string> SSHClient::authTried() const
{
    Lock lock(mutex_);
    return authTried_;
}

std::shared_ptr<SSHDataChannel> SSHClient::openSubsystem(const std::string& name)
{
    return openSubsystem(name, options_.connectTimeout);
}

std::shared_ptr<SSHExecChannel> SSHClient::openExec(const std::string& command)
{
    return openExec(command, options_.connectTimeout);
}

std::shared_ptr<SSHSessionChannel> SSHClient::openSubsystem(const std::string& name, double timeout)
{
    // For the name "sftp" the first argument is "subsystem:sftp". openExec passes plain "exec"
    // there, without the command text.
    return channels_.open("subsystem:" + name, "subsystem", name, timeout);
}

std::shared_ptr<SSHSessionChannel> SSHClient::openExec(const std::string& command, double timeout)
{
    return channels_.open("exec", "exec", command, timeout);
}

std::optional<Bytes> SSHClient::channelRead(std::uint32_t id)
{
    // The flag selects the stream: false reads standard output, true in channelReadStderr reads
    // standard error.
    return channels_.read(id, false);
}

void SSHClient::channelDeliverTo(std::uint32_t id, SSHDataChannel::Consumer consumer)
{
    channels_.deliverTo(id, std::move(consumer));
}

std::optional<Bytes> SSHClient::channelReadStderr(std::uint32_t id)
{
    return channels_.read(id, true);
}

void SSHClient::channelWrite(std::uint32_t id, ByteView data)
{
    channels_.write(id, data);
}

void SSHClient::channelSendEOF(std::uint32_t id)
{
    channels_.sendEOF(id);
}

std::int32_t SSHClient::channelExitStatus(std::uint32_t id)
{
    return channels_.exitStatus(id);
}

void SSHClient::closeChannel(std::uint32_t id) noexcept
{
    channels_.close(id);
}

std::uint64_t SSHClient::channelStderrDropped(std::uint32_t id) const
{
    return channels_.stderrDropped(id);
}

} // namespace sorvel::ssh
