/*
 * Gathers what a run has done and turns it into counts, an undo record and a final result. The
 * run's own task fills the plain fields and calls addCompleted after a unit of work, which
 * subtracts what the unit's problems account for. Issues come in through appendReported under a
 * lock, and a caller can note reportedCount before a step and pass it to reportedSince afterwards
 * to get only that step's issues. Asking for the result changes nothing, so it works midway too.
 */
#include "SorvelCore/Engine/Execution/ExecState.h"

#include <algorithm>
#include <charconv>

namespace sorvel::core {

namespace {
// A decimal with an optional sign; anything else is no number.
std::optional<std::int64_t> decimal(const std::string& text)
{
    std::string_view view = text;
    bool negative = false;
    // The sign is taken off first because from_chars does not accept a leading plus.
    if (!view.empty() && (view.front() == '+' || view.front() == '-')) {
        negative = view.front() == '-';
        view.remove_prefix(1);
    }
    if (view.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    // The whole text must be a number: "12 KB" parses as 12 but leaves characters over, and so
    // yields none.
    if (error != std::errc() || end != view.data() + view.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}
} // namespace

// Kinds of change that did not occur are left out. A single part is returned as it is, and only
// two or three are wrapped in a composite, in the order trashed, moved, copied.
std::optional<UndoRecord> ExecState::undoRecord() const
{
    std::vector<UndoRecord> parts;
    if (!trashed.empty()) {
        parts.push_back(UndoRecord::trashed(trashed));
    }
    if (!moved.empty()) {
        parts.push_back(UndoRecord::moved(moved));
    }
    if (!copied.empty()) {
        parts.push_back(UndoRecord::copied(copied));
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    if (parts.size() == 1) {
        return parts.front();
    }
    return UndoRecord::composite(std::move(parts));
}

void ExecState::addCompleted(std::optional<std::int64_t> unitBytes, std::int64_t unitItems,
                             const std::vector<TransferIssue>& problems)
{
    std::int64_t failedItems = 0;
    std::int64_t failedBytes = 0;
    for (const auto& problem : problems) {
        // These problems do not mean that the content failed to arrive, so the item still counts
        // as completed.
        if (problem.stage == TransferIssue::Stage::setAttributes ||
            problem.stage == TransferIssue::Stage::removeSource ||
            (problem.domain == IssueDomain::sorvel &&
             problem.code == static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover))) {
            continue;
        }
        // A problem that names no affected items still costs one. For a unit of 5 items and 1000
        // bytes, one problem with 2 affected items and a file size of 300 adds 3 items and 700
        // bytes.
        failedItems += std::max(1, problem.affectedItemCount);
        if (auto fact = problem.facts.find(IssueFact::fileSize); fact != problem.facts.end()) {
            failedBytes += decimal(fact->second).value_or(0);
        }
    }
    items += std::max<std::int64_t>(0, unitItems - failedItems);
    bytes += std::max<std::int64_t>(0, unitBytes.value_or(0) - failedBytes);
}

OperationResult ExecState::result(Clock::time_point since) const
{
    OperationResult result;
    result.undo = undoRecord();
    result.createdLocations = created;
    result.skipped = skipped;
    result.bytes = bytes;
    result.items = items;
    result.duration = std::chrono::duration<double>(Clock::now() - since).count();
    result.notes = notes;
    // The mutex is not recursive: calling reportedCount or reportedSince from here on would
    // deadlock.
    std::lock_guard guard(issueLock);
    result.issues = reported;
    return result;
}

std::size_t ExecState::reportedCount() const
{
    std::lock_guard guard(issueLock);
    return reported.size();
}

std::vector<TransferIssue> ExecState::reportedSince(std::size_t mark) const
{
    std::lock_guard guard(issueLock);
    // A mark at the end or beyond it must stop here, since the iterator arithmetic below needs a
    // mark within the list.
    if (mark >= reported.size()) {
        return {};
    }
    return {reported.begin() + static_cast<std::ptrdiff_t>(mark), reported.end()};
}

void ExecState::appendReported(const TransferIssue& issue)
{
    std::lock_guard guard(issueLock);
    reported.push_back(issue);
}

} // namespace sorvel::core
