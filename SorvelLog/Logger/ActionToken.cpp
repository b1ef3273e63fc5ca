#include "SorvelLog/Logger/ActionToken.h"

#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel {

ActionToken::ActionToken(std::shared_ptr<SorvelLogger> logger, std::string action, std::string category,
                         LogParams params)
    : id_(QUuid::createUuid()), idText_(id_.toString(QUuid::WithoutBraces).toUpper().toStdString()),
      action_(std::move(action)), category_(std::move(category)), params_(std::move(params)),
      start_(UptimeClock::now()), logger_(std::move(logger))
{
}

double ActionToken::elapsedMs() const
{
    return static_cast<double>((UptimeClock::now() - start_).count()) / 1'000'000.0;
}

LogEvent ActionToken::event(const std::string& message, std::optional<LogParams> params) const
{
    LogEvent e;
    e.ts = WallClock::now();
    e.category = category_;
    e.message = message;
    e.action = action_;
    e.actionID = idText_;
    if (params && !params->empty()) {
        e.params = std::move(params);
    }
    return e;
}

void ActionToken::logStart() noexcept
{
    try {
        auto e = event(action_, params_);
        e.level = name(LogLevel::info);
        e.outcome = std::string(rawValue(ActionOutcome::started));
        logger_->submit(std::move(e), LogLevel::info);
    } catch (...) {
    }
}

void ActionToken::note(const std::string& message, LogLevel level, const LogParams& params) noexcept
{
    try {
        auto e = event(message, params);
        e.level = name(level);
        logger_->submit(std::move(e), level);
    } catch (...) {
    }
}

bool ActionToken::takeEnd()
{
    std::lock_guard guard(lock_);
    if (finished_) {
        return false;
    }
    finished_ = true;
    return true;
}

void ActionToken::end(ActionOutcome outcome, LogLevel level, const LogParams& params,
                      std::optional<LoggedError> error)
{
    auto merged = params_;
    for (const auto& [key, value] : params) {
        merged.insert_or_assign(key, value);
    }
    auto e = event(action_, std::move(merged));
    e.level = name(level);
    e.outcome = std::string(rawValue(outcome));
    e.durationMs = roundedMilliseconds(elapsedMs());
    e.error = std::move(error);
    logger_->submit(std::move(e), level);
}

void ActionToken::succeed(const LogParams& params) noexcept
{
    try {
        if (takeEnd()) {
            end(ActionOutcome::succeeded, LogLevel::info, params, std::nullopt);
        }
    } catch (...) {
    }
}

void ActionToken::fail(const std::exception_ptr& error, const LogParams& params) noexcept
{
    try {
        if (!takeEnd()) {
            return;
        }
        if (isCancellation(error)) {
            end(ActionOutcome::cancelled, LogLevel::notice, params, std::nullopt);
        } else {
            end(ActionOutcome::failed, LogLevel::error, params, LoggedError::from(error));
        }
    } catch (...) {
    }
}

void ActionToken::cancel(const LogParams& params) noexcept
{
    try {
        if (takeEnd()) {
            end(ActionOutcome::cancelled, LogLevel::notice, params, std::nullopt);
        }
    } catch (...) {
    }
}

} // namespace sorvel
