// The remedies of explained problems against the real system: the clipboard, the mount table, the
// local provider and the operation centre, a private session bus with a stand-in file manager that
// dbus-monitor watches, and real processes to quit (sleep holding a file, as lsof and fuser list it).
// GIO first: Qt's keyword macros would otherwise rewrite its declarations.
#include "tests/Support/FakeFileManager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Issues/BannerStackView.h"
#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Issues/IssueActionPerformer.h"
#include "Sorvel/Issues/ProcessQuit.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/Window/MainWindowController.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelCore/Diagnostics/FactProbing.h"
#include "SorvelLog/Logger/LogEvent.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Sorvel/ShellTestSupport.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/PeerProcess.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace std::chrono_literals;
using core::IssueAction;
using sorvel::testing::runEventsUntil;
using sorvel::testing::runTool;
using sorvel::testing::ScratchDir;

namespace {

const QUuid serverA("{6f1c0a52-3b1e-4c4e-9a57-0d2b8f7e4c11}");
const QUuid serverB("{0b8e4c1d-2a3f-4e5b-8c6d-7e8f9a0b1c2d}");

ExplainedIssue problemAt(const std::string& source, std::optional<std::string> destination = std::nullopt,
                         std::optional<std::string> suggestion = std::nullopt)
{
    auto issue = TransferIssue::posix(EBUSY, TransferIssue::Stage::delete_, source, std::move(destination));
    core::IssueExplanation quick{"busy", "Item in use", "“a.txt” is in use by another program.", std::move(suggestion),
                                 "POSIX 16 (EBUSY)", {}, std::nullopt};
    return {issue, core::ExplainPresentation::listed(), quick, std::nullopt, false};
}

// The answer of a remedy that asks nothing, once it came.
std::optional<bool> performed(const IssueAction& action, const ExplainedIssue& problem,
                              OperationRecord* record = nullptr)
{
    auto answer = std::make_shared<std::optional<bool>>();
    IssueActionPerformer::perform(action, problem, record, [answer](bool done) { *answer = done; });
    EXPECT_TRUE(runEventsUntil([&] { return answer->has_value(); }));
    return *answer;
}

QMessageBox* quitQuestion()
{
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box != nullptr && box->objectName() == "SorvelQuitQuestion" && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// A child that holds a file open as its standard input, like `sleep 9999 < file` in a shell;
// `prefix` runs it through another program (setpriv). It ends with the test process.
class Holder {
public:
    Holder(const std::string& file, std::vector<std::string> prefix = {})
    {
        std::vector<std::string> argv = std::move(prefix);
        argv.insert(argv.end(), {"/usr/bin/sleep", "9999"});
        argv = sorvel::testing::diesWithThisProcess(argv);
        std::vector<char*> args;
        for (auto& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, file.c_str(), O_RDONLY, 0);
        ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        // Held once the executable is sleep itself (setpriv execs it) and its input is the file.
        runEventsUntil([&] {
            char link[4096] = {};
            auto n = ::readlink(("/proc/" + std::to_string(pid_) + "/exe").c_str(), link, sizeof link - 1);
            return n > 0 && std::string(link, static_cast<std::size_t>(n)).ends_with("/sleep") &&
                   core::ErrorExplainer::processStartTime(pid_).has_value() &&
                   std::filesystem::equivalent("/proc/" + std::to_string(pid_) + "/fd/0", file);
        });
    }
    ~Holder()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    bool running()
    {
        return pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == 0;
    }
    // Reaps the child; the signal that ended it, 0 when it did not end by a signal.
    int endingSignal()
    {
        if (pid_ > 0 && ::waitpid(pid_, &status_, 0) == pid_) {
            pid_ = 0;
        }
        return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
    }

private:
    pid_t pid_ = 0;
    int status_ = 0;
};

std::set<int> numbersIn(const std::string& text)
{
    std::set<int> numbers;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        if (!word.empty() && std::all_of(word.begin(), word.end(), ::isdigit)) {
            numbers.insert(std::stoi(word));
        }
    }
    return numbers;
}

// The one failure banner a remedy showed.
void expectOneReport(const sorvel::testing::BannerRecorder& banners, const QString& title,
                     TransferIssue::Operation operation, TransferIssue::Stage stage, const FileLocation& location)
{
    ASSERT_EQ(banners.reports.size(), 1u);
    EXPECT_EQ(banners.reports[0].title, title);
    EXPECT_EQ(banners.reports[0].operation, operation);
    EXPECT_EQ(banners.reports[0].stage, stage);
    EXPECT_EQ(banners.reports[0].location, location);
}

// sleep becomes an application of the menus through a desktop entry in the test's own data folder
// (each test runs in a process of its own, which reads the entries once).
void installSleeperEntry()
{
    const auto applications = std::string(std::getenv("XDG_DATA_HOME")) + "/applications";
    std::filesystem::create_directories(applications);
    sorvel::testing::writeFile(applications + "/sorvel-test-sleeper.desktop",
                               "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=/usr/bin/sleep 9999\n");
}

class IssueActionPerformerTest : public ::testing::Test {
protected:
    void SetUp() override { operationServices().banners = &banners; }
    void TearDown() override
    {
        waitForPoolIdle(20s);
        QCoreApplication::processEvents();
        operationServices().banners = nullptr;
        operationServices().server = OperationServices::defaults().server;
        IssueActionPerformer::diagnosticWindow() = nullptr;
    }

