#include "SorvelLog/Logger/LoggedError.h"

#include <system_error>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/PlatformError.h"

namespace sorvel {

namespace {

// The one place an error is reduced to an identity for the log; when the shared issue classifier is
// available it replaces this function and nothing else changes.
ErrorIdentity identityOf(const std::exception_ptr& error)
{
    ErrorIdentity identity;
    identity.domain = IssueDomain::other;
    if (!error) {
        identity.message = "Unknown error";
        return identity;
    }
    try {
        std::rethrow_exception(error);
    } catch (const IssueDescribing& describing) {
        return describing.issueIdentity();
    } catch (const std::system_error& system) {
        const auto& category = system.code().category();
        if (category == std::generic_category() || category == std::system_category()) {
            identity.domain = IssueDomain::posix;
        }
        identity.code = system.code().value();
        identity.message = system.what();
    } catch (const PlatformError& platform) {
        identity.code = platform.code();
        identity.message = platform.message();
    } catch (const std::exception& other) {
        identity.message = other.what();
    } catch (...) {
        identity.message = "Unknown error";
    }
    return identity;
}

} // namespace

LoggedError LoggedError::from(const std::exception_ptr& error) noexcept
{
    try {
        auto identity = identityOf(error);
        return {std::string(rawValue(identity.domain)), identity.code, std::move(identity.message)};
    } catch (...) {
        // Only an allocation failure gets here; the log must not throw because of it.
        return {};
    }
}

void to_json(nlohmann::json& j, const LoggedError& error)
{
    j = nlohmann::json{{"domain", error.domain}, {"code", error.code}, {"message", error.message}};
}

void from_json(const nlohmann::json& j, LoggedError& error)
{
    j.at("domain").get_to(error.domain);
    j.at("code").get_to(error.code);
    j.at("message").get_to(error.message);
}

} // namespace sorvel
