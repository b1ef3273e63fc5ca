// The description of the SMB2Error a body throws ("connectionFailed(EOF)", "unsupported", …), or
// "no SMB2Error" when it throws none: how the SMB2 tests compare outcomes with the exact texts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "SorvelCore/Network/SMB2/SMB2Error.h"

namespace sorvel::testing {

inline std::string smb2Failure(const std::function<void()>& body)
{
    try {
        body();
    } catch (const core::SMB2Error& error) {
        return error.what();
    }
    return "no SMB2Error";
}

// The same for a body that must end by itself within `deadline`, run on a thread of its own: when it
// has not, the test fails naming `waitingFor`, and `stop` (closing its transport) ends it before the
// thread is joined.
inline std::string smb2FailureEndingWithin(std::chrono::seconds deadline, const std::string& waitingFor,
                                           const std::function<void()>& body, const std::function<void()>& stop)
{
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::string failure;
    std::thread runner([&] {
        std::string text;
        try {
            text = smb2Failure(body);
        } catch (const std::exception& error) {
            text = std::string("not an SMB2Error: ") + error.what();
        }
        const std::lock_guard guard(lock);
        failure = std::move(text);
        done = true;
        ended.notify_all();
    });
    {
        std::unique_lock guard(lock);
        if (!ended.wait_for(guard, deadline, [&] { return done; })) {
            ADD_FAILURE() << "did not end within " << deadline.count() << " s: " << waitingFor;
            guard.unlock();
            stop();
        }
    }
    runner.join();
    return failure;
}

} // namespace sorvel::testing
