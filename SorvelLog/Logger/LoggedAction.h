// Running a body inside a logged action: begun before the body, ended as succeeded when it returns,
// and as failed or cancelled (by the error) when it throws, which is then rethrown unchanged.
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel {

// The body takes the token; if it ends the token itself, its end is the one logged.
template <typename Body>
auto withLoggedActionSync(const std::string& action, const std::string& category, const LogParams& params,
                          SorvelLogger& logger, Body&& body) -> std::invoke_result_t<Body, ActionToken&>
{
    auto token = logger.begin(action, category, params);
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body, ActionToken&>>) {
            std::forward<Body>(body)(*token);
            token->succeed();
        } else {
            decltype(auto) result = std::forward<Body>(body)(*token);
            token->succeed();
            return result;
        }
    } catch (...) {
        token->fail(std::current_exception());
        throw;
    }
}

template <typename Body>
auto withLoggedActionSync(const std::string& action, const std::string& category, const LogParams& params,
                          Body&& body) -> std::invoke_result_t<Body, ActionToken&>
{
    return withLoggedActionSync(action, category, params, SorvelLogger::shared(), std::forward<Body>(body));
}

// Blocking functions stand for asynchronous ones here, so the asynchronous form is the same call: it
// begins and ends the action on the calling thread and adds no thread hop.
template <typename Body>
auto withLoggedAction(const std::string& action, const std::string& category, const LogParams& params,
                      SorvelLogger& logger, Body&& body) -> std::invoke_result_t<Body, ActionToken&>
{
    return withLoggedActionSync(action, category, params, logger, std::forward<Body>(body));
}

template <typename Body>
auto withLoggedAction(const std::string& action, const std::string& category, const LogParams& params,
                      Body&& body) -> std::invoke_result_t<Body, ActionToken&>
{
    return withLoggedActionSync(action, category, params, SorvelLogger::shared(), std::forward<Body>(body));
}

} // namespace sorvel
