// The hook and the call log the test providers share: every operation is logged as "name path" and may
// be made to fail by a hook the test sets.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::testing {

class CallHooks {
public:
    // Called before every operation with its name and the location it works on; it may throw.
    using Hook = std::function<void(const std::string& operation, const FileLocation& location)>;

    void set(Hook hook)
    {
        std::lock_guard guard(mutex_);
        hook_ = std::move(hook);
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    // Logs the call, then runs the hook outside the lock.
    void enter(const std::string& operation, const FileLocation& location)
    {
        Hook hook;
        {
            std::lock_guard guard(mutex_);
            calls_.push_back(operation + " " + location.path());
            hook = hook_;
        }
        if (hook) {
            hook(operation, location);
        }
    }

private:
    mutable std::mutex mutex_;
    Hook hook_;
    std::vector<std::string> calls_;
};

} // namespace sorvel::testing
