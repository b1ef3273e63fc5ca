// The outline's rows as values: their numbers and depths as folders, folded groups and own files open,
// folding off, packages and pseudo nodes, the sorts with their ties, and the model's expansion,
// selection and scroll requests on top.
#include <gtest/gtest.h>

#include "SorvelDiskUsageUI/Model/OutlineRows.h"
#include "tests/SorvelDiskUsageUI/UITestSupport.h"

namespace sorvel::diskusage::testing {
namespace {

using Case = RowKind::Case;

// The fields a golden line compares.
struct Line {
    // The dotted place among the shown rows, such as "1.2" for the second row under the first; the
    // root row has none.
    std::string number;
    int depth;
    std::string name;
    Case kind;
    // Zero but for two kinds. For own files it is the number of files. For a folded row it is the
    // number of entries folded, with the own files as one entry: small1, small2 and three own
    // files give 3.
    std::int64_t count;
    std::int64_t bytes;
    // Everything below the row, folders included: "big" has sub1, inside, sub2, tiny1, tiny2 and
    // two own files, which makes 7. In a folded row the own files are left out, so its items are 2
    // where its count is 3.
    std::int64_t items;
    bool expandable;
    bool expanded;
    bool hasPath;

    // Compares member by member, so a field added to the struct takes part in every golden
    // comparison at once.
    bool operator==(const Line&) const = default;
};

// GoogleTest finds this operator by the argument's type and uses it to print the lines when two
// lists differ.
std::ostream& operator<<(std::ostream& out, const Line& l)
{
    return out << "{" << l.number << " d" << l.depth << " " << l.name << " k" << static_cast<int>(l.kind) << " c"
               << l.count << " " << l.bytes << "B " << l.items << "i " << l.expandable << l.expanded << l.hasPath
               << "}";
}

std::vector<Line> lines(const OutlineRowList& rows)
{
    std::vector<Line> out;
    for (const auto& r : rows) {
        out.push_back({r.number, r.depth, r.name, r.kind.kind, r.kind.count, r.bytes, r.items, r.isExpandable,
                       r.isExpanded, r.hasPath});
    }
    return out;
}

std::string folded(int count, const std::string& bytes)
{
    // Built from the same localization key as the row's name, so the golden lines hold no fixed
    // wording.
    return DiskUsageUILocalization::format("row.folded", {std::to_string(count), bytes});
}
std::string ownFiles(int count)
{
    return DiskUsageUILocalization::format("row.ownFiles", {std::to_string(count)});
}

// 10,000 bytes, so the noise threshold is 100.
struct SampleTree {
    std::shared_ptr<const DiskTree> tree;
    // Kept so that tests can name rows by id. The root is not among them; the tests write it as
    // `NodeID(0)`.
    NodeID big, mid, pkg, small1, small2, hidden, sub1;

    SampleTree()
    {
        // The sizes add up to the round total: big 3000 + 2900 + 50 + 40 + 10 = 6000, mid 3000,
        // pkg 800, and 60 + 30 + 30 + 80 = 200 directly in the root. Each entry has the same value
        // for all its sizes, so the sums hold whichever one a row shows.
        DiskTreeBuilder b("data", "/data");
        big = b.addDirectory(b.root(), "big", NodeKind::directory, FileCategory::documents);
        sub1 = b.addDirectory(big, "sub1", NodeKind::directory, FileCategory::documents);
        b.addFile(sub1, "inside", 3000, 3000, 3000, FileCategory::documents);
        b.addFile(big, "sub2", 2900, 2900, 2900, FileCategory::videos);
        b.addFile(big, "tiny1", 50, 50, 50, FileCategory::videos);
        b.addFile(big, "tiny2", 40, 40, 40, FileCategory::videos);
        // Own files have no node and no id; they belong to their folder as one sum with a file
        // count. Their category differs from that of big's other children, which the check of
        // `ownFilesCategory` relies on.
        b.addOwnFiles(big, 10, 10, 10, 2, 0, FileCategory::images);
        mid = b.addDirectory(b.root(), "mid", NodeKind::directory, FileCategory::audio);
        b.addOwnFiles(mid, 3000, 3000, 3000, 5, 0, FileCategory::audio);
        pkg = b.addDirectory(b.root(), "pkg", NodeKind::package, FileCategory::applications);
        b.addOwnFiles(pkg, 800, 800, 800, 4, 0, FileCategory::applications);
        small1 = b.addFile(b.root(), "small1", 60, 60, 60, FileCategory::other);
        small2 = b.addFile(b.root(), "small2", 30, 30, 30, FileCategory::other);
        hidden = b.addPseudo(b.root(), NodeKind::hidden, "Hidden Space", 30, FileCategory::other);
        b.addOwnFiles(b.root(), 80, 80, 80, 3, 0, FileCategory::other);
        tree = std::move(b).build();
    }
};

class OutlineRowsTest : public ::testing::Test {
protected:
    // Filled anew from the fixture's fields on each call, so a test changes a field and builds
    // again. `result` and `expanded` are passed as plain pointers into the fixture and must
    // outlive the use of the returned value.
    OutlineRows::Inputs inputs()
    {
        OutlineRows::Inputs in;
        in.result = result.get();
        in.expanded = &expanded;
        in.noiseThreshold = 100;
        in.noiseFoldingEnabled = folding;
        in.sortKey = key;
        in.sortAscending = ascending;
        return in;
    }
    std::vector<Line> build() { return lines(OutlineRows::build(inputs())); }

