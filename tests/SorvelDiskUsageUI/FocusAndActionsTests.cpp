// Focus from the category bar, the treemap and the growth list, undone by a second click exactly as
// far as it opened; the category segments against a volume's capacity; and the row actions, whose
// paths are the tree's bytes.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

#include "tests/SorvelDiskUsageUI/UITestSupport.h"

namespace sorvel::diskusage::testing {
namespace {

constexpr std::int64_t GB = PreviewDiskUsageDataSource::gigabyte;

// scanned() gives a model with its volumes loaded and a scan finished, which node() depends on: it
// dereferences both the result and the lookup, so the path must be in the scanned tree.
class Focus : public ModelFixture {
protected:
    std::unique_ptr<DiskUsageViewModel> scanned()
    {
        auto model = makeModel();
        EXPECT_TRUE(await([&](auto done) { model->loadVolumes(done); }));
        EXPECT_TRUE(scanToEnd(*model));
        return model;
    }
    NodeID node(DiskUsageViewModel& model, const std::string& path) { return *model.result()->tree->node(path); }
};

// The first click opens the rows leading to the target, highlights, selects and scrolls to it, and
// records in lastFocus which rows it added. The second click uses that record to undo the focus.
TEST_F(Focus, ASegmentClickedTwiceCollapsesExactlyWhatItOpened)
{
    auto model = scanned();
    // The set is copied before the click; comparing all of it afterwards shows that the undo
    // closed neither too little nor too much.
    const auto before = model->expanded();
    model->clickSegment(FileCategory::documents);
    ASSERT_TRUE(model->lastFocus());
    EXPECT_EQ(model->focusedCategory(), FileCategory::documents);
    const RowID target = model->lastFocus()->target;
    EXPECT_EQ(model->highlighted(), target);
    EXPECT_EQ(model->selection(), target);
    EXPECT_FALSE(model->lastFocus()->added.empty());
    EXPECT_TRUE(model->scrollRequest() && model->scrollRequest()->row == target);
    const auto applied = actions("focusApplied");
    ASSERT_EQ(applied.size(), 1u);
    // The log counts only rows this focus newly opened, not rows that were open before.
    EXPECT_EQ(applied[0].params->at("expanded"), std::to_string(model->lastFocus()->added.size()));
    EXPECT_EQ(applied[0].params->at("rows"), std::to_string(model->rows().size()));

    model->clickSegment(FileCategory::documents);
    EXPECT_EQ(model->expanded(), before);
    EXPECT_FALSE(model->highlighted());
    EXPECT_FALSE(model->selection());
    EXPECT_FALSE(model->focusedCategory());
    EXPECT_EQ(actions("focusCollapsed").size(), 1u);
}

// Only one focus is remembered. The developer click replaces the videos record, so undoing it
// closes what developer added and leaves the rows opened for videos alone.
TEST_F(Focus, AnotherFocusReplacesTheRecordAndLeavesItsRowsOpen)
{
    auto model = scanned();
    model->clickSegment(FileCategory::videos);
    // A copy is needed, because the next click overwrites the record.
    const auto openedForVideos = model->lastFocus()->added;
    model->clickSegment(FileCategory::developer);
    model->clickSegment(FileCategory::developer);
    EXPECT_FALSE(model->lastFocus());
    for (const auto& id : openedForVideos) {
        EXPECT_TRUE(model->isExpanded(id));
    }

    // A tile whose rows are all open already opens nothing, and undoing it still clears the highlight.
    std::optional<RowID> found;
    // Node 0 is the root, so the hidden node found here is a direct child whose row is already
    // visible. That is why focusing it adds no rows.
    for (NodeID child : model->result()->tree->children(NodeID(0))) {
        if (model->result()->tree->kind(child) == NodeKind::hidden) {
            found = RowID::forNode(child);
        }
    }
    ASSERT_TRUE(found);
    const RowID hidden = *found;
    ASSERT_EQ(model->result()->tree->kind(hidden.node), NodeKind::hidden);
    model->clickTile(hidden);
    ASSERT_TRUE(model->lastFocus());
    EXPECT_TRUE(model->lastFocus()->added.empty());
    const auto open = model->expanded();
    model->clickTile(hidden);
    EXPECT_EQ(model->expanded(), open);
    EXPECT_FALSE(model->highlighted());
    // The undo is logged even though it had nothing to close.
    EXPECT_EQ(actions("focusCollapsed").back().params->at("collapsed"), "0");
}

TEST_F(Focus, RevealingAPathAndTheClicksThatFindNothing)
{
    auto model = makeModel();
    // Nothing has been scanned yet, so there is no tree to find a target in. Both clicks are still
    // logged, but no focus results.
    model->clickSegment(FileCategory::images);
    model->clickTile(RowID::forNode(NodeID(3)));
    model->revealPath("/home");
    EXPECT_EQ(actions("segmentClick").size(), 1u);
    EXPECT_EQ(actions("tileClick").size(), 1u);
    EXPECT_FALSE(model->lastFocus());

    ASSERT_TRUE(await([&](auto done) { model->loadVolumes(done); }));
    ASSERT_TRUE(scanToEnd(*model));
    // Trailing slashes are ignored when the path is looked up. Revealing opens and highlights the
    // folder but is not a focus, so no focusApplied line is written.
    model->revealPath("/home/ann/Projects//");
    const NodeID projects = node(*model, "/home/ann/Projects");
    EXPECT_EQ(model->highlighted(), RowID::forNode(projects));
    EXPECT_TRUE(model->isExpanded(RowID::forNode(projects)));
    EXPECT_TRUE(actions("focusApplied").empty());

    // A path no longer in the tree changes nothing.
    const auto rows = model->rows();
    model->revealPath("/home/ann/Gone");
    EXPECT_EQ(model->rows(), rows);
    EXPECT_EQ(model->highlighted(), RowID::forNode(projects));

    // Free space has a segment but no node in the tree, so the click logs a missing target and
    // leaves the earlier highlight as it was.
    model->clickSegment(FileCategory::free);
    EXPECT_EQ(actions("segmentClickNoTarget").back().params->at("category"), std::string(logName(FileCategory::free)));
    EXPECT_EQ(model->highlighted(), RowID::forNode(projects));
}

// With a capacity of 500 GB the shares are 50/500 = 0.1, 150/500 = 0.3 and 100/500 = 0.2. They add
// up to 0.6; the remaining 200 GB were neither scanned nor free and get no segment. Videos come
// before the larger documents, so the order does not follow size.
TEST_F(Focus, SegmentsAreSharesOfTheCapacityWhenTheVolumeHasOne)
{
    DiskTreeBuilder b("v", "/");
    b.addFile(b.root(), "docs", 150 * GB, 150 * GB, 150 * GB, FileCategory::documents);
    b.addFile(b.root(), "film", 50 * GB, 50 * GB, 50 * GB, FileCategory::videos);
    auto tree = std::move(b).build();
    const auto withCapacity = CategorySegments::make(*resultOf(tree, "/", 500 * GB, 100 * GB));
    const std::vector<CategorySegment> expected{{FileCategory::videos, 50 * GB, 0.1},
                                                {FileCategory::documents, 150 * GB, 0.3},
                                                {FileCategory::free, 100 * GB, 0.2}};
    EXPECT_EQ(withCapacity, expected);

    // Without a capacity there is no free segment, and the two categories fill the whole bar
    // between them.
    const auto without = CategorySegments::make(*resultOf(tree, "/"));
    ASSERT_EQ(without.size(), 2u);
    EXPECT_DOUBLE_EQ(without[0].fraction + without[1].fraction, 1.0);
    EXPECT_EQ(without[0].category, FileCategory::videos);
}

TEST_F(Focus, RowActionsHandOnTheTreesPathBytes)
{
    DiskTreeBuilder b("data", "/data");
    // Neither 0xE9 followed by "-" nor 0xFF is valid UTF-8, so a path that went through a QString
    // on its way would not come back the same.
    const std::string odd = std::string("caf\xE9-") + "\xFF" + "name";
    NodeID folder = b.addDirectory(b.root(), odd, NodeKind::directory, FileCategory::other);
    b.addOwnFiles(folder, 100, 100, 100, 1, 0, FileCategory::other);
    NodeID hidden = b.addPseudo(b.root(), NodeKind::hidden, "Hidden Space", 10, FileCategory::other);
    auto tree = std::move(b).build();
    // The fake source returns this tree for any plan; it must be set before the scan starts.
    source->scanResult = [tree](const ScanPlan& plan) {
        return ScanResult(tree, plan, ScanStats{}, std::chrono::system_clock::now());
    };
    auto model = makeModel(std::string("/data"));
    ASSERT_TRUE(scanToEnd(*model));

    model->reveal(RowID::forNode(folder));
    // The row for a folder's own files stands for the folder, so the folder's path is opened.
    model->openInPane(RowID::ownFilesOf(folder));
    // Hidden space is a pseudo node without a path. Revealing or copying it does nothing and logs
    // nothing, hence the single entries expected below.
    model->reveal(RowID::forNode(hidden));
    model->copyPath(RowID::forNode(hidden));
    EXPECT_EQ(revealed, std::vector<std::string>{"/data/" + odd});
    EXPECT_EQ(opened, std::vector<std::string>{"/data/" + odd});
    EXPECT_TRUE(actions("copyPath").empty());

    model->copyPath(RowID::forNode(folder));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    // The URI list carries the exact bytes, percent-encoded, and ends in CRLF. The plain text is
    // for reading only: each invalid byte turns into U+FFFD, so the path cannot be recovered from
    // it.
    EXPECT_EQ(data->data(QStringLiteral("text/uri-list")).toStdString(), "file:///data/caf%E9-%FFname\r\n");
    EXPECT_EQ(data->text(), QStringLiteral("/data/caf\uFFFD-\uFFFDname"));
    EXPECT_EQ(actions("revealInFinder").size(), 1u);
    EXPECT_EQ(actions("openInPane").size(), 1u);

    // A category the tree does not hold cannot be focused.
    model->clickSegment(FileCategory::images);
    EXPECT_EQ(actions("segmentClickNoTarget").size(), 1u);
    EXPECT_FALSE(model->lastFocus());
}

} // namespace
} // namespace sorvel::diskusage::testing
