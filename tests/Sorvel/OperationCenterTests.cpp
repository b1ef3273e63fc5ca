// The operation centre's shared services: record titles, the one way an operation ends after an error
// (cancelled or failed, with its partial result absorbed), the undo chain's failures and skipped steps
// through the real engine, the folders a step touched and their notification, and the items still found.
#include <system_error>

#include <QLocale>
#include <gtest/gtest.h>

#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Operations/OperationFailure.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using core::UndoRecord;
using Kind = OperationRecord::Kind;
using State = OperationRecord::State;
using Stage = TransferIssue::Stage;

namespace {

// Tests name a failure by its errno value alone. make_exception_ptr stores the exception without
// throwing it, which is the form finish() takes its error in.
std::exception_ptr posixError(int value)
{
    return std::make_exception_ptr(std::system_error(value, std::generic_category(), "test"));
}

// GoogleTest builds a new fixture for each test, so records and undo steps do not pass from one
// test to the next. The cases looped over inside one test do share it, and those loops clear the
// state that they count.
class OperationCenterTest : public OperationsTest {
protected:
    // Builds a location without touching the disk, so it also serves for names that are never
    // written, such as "gone" or "not-in-trash".
    FileLocation at(const std::string& name) { return FileLocation::local(tree / name); }
    // Runs the chain's reversal to its end.
    std::shared_ptr<UndoStep> finished(std::shared_ptr<UndoStep> step)
    {
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one
        // to return. The check below it keeps a null step from being dereferenced here.
        EXPECT_TRUE(step);
        if (step) {
            // A reversal completes through the event loop. Without this wait, the checks on files,
            // banners and titles that follow would read the state from before the step took
            // effect.
            EXPECT_TRUE(runEventsUntil([&] { return step->isFinished(); }));
        }
        return step;
    }

