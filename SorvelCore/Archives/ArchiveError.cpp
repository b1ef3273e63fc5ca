#include "SorvelCore/Archives/ArchiveError.h"

#include <vector>

#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Util/POSIX.h"

namespace sorvel::core {

namespace {

std::vector<std::string> nonEmptyLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return lines;
}

// The path inside a "tool: path: reason" line: everything between the first and the last ": ".
std::optional<std::string> pathInLine(const std::string& line)
{
    const auto first = line.find(": ");
    const auto last = line.rfind(": ");
    if (first == std::string::npos || first == last) {
        return std::nullopt;
    }
    return line.substr(first + 2, last - first - 2);
}

std::map<std::string, std::string> toolFacts(const ArchiveError::ToolFailed& failure)
{
    return {{IssueFact::exitStatus, std::to_string(failure.status)},
            {IssueFact::stderrText, failure.message}};
}

} // namespace

ArchiveError::ArchiveError(Case value) : value_(std::move(value)), description_(errorDescription()) {}

std::string ArchiveError::errorDescription() const
{
    // The tool's words and the names an archive carries are outside text.
    if (const auto* failure = std::get_if<ToolFailed>(&value_)) {
        return L("%@ failed (status %@): %@", DisplayText::sanitized(failure->tool),
                 std::to_string(failure->status), DisplayText::sanitized(failure->message));
    }
    if (const auto* unsupported = std::get_if<UnsupportedFormat>(&value_)) {
        return L("“%@” is not a supported archive.", DisplayText::sanitized(unsupported->name));
    }
    const auto& unsafe = std::get<UnsafeMember>(value_);
    return L("“%@” was not extracted: its member “%@” would be written outside the destination folder.",
             DisplayText::sanitized(unsafe.archive), DisplayText::shortenedPath(unsafe.member));
}

ErrorIdentity ArchiveError::issueIdentity() const
{
    if (const auto* unsupported = std::get_if<UnsupportedFormat>(&value_)) {
        return ErrorIdentity::sorvel(SorvelIssueCode::archiveUnsupported, unsupported->name,
                                     unsupported->name);
    }
    if (const auto* unsafe = std::get_if<UnsafeMember>(&value_)) {
        return ErrorIdentity::sorvel(SorvelIssueCode::archiveUnsupported, errorDescription(),
                                     unsafe->archive);
    }
    const auto& failure = std::get<ToolFailed>(value_);
    const auto lines = nonEmptyLines(failure.message);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (auto code = POSIX::code(*line)) {
            auto identity = ErrorIdentity::posix(*code, pathInLine(*line));
            identity.facts = toolFacts(failure);
            return identity;
        }
    }
    return ErrorIdentity::sorvel(SorvelIssueCode::archiveToolFailed, failure.tool + ": " + failure.message,
                                 std::nullopt, toolFacts(failure));
}

} // namespace sorvel::core
