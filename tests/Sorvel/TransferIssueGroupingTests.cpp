// The folding of like problems: the rule over one list, its order and thresholds, and the grouping
// kept up to date while issues arrive and full explanations change their identity, which must always
// equal the rule applied to the same issues.
#include <random>

#include <gtest/gtest.h>

#include "Sorvel/Transfers/IssueGroup.h"

using namespace sorvel;
using namespace sorvel::app;

namespace {

ExplainedIssue problem(const std::string& identity, const std::string& path)
{
    ExplainedIssue issue;
    issue.issue.sourcePath = path;
    issue.quick.problem = identity;
    issue.quick.title = identity;
    return issue;
}

// The groups as "identity:first path×count", to compare with a table.
std::vector<std::string> shape(const std::vector<IssueGroup>& groups)
{
    std::vector<std::string> out;
    for (const auto& group : groups) {
        out.push_back(group.members.front().shown().problem + ":" + group.members.front().issue.sourcePath + "x" +
                      std::to_string(group.members.size()));
    }
    return out;
}

// What the incremental grouping holds, as IssueGroup values.
std::vector<IssueGroup> groupsOf(const IssueGrouper& grouper, const std::vector<ExplainedIssue>& issues)
{
    std::vector<IssueGroup> out;
    for (const auto& group : grouper.firstGroups(SIZE_MAX)) {
        IssueGroup value;
        for (auto index : group.members) {
            value.members.push_back(issues[index]);
        }
        out.push_back(std::move(value));
    }
    return out;
}

TEST(TransferIssueGrouping, FoldsByIdentityAndFolderInTheOrderKeysFirstAppear)
{
    struct Case {
        const char* name;
        std::vector<ExplainedIssue> issues;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"three alike stay three rows",
         {problem("A", "/d/1"), problem("A", "/d/2"), problem("A", "/d/3")},
         {"A:/d/1x1", "A:/d/2x1", "A:/d/3x1"}},
        {"a fourth folds them into one",
         {problem("A", "/d/1"), problem("A", "/d/2"), problem("A", "/d/3"), problem("A", "/d/4")},
         {"A:/d/1x4"}},
        {"A1, B1, A2 come out as A1, A2, B1",
         {problem("A", "/d/1"), problem("B", "/d/b"), problem("A", "/d/2")},
         {"A:/d/1x1", "A:/d/2x1", "B:/d/bx1"}},
        {"the same problem in two folders counts apart",
         {problem("A", "/x/1"), problem("A", "/y/1"), problem("A", "/x/2"), problem("A", "/y/2"),
          problem("A", "/x/3"), problem("A", "/x/4")},
         {"A:/x/1x4", "A:/y/1x1", "A:/y/2x1"}},
        {"a trailing slash names the same folder",
         {problem("A", "/d/1/"), problem("A", "/d/2"), problem("A", "/d/3//"), problem("A", "/d/4")},
         {"A:/d/1/x4"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shape(IssueGroup::grouping(c.issues, IssueGroup::listThreshold)), c.expected) << c.name;
    }
}

TEST(TransferIssueGrouping, AnIssueIsFiledUnderItsFullExplanationOnceItArrives)
{
    std::vector<ExplainedIssue> issues{problem("quick", "/d/1"), problem("quick", "/d/2"), problem("quick", "/d/3"),
                                       problem("quick", "/d/4")};
    EXPECT_EQ(shape(IssueGroup::grouping(issues, 4)), (std::vector<std::string>{"quick:/d/1x4"}));
    issues[0].explanation = issues[0].quick;
    issues[0].explanation->problem = "full";
    EXPECT_EQ(shape(IssueGroup::grouping(issues, 4)),
              (std::vector<std::string>{"full:/d/1x1", "quick:/d/2x1", "quick:/d/3x1", "quick:/d/4x1"}));
}

TEST(TransferIssueGrouping, TheKeySeparatesIdentityFromFolderAndTheRootFolderIsItsOwnKey)
{
    EXPECT_EQ(IssueGroup::key(problem("writeDenied", "/a/b/c.txt")), std::string("writeDenied\x01/a/b"));
    EXPECT_EQ(IssueGroup::key(problem("writeDenied", "/c.txt")), std::string("writeDenied\x01/"));
    EXPECT_EQ(IssueGroup::key(problem("x", "relative")), std::string("x\x01."));
}

// `spread` takes in at most a few of the appended issues on each sync, as the list does over turns
// of the event loop: it always holds the rule's groups for the issues taken in so far, and those of
// all of them once it has caught up.
TEST(TransferIssueGrouping, KeptUpToDateItAlwaysEqualsTheRuleForTheSameIssues)
{
    std::mt19937 random(7);
    std::vector<ExplainedIssue> issues;
    IssueGrouper grouper;
    IssueGrouper spread;
    for (int step = 0; step < 400; ++step) {
        const int what = static_cast<int>(random() % 10);
        if (what < 7 || issues.empty()) {
            // A burst of arrivals over few folders and identities, so that keys cross the threshold.
            const int burst = 1 + static_cast<int>(random() % 5);
            for (int i = 0; i < burst; ++i) {
                issues.push_back(problem("p" + std::to_string(random() % 3),
                                         "/f" + std::to_string(random() % 4) + "/n" + std::to_string(issues.size())));
            }
        } else {
            // A full explanation that gives an earlier issue another identity, or its first one back.
            auto& changed = issues[random() % issues.size()];
            changed.explanation = changed.quick;
            changed.explanation->problem = "p" + std::to_string(random() % 4);
        }
        EXPECT_TRUE(grouper.sync(issues));
        const auto expected = IssueGroup::grouping(issues, IssueGroup::listThreshold);
        ASSERT_EQ(groupsOf(grouper, issues), expected) << "after step " << step;
        ASSERT_EQ(grouper.groupCount(), expected.size());

        const bool caughtUp = spread.sync(issues, random() % 4);
        ASSERT_EQ(caughtUp, spread.filed() == issues.size()) << "after step " << step;
        const std::vector<ExplainedIssue> takenIn(issues.begin(), issues.begin() + static_cast<long>(spread.filed()));
        const auto expectedSoFar = IssueGroup::grouping(takenIn, IssueGroup::listThreshold);
        ASSERT_EQ(groupsOf(spread, issues), expectedSoFar) << "after step " << step;
        ASSERT_EQ(spread.groupCount(), expectedSoFar.size()) << "after step " << step;
    }
    EXPECT_EQ(grouper.rebuilds(), 0u) << "appends and identity changes are taken in place";
    EXPECT_LT(spread.filed(), issues.size()) << "arrivals outpaced the spread syncs";
    while (!spread.sync(issues, 3)) {
    }
    EXPECT_EQ(groupsOf(spread, issues), IssueGroup::grouping(issues, IssueGroup::listThreshold));
    EXPECT_EQ(spread.rebuilds(), 0u);

    // A list that is not the same list grown is folded again from the start.
    issues.erase(issues.begin());
    grouper.sync(issues);
    EXPECT_EQ(grouper.rebuilds(), 1u);
    EXPECT_EQ(groupsOf(grouper, issues), IssueGroup::grouping(issues, IssueGroup::listThreshold));
}

TEST(TransferIssueGrouping, TheFirstGroupsStopAtTheLimitInsideAKeysSingles)
{
    std::vector<ExplainedIssue> issues{problem("A", "/d/1"), problem("A", "/d/2"), problem("A", "/d/3"),
                                       problem("B", "/e/1")};
    IssueGrouper grouper;
    grouper.sync(issues);
    auto first = grouper.firstGroups(2);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].members, (std::vector<std::size_t>{1}));
    EXPECT_EQ(grouper.groupCount(), 4u);
}

} // namespace
