// A recorder of the shared logger's events, for tests that check what was logged.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::testing {

class LogRecorder {
public:
    LogRecorder()
    {
        id_ = SorvelLogger::shared().addObserver([this](const LogEvent& e) {
            std::lock_guard lock(mutex_);
            events_.push_back(e);
        });
    }
    // Removal is queued behind the events already logged; waiting for it keeps them off a dead recorder.
    ~LogRecorder()
    {
        SorvelLogger::shared().removeObserver(id_);
        SorvelLogger::shared().flush();
    }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    std::vector<LogEvent> events()
    {
        SorvelLogger::shared().flush();
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<LogEvent> withAction(const std::string& action)
    {
        return matching([&](const LogEvent& e) { return e.action == action; });
    }
    std::vector<LogEvent> withMessage(const std::string& message)
    {
        return matching([&](const LogEvent& e) { return e.message == message; });
    }

private:
    template <typename Predicate> std::vector<LogEvent> matching(Predicate keep)
    {
        std::vector<LogEvent> out;
        for (auto& e : events())
            if (keep(e))
                out.push_back(e);
        return out;
    }

    QUuid id_;
    std::mutex mutex_;
    std::vector<LogEvent> events_;
};

} // namespace sorvel::testing
