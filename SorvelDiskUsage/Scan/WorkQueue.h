// The directories a scan still has to read: one stack shared by the workers, last in first out so the
// walk goes depth first and the stack stays short. It knows when all work is done: a task counts as
// pending from its push until a worker finishes it, and a task's subdirectories are pushed before it
// finishes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SorvelDiskUsage/Categories/FileCategory.h"
#include "SorvelDiskUsage/Tree/NodeID.h"

namespace sorvel::diskusage {

struct DirTask {
    // Absolute path of the directory, as bytes.
    std::string path;
    // The node that receives what is found.
    NodeID node;
    // The category forced on the contents; none classifies each file by itself.
    std::optional<FileCategory> inherited;

    bool operator==(const DirTask&) const = default;
};

class WorkQueue {
public:
    // An empty list does nothing; one task wakes one waiter, more wake all.
    void push(std::vector<DirTask> tasks);
    // Waits while the stack is empty and work is pending. None once stopped (even with tasks left) or
    // when all work is done.
    std::optional<DirTask> pop();
    // A popped task is finished; when none is pending any more, every waiter wakes and gets none.
    void finishOne();
    // Ends the scan early: every waiter wakes, and every later pop gets none.
    void stop();

    std::int64_t pending() const;
    std::size_t waiting() const;

private:
    mutable std::mutex lock_;
    std::condition_variable cond_;
    std::vector<DirTask> stack_;
    std::int64_t pending_ = 0;
    std::size_t waiting_ = 0;
    bool stopped_ = false;
};

} // namespace sorvel::diskusage