    OperationCenter center;
    UndoChain chain;
    ScratchDir tree;
};

TEST_F(OperationCenterTest, TransferTitles)
{
    // The default locale belongs to the whole process and decides the digit grouping in "1,500",
    // so it is fixed for the test and put back at the end. The loop uses EXPECT only: an ASSERT
    // would return early and leave the changed locale to later tests.
    const auto previous = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    using core::FileOperationKind;
    // Items f0, f1 and so on that share one parent folder. They need not exist, since the title is
    // made from the kind, the items and the destination alone.
    auto many = [](const std::string& folder, int count) {
        std::vector<FileItem> items;
        for (int i = 0; i < count; ++i) {
            items.push_back(unlisted(FileLocation::local(folder + "/f" + std::to_string(i))));
        }
        return items;
    };
    struct Case {
        FileOperationKind kind;
        std::vector<FileItem> items;
        FileLocation destination;
        QString title;
    };
    // A single item is named itself; several are counted, with "from" added when they share a
    // parent. So 1,500 items of /home/ann/src read "from src", while /a/x and /b/y have different
    // parents and get no "from". The last two cases cover destinations without an ordinary last
    // path component: the applications view and the root, which is shown as "/".
    for (const auto& c : std::vector<Case>{
             {FileOperationKind::move,
              {unlisted(FileLocation::local("/a/report.txt"))},
              FileLocation::local("/dst"),
              QString::fromUtf8("Moving \u201creport.txt\u201d to \u201cdst\u201d")},
             {FileOperationKind::copy, many("/home/ann/src", 1500), FileLocation::local("/dst"),
              QString::fromUtf8("Copying 1,500 items from \u201csrc\u201d to \u201cdst\u201d")},
             {FileOperationKind::copy,
              {unlisted(FileLocation::local("/a/x")), unlisted(FileLocation::local("/b/y"))},
              FileLocation::local("/dst"),
              QString::fromUtf8("Copying 2 items to \u201cdst\u201d")},
             {FileOperationKind::copy,
              {unlisted(FileLocation::local("/a/x"))},
              FileLocation::applications(),
              QString::fromUtf8("Copying \u201cx\u201d to \u201cApplications\u201d")},
             {FileOperationKind::move, many("/a", 2), FileLocation::local("/"),
              QString::fromUtf8("Moving 2 items from \u201ca\u201d to \u201c/\u201d")},
         }) {
        EXPECT_EQ(OperationCenter::transferTitle(c.kind, c.items, c.destination), c.title);
    }
    QLocale::setDefault(previous);
}

TEST_F(OperationCenterTest, AnErrorEndsTheRecordCancelledOrFailed)
{
    // The outer type says failure and the inner error says cancelled. The inner one must decide,
    // or stopping an operation that had already produced a result would be shown as an error.
    auto cancelledFailure = std::make_exception_ptr(core::OperationFailure(
        std::make_exception_ptr(SorvelError::cancelled()), std::make_shared<core::OperationResult>()));
    struct Case {
        const char* name;
        // Without a kind the record is one the transfers window is not told about, and its failure
        // is expected in a banner instead. The context text and the operation passed to finish()
        // follow from this field too.
        std::optional<Kind> kind;
        std::exception_ptr error;
        bool withFatalIssue;
        State state;
        // Issues the record should gain from its failure, where a blocking issue that was already
        // there counts as the one.
        std::size_t issues;
        bool banner;
    };
    // ECANCELED and EACCES arrive in the same exception type, so the type alone cannot tell a
    // cancellation from a failure; the errno value has to be looked at.
    for (const auto& c : std::vector<Case>{
             {"the task's cancellation", Kind::copy, std::make_exception_ptr(CancellationError()), false,
              State::cancelled, 0, false},
             {"the program's cancellation", Kind::move, std::make_exception_ptr(SorvelError::cancelled()),
              false, State::cancelled, 0, false},
             {"a failure that wraps a cancellation", Kind::copy, cancelledFailure, false, State::cancelled, 0,
              false},
             {"a bare ECANCELED", Kind::copy, posixError(ECANCELED), false, State::cancelled, 0, false},
             {"a copy that fails", Kind::copy, posixError(EACCES), false, State::failed, 1, false},
             {"a copy that fails after a blocking problem", Kind::copy, posixError(EACCES), true,
              State::failed, 1, false},
             {"a compression that fails", std::nullopt, posixError(ENOSPC), false, State::failed, 0, true},
         }) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        // Both lists grow over the whole test, and the counts below are meant for this case alone.
        banners.reports.clear();
        window.finished.clear();
        OperationRecord record("t", c.kind);
        // Built outside the branch so that its id can be compared after finish(). The EIO issue
        // added after it is not fatal, which shows that the record's failure is the last fatal
        // issue and not simply the last issue.
        TransferIssue fatal = TransferIssue::posix(ENOSPC, Stage::writeDestination, "/dst/a");
        fatal.isFatal = true;
        if (c.withFatalIssue) {
            record.add(fatal);
            record.add(TransferIssue::posix(EIO, Stage::readSource, "/src/b"));
        }
        // The token is begun as "copy" in each case, the move and the compression included, so the
        // log can be searched for one action whatever the kind.
        auto token = SorvelLogger::shared().begin("copy", "fileops");
        // Taken after the prepared issues were added, so the later difference is what finish()
        // itself added.
        const auto issuesBefore = record.issues().size();
        const auto context = c.kind ? QString("Copy failed") : QString("Compression failed");
        // The two empty last arguments are the undo name and the chain: no partial result here has
        // anything to undo.
        center.finish(record, c.error, *token, context, std::string("/src/a"),
                      c.kind ? TransferIssue::Operation::copy : TransferIssue::Operation::compress,
                      std::nullopt, nullptr);

        EXPECT_EQ(record.state(), c.state);
        EXPECT_TRUE(record.finishedAt());
        // A plain failed copy expects 1 - 0 = 1 new issue, and one with a blocking issue 1 - 1 =
        // 0, as its cause is already recorded. The arithmetic is unsigned, so a case with a
        // blocking issue must have at least 1 in its issues field or the expected value wraps
        // round.
        EXPECT_EQ(record.issues().size() - issuesBefore, c.issues - (c.withFatalIssue ? 1 : 0));
        auto ends = log.withAction("copy");
        // ASSERT, because back() on an empty list is undefined.
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.back().outcome, c.state == State::cancelled ? "cancelled" : "failed");
        if (c.state == State::cancelled) {
            EXPECT_FALSE(record.failure());
        } else {
            ASSERT_TRUE(record.failure());
            if (c.withFatalIssue) {
                EXPECT_EQ(record.failure()->id(), fatal.id()) << "the last fatal issue, nothing added";
            } else {
                EXPECT_EQ(record.failure()->issue.operation,
                          c.kind ? TransferIssue::Operation::copy : TransferIssue::Operation::compress);
                EXPECT_EQ(record.failure()->issue.sourcePath, "/src/a");
            }
        }
        ASSERT_EQ(banners.reports.size(), c.banner ? 1u : 0u);
        if (c.banner) {
            // The context given to finish() becomes the banner's title and the path its location.
            // The stage was not passed in: it is chosen for a compression that fails with ENOSPC.
            EXPECT_EQ(banners.reports[0].title, "Compression failed");
            EXPECT_EQ(banners.reports[0].location, FileLocation::local("/src/a"));
            EXPECT_EQ(banners.reports[0].stage, Stage::writeDestination);
        }
        EXPECT_EQ(window.finished.size(), c.kind ? 1u : 0u) << "the transfers window knows of kinds only";
    }
}

