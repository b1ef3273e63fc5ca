// The two error types the transfer code tags its failures with: a failed local system call with its
// errno and path, and any error with the transfer stage it happened in. The SFTP error mapping looks
// through both.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Issues/TransferIssue.h"

namespace sorvel::sftp {

class LocalFileError : public std::exception, public IssueDescribing {
public:
    // Maps ENOENT, EACCES, EEXIST and EROFS to their shared errors, any other errno to a POSIX one.
    LocalFileError(std::int32_t code, std::string path);
    // The shared error given as it is, for a failure whose meaning the errno alone does not carry.
    LocalFileError(std::int32_t code, std::string path, SorvelError sorvelError);

    std::int32_t code() const { return code_; }
    const std::string& path() const { return path_; }
    const SorvelError& sorvelError() const { return sorvelError_; }

    // "/tmp/a: No such file or directory (errno 2)".
    const std::string& description() const { return description_; }
    std::string errorDescription() const { return sorvelError_.errorDescription(); }
    ErrorIdentity issueIdentity() const override { return ErrorIdentity::posix(code_, path_); }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::int32_t code_;
    std::string path_;
    SorvelError sorvelError_;
    std::string description_;
};

class StagedError : public std::exception, public WrappingError {
public:
    StagedError(TransferIssue::Stage stage, std::exception_ptr underlying);

    TransferIssue::Stage stage() const { return stage_; }
    const std::exception_ptr& underlying() const { return underlying_; }
    std::exception_ptr underlyingError() const override { return underlying_; }
    // The underlying error's own text.
    const char* what() const noexcept override { return description_.c_str(); }

private:
    TransferIssue::Stage stage_;
    std::exception_ptr underlying_;
    std::string description_;
};

// The shared error for a failure of the SFTP module: what a server connection, the remote file
// provider and the transfer code report. A cancellation and errors of other kinds come back unchanged.
std::exception_ptr sorvelError(const std::exception_ptr& error);

// The text an error gives of itself, for log notes; empty for none.
std::string errorText(const std::exception_ptr& error);

} // namespace sorvel::sftp
