// The seam between the handshake and user authentication: the "ssh-userauth" service request, the inbox
// of user-authentication messages and the logged action "ssh.auth" around the authentication step (the
// procedure itself is Auth/UserAuthentication).
#include <algorithm>

#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSSH/Auth/AuthReply.h"
#include "SorvelSSH/Channels/ChannelState.h"
#include "SorvelSSH/Transport/SSHAuthenticating.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

namespace {

// These kinds say only that the connection went away, not why. authenticate() swaps them for the
// list of methods tried when there is one.
bool endsTheConnection(SSHError::Kind kind)
{
    return kind == SSHError::Kind::disconnected || kind == SSHError::Kind::connectionLost ||
           kind == SSHError::Kind::serverDisconnected;
}

} // namespace

void SSHClient::authenticate()
{
    LogParams params = logParams_;
    params["user"] = options_.username;
    auto token = SorvelLogger::shared().begin("ssh.auth", LogCategory::ssh, params);
    try {
        requestUserAuthService();
        std::string method = authenticator_->authenticate(*this);
        {
            // The connection may have ended after the last authentication reply. Testing
            // closedError_ and setting the flag under one lock keeps a closed connection from
            // being marked authenticated.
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
        // A server may hang up after refused attempts. With "password" tried and a
        // serverDisconnected error the caller gets authenticationFailed naming it; with nothing
        // tried the original error goes on.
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
    // In SSH 6 is SERVICE_ACCEPT, the answer to the 5 sent above. The size is tested first because
    // reply[0] needs a byte.
    if (reply.empty() || reply[0] != 6) {
        throw SSHError::protocolError("expected SERVICE_ACCEPT, got " + messageNumberText(reply));
    }
}

void SSHClient::deliverAuth(const Bytes& payload)
{
    // Runs with the lock held, taken in ingest(). A waiter gets the payload directly, so the inbox
    // fills only while nobody waits.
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
        // Queued messages come before closedError_, so a reply that arrived just before the
        // connection ended is still read.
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
        // Stored under the same lock as the inbox test, so no message slips in between. There is
        // one slot, so only one caller may wait at a time.
        authWaiter_ = std::move(waiter);
    }
    // Only a cancelled setup gives up this wait, and it ends the connection, which resumes the waiter.
    return next.get();
}

void SSHClient::send(ByteView message, ByteView body)
{
    Lock lock(mutex_);
    sendLocked(message, body);
}

std::optional<Bytes> SSHClient::sessionID() const
{
    Lock lock(mutex_);
    return sessionID_;
}

std::optional<std::vector<std::string>> SSHClient::serverSigAlgs() const
{
    Lock lock(mutex_);
    return serverSigAlgs_;
}

void SSHClient::noteAuthTried(const std::string& method)
{
    Lock lock(mutex_);
    // Keeps the order of first use and lists a method once: password, publickey, password gives
    // password, publickey.
    if (std::find(authTried_.begin(), authTried_.end(), method) == authTried_.end()) {
        authTried_.push_back(method);
    }
}

std::vector<std::string> SSHClient::authTried() const
{
    Lock lock(mutex_);
    return authTried_;
}

} // namespace sorvel::ssh
