/*
 * Builds the log text of an SMB2 error once, on construction, and translates the error into an
 * ErrorIdentity. The peer's text is cleaned only for description_; text_ keeps it as received.
 */
#include "SorvelCore/Network/SMB2/SMB2Error.h"

#include <cstdio>

#include "SorvelBase/Text/DisplayText.h"
#include "SorvelCore/Network/SMB2/SMB2Wire.h"

namespace sorvel::core {

namespace {

std::string describe(SMB2Error::Kind kind, const std::string& text, std::uint32_t status)
{
    switch (kind) {
    case SMB2Error::Kind::connectionFailed:
        return "connectionFailed(" + DisplayText::cleaned(text) + ")";
    case SMB2Error::Kind::protocolError:
        return "protocolError(" + DisplayText::cleaned(text) + ")";
    case SMB2Error::Kind::ntStatus:
        return "ntStatus(" + ntStatusText(status) + ")";
    case SMB2Error::Kind::unsupported:
        return "unsupported";
    }
    return {};
}

} // namespace

// description_ is computed from the other members, so it must stay declared after them in the
// class.
SMB2Error::SMB2Error(Kind kind, std::string text, std::uint32_t status)
    : kind_(kind), text_(std::move(text)), status_(status), description_(describe(kind_, text_, status_))
{
}

ErrorIdentity SMB2Error::issueIdentity() const
{
    if (kind_ == Kind::ntStatus) {
        auto identity = ErrorIdentity::posix(SMB2NTStatus::toPOSIXErrno(status_));
        identity.facts["ntStatus"] = ntStatusText(status_);
        return identity;
    }
    ErrorIdentity identity;
    identity.domain = IssueDomain::other;
    // The code is the enumerator's position: connectionFailed 0, protocolError 1, unsupported 3.
    // Reordering Kind would change the reported codes.
    identity.code = static_cast<std::int64_t>(kind_);
    identity.message = description_;
    return identity;
}

std::string ntStatusText(std::uint32_t status)
{
    // Ten characters and the terminator need 11 bytes; status 5 becomes 0x00000005.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", status);
    return text;
}

} // namespace sorvel::core