    sorvel::testing::BannerRecorder banners;
    ScratchDir dir;
};

} // namespace

TEST_F(IssueActionPerformerTest, CopyDetailsGivesFourLinesWithoutDestinationOrSuggestion)
{
    EXPECT_EQ(performed(IssueAction::copyDetails(), problemAt("/home/ann/a.txt")), true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "Item in use\n“a.txt” is in use by another program.\nSource: /home/ann/a.txt\n"
              "Technical detail: POSIX 16 (EBUSY)");

    auto full = problemAt("/home/ann/a.txt", "/media/b/a.txt", "Close it.");
    full.explanation = full.quick;
    full.explanation->title = "In use by sleep";
    EXPECT_EQ(IssueActionPerformer::detailsText(full),
              "In use by sleep\n“a.txt” is in use by another program.\nSolution: Close it.\nSource: /home/ann/a.txt\n"
              "Destination: /media/b/a.txt\nTechnical detail: POSIX 16 (EBUSY)");
}

// The remedy's log line and what it puts on the clipboard keep a URL's user name, never its password.
TEST_F(IssueActionPerformerTest, APasswordInTheProblemReachesNeitherTheClipboardNorTheLog)
{
    sorvel::testing::LogRecorder log;
    auto problem = problemAt("sftp://ann:s3cret@host/a.txt", "smb://ann:s3cret@nas/b");
    EXPECT_EQ(performed(IssueAction::copyDetails(), problem), true);
    EXPECT_EQ(performed(IssueAction::rename("sftp://ann:s3cret@host/a.txt"), problem), true);
    const auto copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(copied.find("s3cret"), std::string::npos) << copied;
    EXPECT_NE(copied.find("sftp://ann@host/a.txt"), std::string::npos) << copied;
    auto remedies = log.withMessage("Problem remedy");
    ASSERT_EQ(remedies.size(), 2u);
    EXPECT_EQ(remedies[0].params->at("action"), "copyDetails");
    EXPECT_EQ(remedies[0].params->at("code"), problem.issue.technicalCode());
    EXPECT_EQ(remedies[0].params->at("problem"), "busy");
    for (const auto& event : log.events()) {
        auto line = journalLine(event);
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
}

TEST_F(IssueActionPerformerTest, RemediesWithoutALinuxFormAnswerFalseAndTheDiskToolTrue)
{
    auto problem = problemAt("/home/ann/a.txt");
    for (const auto& action : {IssueAction::grantFolderAccess("/home/ann"), IssueAction::openFullDiskAccessSettings(),
                               IssueAction::openStorageSettings(), IssueAction::downloadFromCloud("/home/ann/a.txt"),
                               IssueAction::reconnectServer()}) {
        EXPECT_EQ(performed(action, problem), false) << core::caseName(action.kind);
    }
    // Started when installed; true either way.
    EXPECT_EQ(performed(IssueAction::openDiskUtility(), problem), true);
    EXPECT_TRUE(banners.reports.empty());
}

TEST_F(IssueActionPerformerTest, DiagnoseOpensTheDiagnosticWindowWhereOneIsInstalled)
{
    auto problem = problemAt("/home/ann/a.txt");
    auto action = IssueAction::diagnose({"/home/ann", core::WriteOperation::createInside});
    EXPECT_EQ(performed(action, problem), false) << "no window to open";
    std::vector<std::tuple<std::string, core::WriteOperation, bool>> opened;
    IssueActionPerformer::diagnosticWindow() = [&](const std::string& path, core::WriteOperation operation,
                                                   bool focusProcesses) {
        opened.emplace_back(path, operation, focusProcesses);
    };
    EXPECT_EQ(performed(action, problem), true);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_tuple(std::string("/home/ann"), core::WriteOperation::createInside, false));
}

