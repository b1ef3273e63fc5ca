// How operations end and why, over real failures as the panes meet them: a record whose every item
// failed never reads as a success, and each problem is explained by the item and the cause it is
// really about (an immutable folder, an exFAT volume through FUSE, a full tmpfs, a changed original, a
// folder copied into itself). The retry of a move whose original changed finishes the move.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Transfers/TransferCard.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/FuseVolume.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using core::FileOperationKind;
using State = OperationRecord::State;

namespace {

// A tmpfs of 4 MiB, full after a few files.
class SmallTmpfs : public ScratchVolume {
public:
    // Mounting needs root rights. The path is set only once the mount has succeeded, and the
    // destructor goes by it to decide whether there is anything to unmount.
    SmallTmpfs()
    {
        if (step({"mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", mountPoint()})) {
            path_ = mountPoint();
        }
    }
    // Runs before the base class's destructor, so the volume is detached before the base ends.
    ~SmallTmpfs()
    {
        if (!path_.empty()) {
            runTool({"umount", path_});
        }
    }
};

// A folder nothing can be added to or removed from, root included, until the object ends.
class ImmutableFolder {
public:
    // The folder must be filled before this is constructed, since not even the test can add to it
    // afterwards. Setting the flag needs root rights and a file system that supports it. A
    // constructor cannot use ASSERT, so a failure is reported and the test goes on.
    explicit ImmutableFolder(std::string path) : path_(std::move(path))
    {
        auto result = runTool({"chattr", "+i", path_});
        EXPECT_EQ(result.status, 0) << result.output;
    }
    // While the flag is set, the folder's entries cannot be deleted. A test holds this object as a
    // local, so the flag is lifted before the fixture's scratch tree is destroyed.
    ~ImmutableFolder() { runTool({"chattr", "-i", path_}); }
    // A copy's destructor would lift the flag while the first object still counted on it.
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;

private:
    std::string path_;
};

// Random bytes do not compress, so an archive of the file is about as large as the file. The
// archive test on the full disk depends on that.
std::string randomFile(const std::string& path, int kilobytes)
{
    auto result = runTool({"dd", "if=/dev/urandom", "of=" + path, "bs=1024", "count=" + std::to_string(kilobytes)});
    EXPECT_EQ(result.status, 0) << result.output;
    return path;
}

class OperationOutcomeTest : public OperationsTest {
protected:
    FileLocation at(const std::string& name) { return FileLocation::local(tree / name); }
    FileItem item(const std::string& name) { return itemAt(tree / name); }

    // Runs the command to its end, answering every blocking question with `decision`; the record.
    OperationRecord* run(const std::function<void()>& start, FatalDecision decision = FatalDecision::skip)
    {
        // New records go to the front. The count taken before the start keeps an earlier record,
        // perhaps long finished, from being taken for the new one, and it also keeps front() from
        // being called on an empty list.
        const auto before = center.records().size();
        start();
        EXPECT_TRUE(runEventsUntil([&] {
            // The question is answered inside the wait itself: an operation that is waiting for a
            // decision stays running, and the loop would never see it end.
            if (center.records().size() > before && center.records().front()->pendingFatal()) {
                center.records().front()->resolveFatal(decision);
            }
            return center.records().size() > before &&
                   center.records().front()->state() != State::running;
        }));
        return center.records().front();
    }
    OperationRecord* transfer(FileOperationKind kind, std::vector<FileItem> items, const FileLocation& to,
                              std::optional<bool>& completed)
    {
        return run(
            [&] {
                // The start function is called once, so its items can be moved out. The callback
                // writes to the caller's variable, which has to live until the operation has
                // ended; it stays unset if the callback never comes.
                center.transfer(kind, std::move(items), to, &sheetWindow, &chain, OperationCenter::TransferOrigin::app,
                                {}, [&](bool ok) { completed = ok; });
            });
    }
    // The full explanation of a problem, once the background has written it; `find` looks it up afresh.
    static const core::IssueExplanation& explained(const std::function<const ExplainedIssue*()>& find)
    {
        // The lookup is repeated on each pass and may return null, as the issue can appear later
        // than the wait begins. The reference returned afterwards points into the issue found, so
        // the record must still be there when it is read.
        EXPECT_TRUE(runEventsUntil([&] { return find() && find()->explanation; }));
        return find()->shown();
    }

