// Task-local values: bindings that hold for the current thread inside a scope and are copied to
// every task it spawns, so code deep below an operation finds the operation's context.
#pragma once

#include <map>
#include <memory>
#include <stop_token>

#include "SorvelBase/Concurrency/Cancellation.h"

namespace sorvel {

namespace detail {
using TaskLocalMap = std::map<const void*, std::shared_ptr<const void>>;
std::shared_ptr<const TaskLocalMap> currentTaskLocals();
void setCurrentTaskLocals(std::shared_ptr<const TaskLocalMap> locals);
} // namespace detail

// Everything a spawned task inherits from the thread that spawns it.
struct TaskSnapshot {
    std::stop_token token;
    std::shared_ptr<const detail::TaskLocalMap> locals;

    static TaskSnapshot capture();
};

// Installs a snapshot on this thread for the scope's lifetime.
class TaskSnapshotScope {
public:
    explicit TaskSnapshotScope(const TaskSnapshot& snapshot);
    ~TaskSnapshotScope();
    TaskSnapshotScope(const TaskSnapshotScope&) = delete;
    TaskSnapshotScope& operator=(const TaskSnapshotScope&) = delete;

private:
    std::shared_ptr<const detail::TaskLocalMap> previousLocals_;
    StopTokenScope tokenScope_;
};

template <typename T> class TaskLocal {
public:
    // The bound value, or null when this task has none.
    const T* get() const
    {
        auto locals = detail::currentTaskLocals();
        if (!locals) {
            return nullptr;
        }
        auto it = locals->find(this);
        return it == locals->end() ? nullptr : static_cast<const T*>(it->second.get());
    }

    class Binding {
    public:
        Binding(const TaskLocal& key, T value) : previous_(detail::currentTaskLocals())
        {
            auto next = previous_ ? std::make_shared<detail::TaskLocalMap>(*previous_)
                                  : std::make_shared<detail::TaskLocalMap>();
            (*next)[&key] = std::make_shared<const T>(std::move(value));
            installed_ = next;
            detail::setCurrentTaskLocals(std::move(next));
        }
        // Gives back what was bound before only where this guard's bindings are the current ones: a
        // guard that ends on another thread (its own thread gone, say) must not overwrite the
        // bindings of the thread it ends on.
        ~Binding()
        {
            if (detail::currentTaskLocals() == installed_) {
                detail::setCurrentTaskLocals(std::move(previous_));
            }
        }
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        std::shared_ptr<const detail::TaskLocalMap> previous_;
        std::shared_ptr<const detail::TaskLocalMap> installed_;
    };

    // Binds a value for the lifetime of the returned guard.
    [[nodiscard]] Binding bind(T value) const { return Binding(*this, std::move(value)); }
};

} // namespace sorvel
