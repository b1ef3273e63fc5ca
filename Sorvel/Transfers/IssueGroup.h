// How the problem list folds like problems: issues of one problem identity in one folder become a
// single group once there are at least `threshold` of them. `IssueGroup::grouping` is the rule as
// one pass over a list; `IssueGrouper` keeps the same result up to date while issues arrive and
// their full explanations change their identity, so that a list of tens of thousands of problems is
// not folded again on every redraw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QUuid>

#include "Sorvel/Explanations/ExplainedIssue.h"

namespace sorvel::app {

struct IssueGroup {
    // Never empty.
    std::vector<ExplainedIssue> members;

    const QUuid& id() const { return members.front().id(); }

    // The problem list folds at 4: three like problems in one folder stay three rows.
    static constexpr int listThreshold = 4;

    // The shown explanation's problem identity, U+0001, and the parent folder of the source path.
    static std::string key(const ExplainedIssue& issue);

    // Keys in the order each was first met; a key with fewer issues than the threshold gives one group
    // per issue, in their order, else one group of all of them.
    static std::vector<IssueGroup> grouping(const std::vector<ExplainedIssue>& issues, int threshold);

    bool operator==(const IssueGroup&) const = default;
};

// The grouping of a growing list of issues, kept as indices into that list. `sync` takes in what
// changed since the last call: issues appended at the end, and issues whose shown explanation now
// has another problem identity. A list that changed in any other way (shortened, reordered) is
// folded again from the start. A sync may take in only the first of the appended issues, so that
// filing tens of thousands of them can be spread over several turns of the event loop; until it has
// caught up, the groups are those of the issues taken in so far.
class IssueGrouper {
public:
    // One group: positions in the issue list, ascending.
    struct Group {
        std::vector<std::size_t> members;
    };

    explicit IssueGrouper(int threshold = IssueGroup::listThreshold) : threshold_(threshold) {}

    // Takes in the changes and at most `appending` of the issues appended since; whether every issue
    // is taken in now.
    bool sync(const std::vector<ExplainedIssue>& issues, std::size_t appending = SIZE_MAX);
    void clear();
    // How many issues are taken in.
    std::size_t filed() const { return filed_.size(); }

    // The number of groups `IssueGroup::grouping` gives for the issues taken in.
    std::size_t groupCount() const { return groupCount_; }
    // Its first `limit` groups, in its order.
    std::vector<Group> firstGroups(std::size_t limit) const;
    // How often the whole list was folded from the start (a test sees that updates stay incremental).
    std::size_t rebuilds() const { return rebuilds_; }

private:
    struct Key {
        std::vector<std::size_t> members; // ascending
    };
    using Keys = std::unordered_map<std::string, Key>;
    // An entry of `keys_`: its elements stay where they are while the map grows.
    using Entry = Keys::value_type;

    std::size_t contribution(const Key& key) const;
    Entry* insertMember(std::string&& key, std::size_t index);
    void removeMember(Entry* key, std::size_t index);
    bool rebuild(const std::vector<ExplainedIssue>& issues, std::size_t appending);
    const std::string* problemNamed(const std::string& problem);

    int threshold_;
    struct Filed {
        QUuid id;
        // The problem identity the key was made from (one of `problems_`): only an issue whose
        // identity differs from it needs a new key.
        const std::string* problem;
        Entry* key;
    };
    // Per issue position.
    std::vector<Filed> filed_;
    Keys keys_;
    // The few problem identities met, held once.
    std::unordered_set<std::string> problems_;
    // The keys by the position of their first member: the order of first appearance.
    std::map<std::size_t, Entry*> order_;
    std::size_t groupCount_ = 0;
    std::size_t rebuilds_ = 0;
};

} // namespace sorvel::app
