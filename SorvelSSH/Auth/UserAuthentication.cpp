/*
 * Drives one login from the first probe to a method name or an exception. `AuthenticationRun`
 * holds the state of the login: the methods the server offers now, which credentials were spent
 * and why others were unusable. The attempt overloads share one convention: a method name ends the
 * run, nullopt means go on, and an exception ends the login. `allowed_` is handed to the session
 * calls and consulted again before further methods are tried, so the order of steps follows the
 * server's latest answer.
 */
#include "SorvelSSH/Auth/UserAuthentication.h"

#include <memory>
#include <variant>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelSSH/Auth/AuthSession.h"
#include "SorvelSSH/Auth/SSHAgentClient.h"
#include "SorvelSSH/Crypto/WipeOnExit.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Wire/Joined.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

namespace {

constexpr std::uint8_t userauthRequest = 50;
constexpr std::size_t requestCapacity = 512;

// One run of the procedure over one connection: the server's current method list, the credentials
// already attempted and the errors of those that could not be used.
class AuthenticationRun {
public:
    explicit AuthenticationRun(SSHClient& client) : client_(client), session_(client) {}

    std::string run()
    {
        // The probe has to come first, because its failure reply is what fills `allowed_`; the
        // later steps would find no method on offer without it.
        if (probeNone()) {
            return "none";
        }
        if (auto method = tryCredentials()) {
            return *method;
        }
        if (auto method = askTheUser()) {
            return *method;
        }
        auto tried = client_.authTried();
        // The probe is not noted as tried, so an empty list here means that no real method reached
        // the server. Two unreadable key files then give the error of the first one, which says
        // more than a general refusal. Without collected errors the general refusal is also the
        // answer, which keeps `front` from being called on an empty vector.
        if (!tried.empty() || errors_.empty()) {
            throw SSHError::authenticationFailed(tried);
        }
        throw errors_.front();
    }

private:
    // The "none" request: true when the server lets the user in without credentials; otherwise the
    // methods it offers become the allowed list.
    bool probeNone()
    {
        SSHWriter request(userauthRequest, requestCapacity);
        request.string(client_.options().username).string("ssh-connection").string("none");
        client_.send(request.data());
        AuthReply reply = readAuthReply(client_);
        LogParams params = client_.logParams();
        switch (reply.kind) {
        case AuthReply::Kind::success:
            params["method"] = "none";
            params["result"] = "success";
            Log::info(LogCategory::ssh, "auth attempt", params);
            return true;
        case AuthReply::Kind::failure:
            // The methods are joined for the log before the next lines move the list into
            // `allowed_`.
            params["methods"] = joined(reply.methods, ",");
            Log::info(LogCategory::ssh, "auth methods offered", params);
            allowed_ = std::move(reply.methods);
            return false;
        case AuthReply::Kind::message:
            break;
        }
        // Any reply other than success or failure ends the login, since the method list is then
        // unknown.
        throw SSHError::protocolError("unexpected reply to none auth: " + messageNumberText(reply.payload));
    }

