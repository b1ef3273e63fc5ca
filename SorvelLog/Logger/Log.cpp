#include "SorvelLog/Logger/Log.h"

#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::Log {

namespace {

void send(LogLevel level, const std::string& category, const std::string& message,
          const std::optional<LogParams>& params, const std::exception_ptr& error) noexcept
{
    try {
        SorvelLogger::shared().log(level, category, message, std::nullopt, std::nullopt, params, std::nullopt,
                                   std::nullopt, error);
    } catch (...) {
        // Only the first use, which makes the shared logger, can get here.
    }
}

} // namespace

void debug(const std::string& category, const std::string& message,
           const std::optional<LogParams>& params) noexcept
{
    send(LogLevel::debug, category, message, params, nullptr);
}

void info(const std::string& category, const std::string& message,
          const std::optional<LogParams>& params) noexcept
{
    send(LogLevel::info, category, message, params, nullptr);
}

void notice(const std::string& category, const std::string& message,
            const std::optional<LogParams>& params) noexcept
{
    send(LogLevel::notice, category, message, params, nullptr);
}

void warning(const std::string& category, const std::string& message, const std::optional<LogParams>& params,
             const std::exception_ptr& error) noexcept
{
    send(LogLevel::warning, category, message, params, error);
}

void error(const std::string& category, const std::string& message, const std::optional<LogParams>& params,
           const std::exception_ptr& error) noexcept
{
    send(LogLevel::error, category, message, params, error);
}

} // namespace sorvel::Log
