// The diagnostic window's model against real items and real holders (`sleep < file`, with fuser as the
// oracle): a pass and its log lines, which processes a folder lists, the newest of two passes winning,
// quitting a holder (and refusing another user's), failed fixes as banners, and one window per request.
#include <csignal>
#include <filesystem>
#include <future>

#include <QApplication>
#include <gtest/gtest.h>

#include "Sorvel/Issues/DiagnosticModel.h"
#include "Sorvel/Issues/DiagnosticView.h"
#include "Sorvel/Issues/DiagnosticWindowController.h"
#include "Sorvel/Issues/ErrorCenter.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelPlatform/Proc/ProcFS.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"
#include "tests/Support/LogRecorder.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace sorvel::testsupport;
using namespace std::chrono_literals;
using core::WriteOperation;

namespace {

std::set<int> pidsOf(const std::vector<core::BlockingProcess>& processes)
{
    std::set<int> pids;
    for (const auto& p : processes) {
        pids.insert(p.pid);
    }
    return pids;
}

bool finishes(DiagnosticModel& model)
{
    return sorvel::testing::runEventsUntil([&] { return !model.running() && model.report().has_value(); });
}

bool hasFinding(const core::DiagnosticReport& report, const std::string& id)
{
    return std::any_of(report.findings.begin(), report.findings.end(),
                       [&](const core::DiagnosticFinding& f) { return f.id == id; });
}

class DiagnosticModelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (auto* controller : std::vector(DiagnosticWindowController::openControllers())) {
            controller->window()->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        waitForPoolIdle(20s);
        QCoreApplication::processEvents();
        operationServices().banners = nullptr;
    }

    TempDir dir;
};

} // namespace

TEST_F(DiagnosticModelTest, APassReportsTheItemAndItsHolderAsFuserSeesItAndLogsItsOutcome)
{
    const auto file = dir / "held.txt";
    writeFile(file, "x");
    auto holder = holderOf(file);
    sorvel::testing::LogRecorder log;

    DiagnosticModel model(file, WriteOperation::write, false);
    EXPECT_FALSE(model.running());
    model.run();
    EXPECT_TRUE(model.running()) << "a pass runs off the UI thread and is not over when run() returns";
    EXPECT_FALSE(model.report());
    ASSERT_TRUE(finishes(model));

    EXPECT_EQ(model.report()->path, file);
    EXPECT_TRUE(model.report()->isWritable);
    EXPECT_TRUE(hasFinding(*model.report(), "inUse." + std::to_string(holder->pid())));
    EXPECT_EQ(pidsOf(model.processes()), std::set<int>{holder->pid()});
    EXPECT_EQ(pidsOf(model.processes()), numbersIn(run({"fuser", file}).text));
    ASSERT_TRUE(model.item());
    EXPECT_EQ(model.item()->name, "held.txt");

    auto done = log.withMessage("Diagnostic done");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].category, "diagnostics");
    EXPECT_EQ(done[0].params->at("path"), file);
    EXPECT_EQ(done[0].params->at("findings"), std::to_string(model.report()->findings.size()));
    EXPECT_EQ(done[0].params->at("writable"), "true");
    EXPECT_EQ(done[0].params->at("processes"), "1");
}

TEST_F(DiagnosticModelTest, ItemsInsideAFolderAreListedOnlyWhenAskedAndOnlyForAFolder)
{
    std::filesystem::create_directory(dir / "folder");
    const auto inner = dir / "folder/inner.txt";
    writeFile(inner, "x");
    auto holder = holderOf(inner);
    struct Case {
        std::string path;
        bool includeDescendants;
        bool listed;
    };
    const Case cases[] = {
        {dir / "folder", true, true},
        {dir / "folder", false, false},
        {inner, true, true},
        {inner, false, true},
        {dir / "folder/missing", true, false},
    };
    for (const auto& c : cases) {
        DiagnosticModel model(c.path, WriteOperation::write, c.includeDescendants);
        model.run();
        ASSERT_TRUE(finishes(model)) << c.path;
        EXPECT_EQ(pidsOf(model.processes()).count(holder->pid()) == 1, c.listed)
            << c.path << " descendants " << c.includeDescendants;
    }
}

// The older pass holds its results back until the newer has shown its own: what stays is the newer
// pass's report, and the model is not running.
TEST_F(DiagnosticModelTest, TheNewestPassWinsAndRunningEndsWithItEvenWhenAnOlderPassFinishesLast)
{
    const auto file = dir / "appears.txt";
    std::promise<void> firstDiagnosed;
    std::promise<void> releaseFirst;
    auto released = releaseFirst.get_future().share();
    std::atomic<int> calls{0};
    auto diagnosis = [&, released](const std::string& path, WriteOperation operation, bool descendants) {
        auto pass = DiagnosticModel::diagnose(path, operation, descendants);
        if (calls.fetch_add(1) == 0) {
            firstDiagnosed.set_value();
            released.wait();
        }
        return pass;
    };
    DiagnosticModel model(file, WriteOperation::write, false, nullptr, diagnosis);
    sorvel::testing::LogRecorder log;

    model.run();
    firstDiagnosed.get_future().wait();
    writeFile(file, "now it exists");
    model.run();
    ASSERT_TRUE(finishes(model));
    ASSERT_TRUE(model.item()) << "the newer pass saw the file";
    const auto newer = *model.report();

    releaseFirst.set_value();
    waitForPoolIdle(20s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.running());
    EXPECT_EQ(*model.report(), newer);
    EXPECT_TRUE(model.item()) << "the older pass, made before the file existed, was dropped";
    EXPECT_EQ(log.withMessage("Diagnostic done").size(), 1u);
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(DiagnosticModelTest, QuittingAHolderEndsItWithSIGTERMAndThePassAfterwardsNoLongerListsIt)
{
    const auto file = dir / "held.txt";
    writeFile(file, "x");
    auto holder = holderOf(file);
    DiagnosticModel model(file, WriteOperation::write, false);
    model.run();
    ASSERT_TRUE(finishes(model));
    ASSERT_EQ(pidsOf(model.processes()), std::set<int>{holder->pid()});
    sorvel::testing::LogRecorder log;
    const auto pid = holder->pid();

    model.apply(core::DiagnosticFix::quitProcess(pid));
    const int status = holder->wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    ASSERT_TRUE(sorvel::testing::runEventsUntil([&] { return !model.running() && model.processes().empty(); }));

    auto applied = log.withMessage("Apply fix");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].params->at("fix"), "quitProcess(pid: " + std::to_string(pid) + ")");
    EXPECT_EQ(applied[0].params->at("path"), file);
}