TEST_F(OperationCenterTest, APartialResultIsAbsorbedAndItsUndoRegistered)
{
    // Both kinds get the same partial result, with two created locations and an item count of 7.
    // The move reports 2, matching what it created, and the deletion takes the count of 7.
    struct Case {
        Kind kind;
        std::int64_t keptItems;
    };
    for (const auto& c : std::vector<Case>{{Kind::move, 2}, {Kind::delete_, 7}}) {
        // A chain of its own for each case, so canUndo() below cannot be satisfied by the step
        // that the case before registered.
        UndoChain undo;
        OperationRecord record("t", c.kind);
        // The origin starts empty, and finish() is expected to fill in what was created and
        // skipped, so that a retry can tell what is already done.
        record.setRetryOrigin(core::RetryOrigin{});
        auto partial = std::make_shared<core::OperationResult>();
        // Nothing here exists on disk. The undo step is registered but not run, so the locations
        // are only compared.
        partial->createdLocations = {at("dst/a"), at("dst/b")};
        partial->skipped = {at("src/c")};
        partial->items = 7;
        partial->notes = {"kept the older copy"};
        partial->issues = {TransferIssue::posix(EIO, Stage::readSource, tree / "src/d")};
        partial->undo = UndoRecord::moved({{at("src/a"), at("dst/a")}, {at("src/b"), at("dst/b")}});
        auto token = SorvelLogger::shared().begin("move", "fileops");
        // The partial result travels inside the exception and nowhere else. Its own issue comes
        // first in the record and the wrapped EIO is added behind it, which gives the two issues
        // checked below.
        center.finish(record, std::make_exception_ptr(core::OperationFailure(posixError(EIO), partial)),
                      *token, "Move failed", tree / "src/a", TransferIssue::Operation::move, QString("Move"),
                      &undo);
        ASSERT_TRUE(record.retryOrigin());
        EXPECT_FALSE(record.retryOrigin()->completed);
        EXPECT_EQ(record.retryOrigin()->created, partial->createdLocations);
        EXPECT_EQ(record.retryOrigin()->skipped, partial->skipped);
        EXPECT_EQ(record.keptItems(), c.keptItems);
        EXPECT_EQ(record.notes(), partial->notes);
        ASSERT_EQ(record.issues().size(), 2u) << "the partial result's issue, then the failure issue";
        EXPECT_EQ(record.issues()[0].id(), partial->issues[0].id());
        EXPECT_EQ(record.state(), State::failed);
        EXPECT_TRUE(undo.canUndo());
        EXPECT_EQ(undo.undoMenuTitle(), "Undo Move");
    }

    // Created after the loop so that the registrations made there are not in it.
    LogRecorder log;
    center.registerUndo(UndoRecord::copied({at("x")}), "Copy", nullptr);
    EXPECT_TRUE(log.withMessage("Undo registered").empty()) << "no chain, nothing registered, nothing logged";
}