TEST_F(IssueActionPerformerTest, TheServerIsTheUUIDFactElseTheRecords)
{
    OperationRecord record("Copy", OperationRecord::Kind::copy);
    record.setServerID(serverB);
    struct Case {
        std::optional<std::string> fact;
        OperationRecord* record;
        std::optional<QUuid> expected;
    };
    const Case cases[] = {
        {"6F1C0A52-3B1E-4C4E-9A57-0D2B8F7E4C11", &record, serverA},
        {"6f1c0a52-3b1e-4c4e-9a57-0d2b8f7e4c11", nullptr, serverA},
        {"my-server", &record, serverB},
        {"{6f1c0a52-3b1e-4c4e-9a57-0d2b8f7e4c11}", &record, serverB},
        {std::nullopt, &record, serverB},
        {"my-server", nullptr, std::nullopt},
        {std::nullopt, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        auto problem = problemAt("/srv/a");
        if (c.fact) {
            problem.issue.facts[IssueFact::serverID] = *c.fact;
        }
        EXPECT_EQ(IssueActionPerformer::serverID(problem, c.record), c.expected) << c.fact.value_or("(none)");
    }
}

// The path of a server's item that happens to name a local file is never deleted here: without a
// connected server nothing is done and nothing is reported, whatever the stored action says.
TEST_F(IssueActionPerformerTest, ARemoteIssueWhosePathNamesALocalFileLeavesThatFile)
{
    const auto file = dir / "kept.txt";
    sorvel::testing::writeFile(file, "still here");
    auto problem = problemAt(file);
    problem.issue.sourceIsRemote = true;
    OperationRecord record("Delete", OperationRecord::Kind::delete_);
    record.setServerID(serverA);
    for (const auto& action : {IssueAction::deletePermanently(FileLocation::remote(QUuid(), file)),
                               IssueAction::deletePermanently(FileLocation::remote(serverA, file)),
                               // stored before the action named its server
                               IssueAction::deletePermanently(file)}) {
        EXPECT_EQ(performed(action, problem), false);
        EXPECT_EQ(performed(action, problem, &record), false) << "the server is not connected";
    }
    EXPECT_EQ(sorvel::testing::readFile(file), "still here");
    EXPECT_TRUE(banners.reports.empty());
}

TEST_F(IssueActionPerformerTest, ALocalDeletionLooksTheItemUpAndLeavesTheQuestionToTheOperationCentre)
{
    const auto file = dir / "a.txt";
    sorvel::testing::writeFile(file, "a");
    // Without the sheets the operation centre's alert answers Cancel: asked, and nothing deleted.
    EXPECT_EQ(performed(IssueAction::deletePermanently(file), problemAt(file)), true);
    EXPECT_TRUE(sorvel::testing::exists(file));

    const auto gone = dir / "gone.txt";
    EXPECT_EQ(performed(IssueAction::deletePermanently(gone), problemAt(gone)), false);
    expectOneReport(banners, "Delete failed", TransferIssue::Operation::delete_, TransferIssue::Stage::delete_,
                    FileLocation::local(gone));
}

TEST_F(IssueActionPerformerTest, TheMountPointAndTheNearestExistingEntryClimbFromMissingItems)
{
    const auto folder = dir.path();
    ::symlink((folder + "/nowhere").c_str(), (folder + "/dangling").c_str());
    auto mountOf = [](const std::string& path) {
        return runTool({"findmnt", "-n", "-o", "TARGET", "--target", path}).output;
    };
    const auto tmpMount = mountOf(folder);
    struct Case {
        std::string path;
        std::string nearest;
    };
    const Case cases[] = {
        {folder + "/missing/deeper/file", folder},
        {folder + "/dangling/x", folder},
        {folder + "/dangling", folder},
        {folder, folder},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IssueActionPerformer::nearestExisting(c.path), c.nearest) << c.path;
        EXPECT_EQ(IssueActionPerformer::mountPoint(c.path) + "\n", c.path == "/" ? mountOf("/") : tmpMount) << c.path;
    }
    EXPECT_EQ(IssueActionPerformer::mountPoint("/proc/self/missing"), "/proc");
}

