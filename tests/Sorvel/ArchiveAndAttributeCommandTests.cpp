// Compress and extract as records without a kind, checked with unzip; tags and the quarantine as the
// desktop's own tools see them (getfattr, setfattr), with their undo.
#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationCenter.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using State = OperationRecord::State;

namespace {

// Runs archive, tag and quarantine operations on real files in a scratch folder and checks each
// from several sides: the record or log entry, the announced folder changes, the banners and the
// name of the next undo step. The operations finish through the event loop, so a test has to wait
// with ended, settled or undone before it reads a result. Archive work is followed through the
// center's records, attribute work through the recorded changes and banners. Items made by
// onServer are mixed in with local ones to show how a mixed selection is treated.
FileItem onServer(const std::string& path)
{
    return unlisted(FileLocation::remote(QUuid::createUuid(), path));
}

// An extended attribute as getfattr reads it; none without it.
std::optional<std::string> attribute(const std::string& path, const std::string& name)
{
    // The exit status alone decides, so a missing attribute and any other getfattr failure both
    // give nullopt. --only-values prints the bare value without its name or quotes, which lets
    // callers compare the output directly.
    auto result = runTool({"getfattr", "--absolute-names", "--only-values", "-n", name, path});
    return result.status == 0 ? std::optional(result.output) : std::nullopt;
}

// The mirrored tag names as other Linux programs read them; empty without the attribute.
std::string xdgTags(const std::string& path)
{
    // An attribute that is present but empty also gives "", so a check against "" accepts both
    // cases.
    return attribute(path, "user.xdg.tags").value_or("");
}

class ArchiveAndAttributeCommandTest : public OperationsTest {
protected:
    FileLocation at(const std::string& name) { return FileLocation::local(tree / name); }
    FileItem file(const std::string& name, const std::string& content = "x")
    {
        writeFile(tree / name, content);
        return itemAt(tree / name);
    }
    // The newest record is expected at the front, and an older finished one there would end the
    // wait at once. The helper therefore relies on compress and extract adding their record before
    // they return.
    OperationRecord* ended()
    {
        EXPECT_TRUE(runEventsUntil([&] {
            return !center.records().empty() && center.records().front()->state() != State::running;
        }));
        return center.records().front();
    }
    bool undone()
    {
        // True takes three things in this order: there was a step to undo, it finished within the
        // wait, and its result holds a value rather than an error.
        auto step = chain.undo();
        return step && runEventsUntil([&] { return step->isFinished(); }) && step->value().has_value();
    }
    // Runs the event loop until the next notification or banner.
    bool settled(std::size_t changesBefore)
    {
        // A banner ends the wait as well, so true does not mean success. The count is compared
        // strictly: settled(1) waits for a second change, and one too low returns at once on an
        // old change.
        return runEventsUntil(
            [&] { return changes.changes.size() > changesBefore || !banners.reports.empty(); });
    }

