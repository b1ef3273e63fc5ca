#include "Sorvel/Transfers/IssueGroup.h"

#include <algorithm>

#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::app {

namespace {

std::string keyOf(const std::string& problem, const std::string& sourcePath)
{
    std::string key = problem;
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
    if (key.members.empty()) {
        return 0;
    }
    return static_cast<int>(key.members.size()) < threshold_ ? key.members.size() : 1;
}

void IssueGrouper::insertMember(const std::string& name, std::size_t index)
{
    auto [entry, inserted] = keys_.try_emplace(name);
    Key& key = entry->second;
    groupCount_ -= contribution(key);
    if (!key.members.empty()) {
        order_.erase({key.members.front(), &entry->first});
    }
    key.members.insert(std::lower_bound(key.members.begin(), key.members.end(), index), index);
    order_.insert({key.members.front(), &entry->first});
    groupCount_ += contribution(key);
}

void IssueGrouper::removeMember(const std::string& name, std::size_t index)
{
    auto entry = keys_.find(name);
    if (entry == keys_.end()) {
        return;
    }
    Key& key = entry->second;
    groupCount_ -= contribution(key);
    order_.erase({key.members.front(), &entry->first});
    auto at = std::lower_bound(key.members.begin(), key.members.end(), index);
    if (at != key.members.end() && *at == index) {
        key.members.erase(at);
    }
    if (key.members.empty()) {
        keys_.erase(entry);
        return;
    }
    order_.insert({key.members.front(), &entry->first});
    groupCount_ += contribution(key);
}

void IssueGrouper::clear()
{
    filed_.clear();
    order_.clear();
    keys_.clear();
    groupCount_ = 0;
}

void IssueGrouper::rebuild(const std::vector<ExplainedIssue>& issues)
{
    clear();
    ++rebuilds_;
    sync(issues);
}

void IssueGrouper::sync(const std::vector<ExplainedIssue>& issues)
{
    if (issues.size() < filed_.size()) {
        rebuild(issues);
        return;
    }
    for (std::size_t i = 0; i < filed_.size(); ++i) {
        const auto& issue = issues[i];
        auto& filed = filed_[i];
        if (issue.id() != filed.id) {
            rebuild(issues);
            return;
        }
        const auto& problem = issue.shown().problem;
        if (problem == filed.problem) {
            continue;
        }
        removeMember(filed.key, i);
        filed.problem = problem;
        filed.key = keyOf(problem, issue.issue.sourcePath);
        insertMember(filed.key, i);
    }
    filed_.reserve(issues.size());
    for (std::size_t i = filed_.size(); i < issues.size(); ++i) {
        const auto& issue = issues[i];
        const auto& problem = issue.shown().problem;
        filed_.push_back({issue.id(), problem, keyOf(problem, issue.issue.sourcePath)});
        insertMember(filed_.back().key, i);
    }
}

std::vector<IssueGrouper::Group> IssueGrouper::firstGroups(std::size_t limit) const
{
    std::vector<Group> groups;
    for (const auto& [first, name] : order_) {
        if (groups.size() >= limit) {
            break;
        }
        const Key& key = keys_.at(*name);
        if (static_cast<int>(key.members.size()) >= threshold_) {
            groups.push_back({key.members});
            continue;
        }
        for (auto member : key.members) {
            if (groups.size() >= limit) {
                break;
            }
            groups.push_back({{member}});
        }
    }
    return groups;
}

} // namespace sorvel::app