// The unlock needs a capability an ordinary user lacks: as one, it is not offered and does nothing.
TEST_F(IssueActionPerformerTest, AnOrdinaryUserCannotUnlock)
{
    if (sorvel::testing::ranAsNobody()) {
        return;
    }
    EXPECT_FALSE(IssueAction::canActHere(IssueAction::Kind::unlock));
    const auto file = dir / "a.txt";
    sorvel::testing::writeFile(file, "a");
    EXPECT_EQ(performed(IssueAction::unlock(file), problemAt(file)), false);
    EXPECT_TRUE(banners.reports.empty());
}

TEST_F(IssueActionPerformerTest, RevealSendsOneShowItemsForTheNearestExistingParent)
{
    // A session bus that activates no installed service, so that only the stand-in answers.
    sorvel::testing::FakeFileManagerBus bus(dir.path());
    ASSERT_EQ(bus.failure(), "");

    ::mkdir((dir / "kept").c_str(), 0755);
    const auto deleted = dir / "kept/deleted/file.txt";
    EXPECT_EQ(performed(IssueAction::reveal(deleted), problemAt(deleted)), true);
    ASSERT_TRUE(runEventsUntil([&] { return bus.showItemsCalls() >= 1; }));
    const auto seen = bus.monitorLog();
    EXPECT_EQ(bus.showItemsCalls(), 1u) << seen;
    EXPECT_NE(seen.find("\"file://" + dir / "kept\""), std::string::npos) << seen;
}

// `sleep 9999 < file`, found as lsof and fuser list it, quit through the remedy: it asks first
// (Cancel the default), Cancel keeps the process, Quit ends it with SIGTERM.
TEST_F(IssueActionPerformerTest, QuitAsksFirstAndEndsTheApplicationOnlyAfterQuit)
{
    installSleeperEntry();
    const auto file = dir / "held.txt";
    sorvel::testing::writeFile(file, "x");
    Holder sleeper(file);
    ASSERT_TRUE(sleeper.running());
    EXPECT_EQ(numbersIn(runTool({"lsof", "-t", file}).output), std::set<int>{sleeper.pid()});
    EXPECT_TRUE(numbersIn(runTool({"fuser", "-v", file}).output).contains(sleeper.pid()));
    const auto action =
        IssueAction::quitApplication(sleeper.pid(), "Sleeper", core::ErrorExplainer::processStartTime(sleeper.pid()));

    for (bool quit : {false, true}) {
        auto answer = std::make_shared<std::optional<bool>>();
        IssueActionPerformer::perform(action, problemAt(file), nullptr, [answer](bool done) { *answer = done; });
        ASSERT_TRUE(runEventsUntil([] { return quitQuestion() != nullptr; }));
        auto* box = quitQuestion();
        EXPECT_EQ(box->text(), "Quit “Sleeper”?");
        const auto detail = box->informativeText().toStdString();
        EXPECT_NE(detail.find(std::to_string(sleeper.pid())), std::string::npos) << detail;
        EXPECT_NE(detail.find("/usr/bin/sleep"), std::string::npos) << detail;
        EXPECT_NE(detail.find("not saved"), std::string::npos) << detail;
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), "Cancel");
        EXPECT_EQ(box->escapeButton(), box->defaultButton());
        for (auto* button : box->buttons()) {
            if (button->text() == (quit ? "Quit" : "Cancel")) {
                static_cast<QPushButton*>(button)->click();
            }
        }
        ASSERT_TRUE(runEventsUntil([&] { return answer->has_value(); }));
        EXPECT_EQ(**answer, quit);
        if (!quit) {
            EXPECT_TRUE(sleeper.running()) << "Cancel keeps it";
        }
    }
    EXPECT_EQ(sleeper.endingSignal(), SIGTERM);
}

