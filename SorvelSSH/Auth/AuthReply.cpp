/*
 * Turns the server's authentication messages into results the methods can act on. readAuthReply()
 * takes messages from the client until one is not a banner and sorts it into an AuthReply.
 * concludedAttempt() then maps a success or failure to an AttemptResult, logs it and updates the
 * caller's method list; for other replies the caller inspects the payload itself.
 */
#include "SorvelSSH/Auth/AuthReply.h"

#include <algorithm>

#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Wire/LogText.h"
#include "SorvelSSH/Wire/SSHReader.h"

namespace sorvel::ssh {

namespace {

constexpr std::uint8_t userauthFailure = 51;
constexpr std::uint8_t userauthSuccess = 52;
constexpr std::uint8_t userauthBanner = 53;
constexpr std::size_t bannerLogCharacters = 2000;

} // namespace

std::string messageNumberText(ByteView payload)
{
    // Both branches promote to int, so byte 60 is printed as the digits "60" and not as a
    // character.
    return std::to_string(payload.empty() ? 0 : payload[0]);
}

bool offers(const std::vector<std::string>& methods, std::string_view method)
{
    return std::find(methods.begin(), methods.end(), method) != methods.end();
}

std::optional<AttemptResult> concludedAttempt(const AuthReply& reply, std::vector<std::string>& allowed,
                                              LogParams params)
{
    if (reply.kind == AuthReply::Kind::failure) {
        // Replaced on partial success too, where the list names what the server still wants.
        allowed = reply.methods;
        params["result"] = reply.partialSuccess ? "partial" : "rejected";
        Log::info(LogCategory::ssh, "auth attempt", params);
        return reply.partialSuccess ? AttemptResult::partial : AttemptResult::failure;
    }
    if (reply.kind == AuthReply::Kind::success) {
        params["result"] = "success";
        Log::info(LogCategory::ssh, "auth attempt", params);
        return AttemptResult::success;
    }
    // Neither logged nor an error here: the calling method knows which message numbers its own
    // request may bring.
    return std::nullopt;
}

AuthReply readAuthReply(SSHClient& client)
{
    for (;;) {
        Bytes payload = client.nextAuthMessage();
        if (payload.empty()) {
            return AuthReply::message(std::move(payload));
        }
        switch (payload[0]) {
        case userauthFailure: {
            SSHReader reader(payload);
            // The reader starts at the message number, which has to be skipped before the
            // name-list.
            reader.byte();
            auto methods = reader.nameList();
            bool partial = reader.boolean();
            return AuthReply::failure(std::move(methods), partial);
        }
        case userauthSuccess:
            return AuthReply::success();
        case userauthBanner: {
            SSHReader reader(payload);
            reader.byte();
            LogParams params = client.logParams();
            params["banner"] = prefixCharacters(utf8OrEmpty(reader), bannerLogCharacters);
            Log::info(LogCategory::ssh, "server banner", params);
            // Continues the for loop, not the switch: a banner does not answer the request, so the
            // reply is still to come.
            continue;
        }
        default:
            return AuthReply::message(std::move(payload));
        }
    }
}

} // namespace sorvel::ssh
