/*
 * Turns what the remote command printed, and how it ended, into decisions and texts. Raw standard
 * error is repaired and bounded by errorOutput; the reason and error types store such text, quote
 * it whole in their log descriptions and pass it through excerpt for the user's phrases. The
 * marker search and the path check guard the start of the exchange, and localizedDescription maps
 * a caught error to its user text for failureNote.
 */
#include "SorvelSFTP/TarPipe/TarPipe.h"

#include <algorithm>
#include <cstdio>

#include <QString>
#include <QTextBoundaryFinder>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Text/UTF8.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSSH/Errors/SSHError.h"

namespace sorvel::sftp {

namespace {

// Both limits count grapheme clusters and leave out the ellipsis, so a cut text has one character
// more.
constexpr qsizetype errorOutputCharacters = 4000;
constexpr qsizetype excerptCharacters = 200;
const QString ellipsis = QString::fromUtf8("…");

// Characters as a reader counts them: grapheme clusters.
qsizetype characterCount(const QString& text)
{
    // Each successful step passes one cluster, so an "e" followed by a combining accent counts
    // once although it takes two UTF-16 units. An empty text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        ++count;
    }
    return count;
}

// The first `count` characters, or the whole text when it has no more.
QString firstCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype i = 0; i < count; ++i) {
        auto next = finder.toNextBoundary();
        if (next == -1) {
            break;
        }
        // Boundaries are UTF-16 offsets, so cutting at the last one reached never splits a
        // surrogate pair or a cluster.
        end = next;
    }
    return text.left(end);
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// Server text in a technical line: cleaned, as every outside text shown is.
std::string suffix(const std::string& text)
{
    return text.empty() ? std::string() : ": " + DisplayText::cleaned(text);
}

} // namespace

TarUnavailableReason TarUnavailableReason::execRefused(std::string message)
{
    TarUnavailableReason reason;
    reason.kind = Kind::execRefused;
    reason.message = std::move(message);
    return reason;
}

TarUnavailableReason TarUnavailableReason::tarMissing(std::string stderrText)
{
    TarUnavailableReason reason;
    reason.kind = Kind::tarMissing;
    reason.stderrText = std::move(stderrText);
    return reason;
}

TarUnavailableReason TarUnavailableReason::noMarker(double timeout)
{
    TarUnavailableReason reason;
    reason.kind = Kind::noMarker;
    reason.timeout = timeout;
    return reason;
}

TarUnavailableReason TarUnavailableReason::endedEarly(std::optional<std::int32_t> exitStatus, std::string stderrText)
{
    TarUnavailableReason reason;
    reason.kind = Kind::endedEarly;
    reason.exitStatus = exitStatus;
    reason.stderrText = std::move(stderrText);
    return reason;
}

TarUnavailableReason TarUnavailableReason::channelError(std::string message)
{
    TarUnavailableReason reason;
    reason.kind = Kind::channelError;
    reason.message = std::move(message);
    return reason;
}

TarUnavailableReason TarUnavailableReason::unexpectedOutput()
{
    // Relies on the default of `kind` in the struct; changing that default changes this reason.
    return TarUnavailableReason{};
}

std::string TarUnavailableReason::description() const
{
    switch (kind) {
    case Kind::execRefused:
        return "exec request refused: " + DisplayText::cleaned(message);
    case Kind::tarMissing:
        return "tar not found on the server (exit 127)" + suffix(stderrText);
    case Kind::noMarker: {
        char seconds[64];
        // One decimal: a timeout of 10 reads "no marker within 10.0 s".
        std::snprintf(seconds, sizeof seconds, "%.1f", timeout);
        return std::string("no marker within ") + seconds + " s (exec ignored or forced command)";
    }
    case Kind::endedEarly:
        return "remote command ended before the marker (exit " +
               (exitStatus ? std::to_string(*exitStatus) : std::string("unknown")) + ")" + suffix(stderrText);
    case Kind::channelError:
        return "exec channel error before the marker: " + DisplayText::cleaned(message);
    case Kind::unexpectedOutput:
        return "unexpected output instead of the marker";
    }
    // Each kind returns above. Leaving out a default case lets a compiler warn when a new kind is
    // not handled.
    return {};
}

std::string TarUnavailableReason::cause() const
{
    // The timeout and the messages of execRefused and channelError stay out of these phrases;
    // description() carries them for the log. The phrases start in lower case and have no full
    // stop because note() sets them in parentheses.
    switch (kind) {
    case Kind::execRefused:
        return L("it does not allow running commands");
    case Kind::tarMissing: {
        auto line = TarPipe::excerpt(stderrText);
        return line.empty() ? L("tar is not installed there") : L("tar is not installed there: “%@”", line);
    }
    case Kind::noMarker:
        return L("it did not run Sorvel’s command; the account is probably limited to SFTP");
    case Kind::endedEarly: {
        auto line = TarPipe::excerpt(stderrText);
        // A missing status gets its own wording, since there is no number to put in the text.
        if (!exitStatus) {
            return line.empty() ? L("Sorvel’s command stopped at once") : L("Sorvel’s command stopped at once: “%@”", line);
        }
        return line.empty() ? L("Sorvel’s command stopped at once with exit status %lld", *exitStatus)
                            : L("Sorvel’s command stopped at once with exit status %lld: “%@”", *exitStatus, line);
    }
    case Kind::channelError:
        return L("running Sorvel’s command failed");
    case Kind::unexpectedOutput:
        return L("it answered with unexpected text");
    }
    return {};
}

std::string TarUnavailableReason::note() const
{
    return L("Fast archive transfer is not available on this server (%@): Sorvel sent the files one by one.",
             cause());
}

