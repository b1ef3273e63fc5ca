// The two errors of the SFTP module: a failed SFTP operation (a status the server returned, or a
// failure the client found in the exchange) and malformed bytes found by the codec. Each has a short
// text for logs (`description`, also `what()`), a text for the user and an issue identity.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelSFTP/Types/SFTPStatusCode.h"

namespace sorvel::sftp {

class SFTPError : public std::exception, public IssueDescribing {
public:
    enum class Origin { client, server };

    SFTPError(SFTPStatusCode code, std::string message, std::optional<std::string> path = std::nullopt,
              bool alreadyExists = false, Origin origin = Origin::server);

    // Code 5 and code 7 failures the client found itself: no path, origin client.
    static SFTPError badMessage(std::string message);
    static SFTPError connectionLost(std::string message);
    // The server's SFTP service ended before it answered the session's INIT (not installed, not
    // executable, a forced command): "channel closed during SFTP handshake" (code 7, client), with what
    // the channel wrote to its standard error, as TarPipe::errorOutput keeps it (bounded), or empty
    // (OpenSSH's sshd drops a subsystem's standard error), and the exit status it reported, if any.
    static SFTPError serviceEnded(std::string errorOutput, std::optional<std::int32_t> exitStatus);

    SFTPStatusCode code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& path() const { return path_; }
    bool alreadyExists() const { return alreadyExists_; }
    Origin origin() const { return origin_; }
    // Made by serviceEnded: the session never started.
    bool serviceEnded() const { return serviceEnded_; }
    // serviceEnded: the server's standard error, empty when it wrote none, and its exit status.
    const std::string& errorOutput() const { return errorOutput_; }
    const std::optional<std::int32_t>& exitStatus() const { return exitStatus_; }

    // "SSH_FX_PERMISSION_DENIED Permission denied (/tmp/x)", with " [client]" for the client's own, and
    // for a service that ended " (exit N)" and ": " with its standard error, cleaned.
    const std::string& description() const { return description_; }
    std::string errorDescription() const;
    ErrorIdentity issueIdentity() const override;
    SorvelError sorvelError() const;
    const char* what() const noexcept override { return description_.c_str(); }

    // The service's end and its output are context for the details: an error equals its counterpart
    // without them.
    bool operator==(const SFTPError& other) const
    {
        return code_ == other.code_ && message_ == other.message_ && path_ == other.path_ &&
               alreadyExists_ == other.alreadyExists_ && origin_ == other.origin_;
    }

private:
    SFTPStatusCode code_;
    std::string message_;
    std::optional<std::string> path_;
    bool alreadyExists_;
    Origin origin_;
    bool serviceEnded_ = false;
    std::string errorOutput_;
    std::optional<std::int32_t> exitStatus_;
    std::string description_;
};

// "client", "server".
std::string_view rawValue(SFTPError::Origin origin);

class SFTPCodecError : public std::exception, public IssueDescribing {
public:
    enum class Kind { unknownPacketType, packetTooLarge, invalid, truncated };

    static SFTPCodecError unknownPacketType(std::uint8_t type);
    static SFTPCodecError packetTooLarge(std::int64_t length);
    static SFTPCodecError invalid(std::string text);
    static SFTPCodecError truncated();

    Kind kind() const { return kind_; }
    // The type byte, or the announced length.
    std::int64_t number() const { return number_; }
    // The text of `invalid`.
    const std::string& text() const { return text_; }

    // "unknown packet type 99", "packet too large (9000000 bytes)", "invalid packet: empty packet",
    // "truncated packet".
    const std::string& description() const { return description_; }
    std::string errorDescription() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const SFTPCodecError& other) const
    {
        return kind_ == other.kind_ && number_ == other.number_ && text_ == other.text_;
    }

private:
    SFTPCodecError(Kind kind, std::int64_t number, std::string text);

    Kind kind_;
    std::int64_t number_;
    std::string text_;
    std::string description_;
};

} // namespace sorvel::sftp
