// Errors of the facilities below the program that are neither errno values nor the program's own:
// a domain name, a code and a text, with the error that caused them where there is one. GIO's errors
// arrive this way; errno values arrive as std::system_error.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace sorvel {

class PlatformError : public std::exception {
public:
    // GIO's error domain (GIOErrorEnum); its codes below are the ones the mappings look at.
    static constexpr const char* gioDomain = "g-io-error-quark";
    enum GIOCode : std::int64_t {
        gioFailed = 0,
        gioNotFound = 1,
        gioExists = 2,
        gioPermissionDenied = 14,
        gioNotSupported = 15,
        gioCancelled = 19,
        gioReadOnly = 21,
    };
    // Launch failures that GIO reports only as a failure, named by the program from what it knows of
    // the application it started.
    static constexpr const char* launchDomain = "sorvel-launch";
    enum LaunchCode : std::int64_t {
        // The application runs in a terminal, and GIO found none to start it in.
        launchNeedsTerminal = 1,
    };

    PlatformError(std::string domain, std::int64_t code, std::string message,
                  std::exception_ptr underlying = nullptr)
        : domain_(std::move(domain)), code_(code), message_(std::move(message)), underlying_(std::move(underlying))
    {
    }

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const std::string& message() const { return message_; }
    const std::exception_ptr& underlying() const { return underlying_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string domain_;
    std::int64_t code_;
    std::string message_;
    std::exception_ptr underlying_;
};

// An error that wraps another one and counts as a cancellation exactly when that one does.
class WrappingError {
public:
    virtual ~WrappingError() = default;
    virtual std::exception_ptr underlyingError() const = 0;
};

} // namespace sorvel
