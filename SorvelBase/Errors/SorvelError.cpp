#include "SorvelBase/Errors/SorvelError.h"

#include <cerrno>


#include "SorvelBase/Text/Localization.h"

namespace sorvel {

SorvelError::SorvelError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload))
{
    description_ = errorDescription();
}

SorvelError SorvelError::system(ErrorIdentity identity)
{
    SorvelError error(Kind::system, {});
    error.identity_ = std::move(identity);
    error.description_ = error.errorDescription();
    return error;
}

std::string SorvelError::errorDescription() const
{
    switch (kind_) {
    case Kind::notFound:
        return L("Item not found: %@", payload_);
    case Kind::alreadyExists:
        return L("An item named \u201C%@\u201D already exists.", payload_);
    case Kind::permissionDenied:
        return L("Permission denied: %@", payload_);
    case Kind::notADirectory:
        return L("Not a folder: %@", payload_);
    case Kind::readOnlyVolume:
        return L("The volume is read-only: %@", payload_);
    case Kind::unsupported:
        return L("Unsupported operation: %@", payload_);
    case Kind::remote:
        return L("Server error: %@", payload_);
    case Kind::io:
        return L("Input/output error: %@", payload_);
    case Kind::invalidName:
        return L("Invalid name: \u201C%@\u201D", payload_);
    case Kind::system:
        if (!identity_) {
            return {};
        }
        return identity_->path ? identity_->message + ": " + *identity_->path : identity_->message;
    case Kind::cancelled:
        return L("Cancelled.");
    }
    return {};
}

std::optional<std::string> SorvelError::path() const
{
    switch (kind_) {
    case Kind::notFound:
    case Kind::permissionDenied:
    case Kind::notADirectory:
    case Kind::readOnlyVolume:
        return payload_;
    case Kind::io: {
        if (!errnoInMessage(payload_)) {
            return std::nullopt;
        }
        auto cut = payload_.find(": ");
        return cut == std::string::npos ? payload_ : payload_.substr(0, cut);
    }
    case Kind::system:
        return identity_ ? identity_->path : std::nullopt;
    default:
        return std::nullopt;
    }
}

ErrorIdentity SorvelError::issueIdentity() const
{
    auto posixWith = [this](int code, std::optional<std::string> p) {
        return ErrorIdentity{IssueDomain::posix, code, errorDescription(), std::move(p), {}};
    };
    switch (kind_) {
    case Kind::notFound:
        return posixWith(ENOENT, payload_);
    case Kind::alreadyExists:
        return posixWith(EEXIST, std::nullopt);
    case Kind::permissionDenied:
        return posixWith(EACCES, payload_);
    case Kind::notADirectory:
        return posixWith(ENOTDIR, payload_);
    case Kind::readOnlyVolume:
        return posixWith(EROFS, payload_);
    case Kind::unsupported:
        return posixWith(ENOTSUP, std::nullopt);
    case Kind::remote:
        return ErrorIdentity::sorvel(SorvelIssueCode::serverMessage, payload_);
    case Kind::io:
        if (auto e = errnoInMessage(payload_)) {
            return ErrorIdentity{IssueDomain::posix, *e, POSIXText::message(*e), path(), {}};
        }
        return ErrorIdentity::sorvel(SorvelIssueCode::internalError, payload_);
    case Kind::invalidName:
        return posixWith(EINVAL, std::nullopt);
    case Kind::system:
        return identity_.value_or(ErrorIdentity{});
    case Kind::cancelled:
        return posixWith(ECANCELED, std::nullopt);
    }
    return {};
}

std::optional<std::int32_t> SorvelError::errnoInMessage(const std::string& text)
{
    for (std::int32_t e = 1; e <= POSIXText::maxErrno(); ++e) {
        std::string known = POSIXText::message(e);
        if (text == known) {
            return e;
        }
        std::string suffix = ": " + known;
        if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return e;
        }
    }
    return std::nullopt;
}

} // namespace sorvel
