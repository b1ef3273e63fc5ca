// The "publickey" method and the opening of key files for it.
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelSSH/Auth/AuthSession.h"
#include "SorvelSSH/HostKeys/SSHHostKey.h"
#include "SorvelSSH/Keys/SSHKeyLoader.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Wire/SSHWriter.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

namespace {

constexpr std::uint8_t userauthRequest = 50;
// The number 60 has other meanings after a password or keyboard-interactive request, so it can
// only be read in the light of the request just sent.
constexpr std::uint8_t userauthPKOK = 60;
constexpr std::size_t requestCapacity = 512;

// Serves both replies of an attempt: anything but PK_OK after the query, and any reply other than
// SUCCESS or FAILURE after the signed request.
SSHError unexpectedReply(ByteView payload)
{
    return SSHError::protocolError("unexpected publickey reply " + messageNumberText(payload));
}

} // namespace

// Builds the part common to all methods; the caller appends its own fields. For user "bob" and
// "publickey" it is 1 + (4 + 3) + (4 + 14) + (4 + 9) = 39 bytes, each string having a 4-byte
// count.
Bytes AuthSession::requestHead(const std::string& method) const
{
    SSHWriter head(userauthRequest, requestCapacity);
    head.string(client_.options().username).string("ssh-connection").string(method);
    return std::move(head).data();
}

LogParams AuthSession::attemptParams(const std::string& method) const
{
    // Starts from the connection's own log fields, so each attempt line can be matched to its
    // connection.
    LogParams params = client_.logParams();
    params["method"] = method;
    return params;
}

std::string AuthSession::fingerprint(ByteView blob)
{
    // Borrows the host key type for its digest; only the blob is filled in.
    return SSHHostKey{{}, Bytes(blob.begin(), blob.end())}.fingerprintSHA256();
}

std::vector<std::string>
AuthSession::rsaSignatureAlgorithms(const std::optional<std::vector<std::string>>& serverSigAlgs)
{
    // RSA with SHA-1 ("ssh-rsa") is never offered as a signature.
    const std::vector<std::string> preference{"rsa-sha2-512", "rsa-sha2-256"};
    if (serverSigAlgs) {
        // Walks our preference, not the server's order: a server listing 256 before 512 still gets
        // "rsa-sha2-512". A list with neither name falls through to both, as a missing list does.
        for (const auto& name : preference) {
            if (offers(*serverSigAlgs, name)) {
                return {name};
            }
        }
    }
    return preference;
}

std::vector<std::string> AuthSession::rsaSignatureAlgorithms() const
{
    return rsaSignatureAlgorithms(client_.serverSigAlgs());
}

std::vector<std::string> AuthSession::signatureAlgorithms(const std::string& keyType) const
{
    if (keyType == "ssh-rsa") {
        return rsaSignatureAlgorithms();
    }
    return {keyType};
}