    // Declared first and so destroyed last: the center, the chain and the recorder are gone before
    // the folder object is.
    ScratchDir tree;
    OperationCenter center;
    UndoChain chain;
    ChangeRecorder changes;
};

TEST_F(ArchiveAndAttributeCommandTest, CompressionMakesAnArchiveUnzipAcceptsAndUndoRemoves)
{
    ::mkdir((tree / "docs").c_str(), 0755);
    auto docs = itemAt(tree / "docs");
    auto inside = file("docs/a.txt", std::string(20000, 'a'));
    LogRecorder log;
    // Three items go in and one is left to compress, because docs already brings docs/a.txt along.
    center.compress({docs, inside, onServer("/srv/x")}, &chain);
    auto* record = ended();

    EXPECT_EQ(record->title(), "Compressing 1 item")
        << "the item inside the folder and the server item are left out";
    EXPECT_FALSE(record->kind());
    EXPECT_TRUE(window.started.empty()) << "the transfers window never hears of archives";
    EXPECT_EQ(record->state(), State::succeeded);
    EXPECT_EQ(record->summary(), "docs.zip");
    // unzip -t reads every entry and checks its CRC without writing files, so status 0 vouches for
    // the contents and not just the listing.
    auto test = runTool({"unzip", "-t", tree / "docs.zip"});
    EXPECT_EQ(test.status, 0) << test.output;
    EXPECT_NE(test.output.find("docs/a.txt"), std::string::npos) << test.output;
    auto started = log.withAction("compress").front();
    EXPECT_EQ(started.params->at("count"), "1");
    EXPECT_EQ(started.params->at("dir"), tree.path());
    EXPECT_EQ(changes.changes.back()->folders, std::vector<FileLocation>{FileLocation::local(tree.path())});
    EXPECT_EQ(*changes.changes.back()->select, std::unordered_set<FileLocation>{at("docs.zip")});
    // The total does not depend on the 20000 bytes in the folder; on this scale 500 stands for
    // half done.
    EXPECT_EQ(record->progress().bytesTotal, 1000) << "counted in thousandths";

    ASSERT_EQ(chain.undoActionName(), "Compress");
    ASSERT_TRUE(undone());
    EXPECT_FALSE(exists(tree / "docs.zip"));

    const auto records = center.records().size();
    // No wait is needed here, since a record would already have been added when compress returns.
    center.compress({onServer("/srv/only")}, &chain);
    EXPECT_EQ(center.records().size(), records) << "server items alone do nothing";
}

TEST_F(ArchiveAndAttributeCommandTest, ExtractionSelectsWhatItMadeOrFailsWithABanner)
{
    ::mkdir((tree / "one").c_str(), 0755);
    writeFile(tree / "one/entry.txt", "e");
    writeFile(tree / "a.txt", "a");
    writeFile(tree / "b.txt", "b");
    // The second "sh" becomes $0 and the folder $1, so the path needs no escaping in the script.
    // With -a bsdtar picks the format from the .zip suffix.
    ASSERT_EQ(runTool({"sh", "-c",
                       "cd \"$1\" && bsdtar -a -cf single.zip one && bsdtar -a -cf several.zip a.txt b.txt",
                       "sh", tree.path()})
                  .status,
              0);
    // With the source folder gone, "one" can only come back out of the archive, and its name is
    // free for the extraction.
    ScratchDir::removeTree(tree / "one");
    struct Case {
        const char* archive;
        const char* made;
    };
    // An archive with a single entry at the top yields that entry under its own name. With
    // several, a folder named after the archive holds them: several.zip gives several/a.txt and
    // several/b.txt.
    for (const auto& c : std::vector<Case>{{"single.zip", "one"}, {"several.zip", "several"}}) {
        SCOPED_TRACE(c.archive);
        center.extract(itemAt(tree / c.archive), &chain);
        auto* record = ended();
        EXPECT_EQ(record->title(), QString::fromUtf8("Extracting \u201c%1\u201d").arg(c.archive));
        EXPECT_EQ(record->state(), State::succeeded);
        EXPECT_EQ(record->summary(), c.made);
        EXPECT_EQ(*changes.changes.back()->select, std::unordered_set<FileLocation>{at(c.made)});
        EXPECT_EQ(chain.undoActionName(), "Extract");
    }
    EXPECT_EQ(readFile(tree / "one/entry.txt"), "e");
    EXPECT_EQ(readFile(tree / "several/b.txt"), "b");

    file("broken.zip", "this is no archive");
    const auto changesBefore = changes.changes.size();
    center.extract(itemAt(tree / "broken.zip"), &chain);
    auto* failed = ended();
    EXPECT_EQ(failed->state(), State::failed);
    ASSERT_TRUE(failed->failure());
    // Contents that cannot be read as an archive count as a problem with the source, reported as
    // the failure of the whole record and not as an issue of one item.
    EXPECT_EQ(failed->failure()->issue.stage, TransferIssue::Stage::readSource);
    EXPECT_EQ(failed->failure()->issue.operation, TransferIssue::Operation::extract);
    EXPECT_TRUE(failed->issues().empty());
    ASSERT_EQ(banners.reports.size(), 1u);
    EXPECT_EQ(banners.reports[0].title, "Extraction failed");
    EXPECT_EQ(banners.reports[0].location, at("broken.zip"));
    EXPECT_EQ(changes.changes.size(), changesBefore) << "nothing changed, nothing announced";
    EXPECT_EQ(chain.undoActionName(), "Extract") << "no undo step for the failure";
}

TEST_F(ArchiveAndAttributeCommandTest, ATagIsAddedUnlessEveryLocalItemHasItThenRemovedAndUndone)
{
    auto a = file("a");
    auto b = file("b");
    auto c = file("c");
    ASSERT_EQ(runTool({"setfattr", "-n", "user.xdg.tags", "-v", "Red", tree / "a"}).status, 0);
    ASSERT_EQ(runTool({"setfattr", "-n", "user.xdg.tags", "-v", "Red", tree / "b"}).status, 0);
    const FinderTag red{"Red", TagColor::red};
    LogRecorder log;
    // A server item, whose tags are not written, takes no part in the choice.
    auto items =
        std::vector<FileItem>{itemAt(tree / "a"), itemAt(tree / "b"), itemAt(tree / "c"), onServer("/srv/x")};
    // Two of the three local items have Red and c lacks it, so the choice falls on adding. The
    // exact "Red" expected below also shows that a and b do not get it twice.
    center.applyTag(items, red, &chain);
    ASSERT_TRUE(settled(0));
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_EQ(xdgTags(tree / name), "Red") << name;
    }
    EXPECT_EQ(log.withAction("addTag").front().params->at("count"), "3");
    EXPECT_EQ(chain.undoActionName(), "Add Tag");
    // Three local items and one server item give four entries: the shared folder of a, b and c is
    // not merged into one.
    EXPECT_EQ(changes.changes.back()->folders.size(), 4u) << "the folders of every item given";

