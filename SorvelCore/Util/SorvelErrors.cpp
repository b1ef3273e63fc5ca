#include "SorvelCore/Util/SorvelErrors.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel::core {

namespace {

ErrorIdentity identityWithPath(ErrorIdentity identity, const std::string& path)
{
    if (!identity.path && !path.empty()) {
        identity.path = path;
    }
    return identity;
}

} // namespace

SorvelError SorvelErrors::posix(std::int32_t errnoValue, const std::string& path)
{
    switch (errnoValue) {
    case ENOENT:
        return SorvelError::notFound(path);
    case EACCES:
        return SorvelError::permissionDenied(path);
    case EEXIST:
        return SorvelError::alreadyExists(RemotePath::lastComponent(path));
    case ENOTDIR:
        return SorvelError::notADirectory(path);
    case EINVAL:
        if (path.empty()) {
            return SorvelError::invalidName(path);
        }
        break;
    case EROFS:
        return SorvelError::readOnlyVolume(path);
    case ECANCELED:
        return SorvelError::cancelled();
    default:
        break;
    }
    return SorvelError::system(ErrorIdentity::posix(errnoValue, path));
}

SorvelError SorvelErrors::originalChanged(const std::string& path)
{
    return SorvelError::system(ErrorIdentity::sorvel(
        SorvelIssueCode::originalChanged,
        L("\u201c%@\u201d changed while it was being moved, and was kept.", RemotePath::lastComponent(path)),
        path));
}

bool SorvelErrors::isOriginalChanged(const std::exception_ptr& error)
{
    const auto identity = TransferIssue::identity(error);
    return identity.domain == IssueDomain::sorvel &&
           identity.code == static_cast<std::int64_t>(SorvelIssueCode::originalChanged);
}

SorvelError SorvelErrors::wrap(const std::exception_ptr& error, const std::string& path)
{
    if (!error) {
        return SorvelError::system(ErrorIdentity::sorvel(SorvelIssueCode::unknown, "Unknown error", path));
    }
    try {
        std::rethrow_exception(error);
    } catch (const SorvelError& e) {
        return e;
    } catch (const std::exception& e) {
        if (isCancellation(e)) {
            return SorvelError::cancelled();
        }
        if (const auto* describing = dynamic_cast<const IssueDescribing*>(&e)) {
            return SorvelError::system(identityWithPath(describing->issueIdentity(), path));
        }
        if (auto errnoValue = TransferIssue::underlyingPOSIX(e)) {
            return posix(*errnoValue, path);
        }
        if (const auto* platform = dynamic_cast<const PlatformError*>(&e);
            platform && platform->domain() == PlatformError::gioDomain) {
            switch (platform->code()) {
            case PlatformError::gioNotFound:
                return SorvelError::notFound(path);
            case PlatformError::gioPermissionDenied:
                return SorvelError::permissionDenied(path);
            case PlatformError::gioExists:
                return SorvelError::alreadyExists(RemotePath::lastComponent(path));
            case PlatformError::gioReadOnly:
                return SorvelError::readOnlyVolume(path);
            case PlatformError::gioNotSupported:
                return SorvelError::unsupported(path);
            default:
                break;
            }
        }
        return SorvelError::system(identityWithPath(TransferIssue::identity(e), path));
    } catch (...) {
        return SorvelError::system(ErrorIdentity::sorvel(SorvelIssueCode::unknown, "Unknown error", path));
    }
}

std::string logPaths(const std::vector<std::string>& paths, std::size_t limit)
{
    std::string out;
    std::size_t shown = std::min(limit, paths.size());
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += paths[i];
    }
    if (paths.size() > limit) {
        out += " \u2026(+" + std::to_string(paths.size() - limit) + ")";
    }
    return out;
}

} // namespace sorvel::core
