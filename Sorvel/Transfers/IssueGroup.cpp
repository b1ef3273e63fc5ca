/*
 * Gathers issues that share a problem and a source folder, either in one pass over a list or
 * incrementally as the list grows. The incremental form remembers the id, problem and key of each
 * filed issue, the sorted indices under each key, and the keys by their first index. A sync
 * compares the filed issues with the list, moves those whose problem changed and appends new ones,
 * adjusting a running count of groups on the way.
 */
#include "Sorvel/Transfers/IssueGroup.h"

#include <algorithm>

#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::app {

namespace {

std::string keyOf(const std::string& problem, const std::string& sourcePath)
{
    std::string key = problem;
    // The separator keeps problem "ab" with folder "c" apart from "a" with "bc".
    key += '\x01';
    key += RemotePath::parent(sourcePath);
    return key;
}

} // namespace

std::string IssueGroup::key(const ExplainedIssue& issue)
{
    return keyOf(issue.shown().problem, issue.issue.sourcePath);
}

std::vector<IssueGroup> IssueGroup::grouping(const std::vector<ExplainedIssue>& issues, int threshold)
{
    // The map has no order, so the keys are listed as they first appear. Issues with keys A, B, A
    // and a threshold of 3 come out as three single groups: both of A, then B.
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<const ExplainedIssue*>> byKey;
    for (const auto& issue : issues) {
        auto [entry, inserted] = byKey.try_emplace(key(issue));
        if (inserted) {
            order.push_back(entry->first);
        }
        entry->second.push_back(&issue);
    }
    std::vector<IssueGroup> groups;
    for (const auto& key : order) {
        const auto& members = byKey.at(key);
        if (static_cast<int>(members.size()) < threshold) {
            for (const auto* member : members) {
                groups.push_back(IssueGroup{{*member}});
            }
            continue;
        }
        IssueGroup group;
        group.members.reserve(members.size());
        for (const auto* member : members) {
            group.members.push_back(*member);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// ---- IssueGrouper

std::size_t IssueGrouper::contribution(const Key& key) const
{
    // Matters for a key just made: with a threshold of 0 the line below would count it as one
    // group.
    if (key.members.empty()) {
        return 0;
    }
    // At a threshold of 3, two members count as two groups and a third makes them one, so the
    // total falls by one.
    return static_cast<int>(key.members.size()) < threshold_ ? key.members.size() : 1;
}

IssueGrouper::Entry* IssueGrouper::insertMember(std::string&& name, std::size_t index)
{
    // order_ and filed_ keep this address, so an entry must stay in place until its key is erased.
    Entry* entry = &*keys_.try_emplace(std::move(name)).first;
    Key& key = entry->second;
    groupCount_ -= contribution(key);
    // Issues mostly arrive at the end of their key: the key keeps its place in the order then.
    if (key.members.empty() || index < key.members.front()) {
        if (!key.members.empty()) {
            order_.erase(key.members.front());
        }
        order_.emplace(index, entry);
    }
    if (key.members.empty() || key.members.back() < index) {
        key.members.push_back(index);
    } else {
        key.members.insert(std::lower_bound(key.members.begin(), key.members.end(), index), index);
    }
    groupCount_ += contribution(key);
    return entry;
}

void IssueGrouper::removeMember(Entry* entry, std::size_t index)
{
    Key& key = entry->second;
    groupCount_ -= contribution(key);
    const std::size_t first = key.members.front();
    auto at = std::lower_bound(key.members.begin(), key.members.end(), index);
    if (at != key.members.end() && *at == index) {
        key.members.erase(at);
    }
    if (key.members.empty()) {
        order_.erase(first);
        // The entry is gone after this, so the caller must drop its pointer; sync() replaces it at
        // once.
        keys_.erase(entry->first);
        return;
    }
    if (key.members.front() != first) {
        order_.erase(first);
        order_.emplace(key.members.front(), entry);
    }
    groupCount_ += contribution(key);
}

// Equal problems share one stored string, which stays until clear() because filed issues point to
// it.
const std::string* IssueGrouper::problemNamed(const std::string& problem)
{
    return &*problems_.insert(problem).first;
}

void IssueGrouper::clear()
{
    filed_.clear();
    order_.clear();
    keys_.clear();
    problems_.clear();
    groupCount_ = 0;
}

bool IssueGrouper::rebuild(const std::vector<ExplainedIssue>& issues, std::size_t appending)
{
    clear();
    ++rebuilds_;
    // Nothing is filed now, so this sync() cannot ask for another rebuild.
    return sync(issues, appending);
}

bool IssueGrouper::sync(const std::vector<ExplainedIssue>& issues, std::size_t appending)
{
    if (issues.size() < filed_.size()) {
        return rebuild(issues, appending);
    }
    for (std::size_t i = 0; i < filed_.size(); ++i) {
        const auto& issue = issues[i];
        auto& filed = filed_[i];
        if (issue.id() != filed.id) {
            return rebuild(issues, appending);
        }
        const auto& problem = issue.shown().problem;
        if (problem == *filed.problem) {
            continue;
        }
        removeMember(filed.key, i);
        filed.problem = problemNamed(problem);
        filed.key = insertMember(keyOf(problem, issue.issue.sourcePath), i);
    }
    filed_.reserve(issues.size());
    // With 100 filed, 350 issues and appending at 200, this call files up to 300 and returns
    // false; the next files the last 50 and returns true.
    const std::size_t end = filed_.size() + std::min(appending, issues.size() - filed_.size());
    for (std::size_t i = filed_.size(); i < end; ++i) {
        const auto& issue = issues[i];
        const auto& problem = issue.shown().problem;
        auto key = insertMember(keyOf(problem, issue.issue.sourcePath), i);
        filed_.push_back({issue.id(), problemNamed(problem), key});
    }
    return filed_.size() == issues.size();
}

std::vector<IssueGrouper::Group> IssueGrouper::firstGroups(std::size_t limit) const
{
    std::vector<Group> groups;
    for (const auto& [first, entry] : order_) {
        if (groups.size() >= limit) {
            break;
        }
        const Key& key = entry->second;
        if (static_cast<int>(key.members.size()) >= threshold_) {
            groups.push_back({key.members});
            continue;
        }
        for (auto member : key.members) {
            // The limit can cut a small key short: with a threshold of 3, a limit of 4 and keys of
            // 5, 2 and 2 issues, they give 1, 2 and 1 groups.
            if (groups.size() >= limit) {
                break;
            }
            groups.push_back({{member}});
        }
    }
    return groups;
}

} // namespace sorvel::app