    ScratchDir tree;
    OperationCenter center;
    UndoChain chain;
    QObject sheetWindow;
};

TEST_F(OperationOutcomeTest, ARecordEndsFailedOnlyWhenNoItemArrivedAndSaysHowManyDid)
{
    SmallTmpfs full;
    ASSERT_TRUE(full.ready()) << full.failure();
    struct Case {
        const char* name;
        std::function<OperationRecord*(std::optional<bool>&)> start;
        State state;
        std::size_t issues;
        QString headline;
        std::optional<QString> summary;
    };
    ::mkdir((tree / "src").c_str(), 0755);
    for (const std::string name : {"a", "b", "c"}) {
        writeFile(tree / ("src/" + name), name);
    }
    ::mkdir((tree / "locked").c_str(), 0755);
    // Written before the flag is set, because afterwards nothing can be created in the folder.
    writeFile(tree / "locked/x", "x");
    writeFile(tree / "locked/y", "y");
    ImmutableFolder immutable(tree / "locked");
    writeFile(tree / "small", "small");
    // 6 MiB can never fit on the 4 MiB volume, while the 5 bytes of "small" do. That gives one
    // item arrived and one problem.
    randomFile(tree / "big", 6 * 1024);

    const std::vector<Case> cases{
        {"a copy into an immutable folder copies nothing",
         [&](std::optional<bool>& done) {
             return transfer(FileOperationKind::copy, {item("src/a"), item("src/b"), item("src/c")}, at("locked"), done);
         },
         State::failed, 3, "Failed", std::nullopt},
        {"a deletion in an immutable folder deletes nothing",
         [&](std::optional<bool>& done) {
             // A deletion has no completion callback, so the value is set by hand to what the
             // common check below expects of a failed record.
             done = false;
             return run([&] { center.performDelete({item("locked/x"), item("locked/y")}); });
         },
         State::failed, 2, "Failed", std::nullopt},
        {"a copy onto a full disk copies what fits",
         [&](std::optional<bool>& done) {
             return transfer(FileOperationKind::copy, {item("small"), item("big")}, FileLocation::local(full.path()),
                             done);
         },
         State::succeeded, 1, "Done with 1 problem", QString::fromUtf8("1 item \u2014 5 bytes")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<bool> completed;
        auto* record = c.start(completed);
        EXPECT_EQ(record->state(), c.state);
        EXPECT_EQ(record->issues().size(), c.issues);
        EXPECT_EQ(TransferCard::headline(*record), c.headline);
        EXPECT_EQ(record->summary(), c.summary);
        // An unset optional does not equal false. The failed copy therefore passes only if its
        // callback really came, and came with false.
        EXPECT_EQ(completed, c.state == State::succeeded) << "the caller learns the same";
        if (c.state == State::failed) {
            ASSERT_TRUE(record->failure());
            // With several problems and no item arrived, the first problem stands for the whole
            // operation.
            EXPECT_EQ(record->failure()->issue.id(), record->issues().front().issue.id());
        }
    }
    // The copy that ran out of space must not leave a partial file behind.
    EXPECT_FALSE(exists(full / "big"));
    EXPECT_TRUE(exists(tree / "locked/x"));
}

TEST_F(OperationOutcomeTest, EachProblemIsExplainedByTheItemAndTheCauseItIsAbout)
{
    FuseVolume exfat;
    ASSERT_TRUE(exfat.ready()) << exfat.failure();
    SmallTmpfs full;
    ASSERT_TRUE(full.ready()) << full.failure();
    writeFile(tree / "a:b", "colon");
    // Takes 3 of the 4 MiB. The archive of it would need about 3 MiB more and finds roughly 1 MiB
    // free, so the write fails midway.
    randomFile(full / "photos.raw", 3 * 1024);
    ::mkdir((tree / "aa").c_str(), 0755);
    ::mkdir((tree / "zz").c_str(), 0755);
    ::mkdir((tree / "zz/dest").c_str(), 0755);

    struct Case {
        const char* name;
        std::function<OperationRecord*()> start;
        // The record's failure, else its first problem.
        bool failure;
        std::string problem;
        QString title;
        // Phrases that must occur in the explanation; the rest of its text is not compared.
        std::vector<std::string> named;
    };
    // Needed by transfer() and captured by reference, so it is declared ahead of the cases. Its
    // value is not checked in this test.
    std::optional<bool> completed;
    // In the last case "aa" comes first and could be copied, yet the explanation has to name "zz",
    // the folder that contains the destination. The record still fails as a whole.
    const std::vector<Case> cases{
        {"a name the exFAT volume refuses",
         [&] { return transfer(FileOperationKind::copy, {item("a:b")}, FileLocation::local(exfat.path()), completed); },
         false, "invalidName", "Name not allowed on this disk", {"\u201ca:b\u201d", "\u201c:\u201d"}},
        {"an archive written onto a full disk",
         [&] { return run([&] { center.compress({itemAt(full / "photos.raw")}, &chain); }); },
         true, "archiveFailed", "Archive not created or opened", {"\u201cbsdtar: Write error\u201d"}},
        {"a folder copied into its own folder",
         [&] { return transfer(FileOperationKind::copy, {item("aa"), item("zz")}, at("zz/dest"), completed); },
         true, "destinationInsideSource", "Folder inside itself", {"\u201czz\u201d cannot be copied"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* record = c.start();
        // Returns null until the record has the issue, so that explained() goes on waiting and
        // does not read from an empty list.
        const auto& explanation = explained([&]() -> const ExplainedIssue* {
            if (c.failure) {
                return record->failure() ? &*record->failure() : nullptr;
            }
            return record->issues().empty() ? nullptr : &record->issues().front();
        });
        EXPECT_EQ(explanation.problem, c.problem);
        EXPECT_EQ(QString::fromStdString(explanation.title), c.title);
        for (const auto& words : c.named) {
            EXPECT_NE(explanation.explanation.find(words), std::string::npos) << explanation.explanation;
        }
        EXPECT_EQ(record->state(), State::failed) << "nothing arrived";
    }
}

// A move across devices whose first file is rewritten while the second is copied: the changed original
// stays and is explained as such, and "Retry Failed Items" moves it again over its earlier copy, by the
// same rule, and removes the source folder that this empties.
TEST_F(OperationOutcomeTest, AMoveWhoseOriginalChangedIsExplainedAndItsRetryFinishesIt)
{
    // A memory file system, and so another device than the tree's. A rename cannot cross devices,
    // so the move has to copy and then remove, which leaves time for the source to change.
    ScratchDir memory("/dev/shm");
    ::mkdir((tree / "photos").c_str(), 0755);
    // The names put this file ahead of z_big in the copying order. The rewrite shrinks it from
    // 65,536 bytes to 7, so the change shows in its size too.
    writeFile(tree / "photos/a_small", std::string(64 * 1024, 'a'));
    randomFile(tree / "photos/z_big", 3 * 1024);
    bool rewritten = false;
    // Used as a hook and not to cause an error: returning no errno value lets the copy go on. The
    // rewrite happens once, at the first call for z_big, when a_small has already been copied.
    core::CopyFailureInjector rewrite([&](const std::string& path) -> std::optional<int> {
        if (path.ends_with("/z_big") && !rewritten) {
            rewritten = true;
            writeFile(tree / "photos/a_small", "changed");
        }
        return std::nullopt;
    });
    auto provider = std::make_shared<core::LocalFileProvider>(true, &rewrite);
    // Put in place before the transfer starts, so that the move copies through the provider that
    // carries the hook.
    operationServices().engine = std::make_shared<const core::FileOperationEngine>(
        [provider](const FileLocation& location) -> std::shared_ptr<FileProvider> {
            return location.isRemote() ? nullptr : provider;
        },
        [](const QUuid&) { return nullptr; });

    std::optional<bool> completed;
    auto* move = transfer(FileOperationKind::move, {item("photos")}, FileLocation::local(memory.path()), completed);
    // If the hook had not fired, the move would be an ordinary one and the checks below would show
    // nothing.
    ASSERT_TRUE(rewritten);
    // z_big did arrive, so the move counts as succeeded with one problem.
    EXPECT_EQ(move->state(), State::succeeded);
    ASSERT_EQ(move->issues().size(), 1u);
    const auto& explanation = explained([&] { return &move->issues().front(); });
    EXPECT_EQ(explanation.problem, "originalChanged");
    EXPECT_EQ(explanation.title, "Original changed during the move");
    EXPECT_NE(explanation.explanation.find("\u201ca_small\u201d changed while it was being moved"), std::string::npos)
        << explanation.explanation;
    // The copy holds the contents from before the rewrite, so the only file with the new text is
    // the source that was kept.
    EXPECT_EQ(readFile(memory / "photos/a_small"), std::string(64 * 1024, 'a'));

    auto* retry = run([&] { center.retryFailed(*move, &sheetWindow, &chain); });
    // Removing the leftover source would also have tidied up, but "changed" exists nowhere else at
    // this point and would be lost.
    EXPECT_EQ(retry->kind(), OperationRecord::Kind::move) << "moved again, not deleted";
    EXPECT_EQ(retry->state(), State::succeeded);
    EXPECT_TRUE(retry->issues().empty());
    EXPECT_EQ(readFile(memory / "photos/a_small"), "changed") << "the copy is the changed original";
    EXPECT_FALSE(exists(tree / "photos")) << "the source folder the retry emptied is gone";
    // The total for both runs: the first move had nothing to replace and asked nothing, so the one
    // question belongs to the retry.
    EXPECT_EQ(questions.manifests.size(), 1u) << "replacing the earlier copy is confirmed";
}

} // namespace
