#include "SorvelBase/Errors/IsCancellation.h"

#include <cerrno>
#include <system_error>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/PlatformError.h"

namespace sorvel {

bool isCancellation(const std::exception& error)
{
    if (dynamic_cast<const CancellationError*>(&error) != nullptr) {
        return true;
    }
    if (const auto* wrapping = dynamic_cast<const WrappingError*>(&error)) {
        return isCancellation(wrapping->underlyingError());
    }
    if (const auto* describing = dynamic_cast<const IssueDescribing*>(&error)) {
        auto identity = describing->issueIdentity();
        return (identity.domain == IssueDomain::posix && identity.code == ECANCELED) ||
               (identity.domain == IssueDomain::ssh &&
                identity.code == static_cast<std::int64_t>(SSHIssueCode::cancelledByUser));
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const auto& category = system->code().category();
        return (category == std::generic_category() || category == std::system_category()) &&
               system->code().value() == ECANCELED;
    }
    if (const auto* platform = dynamic_cast<const PlatformError*>(&error)) {
        return platform->domain() == PlatformError::gioDomain && platform->code() == PlatformError::gioCancelled;
    }
    return false;
}

bool isCancellation(const std::exception_ptr& error)
{
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return isCancellation(e);
    } catch (...) {
        return false;
    }
}

} // namespace sorvel