TEST_F(OperationCenterTest, AFailedUndoIsReportedWithTheStageOfItsRecordAndTheNextStepIsSkipped)
{
    // This file has to exist so that the tags part of the composite below has a real target and
    // the rename is the part that fails.
    writeFile(tree / "tagless", "");
    struct Case {
        const char* name;
        UndoRecord record;
        // The expected stage follows from the record that was being undone, and for a composite
        // from the part that failed.
        Stage stage;
    };
    for (const auto& c : std::vector<Case>{
             {"a rename whose item is gone", UndoRecord::renamed(at("was"), at("gone")), Stage::rename},
             {"a trash whose item left the Trash", UndoRecord::trashed({{at("t"), at("not-in-trash")}}),
              Stage::writeDestination},
             {"tags of a file that is gone", UndoRecord::tagsChanged({{tree / "missing", {}}}),
              Stage::setAttributes},
             {"a composite failing in its last part",
              UndoRecord::composite({UndoRecord::tagsChanged({{tree / "tagless", {}}}),
                                     UndoRecord::renamed(at("was"), at("gone"))}),
              Stage::rename},
         }) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        banners.reports.clear();
        banners.pushed.clear();
        // The case before ends with a step still in the chain, and that step must not be taken for
        // this one's.
        chain.clear();
        // The same name for each kind of record, so the titles below stay fixed and only the stage
        // varies.
        center.registerUndo(c.record, "Rename", &chain);
        auto step = finished(chain.undo());
        // The value is the record a redo would use. In the composite case too nothing was
        // reverted: parts are undone from the last to the first, so the missing rename stops it
        // before the tags are reached.
        EXPECT_FALSE(step->value()) << "nothing to redo";
        ASSERT_EQ(banners.reports.size(), 1u);
        EXPECT_EQ(banners.reports[0].title, QString::fromUtf8("Cannot undo \u201cRename\u201d"));
        EXPECT_EQ(banners.reports[0].operation, TransferIssue::Operation::undo);
        EXPECT_EQ(banners.reports[0].stage, c.stage);
        EXPECT_EQ(log.withAction("undo").back().outcome, "failed");

        // The Redo it left shows the notice instead of touching files, and leaves an Undo that does too.
        ASSERT_TRUE(chain.canRedo());
        // The chain still offers a step after a failure, but one that only pushes a notice. The
        // notice is a warning in the pushed list and does not count as a second error report.
        finished(chain.redo());
        ASSERT_EQ(banners.pushed.size(), 1u);
        EXPECT_EQ(banners.pushed[0].kind, Banner::Kind::warning);
        EXPECT_EQ(banners.pushed[0].title, QString::fromUtf8("Nothing to redo for \u201cRename\u201d"));
        EXPECT_EQ(banners.pushed[0].message,
                  "The previous step failed, so there is nothing to revert. Its problem "
                  "was explained when it happened.");
        EXPECT_TRUE(log.withAction("redo").empty()) << "the engine is not called";
        auto skipped = log.withMessage("Undo step skipped after a failure");
        ASSERT_EQ(skipped.size(), 1u);
        // The log parameter is text, and "false" marks the skipped step as a redo.
        EXPECT_EQ(skipped[0].params->at("undo"), "false");
        EXPECT_EQ(log.withMessage("Notice shown to user").size(), 1u);
        // Undoing the skipped redo is skipped in turn: a second notice with the undo wording, and
        // still the single report from the real failure.
        finished(chain.undo());
        ASSERT_EQ(banners.pushed.size(), 2u);
        EXPECT_EQ(banners.pushed[1].title, QString::fromUtf8("Nothing to undo for \u201cRename\u201d"));
        EXPECT_EQ(banners.reports.size(), 1u);
    }
}

