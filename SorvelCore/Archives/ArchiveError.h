// The errors of compressing and extracting: an archiver that failed, a file that is no archive we
// handle, and an archive whose members would land outside the folder it is extracted into.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <variant>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::core {

class ArchiveError : public std::exception, public IssueDescribing {
public:
    struct ToolFailed {
        std::string tool;
        std::int32_t status = 0;
        std::string message;
        bool operator==(const ToolFailed&) const = default;
    };
    struct UnsupportedFormat {
        std::string name;
        bool operator==(const UnsupportedFormat&) const = default;
    };
    // A member with an absolute name, a ".." component, or a link that points out of the result.
    struct UnsafeMember {
        std::string archive;
        std::string member;
        bool operator==(const UnsafeMember&) const = default;
    };
    using Case = std::variant<ToolFailed, UnsupportedFormat, UnsafeMember>;

    static ArchiveError toolFailed(std::string tool, std::int32_t status, std::string message)
    {
        return ArchiveError(ToolFailed{std::move(tool), status, std::move(message)});
    }
    static ArchiveError unsupportedFormat(std::string name)
    {
        return ArchiveError(UnsupportedFormat{std::move(name)});
    }
    static ArchiveError unsafeMember(std::string archive, std::string member)
    {
        return ArchiveError(UnsafeMember{std::move(archive), std::move(member)});
    }

    const Case& value() const { return value_; }
    std::string errorDescription() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const ArchiveError& other) const { return value_ == other.value_; }

private:
    explicit ArchiveError(Case value);

    Case value_;
    std::string description_;
};

} // namespace sorvel::core
