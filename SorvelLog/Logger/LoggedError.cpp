#include "SorvelLog/Logger/LoggedError.h"

#include <nlohmann/json.hpp>

#include "SorvelBase/Issues/TransferIssue.h"

namespace sorvel {

LoggedError LoggedError::from(const std::exception_ptr& error) noexcept
{
    try {
        // The issue classifier's identity, so the log and the issue of one failure agree.
        auto identity = TransferIssue::identity(error);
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
