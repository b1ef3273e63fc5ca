// Single events through the shared logger, one call per level; none of them waits or throws.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "SorvelLog/Logger/LogEvent.h"

namespace sorvel::Log {

void debug(const std::string& category, const std::string& message,
           const std::optional<LogParams>& params = std::nullopt) noexcept;
void info(const std::string& category, const std::string& message,
          const std::optional<LogParams>& params = std::nullopt) noexcept;
void notice(const std::string& category, const std::string& message,
            const std::optional<LogParams>& params = std::nullopt) noexcept;
void warning(const std::string& category, const std::string& message,
             const std::optional<LogParams>& params = std::nullopt,
             const std::exception_ptr& error = nullptr) noexcept;
void error(const std::string& category, const std::string& message,
           const std::optional<LogParams>& params = std::nullopt,
           const std::exception_ptr& error = nullptr) noexcept;

} // namespace sorvel::Log
