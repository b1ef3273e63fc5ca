// The error the file operation engine throws when an operation fails after part of it was done: the
// cause, and the result of what was done.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/PlatformError.h"

namespace sorvel::core {

struct OperationResult;

class OperationFailure : public std::exception, public IssueDescribing, public WrappingError {
public:
    OperationFailure(std::exception_ptr underlying, std::shared_ptr<const OperationResult> partialResult);

    const std::exception_ptr& underlying() const { return underlying_; }
    const std::shared_ptr<const OperationResult>& partialResult() const { return partialResult_; }

    std::exception_ptr underlyingError() const override { return underlying_; }
    ErrorIdentity issueIdentity() const override;
    const std::string& errorDescription() const { return description_; }
    // The cause is a cancellation, however deeply it is wrapped.
    bool isCancelled() const;
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::exception_ptr underlying_;
    std::shared_ptr<const OperationResult> partialResult_;
    std::string description_;
};

} // namespace sorvel::core
