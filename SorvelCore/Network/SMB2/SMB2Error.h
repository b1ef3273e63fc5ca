// The one error of the SMB2 client: a connection that failed or was lost, a reply that breaks the
// protocol, an NT status the server answered with, or something the server demands that the client
// does not do (encryption, SMB 3 signing, a login without a credential). Its texts serve logs and
// technical details; whoever reports to the user turns a status into an errno with
// SMB2NTStatus::toPOSIXErrno and may fall back to another way of copying.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::core {

class SMB2Error : public std::exception, public IssueDescribing {
public:
    enum class Kind { connectionFailed, protocolError, ntStatus, unsupported };

    static SMB2Error connectionFailed(std::string text) { return {Kind::connectionFailed, std::move(text), 0}; }
    static SMB2Error protocolError(std::string text) { return {Kind::protocolError, std::move(text), 0}; }
    static SMB2Error ntStatus(std::uint32_t status) { return {Kind::ntStatus, {}, status}; }
    static SMB2Error unsupported() { return {Kind::unsupported, {}, 0}; }

    Kind kind() const { return kind_; }
    // The reason of connectionFailed and protocolError; empty for the others.
    const std::string& text() const { return text_; }
    // The status of ntStatus; 0 for the others.
    std::uint32_t status() const { return status_; }

    // "connectionFailed(EOF)", "protocolError(Invalid SMB2 header magic)", "ntStatus(0xC000006D)",
    // "unsupported": one line for a log, with control characters of the peer's text made visible.
    const char* what() const noexcept override { return description_.c_str(); }
    // A status as an errno (posix domain, the status in the fact "ntStatus"); the other cases in the
    // "other" domain with the description as message.
    ErrorIdentity issueIdentity() const override;

    bool operator==(const SMB2Error& other) const
    {
        return kind_ == other.kind_ && text_ == other.text_ && status_ == other.status_;
    }

private:
    SMB2Error(Kind kind, std::string text, std::uint32_t status);

    Kind kind_;
    std::string text_;
    std::uint32_t status_;
    std::string description_;
};

// "0xC000006D": how statuses are written in texts and logs.
std::string ntStatusText(std::uint32_t status);

} // namespace sorvel::core
