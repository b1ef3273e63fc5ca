// Fuzz target: an SSH agent's reply as the agent client reads it: the framing (cut into two pieces at
// the first byte's value), then the reply as an identities answer and as a sign response. Every failure
// is agentUnavailable or protocolError with one of the documented texts; a complete reply never exceeds
// the limit, and every identity read holds the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "SorvelSSH/Auth/SSHAgentClient.h"
#include "SorvelSSH/Errors/SSHError.h"

using namespace sorvel::ssh;

namespace {

template <typename Body> void expectingDocumentedErrors(Body&& body)
{
    static const std::set<std::string> texts{"oversized agent reply", "truncated message", "too many identities",
                                             "the agent refused to sign"};
    try {
        body();
    } catch (const SSHError& error) {
        bool documented = texts.count(error.detail()) > 0 || error.detail().starts_with("unexpected agent reply ");
        bool kind = error.kind() == SSHError::Kind::agentUnavailable || error.kind() == SSHError::Kind::protocolError;
        if (!documented || !kind) {
            std::abort();
        }
    } catch (...) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteView input(data, size);
    expectingDocumentedErrors([&] {
        std::size_t cut = size == 0 ? 0 : std::min<std::size_t>(data[0], size);
        auto early = SSHAgentClient::completeReply(input.subspan(0, cut));
        auto reply = SSHAgentClient::completeReply(input);
        // What is complete in a prefix is the same reply as in the whole.
        if (early && (!reply || *early != *reply)) {
            std::abort();
        }
        if (reply && reply->size() > SSHAgentClient::maxReplyBytes) {
            std::abort();
        }
    });
    expectingDocumentedErrors([&] {
        for (const auto& identity : SSHAgentClient::parseIdentities(input)) {
            if (identity.blob.size() > size) {
                std::abort();
            }
        }
    });
    expectingDocumentedErrors([&] {
        if (SSHAgentClient::parseSignResponse(input).size() > size) {
            std::abort();
        }
    });
    return 0;
}