TEST_F(IssueActionPerformerTest, QuitRefusesOtherUsersProcessesStrangersAndEndedOnesWithoutAsking)
{
    sorvel::testing::LogRecorder log;
    installSleeperEntry();
    const auto file = dir / "held.txt";
    sorvel::testing::writeFile(file, "x");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(file.c_str(), 0644);

    auto refused = [&](std::int32_t pid, std::optional<std::uint64_t> startTime) {
        auto answer = std::make_shared<std::optional<bool>>();
        IssueActionPerformer::perform(IssueAction::quitApplication(pid, "Sleeper", startTime), problemAt(file), nullptr,
                                      [answer](bool done) { *answer = done; });
        EXPECT_TRUE(runEventsUntil([&] { return answer->has_value() || quitQuestion() != nullptr; }));
        EXPECT_EQ(quitQuestion(), nullptr) << "never asked";
        return answer->value_or(true) == false;
    };
    if (::geteuid() == 0) {
        Holder nobodys(file, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        ASSERT_TRUE(nobodys.running());
        EXPECT_TRUE(refused(nobodys.pid(), core::ErrorExplainer::processStartTime(nobodys.pid())));
        EXPECT_TRUE(nobodys.running()) << "another user's process is left alone";
        EXPECT_EQ(log.withMessage("Not a process of this user, not quit").size(), 1u);
    }

    Holder sleeper(file);
    const auto started = core::ErrorExplainer::processStartTime(sleeper.pid());
    ASSERT_TRUE(started);
    EXPECT_TRUE(refused(sleeper.pid(), *started + 1)) << "another process than the one explained";
    EXPECT_TRUE(sleeper.running());
    EXPECT_EQ(log.withMessage("Not a regular application, not quit").size(), 1u);
    // No menu application runs tail.
    sorvel::testing::PeerProcess tail({"/usr/bin/tail", "-f", "/dev/null"}, dir / "tail.log");
    ASSERT_TRUE(runEventsUntil([&] { return core::ErrorExplainer::processStartTime(tail.pid()).has_value(); }));
    EXPECT_TRUE(refused(tail.pid(), std::nullopt));
    EXPECT_EQ(log.withMessage("Not a regular application, not quit").size(), 2u);
}

// The window the polite quit closes: run only in a copy of this program that the next test starts on
// the display it runs on. It shows a window and ends normally once a window manager's close
// message (or ours) closed it.
TEST(IssueActionPerformerWindow, DISABLED_AWindowToClose)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("To be closed"));
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::printf("shown\n");
    std::fflush(stdout);
    EXPECT_TRUE(runEventsUntil([&] { return !window.isVisible(); }));
}

