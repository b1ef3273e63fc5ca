// The "password" and "keyboard-interactive" methods.
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelSSH/Auth/AuthSession.h"
#include "SorvelSSH/Crypto/WipeOnExit.h"
#include "SorvelSSH/Transport/SSHClient.h"
#include "SorvelSSH/Wire/Joined.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"

namespace sorvel::ssh {

namespace {

// The number a server answers a password request with to ask for a new password, and a
// keyboard-interactive request with its questions.
constexpr std::uint8_t passwordChangeRequest = 60;
constexpr std::uint8_t infoRequest = 60;
constexpr std::uint8_t infoResponse = 61;

struct InfoRequest {
    std::string name;
    std::string instruction;
    std::vector<KeyboardInteractivePrompt> prompts;
};

// Reads the fields in wire order: name, instruction, language tag, prompt count, then a text and
// an echo flag for each prompt. The language tag is read only to move past it.
InfoRequest parseInfoRequest(const Bytes& payload)
{
    SSHReader reader(payload);
    reader.byte();
    InfoRequest request;
    request.name = reader.utf8();
    request.instruction = reader.utf8();
    reader.string(); // language tag
    std::uint32_t count = reader.uint32();
    // Checked before the reserve, so the server's number cannot size the allocation; 64 prompts
    // pass and 65 end in a protocol error.
    if (count > AuthSession::maxPrompts) {
        throw SSHError::protocolError("too many prompts");
    }
    request.prompts.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        KeyboardInteractivePrompt prompt;
        prompt.prompt = reader.utf8();
        prompt.echo = reader.boolean();
        request.prompts.push_back(std::move(prompt));
    }
    return request;
}

// Clears every answer when the scope ends.
struct WipeAnswers {
    // A reference, so the destructor sees the answers held at the end of the scope, even after a
    // swap or assign. The guard must be declared after the vector, so that it is destroyed first.
    std::vector<std::string>& answers;
    ~WipeAnswers()
    {
        for (auto& answer : answers) {
            detail::WipeOnExit<std::string> wipe(answer);
        }
    }
};

} // namespace

AttemptResult AuthSession::tryPassword(const std::string& password, std::vector<std::string>& allowed)
{
    Bytes request = requestHead("password");
    // Set up before the password is appended, so the request is also wiped when sending or reading
    // the reply throws.
    detail::WipeOnExit wipe(request);
    request.push_back(0); // not a password change
    appendString(request, asBytes(password));
    client_.send(request);
    LogParams params = attemptParams("password");
    AuthReply reply = readAuthReply(client_);
    // Works on its own copy of the params, so the "result" below is set on an untouched set.
    if (auto result = concludedAttempt(reply, allowed, params)) {
        return *result;
    }
    if (!reply.payload.empty() && reply.payload[0] == passwordChangeRequest) {
        params["result"] = "password change requested (unsupported)";
        Log::notice(LogCategory::ssh, "auth attempt", params);
        // The caller's allowed list stays as it was, since this reply names no methods.
        return AttemptResult::failure;
    }
    throw SSHError::protocolError("unexpected password reply " + messageNumberText(reply.payload));
}

// Sends one request, then answers rounds of questions until a SUCCESS or FAILURE returns from the
// loop or an error leaves it. Each round logs its prompts, picks a source for the answers, makes
// their number fit and sends them.
AttemptResult AuthSession::tryKeyboardInteractive(const std::optional<std::string>& password,
                                                  std::vector<std::string>& allowed)
{
    Bytes request = requestHead("keyboard-interactive");
    appendString(request, asBytes("")); // language tag
    appendString(request, asBytes("")); // submethods
    client_.send(request);
    LogParams params = attemptParams("keyboard-interactive");
    // Lives outside the loop: if the server asks a second single hidden question, perhaps because
    // the password was wrong, it goes to the user instead of getting the same answer again.
    bool passwordUsed = false;
    for (;;) {
        AuthReply reply = readAuthReply(client_);
        if (auto result = concludedAttempt(reply, allowed, params)) {
            return *result;
        }
        if (reply.payload.empty() || reply.payload[0] != infoRequest) {
            throw SSHError::protocolError("unexpected keyboard-interactive reply " +
                                          messageNumberText(reply.payload));
        }
        InfoRequest info = parseInfoRequest(reply.payload);
        std::vector<std::string> texts;
        texts.reserve(info.prompts.size());
        for (const auto& prompt : info.prompts) {
            texts.push_back(prompt.prompt);
        }
        LogParams promptParams = params;
        promptParams["count"] = std::to_string(info.prompts.size());
        promptParams["prompts"] = joined(texts, " | ");
        Log::info(LogCategory::ssh, "keyboard-interactive prompts", promptParams);

        std::vector<std::string> answers;
        WipeAnswers wipeAnswers{answers};
        bool usesPassword = false;
        if (info.prompts.empty()) {
            // Nothing to ask: the empty response goes at once.
        } else if (info.prompts.size() == 1 && !info.prompts[0].echo && password && !passwordUsed) {
            // Reached only for one prompt with echo off, so the password is not given to a visible
            // question or to one of several.
            answers.push_back(*password);
            usesPassword = true;
        } else if (SSHInteraction* interaction = client_.interaction()) {
            // The call blocks until the user responds; an empty result means cancelled and ends
            // the authentication with an error, unlike a list of empty answers, which is sent.
            auto given = client_.withUserInteraction(
                [&] { return interaction->keyboardInteractive(info.name, info.instruction, info.prompts); });
            if (!given) {
                Log::notice(LogCategory::ssh, "keyboard-interactive prompt cancelled", params);
                throw SSHError::cancelledByUser();
            }
            answers.swap(*given); // the whole buffer moves: no copy of an answer is left behind
        } else {
            answers.assign(info.prompts.size(), std::string());
        }
        // The response must hold one answer per prompt. If two prompts got one answer, that answer
        // is dropped and two empty strings are sent.
        if (answers.size() != info.prompts.size()) {
            // Wiped here because assign() replaces the strings before the guard above could reach
            // them.
            for (auto& answer : answers) {
                detail::WipeOnExit<std::string> wipe(answer);
            }
            answers.assign(info.prompts.size(), std::string());
        }

        SSHWriter response(infoResponse, 64);
        response.uint32(static_cast<std::uint32_t>(answers.size()));
        for (const auto& answer : answers) {
            response.string(answer);
        }
        Bytes message = std::move(response).data();
        // The encoded message is a second copy of the answers, apart from the vector, and needs
        // its own wipe.
        detail::WipeOnExit wipe(message);
        client_.send(message);
        // Carries the round's choice over to later rounds, as usesPassword starts again at false
        // in each.
        if (usesPassword) {
            passwordUsed = true;
        }
    }
}

} // namespace sorvel::ssh
