#include "SorvelSSH/Errors/SSHError.h"

#include "SorvelBase/Errors/ConnectionFacts.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelSSH/Wire/Joined.h"

namespace sorvel::ssh {

namespace {

// The first bytes of UTF-8 text up to `limit`, never inside a sequence.
std::string prefixBytes(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// A name list from a KEXINIT made safe to keep and show: each name with its control and bidirectional
// characters visible and cut to `maxNameBytes` (the longest name the protocol allows), then as many
// names as fit in SSHError's bounds, a last name "…" marking the cut.
std::vector<std::string> boundedNames(const std::vector<std::string>& names)
{
    static const std::string cut = "\u2026";
    constexpr std::size_t maxNameBytes = 64;
    std::vector<std::string> kept;
    std::size_t bytes = 0;
    for (const auto& raw : names) {
        std::string name = DisplayText::visibleName(raw);
        if (name.size() > maxNameBytes) {
            name = prefixBytes(name, maxNameBytes) + cut;
        }
        if (kept.size() == SSHError::maxOfferedNames || bytes + name.size() > SSHError::maxOfferedBytes) {
            kept.push_back(cut);
            break;
        }
        bytes += name.size();
        kept.push_back(std::move(name));
    }
    return kept;
}

} // namespace

SSHError::SSHError(Kind kind, std::string text, std::vector<std::string> methods, std::int64_t number)
    : kind_(kind), text_(std::move(text)), methods_(std::move(methods)), number_(number),
      description_(std::make_shared<Description>())
{
}

const char* SSHError::what() const noexcept
{
    std::call_once(description_->once, [this] {
        try {
            description_->text = errorDescription();
        } catch (...) {
            // Out of memory: the key's English text is the next best thing.
            try {
                description_->text = localizationKey();
            } catch (...) {
            }
        }
    });
    return description_->text.empty() ? "SSH error" : description_->text.c_str();
}

SSHError SSHError::noCommonAlgorithm(std::string kind, const AlgorithmOffer& offer)
{
    SSHError error{Kind::noCommonAlgorithm, std::move(kind)};
    error.offer_ = AlgorithmOffer{boundedNames(offer.client), boundedNames(offer.server)};
    return error;
}

std::string SSHError::offeredText(const std::vector<std::string>& names)
{
    return joined(names, ", ");
}

SSHError SSHError::authenticationFailed(std::vector<std::string> triedMethods)
{
    return {Kind::authenticationFailed, {}, std::move(triedMethods)};
}

SSHError SSHError::unreachable(std::int32_t code, std::string detail)
{
    return {Kind::unreachable, std::move(detail), {}, code};
}

SSHError SSHError::connectionLost(std::int32_t code, std::string detail)
{
    return {Kind::connectionLost, std::move(detail), {}, code};
}

SSHError SSHError::serverDisconnected(std::uint32_t reason, std::string description)
{
    return {Kind::serverDisconnected, std::move(description), {}, reason};
}

std::string SSHError::localizationKey() const
{
    switch (kind_) {
    case Kind::connectionFailed:
        return "Could not connect to the server: %@";
    case Kind::timeout:
        return "The connection timed out.";
    case Kind::protocolError:
        return "SSH protocol error: %@";
    case Kind::hostKeyRejected:
        return "The server\u2019s host key was rejected (%@).";
    case Kind::noCommonAlgorithm:
        return "No algorithm in common with the server for %@.";
    case Kind::authenticationFailed:
        return methods_.empty() ? "Authentication failed: no usable method."
                                : "Authentication failed (methods tried: %@).";
    case Kind::channelOpenFailed:
        return "Could not open an SSH channel: %@";
    case Kind::requestRefused:
        return "The server refused the request: %@";
    case Kind::disconnected:
        return "Disconnected from the server: %@";
    case Kind::unsupportedKeyFormat:
        return "Unsupported key format: %@";
    case Kind::wrongPassphrase:
        return "Incorrect passphrase for the private key.";
    case Kind::agentUnavailable:
        return "The SSH agent is unavailable: %@";
    case Kind::hostNotFound:
        return "The server could not be found: %@";
    case Kind::unreachable:
        return "Could not reach the server: %@";
    case Kind::connectionLost:
        return "The connection to the server was lost: %@";
    case Kind::serverDisconnected:
        return text_.empty() ? "The server closed the connection (code %@)."
                             : "The server closed the connection: %@";
    case Kind::cancelledByUser:
        return "Authentication was cancelled.";
    }
    return {};
}

std::vector<std::string> SSHError::localizationArguments() const
{
    switch (kind_) {
    case Kind::timeout:
    case Kind::wrongPassphrase:
    case Kind::cancelledByUser:
        return {};
    case Kind::authenticationFailed:
        if (methods_.empty()) {
            return {};
        }
        return {joined(methods_, ", ")};
    case Kind::serverDisconnected:
        if (text_.empty()) {
            return {std::to_string(reason())};
        }
        return {text_};
    default:
        return {text_};
    }
}

std::string SSHError::errorDescription() const
{
    auto arguments = localizationArguments();
    // Why the connection ended is one of this program's own texts ("connection closed by server"),
    // translated like the sentence around it; a text that came from elsewhere has no entry and stays.
    if (kind_ == Kind::disconnected && !arguments.empty()) {
        arguments.front() = localizedTemplate(arguments.front());
    }
    return formatTemplate(localizedTemplate(localizationKey()), arguments);
}

std::string SSHError::errorDescription(const std::map<std::string, std::string>& table) const
{
    auto key = localizationKey();
    auto it = table.find(key);
    auto arguments = localizationArguments();
    if (kind_ == Kind::disconnected && !arguments.empty()) {
        if (auto reason = table.find(arguments.front()); reason != table.end()) {
            arguments.front() = reason->second;
        }
    }
    return formatTemplate(it != table.end() ? it->second : key, arguments);
}

ErrorIdentity SSHError::issueIdentity() const
{
    ErrorIdentity identity;
    identity.domain = IssueDomain::ssh;
    identity.code = static_cast<std::int64_t>(kind_);
    switch (kind_) {
    case Kind::timeout:
    case Kind::wrongPassphrase:
    case Kind::cancelledByUser:
        break;
    case Kind::authenticationFailed:
        identity.message = joined(methods_, ", ");
        break;
    case Kind::unreachable:
    case Kind::connectionLost:
        identity.message = text_;
        identity.facts[IssueFact::errnoValue] = std::to_string(code());
        break;
    case Kind::serverDisconnected:
        identity.message = text_;
        identity.facts[IssueFact::disconnectReason] = std::to_string(reason());
        break;
    case Kind::noCommonAlgorithm:
        identity.message = text_;
        if (offer_) {
            identity.facts[IssueFact::clientAlgorithms] = offeredText(offer_->client);
            identity.facts[IssueFact::serverAlgorithms] = offeredText(offer_->server);
        }
        break;
    default:
        identity.message = text_;
        break;
    }
    return identity;
}

} // namespace sorvel::ssh