// A program with windows is asked through them, as its close button would: it ends by itself and
// is never signalled. The test runs again on an X display of its own, which this process and the
// program share.
TEST(IssueActionPerformerWindow, QuitClosesTheWindowsOfAProgramInsteadOfSignallingIt)
{
    const char* onDisplay = "SORVEL_ISSUE_WINDOW_ON_DISPLAY";
    if (std::getenv(onDisplay) == nullptr) {
        QProcess run;
        QProcessEnvironment extra;
        extra.insert(QString::fromLatin1(onDisplay), QStringLiteral("1"));
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        sorvel::testing::startOnDisplay(
            run, sorvel::testing::DisplayKind::x11,
            {QCoreApplication::applicationFilePath(),
             QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromLatin1(test->test_suite_name()),
                                                          QString::fromLatin1(test->name()))},
            extra);
        ASSERT_TRUE(run.waitForFinished(120000)) << "the run on the display did not end";
        const std::string output = run.readAll().toStdString();
        EXPECT_EQ(run.exitCode(), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    ScratchDir dir;
    sorvel::testing::PeerProcess program(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=IssueActionPerformerWindow.DISABLED_AWindowToClose"},
        dir / "program.log", {{"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(runEventsUntil([&] { return sorvel::testing::readFile(dir / "program.log").find("shown") != std::string::npos; }))
        << "the program's window did not show on " << std::getenv("DISPLAY") << " within 20 s: "
        << sorvel::testing::readFile(dir / "program.log");

    auto target = ProcessQuit::pin(program.pid(), "To be closed", std::nullopt);
    ASSERT_TRUE(target);
    std::optional<bool> ended;
    ProcessQuit::requestQuit(*target, [&](bool done) { ended = done; });
    ASSERT_TRUE(runEventsUntil([&] { return ended.has_value(); }));
    EXPECT_TRUE(*ended);
    // Looked at without reaping: the peer's own clean-up reaps it.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(program.pid()), &info, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(info.si_code, CLD_EXITED) << "ended by itself, not by a signal";
    EXPECT_EQ(info.si_status, 0) << sorvel::testing::readFile(dir / "program.log");
}

// Whoever may clear the immutable flag (root here) gets it cleared, as chattr set it and lsattr
// reads it; a missing item shows the unlock's failure banner.
TEST_F(IssueActionPerformerTest, UnlockClearsTheImmutableFlagOrShowsWhyNot)
{
    const auto file = dir / "locked.txt";
    sorvel::testing::writeFile(file, "a");
    if (!IssueAction::canActHere(IssueAction::Kind::unlock)) {
        GTEST_SKIP() << "needs the capability to clear the immutable flag; the ordinary user's side is "
                        "AnOrdinaryUserCannotUnlock";
    }
    if (runTool({"chattr", "+i", file}).status != 0) {
        GTEST_SKIP() << "the file system of " << dir.path() << " keeps no immutable flag";
    }
    EXPECT_NE(runTool({"lsattr", "-d", file}).output.substr(0, 20).find('i'), std::string::npos);
    EXPECT_EQ(performed(IssueAction::unlock(file), problemAt(file)), true);
    EXPECT_EQ(runTool({"lsattr", "-d", file}).output.substr(0, 20).find('i'), std::string::npos);
    EXPECT_TRUE(banners.reports.empty());

    const auto missing = dir / "missing.txt";
    EXPECT_EQ(performed(IssueAction::unlock(missing), problemAt(missing)), false);
    expectOneReport(banners, "Cannot unlock the item", TransferIssue::Operation::tags,
                    TransferIssue::Stage::setAttributes, FileLocation::local(missing));
}

class IssueActionPerformerWindowTest : public sorvel::testing::ShellTest {
protected:
    void TearDown() override
    {
        IssueActionPerformer::mainWindowController() = nullptr;
        windowServices().showDiskUsage = nullptr;
    }
};

// Rename and disk usage act in the main window: the pane goes to the item's folder with the item
// selected, and the disk-usage window opens on the mount point of the nearest existing entry.
TEST_F(IssueActionPerformerWindowTest, RenameAndDiskUsageActInTheMainWindow)
{
    ScratchDir dir;
    const auto file = dir / "a.txt";
    sorvel::testing::writeFile(file, "a");
    auto problem = problemAt(file);
    EXPECT_EQ(performed(IssueAction::rename(file), problem), true) << "nothing to act in, nothing done";

    MainWindowController controller(std::nullopt, std::nullopt);
    IssueActionPerformer::mainWindowController() = [&] { return &controller; };
    // The mount point is shown (and so scanned), not only its disk selected.
    using Shown = std::pair<std::optional<std::string>, std::optional<std::string>>;
    std::vector<Shown> shown;
    windowServices().showDiskUsage = [&](const std::optional<std::string>& initialPath,
                                         const std::optional<std::string>& selectingDiskOf,
                                         std::function<void(const std::string&)>) {
        shown.emplace_back(initialPath, selectingDiskOf);
    };
    EXPECT_EQ(performed(IssueAction::showDiskUsage("/proc/self/no/such/item"), problem), true);
    EXPECT_EQ(shown, (std::vector<Shown>{{std::string("/proc"), std::nullopt}}));

    EXPECT_EQ(performed(IssueAction::rename(file), problem), true);
    auto& pane = controller.activePane().model();
    EXPECT_EQ(pane.location(), FileLocation::local(dir.path()));
    EXPECT_TRUE(runEventsUntil([&] { return pane.selection().contains(FileLocation::local(file)); }));
}

// A file whose application needs a terminal where none is installed: its banner offers the way out its
// text names, another application chosen in the file's pane, and its Show selects the file in the
// pane of this program, never another file manager.
TEST_F(IssueActionPerformerWindowTest, TheNoTerminalBannerShowsTheFileInItsPaneAndOffersAnotherApplication)
{
    ScratchDir dir;
    ::mkdir((dir / "bus").c_str(), 0700);
    sorvel::testing::FakeFileManagerBus bus(dir / "bus");
    ASSERT_EQ(bus.failure(), "");
    const auto file = dir / "notes.txt";
    sorvel::testing::writeFile(file, "hello\n");
    MainWindowController controller(std::nullopt, std::nullopt);
    controller.window()->show();
    IssueActionPerformer::mainWindowController() = [&] { return &controller; };
    IssueActionPerformer::remedyPerformer() = [](const IssueAction& action, const ExplainedIssue& problem,
                                                 std::function<void(bool)> done) {
        IssueActionPerformer::perform(action, problem, nullptr, std::move(done));
    };
    ErrorCenter center;
    BannerStackView view(center);
    center.report(std::make_exception_ptr(PlatformError(PlatformError::launchDomain,
                                                        PlatformError::launchNeedsTerminal, "no terminal")),
                  QStringLiteral("Cannot open the item"), TransferIssue::Operation::open,
                  FileLocation::local(file), std::nullopt, TransferIssue::Stage::readSource, std::nullopt);
    ASSERT_EQ(view.rows().size(), 1u);
    auto& row = *view.rows().front();
    EXPECT_EQ(row.buttonTitles(), (QStringList{QStringLiteral("Open With Other Application…"),
                                               QStringLiteral("Show"), QStringLiteral("Details")}));

    auto& pane = controller.activePane().model();
    auto* show = row.button(QStringLiteral("Show"));
    ASSERT_NE(show, nullptr);
    show->click();
    EXPECT_TRUE(runEventsUntil([&] {
        return pane.location() == FileLocation::local(dir.path()) &&
               pane.selection() == LocationSet{FileLocation::local(file)};
    })) << "the file is not selected in the pane";
    QTest::qWait(300);
    EXPECT_EQ(bus.showItemsCalls(), 0u) << "another file manager was asked: " << bus.monitorLog();

    // Open With › Other… on the file, in its pane: the chooser asks, and Cancel opens nothing.
    controller.activePane().model().setSelection({});
    QString asked;
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            asked = dialog->windowTitle();
            dialog->reject();
        }
    });
    chooser.start(20);
    auto* other = row.button(QStringLiteral("Open With Other Application…"));
    ASSERT_NE(other, nullptr);
    other->click();
    EXPECT_TRUE(runEventsUntil([&] { return !asked.isEmpty(); })) << "no application was asked for";
    EXPECT_EQ(asked, QStringLiteral("Open With"));
    EXPECT_EQ(pane.selection(), LocationSet{FileLocation::local(file)});
    IssueActionPerformer::remedyPerformer() = nullptr;
}
