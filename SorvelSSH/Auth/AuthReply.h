// What one user-authentication reply means to the methods that read it, and the outcome of one
// attempt of a method (RFC 4252, sections 5.1 to 5.4).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelLog/Logger/LogEvent.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

class SSHClient;

struct AuthReply {
    enum class Kind {
        success, // USERAUTH_SUCCESS (52)
        failure, // USERAUTH_FAILURE (51): `methods` may continue, `partialSuccess`
        message, // anything else, whole in `payload` (message number first; may be empty)
    };
    Kind kind = Kind::message;
    std::vector<std::string> methods;
    bool partialSuccess = false;
    Bytes payload;

    static AuthReply success() { return {Kind::success, {}, false, {}}; }
    static AuthReply failure(std::vector<std::string> methods, bool partialSuccess)
    {
        return {Kind::failure, std::move(methods), partialSuccess, {}};
    }
    static AuthReply message(Bytes payload) { return {Kind::message, {}, false, std::move(payload)}; }

    bool operator==(const AuthReply&) const = default;
};

enum class AttemptResult : std::uint8_t {
    success = 0, // the server let the user in
    partial = 1, // this method was accepted and the server wants more
    failure = 2, // not accepted, not tried, or the local signing failed
};

// The next reply through the connection's inbox. Banners (53) are logged ("server banner", their first
// 2,000 characters) and skipped; a FAILURE without its name-list or flag is "truncated message"; the
// connection's error is thrown once the inbox is empty and the connection has ended.
AuthReply readAuthReply(SSHClient& client);

// A payload's message number as the errors about unexpected replies show it: its first byte in decimal,
// or 0 for an empty payload.
std::string messageNumberText(ByteView payload);

// Whether a method list names the method.
bool offers(const std::vector<std::string>& methods, std::string_view method);

// The result a FAILURE or SUCCESS reply gives the attempt that reads it, after its "auth attempt" line
// (`params` plus "result": "success", "partial" or "rejected"); a FAILURE also replaces `allowed` with
// the methods it names. Nothing for any other reply.
std::optional<AttemptResult> concludedAttempt(const AuthReply& reply, std::vector<std::string>& allowed,
                                              LogParams params);

} // namespace sorvel::ssh