    // The configured credentials in order, in up to three passes: a later pass runs only after a
    // partial success, for credentials skipped because the server did not offer their method then.
    std::optional<std::string> tryCredentials()
    {
        const auto& credentials = client_.options().credentials;
        used_.assign(credentials.size(), false);
        // Suppose the credentials are a password and then a key, and the server offers just
        // publickey at first. Pass one skips the password and gets a partial success with the key;
        // if the server then offers password, pass two uses the password skipped before.
        for (int pass = 0; pass < UserAuthentication::maxPasses; ++pass) {
            progress_ = false;
            for (std::size_t position = 0; position < credentials.size(); ++position) {
                if (used_[position]) {
                    continue;
                }
                // The type held by the variant picks one of the three attempt overloads.
                auto method = std::visit([&](const auto& credential) { return attempt(position, credential); },
                                         credentials[position].value);
                if (method) {
                    return method;
                }
            }
            if (!progress_) {
                break;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> attempt(std::size_t position, const SSHCredential::PrivateKey& credential)
    {
        // Returning before the credential is marked as used leaves it available to a later pass,
        // when the server may offer the method.
        if (!offers(allowed_, "publickey")) {
            return std::nullopt;
        }
        // Marked before loading, so a key that cannot be opened is neither loaded nor reported
        // again in the next pass.
        used_[position] = true;
        std::optional<SSHPrivateKey> key;
        try {
            key = session_.loadKey(credential.path, credential.passphrase);
        } catch (const CancellationError&) {
            // A cancellation must end the login. It is caught ahead of the handlers below so that
            // it cannot be taken for a bad key file.
            throw;
        } catch (const SSHError& error) {
            // A connection that ended while the key was opened (the setup's timeout) ends the login.
            if (error.kind() == SSHError::Kind::cancelledByUser || client_.closedError()) {
                throw;
            }
            unusableKey(credential.path, error);
            return std::nullopt;
        } catch (const std::exception& error) {
            unusableKey(credential.path, SSHError::unsupportedKeyFormat(error.what()));
            return std::nullopt;
        }
        // Noted once the key is loaded and not before: `run` relies on this to tell an unusable
        // key file from a refusal by the server.
        client_.noteAuthTried("publickey");
        const SSHPrivateKey& loaded = *key;
        // The signer refers to the local key, which lives until this function returns and so
        // outlasts the session call. It also swaps the arguments into the order `sign` expects.
        auto signer = [&loaded](const std::string& algorithm, ByteView data) {
            return loaded.sign(data, algorithm);
        };
        std::string keyType(SSHPrivateKey::rawValue(loaded.keyType()));
        auto result = session_.tryPublicKey(loaded.publicKeyBlob(), keyType, "file", allowed_, signer);
        return outcome(result, "publickey");
    }

    std::optional<std::string> attempt(std::size_t position, const SSHCredential::Agent& credential)
    {
        if (!offers(allowed_, "publickey")) {
            return std::nullopt;
        }
        used_[position] = true;
        SSHAgentClient agent(credential.socketPath);
        std::vector<SSHAgentClient::Identity> identities;
        try {
            identities = agent.identities();
        } catch (const CancellationError&) {
            throw;
        } catch (const SSHError& error) {
            // An agent that cannot be reached does not end the login. Its error is kept for `run`,
            // and the next credential gets its turn.
            errors_.push_back(error);
            return std::nullopt;
        } catch (const std::exception& error) {
            errors_.push_back(SSHError::agentUnavailable(error.what()));
            return std::nullopt;
        }
        if (identities.empty()) {
            LogParams params = client_.logParams();
            params["socket"] = credential.socketPath;
            Log::notice(LogCategory::ssh, "agent has no identities", params);
            errors_.push_back(SSHError::agentUnavailable("the agent has no keys"));
            return std::nullopt;
        }
        for (const auto& identity : identities) {
            // Checked for each identity, because the answer to the previous key may have changed
            // what the server accepts.
            if (!offers(allowed_, "publickey")) {
                continue;
            }
            std::string keyType;
            try {
                SSHReader reader(identity.blob);
                keyType = reader.utf8();
            } catch (const SSHError&) {
                continue; // no readable key type name: nothing to offer
            }
            client_.noteAuthTried("publickey");
            // Each signature opens a connection of its own to the agent, and the flags are derived
            // from the algorithm the session asks for.
            auto signer = [&agent, &identity](const std::string& algorithm, ByteView data) {
                return agent.sign(identity.blob, data, SSHAgentClient::flags(algorithm));
            };
            auto result = session_.tryPublicKey(identity.blob, keyType, "agent", allowed_, signer);
            if (result == AttemptResult::success) {
                return "publickey(agent)";
            }
            // The key step is done after a partial success, so the agent's remaining keys are not
            // offered. Leaving the loop lets the other credentials have their turn.
            if (result == AttemptResult::partial) {
                partialSuccess("publickey(agent)");
                break;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> attempt(std::size_t position, const SSHCredential::Password& credential)
    {
        // A stored password can serve either method, and the password method is preferred. With
        // neither on offer the credential stays unused for a later pass.
        if (offers(allowed_, "password")) {
            used_[position] = true;
            client_.noteAuthTried("password");
            return outcome(session_.tryPassword(credential.password, allowed_), "password");
        }
        if (offers(allowed_, "keyboard-interactive")) {
            used_[position] = true;
            client_.noteAuthTried("keyboard-interactive");
            return outcome(session_.tryKeyboardInteractive(credential.password, allowed_), "keyboard-interactive");
        }
        return std::nullopt;
    }

    // With somebody to ask: the password, up to three times, or else the keyboard-interactive questions.
    // Only one of the two is used, the password when the server offers both.
    std::optional<std::string> askTheUser()
    {
        SSHInteraction* interaction = client_.interaction();
        if (interaction == nullptr) {
            return std::nullopt;
        }
        if (offers(allowed_, "password")) {
            for (int attempt = 1; attempt <= UserAuthentication::maxPasswordPrompts; ++attempt) {
                auto answer = client_.withUserInteraction([&] { return interaction->password(attempt); });
                // No answer means the user gave up. This is thrown and not returned, so that it is
                // not reported as a failed authentication.
                if (!answer) {
                    Log::notice(LogCategory::ssh, "password prompt cancelled", client_.logParams());
                    throw SSHError::cancelledByUser();
                }
                // The guard lives for one round of the loop, so the typed password is wiped before
                // the next prompt and also when the attempt throws.
                detail::WipeOnExit wipe(*answer);
                client_.noteAuthTried("password");
                if (session_.tryPassword(*answer, allowed_) == AttemptResult::success) {
                    return "password";
                }
                if (!offers(allowed_, "password")) {
                    break;
                }
            }
            return std::nullopt;
        }
        if (offers(allowed_, "keyboard-interactive")) {
            client_.noteAuthTried("keyboard-interactive");
            if (session_.tryKeyboardInteractive(std::nullopt, allowed_) == AttemptResult::success) {
                return "keyboard-interactive";
            }
        }
        return std::nullopt;
    }

    // What a credential's attempt means for the run: the method name on success; a partial success is
    // logged and makes another pass worthwhile.
    std::optional<std::string> outcome(AttemptResult result, const std::string& method)
    {
        if (result == AttemptResult::success) {
            return method;
        }
        if (result == AttemptResult::partial) {
            partialSuccess(method);
        }
        return std::nullopt;
    }

    void partialSuccess(const std::string& method)
    {
        LogParams params = client_.logParams();
        params["method"] = method;
        params["remaining"] = joined(allowed_, ",");
        Log::info(LogCategory::ssh, "partial authentication success", params);
        // `tryCredentials` clears this at the start of a pass and starts another pass if it was
        // set during the last one.
        progress_ = true;
    }

    void unusableKey(const std::string& path, const SSHError& error)
    {
        LogParams params = client_.logParams();
        params["path"] = path;
        Log::warning(LogCategory::ssh, "cannot use private key", params, std::make_exception_ptr(error));
        errors_.push_back(error);
    }

    SSHClient& client_;
    AuthSession session_;
    std::vector<std::string> allowed_;
    std::vector<bool> used_;
    std::vector<SSHError> errors_;
    bool progress_ = false;
};

} // namespace

std::string UserAuthentication::authenticate(SSHClient& client)
{
    // The state lives in this temporary, so nothing carries over from one login to the next and
    // one object can serve several connections.
    return AuthenticationRun(client).run();
}

std::shared_ptr<SSHAuthenticating> defaultAuthentication()
{
    return std::make_shared<UserAuthentication>();
}

} // namespace sorvel::ssh
