// Helpers of the transfers window's tests: a clock for the window's delays that the test advances by
// hand, the issue reporting as a recorder whose remedies the test completes, and records with
// problems made from real issues.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Transfers/IssueActionHooks.h"
#include "Sorvel/Transfers/TransferWindowController.h"

namespace sorvel::testing {

class ManualTimers : public app::TransferTimers {
public:
    Id after(double seconds, std::function<void()> fire) override
    {
        const Id id = ++next_;
        pending_[id] = {now_ + seconds, std::move(fire)};
        return id;
    }
    void cancel(Id id) override { pending_.erase(id); }

    // Moves the clock on, firing what falls due in the order it falls due.
    void advance(double seconds)
    {
        const double until = now_ + seconds;
        for (;;) {
            auto next = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                if (it->second.due <= until + 1e-9 && (next == pending_.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == pending_.end()) {
                break;
            }
            now_ = next->second.due;
            auto fire = std::move(next->second.fire);
            pending_.erase(next);
            fire();
        }
        now_ = until;
    }
    std::size_t pending() const { return pending_.size(); }

private:
    struct Entry {
        double due;
        std::function<void()> fire;
    };
    std::map<Id, Entry> pending_;
    double now_ = 0;
    Id next_ = 0;
};

// The issue reporting as a recorder: remedies wait until the test answers them.
struct IssueActionRecorder : app::IssueActionHooks {
    struct Performed {
        core::IssueAction action;
        app::ExplainedIssue problem;
        app::OperationRecord* record;
        std::function<void(bool)> done;
    };
    IssueActionRecorder() { app::issueActionHooks() = this; }
    ~IssueActionRecorder() override { app::issueActionHooks() = nullptr; }
    IssueActionRecorder(const IssueActionRecorder&) = delete;
    IssueActionRecorder& operator=(const IssueActionRecorder&) = delete;

    void perform(const core::IssueAction& action, const app::ExplainedIssue& problem, app::OperationRecord* record,
                 std::function<void(bool)> done) override
    {
        performed.push_back({action, problem, record, std::move(done)});
    }
    void exportList(app::OperationRecord& record, QWidget*) override { exported.push_back(&record); }
    void copyToPasteboard(app::OperationRecord& record) override { copied.push_back(&record); }

    std::vector<Performed> performed;
    std::vector<app::OperationRecord*> exported;
    std::vector<app::OperationRecord*> copied;
};

inline TransferProgress progressOf(TransferPhase phase, std::int64_t bytesDone, std::int64_t bytesTotal,
                                   std::int64_t itemsDone = 0, std::int64_t itemsTotal = 0)
{
    TransferProgress p;
    p.phase = phase;
    p.bytesDone = bytesDone;
    p.bytesTotal = bytesTotal;
    p.itemsDone = itemsDone;
    p.itemsTotal = itemsTotal;
    return p;
}

} // namespace sorvel::testing