    SampleTree sample;
    std::shared_ptr<const ScanResult> result = resultOf(sample.tree, "/data");
    // Only the root is open at first. The id 0 is the root in the other trees of these tests too,
    // so this set still fits after `result` is replaced.
    std::unordered_set<RowID> expanded{RowID::forNode(NodeID(0))};
    bool folding = true;
    OutlineSortKey key = OutlineSortKey::size;
    bool ascending = false;
};

TEST_F(OutlineRowsTest, NumbersRunThroughShownChildrenOwnFilesAndTheFoldedRow)
{
    ASSERT_EQ(sample.tree->consumed(NodeID(0)), 10'000);
    // small1 (60), small2 (30) and the own files (80) are under 100 and fold into one row of 170.
    // The hidden space has only 30 but keeps its own row, and the folded row comes last although
    // it is larger than that.
    const std::vector<Line> rootOnly{
        {"", 0, "data", Case::directory, 0, 10'000, 25, true, true, true},
        {"1", 1, "big", Case::directory, 0, 6000, 7, true, false, true},
        {"2", 1, "mid", Case::directory, 0, 3000, 5, true, false, true},
        {"3", 1, "pkg", Case::package, 0, 800, 4, false, false, true},
        {"4", 1, "Hidden Space", Case::hidden, 0, 30, 0, false, false, false},
        {"5", 1, folded(3, Format::bytes(170)), Case::folded, 3, 170, 2, true, false, false},
    };
    EXPECT_EQ(build(), rootOnly);

    expanded.insert(RowID::foldedOf(NodeID(0)));
    expanded.insert(RowID::forNode(sample.big));
    // A package never opens, even when its id is expanded.
    expanded.insert(RowID::forNode(sample.pkg));
    // Opening rows changes no number of a row that was there before; the new ones add a level, as
    // in "1.1" and "5.1". The package reports itself as expanded but stays not expandable and
    // shows nothing below it. In "big" the folded row holds 50 + 40 + 10 = 100 bytes: each part is
    // under the threshold, though the sum is not.
    const std::vector<Line> open{
        {"", 0, "data", Case::directory, 0, 10'000, 25, true, true, true},
        {"1", 1, "big", Case::directory, 0, 6000, 7, true, true, true},
        {"1.1", 2, "sub1", Case::directory, 0, 3000, 1, true, false, true},
        {"1.2", 2, "sub2", Case::file, 0, 2900, 0, false, false, true},
        {"1.3", 2, folded(3, Format::bytes(100)), Case::folded, 3, 100, 2, true, false, false},
        {"2", 1, "mid", Case::directory, 0, 3000, 5, true, false, true},
        {"3", 1, "pkg", Case::package, 0, 800, 4, false, true, true},
        {"4", 1, "Hidden Space", Case::hidden, 0, 30, 0, false, false, false},
        {"5", 1, folded(3, Format::bytes(170)), Case::folded, 3, 170, 2, true, true, false},
        {"5.1", 2, "small1", Case::file, 0, 60, 0, false, false, true},
        {"5.2", 2, "small2", Case::file, 0, 30, 0, false, false, true},
        {"5.3", 2, ownFiles(3), Case::ownFiles, 3, 80, 3, false, false, false},
    };
    EXPECT_EQ(build(), open);

    folding = false;
    // Back to the root alone, so that the next list differs from the first one only by folding.
    expanded = {RowID::forNode(NodeID(0))};
    // small2 and the hidden space tie at 30 bytes and keep the order in which they were added. The
    // own files come last, although their 80 bytes exceed the 60 of small1.
    const std::vector<Line> unfolded{
        {"", 0, "data", Case::directory, 0, 10'000, 25, true, true, true},
        {"1", 1, "big", Case::directory, 0, 6000, 7, true, false, true},
        {"2", 1, "mid", Case::directory, 0, 3000, 5, true, false, true},
        {"3", 1, "pkg", Case::package, 0, 800, 4, false, false, true},
        {"4", 1, "small1", Case::file, 0, 60, 0, false, false, true},
        {"5", 1, "small2", Case::file, 0, 30, 0, false, false, true},
        {"6", 1, "Hidden Space", Case::hidden, 0, 30, 0, false, false, false},
        {"7", 1, ownFiles(3), Case::ownFiles, 3, 80, 3, false, false, false},
    };
    EXPECT_EQ(build(), unfolded);
}

TEST_F(OutlineRowsTest, OneSmallChildIsNotFoldedAndOwnFilesWithoutBytesStillGetARow)
{
    DiskTreeBuilder b("one", "/one");
    NodeID large = b.addDirectory(b.root(), "large", NodeKind::directory, FileCategory::other);
    b.addFile(large, "x", 9950, 9950, 9950, FileCategory::other);
    // 50 of 10,000 bytes is under the threshold of 100, but it is the only such child, so it keeps
    // its own row and number.
    b.addFile(b.root(), "tiny", 50, 50, 50, FileCategory::other);
    result = resultOf(std::move(b).build(), "/one");
    auto rows = build();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], (Line{"2", 1, "tiny", Case::file, 0, 50, 0, false, false, true}));

    // Empty files: a row, but not what makes a folder expandable.
    DiskTreeBuilder e("two", "/two");
    NodeID empties = e.addDirectory(e.root(), "empties", NodeKind::directory, FileCategory::other);
    e.addOwnFiles(empties, 0, 0, 0, 4, 0, FileCategory::other);
    e.addFile(e.root(), "file", 10, 10, 10, FileCategory::other);
    result = resultOf(std::move(e).build(), "/two");
    expanded.insert(RowID::forNode(empties));
    // Both children, with 10 and 0 bytes, are under the threshold and would end up in one folded
    // row.
    folding = false;
    rows = build();
    ASSERT_EQ(rows.size(), 4u);
    // Not expandable, yet its id is in the expanded set, and so the row of its four empty files is
    // still listed below it.
    EXPECT_EQ(rows[2], (Line{"2", 1, "empties", Case::directory, 0, 0, 4, false, true, true}));
    EXPECT_EQ(rows[3], (Line{"2.1", 2, ownFiles(4), Case::ownFiles, 4, 0, 4, false, false, false}));
}

TEST_F(OutlineRowsTest, SortsAreStableAndBreakTiesAsTheTableSays)
{
    DiskTreeBuilder b("s", "/s");
    // Added by falling size, so the ids run b = 1, A = 2, c10 = 3, c9 = 4. A and c10 tie on 300
    // bytes and, through size / 100, on 3 items.
    for (auto [name, size] : std::vector<std::pair<const char*, std::int64_t>>{
             {"b", 400}, {"A", 300}, {"c10", 300}, {"c9", 200}}) {
        NodeID folder = b.addDirectory(b.root(), name, NodeKind::directory, FileCategory::other);
        b.addOwnFiles(folder, size, size, size, size / 100, 0, FileCategory::other);
    }
    result = resultOf(std::move(b).build(), "/s");
    // Calls `inputs()` each time, so it follows the changes to `key` and `ascending` between the
    // checks.
    auto names = [&] {
        std::vector<std::string> out;
        for (NodeID child : OutlineRows::sortedChildren(NodeID(0), inputs())) {
            out.emplace_back(result->tree->name(child));
        }
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(), (Names{"b", "A", "c10", "c9"}));
    ascending = true;
    // Equal sizes come in the stored order reversed: the later node first.
    EXPECT_EQ(names(), (Names{"c9", "c10", "A", "b"}));
    key = OutlineSortKey::name;
    // Digits in a name compare as a number: 9 comes before 10, where a comparison by character
    // would put "c10" first.
    EXPECT_EQ(names(), (Names{"A", "b", "c9", "c10"}));
    ascending = false;
    EXPECT_EQ(names(), (Names{"c10", "c9", "b", "A"}));
    key = OutlineSortKey::items;
    // The counts are 4, 3, 3 and 2. A and c10 are equal in size as well, so the stored order
    // decides between them, and unlike in the size sort it is not reversed when ascending.
    EXPECT_EQ(names(), (Names{"b", "A", "c10", "c9"}));
    ascending = true;
    // Equal counts put the larger child first in both directions.
    EXPECT_EQ(names(), (Names{"c9", "A", "c10", "b"}));

    // Growth: "c10" is new, "b" and "A" grew by 100, "c9" is in neither snapshot's list.
    DiskSnapshot before("k", "/s", {}, 900, false, 250, {{"/s", 900}, {"/s/b", 300}, {"/s/A", 200}});
    DiskSnapshot after("k", "/s", {}, 1200, false, 250, {{"/s", 1200}, {"/s/b", 400}, {"/s/A", 300}, {"/s/c10", 300}});
    SnapshotDiff diff(before, after, 12);
    // A copy: from here on the sort is set on `in`, and the fixture's `key` and `ascending` no
    // longer matter. It points to `diff`, which has to stay alive for the calls below.
    auto in = inputs();
    in.diff = &diff;
    in.sortKey = OutlineSortKey::delta;
    in.sortAscending = false;
    auto byDelta = [&] {
        std::vector<std::string> out;
        for (NodeID child : OutlineRows::sortedChildren(NodeID(0), in)) {
            out.emplace_back(result->tree->name(child));
        }
        return out;
    };
    // c10 counts with its full 300, b with 400 - 300 and A with 300 - 200. A child without a known
    // change ranks below all of these, so c9 is last here and first when ascending.
    EXPECT_EQ(byDelta(), (Names{"c10", "b", "A", "c9"}));
    in.sortAscending = true;
    // b and A tie at 100 and stay in the same order in both directions, the larger one first.
    EXPECT_EQ(byDelta(), (Names{"c9", "b", "A", "c10"}));
    // No value rather than 0: c9 has 200 bytes in the tree, but neither snapshot lists it, so its
    // change is unknown.
    EXPECT_EQ(OutlineRows::delta(NodeID(4), in), std::nullopt);
    EXPECT_EQ(OutlineRows::delta(NodeID(3), in), 300);
}

TEST_F(OutlineRowsTest, PathsAndDescriptionsOfEveryKindOfRow)
{
    EXPECT_EQ(OutlineRows::path(RowID::forNode(sample.sub1), result.get()), "/data/big/sub1");
    // Folded rows and own files have no path of their own and answer with that of their folder.
    // The description adds a prefix, which keeps such a row apart from the folder's own row.
    EXPECT_EQ(OutlineRows::path(RowID::foldedOf(sample.big), result.get()), "/data/big");
    EXPECT_EQ(OutlineRows::path(RowID::ownFilesOf(NodeID(0)), result.get()), "/data");
    // A pseudo node stands for no place on disk, so there is no path and the description falls
    // back to its name.
    EXPECT_EQ(OutlineRows::path(RowID::forNode(sample.hidden), result.get()), std::nullopt);
    EXPECT_EQ(OutlineRows::describe(RowID::forNode(sample.hidden), result.get()), "Hidden Space");
    EXPECT_EQ(OutlineRows::describe(RowID::foldedOf(sample.big), result.get()), "folded:/data/big");
    EXPECT_EQ(OutlineRows::describe(RowID::ownFilesOf(sample.big), result.get()), "files:/data/big");
    EXPECT_EQ(OutlineRows::describe(RowID::forNode(sample.big), nullptr), "?");
    // An id of another, larger tree names nothing here.
    EXPECT_EQ(OutlineRows::path(RowID::forNode(NodeID(500)), result.get()), std::nullopt);
    EXPECT_EQ(OutlineRows::ownFilesCategory(sample.big, *sample.tree), FileCategory::images);
    // sub1 is a documents folder, but its only file is a node of its own. With no own files the
    // answer is `other`, not the folder's category.
    EXPECT_EQ(OutlineRows::ownFilesCategory(sample.sub1, *sample.tree), FileCategory::other);
}

class OutlineModel : public ModelFixture {
protected:
    std::unique_ptr<DiskUsageViewModel> modelWith(std::shared_ptr<const DiskTree> tree)
    {
        // The lambda holds its own share of the tree, so every later scan of this source can hand
        // out the same one.
        source->scanResult = [tree](const ScanPlan& plan) {
            return ScanResult(tree, plan, ScanStats{}, std::chrono::system_clock::now());
        };
        auto model = makeModel(std::string("/data"));
        // `EXPECT_TRUE`, since the fatal `ASSERT` macros return without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(scanToEnd(*model));
        return model;
    }
};

TEST_F(OutlineModel, SortChangesExpansionSelectionAndScrollRequests)
{
    SampleTree sample;
    auto model = modelWith(sample.tree);
    // The same six rows as in the first golden list: the root, three folders, the hidden space and
    // the folded row.
    ASSERT_EQ(model->rows().size(), 6u);

    // Choosing a new key sets its own first direction, ascending for names and descending for
    // items; choosing the current key again turns the direction round.
    model->setSort(OutlineSortKey::name);
    EXPECT_TRUE(model->sortAscending());
    EXPECT_EQ(model->rows()[1].name, "big");
    model->setSort(OutlineSortKey::name);
    EXPECT_FALSE(model->sortAscending());
    model->setSort(OutlineSortKey::items);
    EXPECT_FALSE(model->sortAscending());
    EXPECT_EQ(actions("sortChange").back().params->at("key"), "items");
    EXPECT_EQ(actions("sortChange").back().params->at("ascending"), "false");
    model->setSort(OutlineSortKey::size);

    // Collapsing keeps the expansion of the rows below, so they reopen with their parent.
    model->toggleExpanded(RowID::forNode(sample.big));
    model->toggleExpanded(RowID::forNode(sample.sub1));
    // Ten rows: the six from before, then sub1, sub2 and the folded row of "big", and the one file
    // in sub1. Closing "big" takes away all four, and opening it again brings all four back.
    const auto open = model->rows().size();
    model->toggleExpanded(RowID::forNode(sample.big));
    EXPECT_EQ(model->rows().size(), 6u);
    model->toggleExpanded(RowID::forNode(sample.big));
    EXPECT_EQ(model->rows().size(), open);
    EXPECT_EQ(actions("collapse").back().params->at("row"), "/data/big");

    model->select(RowID::forNode(sample.mid));
    EXPECT_EQ(model->highlighted(), RowID::forNode(sample.mid));
    // Selecting the row that is already selected must not log a second action, while clearing the
    // selection logs one with the row "none".
    const auto selects = actions("selectRow").size();
    model->select(RowID::forNode(sample.mid));
    EXPECT_EQ(actions("selectRow").size(), selects);
    model->select(std::nullopt);
    EXPECT_EQ(actions("selectRow").back().params->at("row"), "none");

    model->revealPath("/data/big/sub1");
    ASSERT_TRUE(model->scrollRequest());
    // The second request names the same row, so only the higher token lets a view tell that it
    // should scroll again.
    const int token = model->scrollRequest()->token;
    model->revealPath("/data/big/sub1");
    EXPECT_EQ(model->scrollRequest(), (ScrollRequest{RowID::forNode(sample.sub1), token + 1}));

    // What the rebuilds told the views adds up to the rows.
    int count = static_cast<int>(model->rows().size());
    // Connected after `count` has taken the present number of rows, so each change from here on is
    // added exactly once.
    QObject::connect(model.get(), &DiskUsageViewModel::rowsChanged, [&](const OutlineRowChange& change) {
        count += change.inserted - change.removed;
    });
    // Four different rebuilds, starting from 10 rows: mid's own files make 11, and the root's
    // folded group adds three for 14. Without folding the root's group row goes and the one in
    // "big" gives way to its three entries, for 15. Closing "big" removes six and leaves 9.
    model->toggleExpanded(RowID::forNode(sample.mid));
    model->toggleExpanded(RowID::foldedOf(NodeID(0)));
    model->setNoiseFoldingEnabled(false);
    model->toggleExpanded(RowID::forNode(sample.big));
    EXPECT_EQ(count, static_cast<int>(model->rows().size()));
    // Turning folding off on the model also writes the setting.
    EXPECT_FALSE(settings.boolValue(SettingsKey::diskUsageNoiseThreshold));
}

} // namespace
} // namespace sorvel::diskusage::testing