TEST_F(OperationCenterTest, ACompositeUndoThatFailsMidwayKeepsTheRedoOfWhatItReverted)
{
    // Only the renamed file is on disk. Nothing is written for the trashed part, so that part is
    // bound to fail.
    writeFile(tree / "renamed", "r");
    ChangeRecorder changes;
    center.registerUndo(UndoRecord::composite({UndoRecord::trashed({{at("t"), at("not-in-trash")}}),
                                               UndoRecord::renamed(at("original"), at("renamed"))}),
                        "Rename", &chain);
    // The rename is listed last and so is undone first: "renamed" becomes "original". The trash
    // part then fails, and the step ends with both an error report and a value.
    auto step = finished(chain.undo());
    EXPECT_EQ(readFile(tree / "original"), "r");
    ASSERT_EQ(banners.reports.size(), 1u);
    EXPECT_EQ(banners.reports[0].stage, Stage::writeDestination) << "the stage of the part that failed";
    ASSERT_TRUE(step->value());
    // The redo record keeps the composite form but holds just the reverted part, with its two
    // locations swapped.
    EXPECT_EQ(*step->value(), UndoRecord::composite({UndoRecord::renamed(at("renamed"), at("original"))}));
    ASSERT_EQ(changes.changes.size(), 1u) << "the reverted part changed its folder";

    finished(chain.redo());
    EXPECT_EQ(readFile(tree / "renamed"), "r") << "the redo does again only what was reverted";
    EXPECT_FALSE(exists(tree / "original"));
    // Had the chain left a skipped step here, as it does when nothing was reverted, the redo would
    // have pushed a notice.
    EXPECT_EQ(banners.pushed.size(), 0u);
}

TEST_F(OperationCenterTest, MenuTitlesFollowTheChain)
{
    EXPECT_EQ(chain.undoMenuTitle(), "Undo");
    EXPECT_EQ(chain.redoMenuTitle(), "Redo");
    // The record says that a was renamed to b, so the disk must already show the result for the
    // undo to have something to move back.
    writeFile(tree / "b", "b");
    int changed = 0;
    QObject::connect(&chain, &UndoChain::changed, [&] { ++changed; });
    center.registerUndo(UndoRecord::renamed(at("a"), at("b")), "Rename", &chain);
    EXPECT_EQ(chain.undoMenuTitle(), "Undo Rename");
    finished(chain.undo());
    EXPECT_EQ(chain.undoMenuTitle(), "Undo");
    EXPECT_EQ(chain.redoMenuTitle(), "Redo Rename");
    EXPECT_EQ(readFile(tree / "a"), "b");
    // The folder is never created, because this step is registered for its effect on the titles
    // and is not undone.
    center.registerUndo(UndoRecord::createdFolder(at("new")), "New Folder", &chain);
    EXPECT_FALSE(chain.canRedo()) << "a new step ends the redo chain";
    EXPECT_EQ(chain.undoMenuTitle(), "Undo New Folder");
    // The chain changes three times here: a registration, an undo and another registration. More
    // signals than that are allowed.
    EXPECT_GE(changed, 3);
}

