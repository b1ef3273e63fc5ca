// Helpers of the scanner and volume tests: the log lines of one category, and this test binary run
// again in a child (under unshare or setpriv) for the parts that need a mount namespace of their own or
// an ordinary user. A child part is a disabled test that reads its inputs from the environment.
#pragma once

#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SorvelLog/Logger/SorvelLogger.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::diskusage::testing {

class LogCapture {
public:
    explicit LogCapture(std::string category) : category_(std::move(category))
    {
        id_ = SorvelLogger::shared().addObserver([this](const LogEvent& event) {
            if (event.category == category_) {
                std::lock_guard guard(lock_);
                events_.push_back(event);
            }
        });
    }
    // Removal is queued; the flush waits for it, so the handler never runs on a capture that is gone.
    ~LogCapture()
    {
        SorvelLogger::shared().removeObserver(id_);
        SorvelLogger::shared().flush();
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogEvent> events()
    {
        SorvelLogger::shared().flush();
        std::lock_guard guard(lock_);
        return events_;
    }
    std::vector<LogEvent> withMessage(const std::string& message)
    {
        std::vector<LogEvent> found;
        for (auto& event : events()) {
            if (event.message == message) {
                found.push_back(event);
            }
        }
        return found;
    }

private:
    std::string category_;
    QUuid id_;
    std::mutex lock_;
    std::vector<LogEvent> events_;
};

// Runs `prefix` followed by this binary limited to one disabled test; the child's environment adds
// `env`. Answers the child's exit status and output. The binary runs from a copy every user can reach,
// as the prefix may make the child another user.
inline sorvel::testing::ToolResult runChildTest(std::vector<std::string> prefix, const std::string& test,
                                                const std::map<std::string, std::string>& env)
{
    sorvel::testing::ReachableProgram program;
    prefix.push_back(program.path());
    prefix.push_back("--gtest_filter=" + test);
    prefix.push_back("--gtest_also_run_disabled_tests");
    return sorvel::testing::runTool(prefix, env);
}

// The nobody prefix of the ordinary-user parts.
inline std::vector<std::string> asNobody()
{
    return sorvel::testing::asUserPrefix();
}

// The value of an environment variable a child part needs; empty outside a child.
inline std::string childInput(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace sorvel::diskusage::testing
