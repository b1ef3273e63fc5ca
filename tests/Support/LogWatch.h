// Collects the shared logger's events with a given message, for tests that check what was logged.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <QUuid>

#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::testing {

class LogWatch {
public:
    explicit LogWatch(std::string message) : message_(std::move(message))
    {
        id_ = SorvelLogger::shared().addObserver([this](const LogEvent& e) {
            if (e.message == message_) {
                std::lock_guard lock(mutex_);
                events_.push_back(e);
            }
        });
    }
    ~LogWatch() { SorvelLogger::shared().removeObserver(id_); }
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    // The events so far, once the logger has handed out everything queued.
    std::vector<LogEvent> events()
    {
        SorvelLogger::shared().flush();
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::string message_;
    QUuid id_;
    std::mutex mutex_;
    std::vector<LogEvent> events_;
};

} // namespace sorvel::testing