// Members are initialised in declaration order, so reason_ is filled before description_ is built
// from it. Storing the text lets what() return a pointer that lives as long as the exception.
TarUnavailable::TarUnavailable(TarUnavailableReason reason)
    : reason_(std::move(reason)), description_(reason_.description())
{
}

// The description reads the members, not the parameters: stderrText has already been moved into
// stderr_ by then. This needs description_ to stay declared last.
RemoteTarError::RemoteTarError(std::optional<std::int32_t> exitStatus, std::string stderrText)
    : exitStatus_(exitStatus), stderr_(std::move(stderrText)),
      description_("remote tar failed (exit " + (exitStatus_ ? std::to_string(*exitStatus_) : std::string("none")) +
                   ")" + suffix(stderr_))
{
}

std::string RemoteTarError::errorDescription() const
{
    auto line = TarPipe::excerpt(stderr_);
    if (!exitStatus_) {
        return line.empty() ? L("tar stopped on the server before the end of the transfer")
                            : L("tar stopped on the server before the end of the transfer: “%@”", line);
    }
    return line.empty() ? L("tar stopped on the server with exit status %lld", *exitStatus_)
                        : L("tar stopped on the server with exit status %lld: “%@”", *exitStatus_, line);
}

ErrorIdentity RemoteTarError::issueIdentity() const
{
    // Facts hold just what is known, so an absent status is not mistaken for status 0.
    std::map<std::string, std::string> facts;
    if (exitStatus_) {
        facts[IssueFact::exitStatus] = std::to_string(*exitStatus_);
    }
    if (!stderr_.empty()) {
        facts[IssueFact::stderrText] = stderr_;
    }
    // Standard error is preferred, then the status, then a fixed sentence. Status 2 with empty
    // standard error gives "tar exit status 2".
    std::string message = !stderr_.empty() ? stderr_
                          : exitStatus_    ? "tar exit status " + std::to_string(*exitStatus_)
                                           : std::string("tar ended without an exit status");
    return ErrorIdentity::sorvel(SorvelIssueCode::remoteTarFailed, std::move(message), std::nullopt,
                                 std::move(facts));
}

namespace TarPipe {

bool isEligible(std::string_view path)
{
    // The explicit length 3 is needed: built from the bare literal, the view would end before the
    // NUL and such paths would pass.
    return path.find_first_of(std::string_view("\n\r\0", 3)) == std::string_view::npos;
}

std::optional<std::size_t> afterMarkerLine(const Bytes& output)
{
    std::string line(marker);
    line += '\n';
    // Finds the first occurrence only, so the caller must pass all output since the start, not
    // just the latest chunk. For "hi", a line feed and the marker line, the match is at 3 and the
    // result is 3 + 13 = 16.
    const auto at = std::search(output.begin(), output.end(), line.begin(), line.end());
    // The test against begin() comes first because there is no byte before the start to look at.
    if (at == output.end() || (at != output.begin() && *(at - 1) != '\n')) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(at - output.begin()) + line.size();
}

std::string errorOutput(const Bytes& bytes)
{
    std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Trimming comes before counting, so surrounding white space does not use up the limit.
    QString text = QString::fromStdString(UTF8::replacingInvalid(raw)).trimmed();
    if (characterCount(text) > errorOutputCharacters) {
        text = firstCharacters(text, errorOutputCharacters) + ellipsis;
    }
    return text.toStdString();
}

std::string excerpt(std::string_view source)
{
    const QString text = QString::fromStdString(DisplayText::lossyUTF8(source));
    auto shown = [](const QString& part) { return QString::fromStdString(DisplayText::cleaned(part.toStdString())); };
    // The first line with something to show once cleaned of control and bidirectional characters.
    QString line;
    qsizetype start = 0;
    // Runs one step past the last character so that a final line without a break is closed too.
    // The size test comes first, which keeps text[i] in range.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text[i])) {
            continue;
        }
        // Empty stretches are skipped here, such as the one between a carriage return and its line
        // feed.
        if (i > start) {
            line = shown(text.mid(start, i - start));
            if (!line.trimmed().isEmpty()) {
                break;
            }
            // Without this, a blank last line would be left behind as the result.
            line.clear();
        }
        start = i + 1;
    }
    if (characterCount(line) > excerptCharacters) {
        return (firstCharacters(line, excerptCharacters) + ellipsis).toStdString();
    }
    // Both sides are cleaned before they are compared, so removed control characters do not count
    // as text left out. A line of 12 characters out of 12 is returned plain; out of 30 it gets the
    // ellipsis.
    if (characterCount(line) >= characterCount(shown(text))) {
        return line.toStdString();
    }
    return (line + ellipsis).toStdString();
}

std::optional<std::string> localizedDescription(const std::exception_ptr& error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so null is answered before the try.
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const RemoteTarError& e) {
        return e.errorDescription();
    } catch (const StagedError& e) {
        // A staged error is only a wrapper: the recursion goes through nested ones to the first
        // error that is not staged, and gives none when that has no user text.
        return localizedDescription(e.underlying());
    } catch (const LocalFileError& e) {
        return e.errorDescription();
    } catch (const SFTPError& e) {
        return e.errorDescription();
    } catch (const SFTPCodecError& e) {
        return e.errorDescription();
    } catch (const ssh::SSHError& e) {
        return e.errorDescription();
    } catch (const SorvelError& e) {
        return e.errorDescription();
    } catch (...) {
        // TarUnavailable ends up here as well; its user text comes from its reason's note().
        return std::nullopt;
    }
}

std::string failureNote(const std::exception_ptr& error)
{
    auto text = localizedDescription(error);
    // The fallback to errorText still gives the note a cause when the type has no localised text.
    return L("Fast archive transfer failed (%@): Sorvel sent the files one by one.",
             text ? *text : errorText(error));
}

} // namespace TarPipe

} // namespace sorvel::sftp