// Asks first and signs second, so the signer, which may be slow or need the user, runs only for a
// key the server would take. A refused query moves on to the next algorithm; after PK_OK every
// path leaves the loop.
AttemptResult AuthSession::tryPublicKey(ByteView blob, const std::string& keyType, const std::string& source,
                                        std::vector<std::string>& allowed, const Signer& signer)
{
    const std::string keyFingerprint = fingerprint(blob);
    for (const auto& algorithm : signatureAlgorithms(keyType)) {
        // Tested in each round because a refused query replaces the list: if the server drops
        // "publickey" after "rsa-sha2-512", "rsa-sha2-256" is not tried.
        if (!offers(allowed, "publickey")) {
            return AttemptResult::failure;
        }
        LogParams params = attemptParams("publickey");
        params["source"] = source;
        params["alg"] = algorithm;
        params["fingerprint"] = keyFingerprint;

        // The query: may this key sign with this algorithm?
        Bytes query = requestHead("publickey");
        // The flag that says no signature follows; the signed request below has 1 in its place.
        query.push_back(0);
        appendString(query, asBytes(algorithm));
        appendString(query, blob);
        client_.send(query);
        AuthReply reply = readAuthReply(client_);
        // Handled here and not by concludedAttempt(), because a refusal of the query is logged as
        // "key not accepted" and may still leave another algorithm to try.
        if (reply.kind == AuthReply::Kind::failure) {
            allowed = reply.methods;
            params["result"] = "key not accepted";
            Log::info(LogCategory::ssh, "auth attempt", params);
            if (reply.partialSuccess) {
                return AttemptResult::partial;
            }
            continue;
        }
        if (reply.kind == AuthReply::Kind::success) {
            params["result"] = "success";
            Log::info(LogCategory::ssh, "auth attempt", params);
            return AttemptResult::success;
        }
        if (reply.payload.empty() || reply.payload[0] != userauthPKOK) {
            throw unexpectedReply(reply.payload);
        }
        // PK_OK echoes the algorithm and key; the answer is taken for the query just sent.

        auto sessionID = client_.sessionID();
        // The signature is bound to this connection through the session identifier, so nothing can
        // be signed without one.
        if (!sessionID) {
            throw SSHError::protocolError("no session id");
        }
        Bytes request = requestHead("publickey");
        request.push_back(1);
        appendString(request, asBytes(algorithm));
        appendString(request, blob);
        // What is signed: the session identifier, then the request up to its signature.
        Bytes signedData;
        signedData.reserve(4 + sessionID->size() + request.size());
        // The identifier goes in with its 4-byte count, but the request follows as bare bytes. The
        // server rebuilds the same sequence, so any difference makes the signature fail.
        appendString(signedData, *sessionID);
        signedData.insert(signedData.end(), request.begin(), request.end());

        Bytes signature;
        try {
            signature = signer(algorithm, signedData);
        } catch (const CancellationError&) {
            // Cancellation must stop the whole authentication, so it is kept apart from the
            // signing errors below, which end only this attempt.
            throw;
        } catch (...) {
            Log::warning(LogCategory::ssh, "signing failed", params, std::current_exception());
            // The signed request has not been sent, so no reply is outstanding and the caller can
            // go on to another method.
            return AttemptResult::failure;
        }

        // Appended only after signing, as the signed data stops just before this field.
        appendString(request, signature);
        client_.send(request);
        // Once the server accepted the key, its verdict on the signature ends the attempt.
        reply = readAuthReply(client_);
        if (auto result = concludedAttempt(reply, allowed, params)) {
            return *result;
        }
        throw unexpectedReply(reply.payload);
    }
    return AttemptResult::failure;
}

// Only prepares the callbacks; SSHKeyLoader::load() decides when to use the stored passphrase, ask
// or report. The callbacks hold `path` by reference, so they must not be kept beyond this call.
SSHPrivateKey AuthSession::loadKey(const std::string& path, const std::optional<std::string>& passphrase)
{
    SSHKeyLoader::Passphrases passphrases;
    passphrases.stored = passphrase;
    // With nobody to ask, `ask` stays unset and only the stored passphrase is on offer.
    if (SSHInteraction* interaction = client_.interaction()) {
        passphrases.ask = [this, interaction, &path](int attempt) {
            return client_.withUserInteraction([&] { return interaction->passphrase(path, attempt); });
        };
    }
    passphrases.note = [this, &path](SSHKeyLoader::Event event, int attempt) {
        LogParams params = client_.logParams();
        params["path"] = path;
        switch (event) {
        case SSHKeyLoader::Event::storedPassphraseRejected:
            Log::notice(LogCategory::ssh, "stored passphrase rejected", params);
            break;
        case SSHKeyLoader::Event::promptCancelled:
            Log::notice(LogCategory::ssh, "passphrase prompt cancelled", params);
            break;
        case SSHKeyLoader::Event::wrongPassphrase:
            // The attempt number is logged for this event alone.
            params["attempt"] = std::to_string(attempt);
            Log::notice(LogCategory::ssh, "wrong passphrase", params);
            break;
        }
    };
    // Lets the client decide how the loader's opening work runs alongside the connection setup.
    passphrases.run = [this](const std::function<void()>& open) { client_.runBesideSetup(open); };
    return SSHKeyLoader::load(path, passphrases);
}

} // namespace sorvel::ssh
