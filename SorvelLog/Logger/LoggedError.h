// An error as the action log records it: the domain, the code in that domain and a message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace sorvel {

struct LoggedError {
    std::string domain;
    std::int64_t code = 0;
    std::string message;

    bool operator==(const LoggedError&) const = default;

    // Never throws; an empty pointer gives an "other" error with code 0.
    static LoggedError from(const std::exception_ptr& error) noexcept;
};

void to_json(nlohmann::json& j, const LoggedError& error);
void from_json(const nlohmann::json& j, LoggedError& error);

} // namespace sorvel
