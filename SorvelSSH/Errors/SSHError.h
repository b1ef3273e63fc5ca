// The one error type of the SSH library, with its user-facing texts and issue identities.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::ssh {

class SSHError : public std::exception, public IssueDescribing {
public:
    // The cases are the SSH issue codes, in their order and with their values.
    using Kind = SSHIssueCode;

    static SSHError connectionFailed(std::string detail)
    {
        return {Kind::connectionFailed, std::move(detail)};
    }
    static SSHError timeout() { return {Kind::timeout, {}}; }
    static SSHError protocolError(std::string detail) { return {Kind::protocolError, std::move(detail)}; }
    static SSHError hostKeyRejected(std::string fingerprint)
    {
        return {Kind::hostKeyRejected, std::move(fingerprint)};
    }
    static SSHError noCommonAlgorithm(std::string kind) { return {Kind::noCommonAlgorithm, std::move(kind)}; }
    // What each side offered for an algorithm kind that no name of both lists serves: the client's names
    // and the server's, in the order of their KEXINIT lists.
    struct AlgorithmOffer {
        std::vector<std::string> client;
        std::vector<std::string> server;

        bool operator==(const AlgorithmOffer&) const = default;
    };
    // The same error, with both sides' offers kept for the details. The server's names come from outside:
    // each is kept with its control and bidirectional characters made visible and cut to 64 bytes, and
    // each list to `maxOfferedNames` names and `maxOfferedBytes` bytes of names, a last name "…" marking
    // the cut.
    static SSHError noCommonAlgorithm(std::string kind, const AlgorithmOffer& offer);
    static constexpr std::size_t maxOfferedNames = 32;
    static constexpr std::size_t maxOfferedBytes = 1024;
    static SSHError authenticationFailed(std::vector<std::string> triedMethods);
    static SSHError channelOpenFailed(std::string detail)
    {
        return {Kind::channelOpenFailed, std::move(detail)};
    }
    static SSHError requestRefused(std::string detail) { return {Kind::requestRefused, std::move(detail)}; }
    static SSHError disconnected(std::string detail) { return {Kind::disconnected, std::move(detail)}; }
    static SSHError unsupportedKeyFormat(std::string detail)
    {
        return {Kind::unsupportedKeyFormat, std::move(detail)};
    }
    static SSHError wrongPassphrase() { return {Kind::wrongPassphrase, {}}; }
    static SSHError agentUnavailable(std::string detail)
    {
        return {Kind::agentUnavailable, std::move(detail)};
    }
    static SSHError hostNotFound(std::string detail) { return {Kind::hostNotFound, std::move(detail)}; }
    static SSHError unreachable(std::int32_t code, std::string detail);
    static SSHError connectionLost(std::int32_t code, std::string detail);
    static SSHError serverDisconnected(std::uint32_t reason, std::string description);
    static SSHError cancelledByUser() { return {Kind::cancelledByUser, {}}; }

    Kind kind() const { return kind_; }
    // The text payload: the detail, the fingerprint, the algorithm kind or the server's description;
    // empty for the cases without one.
    const std::string& detail() const { return text_; }
    // `authenticationFailed`: the methods tried, in order.
    const std::vector<std::string>& triedMethods() const { return methods_; }
    // `unreachable`, `connectionLost`: the errno value.
    std::int32_t code() const { return static_cast<std::int32_t>(number_); }
    // `serverDisconnected`: the disconnect reason code.
    std::uint32_t reason() const { return static_cast<std::uint32_t>(number_); }
    // `noCommonAlgorithm`: both sides' offers (cleaned and bounded), when the negotiation gave them.
    const std::optional<AlgorithmOffer>& offer() const { return offer_; }
    // The offer's names as the details and the log show them: "a, b, c".
    static std::string offeredText(const std::vector<std::string>& names);

    SSHIssueCode issueCode() const { return kind_; }

    // The English text with "%@" in place of each payload value: the key of the string table.
    std::string localizationKey() const;
    // The payload values that fill the key's placeholders, in order.
    std::vector<std::string> localizationArguments() const;
    // The text in the current language (the process-wide table of L()), never empty.
    std::string errorDescription() const;
    // The text looked up in the given table (English key → translated template); the English text with
    // the values filled in when the table has no entry.
    std::string errorDescription(const std::map<std::string, std::string>& table) const;

    ErrorIdentity issueIdentity() const override;
    // The text in the language of the first call: made then, not when the error is made, so that a
    // thread that meets a failure (a socket's reader, say) builds no text nobody may read.
    const char* what() const noexcept override;

    // The offers are context for the details, not part of what the error is: an error equals its
    // counterpart without them.
    bool operator==(const SSHError& other) const
    {
        return kind_ == other.kind_ && text_ == other.text_ && methods_ == other.methods_ &&
               number_ == other.number_;
    }

private:
    SSHError(Kind kind, std::string text, std::vector<std::string> methods = {}, std::int64_t number = 0);

    Kind kind_;
    std::string text_;
    std::vector<std::string> methods_;
    std::int64_t number_ = 0;
    std::optional<AlgorithmOffer> offer_;
    // Shared by the copies of one error, which all describe it alike.
    struct Description {
        std::once_flag once;
        std::string text;
    };
    std::shared_ptr<Description> description_;
};

} // namespace sorvel::ssh