TEST_F(OperationCenterTest, AffectedFolders)
{
    auto L = [](const std::string& path) { return FileLocation::local(path); };
    // Any id will do, as long as the folder in the result carries the same one as the item.
    const auto server = QUuid::createUuid();
    struct Case {
        const char* name;
        UndoRecord record;
        std::vector<FileLocation> folders;
    };
    // The lists are compared in order and with repeats, so a rename within /a gives /a twice. The
    // root has no parent and adds nothing, which leaves two folders for three copied items. A
    // trashed item gives the folder it left and not the one in the Trash, and a bare name belongs
    // to ".".
    for (const auto& c : std::vector<Case>{
             {"copied", UndoRecord::copied({L("/a/x"), L("/b/y"), L("/")}), {L("/a"), L("/b")}},
             {"moved", UndoRecord::moved({{L("/a/x"), L("/b/x")}}), {L("/a"), L("/b")}},
             {"renamed", UndoRecord::renamed(L("/a/x"), L("/a/y")), {L("/a"), L("/a")}},
             {"trashed", UndoRecord::trashed({{L("/a/x"), L("/t/files/x")}}), {L("/a")}},
             {"created folder on a server",
              UndoRecord::createdFolder(FileLocation::remote(server, "/srv/new")),
              {FileLocation::remote(server, "/srv")}},
             {"archived", UndoRecord::archived(L("/a/x.zip")), {L("/a")}},
             {"tags of a top-level file and a bare name",
              UndoRecord::tagsChanged({{"/top", {}}, {"bare", {}}}),
              {L("/"), L(".")}},
             {"quarantine", UndoRecord::quarantineRemoved({{"/q/r", ""}}), {L("/q")}},
             {"composite keeps repeats",
              UndoRecord::composite({UndoRecord::copied({L("/a/x")}), UndoRecord::archived(L("/a/z"))}),
              {L("/a"), L("/a")}},
             {"the applications view has no parent", UndoRecord::copied({FileLocation::applications()}), {}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OperationCenter::affectedDirectories(c.record), c.folders);
    }
}

TEST_F(OperationCenterTest, TheChangeNotificationAndHowPanesReadIt)
{
    ChangeRecorder changes;
    // The repeated folder is passed on as it is; the notification does not remove duplicates.
    center.notifyChanged({at("a"), at("a")}, {});
    center.notifyChanged({at("b")}, {at("b/new")});
    ASSERT_EQ(changes.changes.size(), 2u);
    EXPECT_TRUE(changes.raw[0].isEmpty()) << "no information at all without items to select";
    ASSERT_TRUE(changes.changes[0]);
    EXPECT_EQ(changes.changes[0]->folders, (std::vector<FileLocation>{at("a"), at("a")}));
    ASSERT_TRUE(changes.changes[1]);
    // The items to select arrive as a set, so their order is not kept.
    EXPECT_EQ(*changes.changes[1]->select, std::unordered_set<FileLocation>{at("b/new")});

    // A payload of another type gives no change at all, even when its text looks like a path.
    EXPECT_FALSE(DirectoriesChange::from(QVariant(QStringLiteral("/a")), {})) << "not a list of locations";
    EXPECT_FALSE(DirectoriesChange::from(QVariant(), {}));
    // A selection of the wrong type is milder than a wrong payload: the folders still count, and
    // the selection is present but empty.
    auto mistyped = DirectoriesChange::from(QVariant::fromValue(std::vector<FileLocation>{at("c")}),
                                            {{directoriesChangedSelectKey, QVariant(42)}});
    ASSERT_TRUE(mistyped);
    EXPECT_TRUE(mistyped->select->empty());
}

TEST_F(OperationCenterTest, ExistingLeavesOutOnlyWhatIsReallyGone)
{
    writeFile(tree / "here", "h");
    writeFile(tree / "deleted", "d");
    ::unlink((tree / "deleted").c_str());
    // A plain file, so that "file/below" fails with ENOTDIR and not with the ENOENT of a deleted
    // file. Both mean that the item is gone.
    writeFile(tree / "file", "f");
    const auto unreachable = FileLocation::remote(QUuid::createUuid(), "/srv/x");
    // Optional, so that a callback with an empty list can be told from one that has not come yet.
    std::optional<std::vector<FileItem>> found;
    center.existing({at("here"), at("deleted"), at("file/below"), unreachable}, nullptr,
                    [&](std::vector<FileItem> items) { found = std::move(items); });
    ASSERT_TRUE(runEventsUntil([&] { return found.has_value(); }));
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].location, at("here"));
    // The one byte of "h", so the item was read from the disk. The unreachable one can only be
    // described from its path, which is where its name "x" comes from.
    EXPECT_EQ((*found)[0].size, 1);
    EXPECT_EQ((*found)[1].location, unreachable) << "a server that does not answer is met by the operation";
    EXPECT_EQ((*found)[1].name, "x");

    bool empty = false;
    // No events are run between the call and the check, so an empty request has to call back
    // before existing() returns.
    center.existing({}, nullptr, [&](std::vector<FileItem> items) { empty = items.empty(); });
    EXPECT_TRUE(empty) << "at once";
}

} // namespace