    // Now every local item has it; "red" in another colour is the same tag.
    center.applyTag({itemAt(tree / "a"), itemAt(tree / "b"), itemAt(tree / "c"), onServer("/srv/x")},
                    FinderTag{"red", TagColor::blue}, &chain);
    ASSERT_TRUE(settled(1));
    for (const char* name : {"a", "b", "c"}) {
        EXPECT_EQ(xdgTags(tree / name), "") << name;
    }
    EXPECT_EQ(chain.undoActionName(), "Remove Tag");
    ASSERT_TRUE(undone());
    // Undo restores the spelling the file had, "Red", and not the "red" that was passed for
    // removal.
    EXPECT_EQ(xdgTags(tree / "c"), "Red");

    center.removeAllTags({itemAt(tree / "a"), itemAt(tree / "b")}, &chain);
    // The adding, the removal and its undo make three changes so far, so this waits for the
    // fourth.
    ASSERT_TRUE(settled(3));
    EXPECT_EQ(xdgTags(tree / "a"), "");
    EXPECT_EQ(xdgTags(tree / "c"), "Red");
    EXPECT_EQ(chain.undoActionName(), "Remove Tags");

    // A link takes no user attributes on Linux: the whole change fails with one banner.
    ::symlink("a", (tree / "link").c_str());
    // The link points to a, a regular file that does take tags, so the failure shows that the link
    // itself is addressed and not its target.
    center.applyTag({itemAt(tree / "link")}, red, &chain);
    ASSERT_TRUE(runEventsUntil([&] { return !banners.reports.empty(); }));
    EXPECT_EQ(banners.reports[0].title, "Cannot change tags");
    EXPECT_EQ(banners.reports[0].stage, TransferIssue::Stage::setAttributes);
    EXPECT_EQ(banners.reports[0].location, at("link"));
    // A failed change adds no undo step; a successful one would have put "Add Tag" here.
    EXPECT_EQ(chain.undoActionName(), "Remove Tags");
}

TEST_F(ArchiveAndAttributeCommandTest, TheQuarantineIsRemovedFromQuarantinedItemsAndPutBack)
{
    LogRecorder log;
    std::vector<FileItem> clean;
    for (int i = 0; i < 10; ++i) {
        clean.push_back(file("clean" + std::to_string(i)));
    }
    center.removeQuarantine(clean, &chain);
    EXPECT_TRUE(log.withAction("removeQuarantine").empty()) << "nothing quarantined, nothing done";

    const std::string value = "0081;65f1c2a0;Firefox;";
    std::vector<FileItem> downloads;
    for (int i = 0; i < 25; ++i) {
        const auto path = tree / ("download" + std::to_string(i));
        writeFile(path, "d");
        // The attribute has to be set before itemAt runs, because the item carries the quarantine
        // value it was read with. Linux lets ordinary users set such attributes only under the
        // "user." prefix.
        ASSERT_EQ(runTool({"setfattr", "-n", "user.com.apple.quarantine", "-v", value, path}).status, 0);
        downloads.push_back(itemAt(path));
    }
    ASSERT_TRUE(downloads[0].origin && downloads[0].origin->quarantineRaw);
    downloads.push_back(clean[0]);
    center.removeQuarantine(downloads, &chain);
    ASSERT_TRUE(settled(0));
    auto started = log.withAction("removeQuarantine").front();
    EXPECT_EQ(started.category, "diagnostics");
    EXPECT_EQ(started.params->at("count"), "25");
    const auto& paths = started.params->at("paths");
    // The log names at most 20 paths: 19 separators stand between 20 entries, while count still
    // gives all 25.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), '|'), 19);
    EXPECT_FALSE(attribute(tree / "download3", "user.com.apple.quarantine"));
    EXPECT_EQ(changes.changes.back()->folders.size(), 26u) << "the clean item's folder too";

    ASSERT_EQ(chain.undoActionName(), "Remove Quarantine");
    ASSERT_TRUE(undone());
    // The whole string is compared, so undo has to put back the exact value and not merely some
    // quarantine.
    EXPECT_EQ(attribute(tree / "download3", "user.com.apple.quarantine"), value);
}

} // namespace
