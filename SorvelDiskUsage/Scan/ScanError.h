// The scanner's own error: the single root of a plan cannot be read.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::diskusage {

class ScanError : public std::exception, public IssueDescribing {
public:
    enum class Kind { rootUnreadable };

    static ScanError rootUnreadable(std::string path, std::int32_t code);

    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    std::int32_t code() const { return code_; }

    // The module's "error.rootUnreadable" text with the path and the system's message for the code.
    std::string errorDescription() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const ScanError& other) const
    {
        return kind_ == other.kind_ && path_ == other.path_ && code_ == other.code_;
    }

private:
    ScanError(Kind kind, std::string path, std::int32_t code);

    Kind kind_;
    std::string path_;
    std::int32_t code_;
    std::string description_;
};

} // namespace sorvel::diskusage