// Tests run as root, who could signal anyone: the quit still reaches only the user's own processes.
TEST_F(DiagnosticModelTest, AnotherUsersHolderIsNotQuitAndStaysListed)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting another user's process needs root";
    }
    const auto file = dir / "shared.txt";
    writeFile(file, "x");
    Child other({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sleep", "600"},
                ChildOptions{file, std::nullopt, -1});
    ASSERT_TRUE(waitForLink(other.pid(), "fd/0", real(file)));
    // setpriv execs sleep in place: wait until the pid runs sleep as nobody.
    ASSERT_TRUE(sorvel::testing::runEventsUntil([&] {
        return platform::ProcFS::commandName(other.pid()) == std::optional<std::string>("sleep");
    }));
    DiagnosticModel model(file, WriteOperation::write, false);
    model.run();
    ASSERT_TRUE(finishes(model));
    ASSERT_EQ(pidsOf(model.processes()), std::set<int>{other.pid()});

    model.apply(core::DiagnosticFix::quitProcess(other.pid()));
    ASSERT_TRUE(sorvel::testing::runEventsUntil([&] { return model.running(); }));
    ASSERT_TRUE(finishes(model));
    EXPECT_EQ(::kill(other.pid(), 0), 0) << "the other user's process is still alive";
    EXPECT_EQ(pidsOf(model.processes()), std::set<int>{other.pid()});
}

TEST_F(DiagnosticModelTest, AFailedUnlockOrQuarantineRemovalIsABannerAboutTheItemAndThePassRunsAgain)
{
    ErrorCenter center;
    operationServices().banners = &center;
    const auto missing = dir / "gone.txt";
    struct Case {
        core::DiagnosticFix fix;
        QString title;
        TransferIssue::Operation operation;
    };
    const Case cases[] = {
        {core::DiagnosticFix::removeImmutableFlag(missing), "Cannot unlock the item", TransferIssue::Operation::tags},
        {core::DiagnosticFix::removeQuarantine(missing), "Cannot remove the quarantine",
         TransferIssue::Operation::quarantine},
    };
    for (const auto& c : cases) {
        DiagnosticModel model(missing, WriteOperation::write, false);
        model.apply(c.fix);
        ASSERT_TRUE(finishes(model)) << c.title.toStdString();
        ASSERT_EQ(center.banners().size(), 1u) << c.title.toStdString();
        const auto& banner = center.banners().back();
        EXPECT_EQ(banner.kind, ErrorCenter::Kind::error);
        EXPECT_EQ(banner.title, c.title);
        ASSERT_TRUE(banner.problem);
        EXPECT_EQ(banner.problem->issue.operation, c.operation);
        EXPECT_EQ(banner.problem->issue.stage, TransferIssue::Stage::setAttributes);
        EXPECT_EQ(banner.problem->issue.sourcePath, missing);
        center.dismiss(banner.id);
    }
}

TEST_F(DiagnosticModelTest, EveryRequestOpensItsOwnWindowAndClosingOneRemovesOnlyThatOne)
{
    const auto file = dir / "twice.txt";
    writeFile(file, "x");
    sorvel::testing::LogRecorder log;
    auto* first = DiagnosticWindowController::show(file, WriteOperation::write, false);
    auto* second = DiagnosticWindowController::show(file, WriteOperation::delete_, true);
    ASSERT_NE(first, second);
    EXPECT_EQ(DiagnosticWindowController::openControllers(),
              (std::vector<DiagnosticWindowController*>{first, second}));
    EXPECT_EQ(first->window()->windowTitle(), QString::fromUtf8("Diagnostic — twice.txt"));
    EXPECT_EQ(first->window()->size(), QSize(620, 560));
    EXPECT_TRUE(first->model().running()) << "the window opens on its first pass";
    EXPECT_FALSE(first->model().includeDescendants());
    EXPECT_TRUE(second->model().includeDescendants());
    EXPECT_EQ(second->model().operation(), WriteOperation::delete_);

    auto opened = log.withMessage("Diagnostic window");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(*opened[0].params, (LogParams{{"path", file}, {"operation", "write"}, {"processes", "false"}}));
    EXPECT_EQ(*opened[1].params, (LogParams{{"path", file}, {"operation", "delete"}, {"processes", "true"}}));

    first->window()->close();
    EXPECT_EQ(DiagnosticWindowController::openControllers(), std::vector<DiagnosticWindowController*>{second});
    ASSERT_TRUE(finishes(second->model()));
}
