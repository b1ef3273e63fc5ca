// One logged action from its beginning to its one end: the start event, notes, and exactly one end as
// succeeded, failed or cancelled with its duration, all under one action identifier.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <QUuid>

#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelLog/Logger/LogEvent.h"

namespace sorvel {

class SorvelLogger;

class ActionToken : public std::enable_shared_from_this<ActionToken> {
public:
    // Made by SorvelLogger::begin, which also logs the start event.
    ActionToken(std::shared_ptr<SorvelLogger> logger, std::string action, std::string category,
                LogParams params);
    ActionToken(const ActionToken&) = delete;
    ActionToken& operator=(const ActionToken&) = delete;

    const QUuid& id() const { return id_; }
    const std::string& action() const { return action_; }
    const std::string& category() const { return category_; }
    const LogParams& params() const { return params_; }
    // Milliseconds since the beginning, not rounded.
    double elapsedMs() const;

    // Notes are logged whether or not the action has ended.
    void note(const std::string& message, LogLevel level = LogLevel::info,
              const LogParams& params = {}) noexcept;
    // Only the first end of an action is logged; later ones do nothing.
    void succeed(const LogParams& params = {}) noexcept;
    // A cancellation ends the action as cancelled, any other error as failed.
    void fail(const std::exception_ptr& error, const LogParams& params = {}) noexcept;
    void cancel(const LogParams& params = {}) noexcept;

private:
    friend class SorvelLogger;
    void logStart() noexcept;
    LogEvent event(const std::string& message, std::optional<LogParams> params) const;
    bool takeEnd();
    void end(ActionOutcome outcome, LogLevel level, const LogParams& params,
             std::optional<LoggedError> error);

    QUuid id_;
    std::string idText_;
    std::string action_;
    std::string category_;
    LogParams params_;
    UptimeClock::time_point start_;
    std::shared_ptr<SorvelLogger> logger_;
    std::mutex lock_;
    bool finished_ = false;
};

} // namespace sorvel
