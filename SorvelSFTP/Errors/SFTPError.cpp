/*
 * Builds the SFTP module's two errors and translates each into the forms other code reads: log
 * text, localized user text and an issue identity. The log text is composed when an error is made
 * and stored, so description() and what() just return it. User text and identity are derived on
 * request from the stored fields. Messages and paths stay raw in those fields; invalid UTF-8 is
 * replaced only in copies made for display. An SFTPError can also become a shared SorvelError.
 */
#include "SorvelSFTP/Errors/SFTPError.h"

#include "SorvelBase/Errors/ConnectionFacts.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Text/UTF8.h"

namespace sorvel::sftp {

namespace {

// An empty message adds nothing, while a path that is set but empty still adds " ()".
std::string logText(SFTPStatusCode code, const std::string& message, const std::optional<std::string>& path,
                    SFTPError::Origin origin)
{
    std::string text = code.description();
    if (!message.empty()) {
        text += " " + message;
    }
    if (path) {
        text += " (" + *path + ")";
    }
    if (origin == SFTPError::Origin::client) {
        text += " [client]";
    }
    return text;
}

} // namespace

// description_ is declared last in the class, so it is built from members that are already set.
// The parameters cannot be used there, because message and path have been moved from by then.
SFTPError::SFTPError(SFTPStatusCode code, std::string message, std::optional<std::string> path,
                     bool alreadyExists, Origin origin)
    : code_(code), message_(std::move(message)), path_(std::move(path)), alreadyExists_(alreadyExists),
      origin_(origin), description_(logText(code_, message_, path_, origin_))
{
}

SFTPError SFTPError::badMessage(std::string message)
{
    return {SFTPStatusCode::badMessage, std::move(message), std::nullopt, false, Origin::client};
}

SFTPError SFTPError::connectionLost(std::string message)
{
    return {SFTPStatusCode::connectionLost, std::move(message), std::nullopt, false, Origin::client};
}

SFTPError SFTPError::serviceEnded(std::string errorOutput, std::optional<std::int32_t> exitStatus)
{
    // Starting from connectionLost keeps the fields that operator== compares equal to those of a
    // plain lost connection with this message. The suffixes go after " [client]": exit status 127
    // with empty output ends the text in "[client] (exit 127)".
    SFTPError error = connectionLost("channel closed during SFTP handshake");
    error.serviceEnded_ = true;
    error.errorOutput_ = std::move(errorOutput);
    error.exitStatus_ = exitStatus;
    if (exitStatus) {
        error.description_ += " (exit " + std::to_string(*exitStatus) + ")";
    }
    // Only the log text gets the cleaned output; errorOutput_ keeps it as received for
    // issueIdentity.
    if (!error.errorOutput_.empty()) {
        error.description_ += ": " + DisplayText::cleaned(error.errorOutput_);
    }
    return error;
}

std::string_view rawValue(SFTPError::Origin origin)
{
    return origin == SFTPError::Origin::client ? "client" : "server";
}

std::string SFTPError::errorDescription() const
{
    // Paths and messages are shown, never read back: text that is not UTF-8 is replaced for display.
    std::string path = UTF8::replacingInvalid(path_.value_or(""));
    std::string message = UTF8::replacingInvalid(message_);
    // The flag wins over the code, so a conflict reads the same under whichever status it carries.
    if (alreadyExists_) {
        return L("An item already exists at \u201C%@\u201D.", path);
    }
    switch (code_.rawValue) {
    case 1:
        return L("Unexpected end of file: %@", path);
    case 2:
        return L("No such file or folder: %@", path);
    case 3:
        return L("Permission denied on the server: %@", path);
    case 5:
        if (origin_ == Origin::client) {
            return L("Malformed SFTP message: %@", message);
        }
        break;
    case 6:
        return L("The SFTP connection was lost.");
    case 7:
        if (serviceEnded_) {
            return L("The server offers no usable SFTP service.");
        }
        return L("The SFTP connection was lost.");
    case 8:
        return L("The server does not support this operation.");
    default:
        break;
    }
    std::string detail = message.empty() ? code_.description() : message;
    if (!path.empty()) {
        return L("SFTP error on \u201C%@\u201D: %@", path, detail);
    }
    return L("SFTP error: %@", detail);
}

ErrorIdentity SFTPError::issueIdentity() const
{
    ErrorIdentity identity;
    identity.domain = IssueDomain::sftp;
    identity.code = code_.rawValue;
    identity.message = message_.empty() ? code_.description() : message_;
    identity.path = path_;
    identity.facts[IssueFact::origin] = std::string(rawValue(origin_));
    if (alreadyExists_) {
        identity.facts[IssueFact::alreadyExists] = "1";
    }
    // A missing fact means there was nothing to report: no exitStatus entry without a status, no
    // stderrText when the output was empty.
    if (serviceEnded_) {
        identity.facts[IssueFact::sftpServiceEnded] = "1";
        if (!errorOutput_.empty()) {
            identity.facts[IssueFact::stderrText] = errorOutput_;
        }
        if (exitStatus_) {
            identity.facts[IssueFact::exitStatus] = std::to_string(*exitStatus_);
        }
    }
    return identity;
}

SorvelError SFTPError::sorvelError() const
{
    // Tested before the code, as in errorDescription. This error gets only the last path
    // component, while notFound and permissionDenied get the whole path.
    if (alreadyExists_) {
        return SorvelError::alreadyExists(RemotePath::lastComponent(path_.value_or("")));
    }
    switch (code_.rawValue) {
    case 8:
        return SorvelError::unsupported(message_.empty() ? path_.value_or("") : message_);
    case 3:
        return SorvelError::permissionDenied(path_.value_or(""));
    case 2:
        return SorvelError::notFound(path_.value_or(""));
    default:
        return SorvelError::system(issueIdentity());
    }
}

// Private, so the factories decide which field means something: number_ for the first two kinds,
// text_ for invalid. They leave the unused ones at 0 or empty, so operator== can compare all three
// for every kind.
SFTPCodecError::SFTPCodecError(Kind kind, std::int64_t number, std::string text)
    : kind_(kind), number_(number), text_(std::move(text))
{
    switch (kind_) {
    case Kind::unknownPacketType:
        description_ = "unknown packet type " + std::to_string(number_);
        break;
    case Kind::packetTooLarge:
        description_ = "packet too large (" + std::to_string(number_) + " bytes)";
        break;
    case Kind::invalid:
        description_ = "invalid packet: " + text_;
        break;
    case Kind::truncated:
        description_ = "truncated packet";
        break;
    }
}

SFTPCodecError SFTPCodecError::unknownPacketType(std::uint8_t type)
{
    return {Kind::unknownPacketType, type, {}};
}

SFTPCodecError SFTPCodecError::packetTooLarge(std::int64_t length)
{
    return {Kind::packetTooLarge, length, {}};
}

SFTPCodecError SFTPCodecError::invalid(std::string text)
{
    return {Kind::invalid, 0, std::move(text)};
}

SFTPCodecError SFTPCodecError::truncated()
{
    return {Kind::truncated, 0, {}};
}

std::string SFTPCodecError::errorDescription() const
{
    return L("Malformed SFTP message: %@", UTF8::replacingInvalid(description_));
}

ErrorIdentity SFTPCodecError::issueIdentity() const
{
    ErrorIdentity identity;
    identity.domain = IssueDomain::sftp;
    // Codec failures share the code of SFTPError::badMessage, and the client origin marks them as
    // found on this side; RemoteProbe::isServerRefusal turns down that origin.
    identity.code = SFTPStatusCode::badMessage.rawValue;
    identity.message = description_;
    identity.facts[IssueFact::origin] = "client";
    return identity;
}

} // namespace sorvel::sftp
