// "Retry Failed Items" over real trees: an ended record with its retry origin and problems, as the
// engine leaves it, is retried; the new records do the work again and the old one keeps its marked
// problems.
#include <QLocale>
#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationCenter.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testing;
using Kind = OperationRecord::Kind;
using State = OperationRecord::State;
using Stage = TransferIssue::Stage;

namespace {

// The tests build the earlier record by hand, so each can choose exactly which sources, problems
// and end state a retry starts from. The retry itself then works on real files in the scratch
// folder.
class RetryCommandTest : public OperationsTest {
protected:
    RetryCommandTest()
    {
        // The old default is read before it is replaced, and the destructor puts it back even
        // after a failed assertion.
        previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~RetryCommandTest() override { QLocale::setDefault(previousLocale); }

    FileLocation at(const std::string& name) { return FileLocation::local(tree / name); }

    // An ended record as an operation leaves it: its kind, its origin and its problems.
    OperationRecord* ended(Kind kind, core::RetryOrigin origin, const std::vector<TransferIssue>& issues)
    {
        auto* record = new OperationRecord("earlier", kind);
        center.insert(record);
        record->setRetryOrigin(std::move(origin));
        for (const auto& issue : issues) {
            record->add(issue);
        }
        // The state is set last, when the origin and the problems are in place. A record that is
        // still running is not retried, even with both of them.
        record->setState(State::failed);
        return record;
    }
    core::RetryOrigin copyOrigin(std::vector<FileItem> sources, const FileLocation& destination,
                                 std::vector<FileLocation> created = {})
    {
        // The origin stands for a run that went to its end, so a retry takes up only the items
        // with problems. Tests of a stopped run clear completed afterwards. The created list names
        // what the first run had already made.
        return {
            core::RetryOrigin::Kind::copy, std::move(sources), destination, {}, std::move(created), {}, true};
    }
    // Runs the event loop until the newest record has ended.
    OperationRecord* newestEnded(OperationRecord* than)
    {
        // The earlier record has already ended, so the state alone would end the wait at once. The
        // front has to be another record first, which works because new records are put at the
        // front. The list must not be empty here.
        EXPECT_TRUE(runEventsUntil([&] {
            return center.records().front() != than && center.records().front()->state() != State::running;
        }));
        return center.records().front();
    }

    QLocale previousLocale;
    ScratchDir tree;
    OperationCenter center;
    UndoChain chain;
};

TEST_F(RetryCommandTest, AFailedCopyIsDoneAgainAsANewRecordReusingItsReplaceAnswers)
{
    ::mkdir((tree / "src").c_str(), 0755);
    ::mkdir((tree / "dst").c_str(), 0755);
    writeFile(tree / "src/a.txt", "a");
    writeFile(tree / "src/b.txt", "bbb");
    writeFile(tree / "src/c.txt", "new c");
    writeFile(tree / "dst/a.txt", "a");
    writeFile(tree / "dst/c.txt", "old c");
    // Three files were to be copied. The created list holds a.txt and the two problems name b.txt
    // and c.txt, so the retry has two items left. The problem with c.txt came while replacing,
    // which tells the retry that a replacement was already agreed.
    auto* earlier =
        ended(Kind::copy,
              copyOrigin({itemAt(tree / "src/a.txt"), itemAt(tree / "src/b.txt"), itemAt(tree / "src/c.txt")},
                         at("dst"), {at("dst/a.txt")}),
              {TransferIssue::posix(EACCES, Stage::writeDestination, tree / "src/b.txt", tree / "dst/b.txt"),
               TransferIssue::posix(EACCES, Stage::replaceExisting, tree / "src/c.txt", tree / "dst/c.txt")});
    LogRecorder log;
    center.retryFailed(*earlier, nullptr, &chain);
    auto* retry = newestEnded(earlier);

    EXPECT_EQ(retry->title(), "Copying 2 items again");
    EXPECT_EQ(retry->kind(), Kind::copy);
    EXPECT_EQ(retry->state(), State::succeeded);
    EXPECT_EQ(readFile(tree / "dst/b.txt"), "bbb");
    EXPECT_EQ(readFile(tree / "dst/c.txt"), "new c") << "the replacement the first run meant to make";
    EXPECT_TRUE(questions.conflicts.empty()) << "an answer that still holds is not asked again";
    EXPECT_EQ(questions.manifests.size(), 1u) << "but what it overwrites is confirmed";
    // Taken-up problems are marked on the old record. With both marked nothing is left to plan,
    // which is why retryPlan is empty below although the state is still failed.
    for (const auto& e : earlier->issues()) {
        EXPECT_TRUE(e.retried);
    }
    EXPECT_EQ(earlier->state(), State::failed) << "the retried record stays as it was";
    EXPECT_FALSE(earlier->retryPlan()) << "a second retry takes nothing up again";
    auto retried = log.withMessage("Retry failed items");
    ASSERT_EQ(retried.size(), 1u);
    // Two items but one transfer: both files go to the same destination folder, so one new record
    // covers them.
    EXPECT_EQ(retried[0].params->at("items"), "2");
    EXPECT_EQ(retried[0].params->at("transfers"), "1");
    auto started = log.withAction("retry").front();
    EXPECT_EQ(started.params->at("kind"), "copy");
    EXPECT_EQ(started.params->at("items"), "2");
    EXPECT_EQ(started.params->at("folders"), "1");
    // The new record gets an origin of its own with just its two sources, so it could be retried
    // in turn.
    ASSERT_TRUE(retry->retryOrigin());
    EXPECT_EQ(retry->retryOrigin()->sources.size(), 2u);
    EXPECT_EQ(chain.undoActionName(), "Copy");

    // The undo takes back only what the retry did: b.txt was new and goes away, and c.txt gets
    // back the content it had before it was replaced.
    auto undo = chain.undo();
    ASSERT_TRUE(runEventsUntil([&] { return undo->isFinished(); }));
    EXPECT_FALSE(exists(tree / "dst/b.txt"));
    EXPECT_EQ(readFile(tree / "dst/c.txt"), "old c");
}

TEST_F(RetryCommandTest, ARetryThatCanReadNothingAgainFailsWithoutAsking)
{
    ::mkdir((tree / "dst").c_str(), 0755);
    writeFile(tree / "gone1", "1");
    writeFile(tree / "gone2", "2");
    // The items are read while the files still exist and the files are removed afterwards, so the
    // origin names sources that the retry can no longer find.
    auto origin = copyOrigin({itemAt(tree / "gone1"), itemAt(tree / "gone2")}, at("dst"));
    // For a run that stopped early the whole operation is done again. That is why gone2, which has
    // no problem of its own, is taken up too and one earlier problem leads to two new ones.
    origin.completed = false;
    auto* earlier = ended(Kind::copy, origin, {TransferIssue::posix(EIO, Stage::readSource, tree / "gone1")});
    ::unlink((tree / "gone1").c_str());
    ::unlink((tree / "gone2").c_str());
    LogRecorder log;
    center.retryFailed(*earlier, nullptr, &chain);
    auto* retry = newestEnded(earlier);

    EXPECT_EQ(retry->state(), State::failed) << "not \"succeeded, 0 items\"";
    ASSERT_EQ(retry->issues().size(), 2u);
    for (const auto& e : retry->issues()) {
        EXPECT_EQ(e.issue.stage, Stage::scanSource);
        EXPECT_EQ(e.issue.affectedItemCount, 1);
    }
    // The destination is worked out from the folder and the source's name, although nothing was
    // written: dst and gone1 give dst/gone1.
    EXPECT_EQ(retry->issues()[0].issue.destinationPath, tree / "dst/gone1");
    ASSERT_TRUE(retry->failure());
    // With several problems, the first one stands as the record's failure.
    EXPECT_EQ(retry->failure()->id(), retry->issues().front().id());
    EXPECT_TRUE(questions.conflicts.empty());
    EXPECT_TRUE(retry->retryOrigin() && retry->retryOrigin()->sources.empty());
    // The last entry under this action is the one written at the end, so it carries the outcome.
    EXPECT_EQ(log.withAction("retry").back().outcome, "failed");
    EXPECT_EQ(window.finished.back(), retry);
}

TEST_F(RetryCommandTest, AServerThatDoesNotAnswerIsAskedOnceForTheWholeRetry)
{
    const auto server = QUuid::createUuid();
    int asked = 0;
    // Every request for a provider is counted and refused. The function refers to a local
    // variable, so the retry has to end within the test, which newestEnded waits for.
    operationServices().resolveProvider = [&asked](const FileLocation&) -> std::shared_ptr<FileProvider> {
        ++asked;
        throw std::system_error(ECONNREFUSED, std::generic_category(), "connect");
    };
    auto remote = [&](const std::string& path) { return unlisted(FileLocation::remote(server, path)); };
    // Stopped before its end: the whole operation is done again.
    auto origin = copyOrigin({remote("/srv/a"), remote("/srv/b"), remote("/srv/c")}, at("dst"));
    origin.completed = false;
    // The only earlier problem concerns b, so the three new ones show that all the sources were
    // taken up.
    auto* earlier =
        ended(Kind::copy, origin,
              {TransferIssue::posix(ECONNRESET, Stage::readSource, "/srv/b", tree / "dst/b", true)});
    center.retryFailed(*earlier, nullptr, &chain);
    auto* retry = newestEnded(earlier);

    // Three sources need the same server, but the first refusal holds for all of them: each gets
    // its own problem, without another attempt to connect.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(retry->serverID(), server);
    ASSERT_EQ(retry->issues().size(), 3u) << "every source is told";
    for (const auto& e : retry->issues()) {
        EXPECT_TRUE(e.issue.sourceIsRemote);
        // The code is the one from this attempt, not the ECONNRESET that the earlier record holds.
        EXPECT_EQ(e.issue.code, ECONNREFUSED);
    }
    EXPECT_EQ(retry->state(), State::failed);
}

TEST_F(RetryCommandTest, RemovalsAreDoneAgainOnlyForItemsStillThere)
{
    ::mkdir((tree / "folder").c_str(), 0755);
    writeFile(tree / "folder/x", "x");
    writeFile(tree / "folder/y", "y");
    writeFile(tree / "folder/gone", "g");
    // A deletion has no destination, so that field stays empty. All three items are read before
    // one of the files is removed.
    core::RetryOrigin origin{
        core::RetryOrigin::Kind::delete_,
        {itemAt(tree / "folder/x"), itemAt(tree / "folder/y"), itemAt(tree / "folder/gone")},
        std::nullopt,
        {},
        {},
        {},
        true};
    auto* earlier = ended(Kind::delete_, origin,
                          {TransferIssue::posix(EACCES, Stage::delete_, tree / "folder/x"),
                           TransferIssue::posix(EACCES, Stage::delete_, tree / "folder/y"),
                           TransferIssue::posix(EACCES, Stage::delete_, tree / "folder/gone")});
    ::unlink((tree / "folder/gone").c_str());
    // The window is null here, yet the question is asked. This differs from deletePermanently,
    // which starts at once without a window.
    center.retryFailed(*earlier, nullptr, &chain);
    auto* deletion = newestEnded(earlier);

    ASSERT_EQ(questions.alerts.size(), 1u) << "one question for all the items to delete";
    // All three items have a problem, but the one that has vanished is left out before the
    // question, so it speaks of 2.
    EXPECT_EQ(questions.alerts[0].message, "Delete 2 items permanently?");
    EXPECT_EQ(deletion->kind(), Kind::delete_);
    EXPECT_EQ(deletion->state(), State::succeeded);
    EXPECT_EQ(deletion->summary(), "2 items deleted");
    EXPECT_FALSE(exists(tree / "folder/x"));
    EXPECT_FALSE(exists(tree / "folder/y"));
}

TEST_F(RetryCommandTest, NothingHappensWithoutARetryPlan)
{
    LogRecorder log;
    // This record has an origin and a problem, and lacks only its end. It shows that a running
    // operation is not retried.
    auto* running = new OperationRecord("running", Kind::copy);
    center.insert(running);
    running->setRetryOrigin(copyOrigin({}, at("dst")));
    running->add(TransferIssue::posix(EIO, Stage::readSource, tree / "a"));
    center.retryFailed(*running, nullptr, &chain);
    // The helper needs an origin, so an empty one is passed and then taken away. The record has
    // ended with a problem, and only the missing origin prevents a retry.
    auto* noOrigin = ended(Kind::copy, {}, {TransferIssue::posix(EIO, Stage::readSource, tree / "a")});
    noOrigin->setRetryOrigin(std::nullopt);
    center.retryFailed(*noOrigin, nullptr, &chain);
    // Just the two records inserted here are present, so neither call added one.
    EXPECT_EQ(center.records().size(), 2u);
    EXPECT_TRUE(log.withMessage("Retry failed items").empty());
}

} // namespace
