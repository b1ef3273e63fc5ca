// What the client and the server's shell agree on for a tar pipe upload, and the values that tell how
// it went. On one exec channel: the command below runs, looks tar up (exit 127 when it is missing),
// prints the marker line, reads one line from standard input (the temporary folder, taken literally),
// changes into it and becomes `tar -xpof -`, which unpacks the ustar/pax stream that follows the line.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/Bytes.h"

namespace sorvel::sftp {

// Why the tar pipe cannot run on a server; found before any archive byte was sent.
struct TarUnavailableReason {
    enum class Kind { execRefused, tarMissing, noMarker, endedEarly, channelError, unexpectedOutput };

    Kind kind = Kind::unexpectedOutput;
    // execRefused, channelError.
    std::string message;
    // tarMissing, endedEarly.
    std::string stderrText;
    // noMarker, seconds.
    double timeout = 0;
    // endedEarly.
    std::optional<std::int32_t> exitStatus;

    static TarUnavailableReason execRefused(std::string message);
    static TarUnavailableReason tarMissing(std::string stderrText);
    static TarUnavailableReason noMarker(double timeout);
    static TarUnavailableReason endedEarly(std::optional<std::int32_t> exitStatus, std::string stderrText);
    static TarUnavailableReason channelError(std::string message);
    static TarUnavailableReason unexpectedOutput();

    bool operator==(const TarUnavailableReason&) const = default;

    // The log text, not localised; the stderr text whole.
    std::string description() const;
    // The localised phrase for the user, quoting one short line of stderr.
    std::string cause() const;
    // The localised note that fast archive transfer is not available here and the files went one by one.
    std::string note() const;
};

class TarUnavailable : public std::exception {
public:
    explicit TarUnavailable(TarUnavailableReason reason);
    const TarUnavailableReason& reason() const { return reason_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    TarUnavailableReason reason_;
    std::string description_;
};

// The server's tar failed during the transfer.
class RemoteTarError : public std::exception, public IssueDescribing {
public:
    // `stderrText` as TarPipe::errorOutput made it: trimmed and bounded.
    RemoteTarError(std::optional<std::int32_t> exitStatus, std::string stderrText);

    const std::optional<std::int32_t>& exitStatus() const { return exitStatus_; }
    const std::string& stderrText() const { return stderr_; }

    // "remote tar failed (exit 2): …".
    const std::string& description() const { return description_; }
    std::string errorDescription() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const RemoteTarError& other) const
    {
        return exitStatus_ == other.exitStatus_ && stderr_ == other.stderr_;
    }

private:
    std::optional<std::int32_t> exitStatus_;
    std::string stderr_;
    std::string description_;
};

struct TarPipeStats {
    // The most archive bytes that waited in the queue towards the channel at one time.
    std::int64_t peakBufferedBytes = 0;
    // The configured buffer limit.
    std::int64_t bufferLimit = 0;
    // The archive streamed, trailer included.
    std::int64_t archiveBytes = 0;

    bool operator==(const TarPipeStats&) const = default;
};

namespace TarPipe {

// The two characters backslash and "n" go as they are: printf turns them into a line feed.
inline constexpr std::string_view remoteCommand =
    "sh -c 'command -v tar >/dev/null 2>&1 || exit 127; printf \"SORVEL-TAR-1\\n\"; "
    "IFS= read -r d && cd -- \"$d\" && exec tar -xpof -'";
inline constexpr std::string_view marker = "SORVEL-TAR-1";

// False when the path holds a line feed, a carriage return or a NUL: the path line cannot carry them.
bool isEligible(std::string_view path);
// Where the output after the marker line starts, once the first "SORVEL-TAR-1" and line feed in the
// output stands at its start or right after a line feed; none while it does not (a marker met first
// inside a line is never accepted).
std::optional<std::size_t> afterMarkerLine(const Bytes& output);
// Remote standard-error bytes as a log text: invalid UTF-8 repaired, trimmed, at most 4,000
// characters (then "…").
std::string errorOutput(const Bytes& bytes);
// The first non-empty line of such a text, at most 200 characters, with "…" when anything was left.
std::string excerpt(std::string_view text);
// The error's text for the user where its type has one (the SFTP, SSH, local-file, shared and remote
// tar errors), else none.
std::optional<std::string> localizedDescription(const std::exception_ptr& error);
// The localised note that the pipe failed during the transfer and the files went one by one.
std::string failureNote(const std::exception_ptr& error);

} // namespace TarPipe

} // namespace sorvel::sftp
