// The kit when no further thread can be started: each case runs again in a child process under a user
// id of its own, whose thread limit (RLIMIT_NPROC) the child lowers to what it needs, so the kernel
// itself refuses the next thread with EAGAIN. A user id nobody else has keeps other processes out of
// the count.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/ForEachConcurrently.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace std::chrono_literals;

namespace {

constexpr const char* childFlag = "SORVEL_THREAD_LIMIT_CHILD";

bool inChild() { return std::getenv(childFlag) != nullptr; }

// Runs the current test again in a child under a private user id.
void runInChild()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const uid_t uid = 1'500'000'000 + static_cast<uid_t>(::getpid() % 1'000'000);
    sorvel::testing::ReachableProgram program;
    std::vector<std::string> argv{"env", std::string(childFlag) + "=1", "TMPDIR=/tmp", "TEST_TMPDIR=/tmp"};
    for (const auto& part : sorvel::testing::asUserPrefix(uid)) {
        argv.push_back(part);
    }
    argv.insert(argv.end(), {program.path(), filter});
    auto result = sorvel::testing::runTool(argv);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

// In the test's own process: runs the case in the child and answers false. In the child: true.
bool inThreadLimitedChild()
{
    if (inChild()) {
        return true;
    }
    if (::geteuid() != 0) {
        [] { GTEST_SKIP() << "a private user id for the child needs root"; }();
        return false;
    }
    runInChild();
    return false;
}

int threadsOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:")) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// Lets this process start `more` threads beyond those it has; the user id is ours alone, so its
// task count is this process's thread count.
void allowMoreThreads(int more)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &limit), 0);
    limit.rlim_cur = static_cast<rlim_t>(threadsOfThisProcess() + more);
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &limit), 0);
}

void liftThreadLimit()
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &limit), 0);
}

void expectThreadStartFailure(const SorvelError& error)
{
    auto identity = error.issueIdentity();
    EXPECT_EQ(identity.domain, IssueDomain::posix);
    EXPECT_EQ(identity.code, EAGAIN);
    EXPECT_NE(identity.message.find("thread"), std::string::npos) << identity.message;
}

} // namespace

TEST(ConcurrencyThreadLimit, ATaskGroupThatCannotStartAllWorkersStopsTheOthersAndThrowsOneError)
{
    if (!inThreadLimitedChild()) {
        return;
    }
    allowMoreThreads(3);
    std::atomic<int> entered{0};
    std::atomic<int> left{0};
    std::vector<int> items(8);
    try {
        forEachConcurrently(items, 8, [&](int) {
            ++entered;
            try {
                sleepFor(1h);
            } catch (...) {
                ++left;
                throw;
            }
        });
        ADD_FAILURE() << "the group ran without its workers";
    } catch (const SorvelError& error) {
        expectThreadStartFailure(error);
    }
    // Every worker that began was cancelled and had ended before the call returned.
    EXPECT_LE(entered.load(), 3);
    EXPECT_EQ(entered.load(), left.load());
}

TEST(ConcurrencyThreadLimit, OffloadThatFindsNoWorkerThrowsAndItsWorkNeverRuns)
{
    if (!inThreadLimitedChild()) {
        return;
    }
    allowMoreThreads(0);
    std::atomic<bool> ran{false};
    try {
        offload([&] { ran = true; });
        ADD_FAILURE() << "offload returned without a worker";
    } catch (const SorvelError& error) {
        expectThreadStartFailure(error);
    }
    liftThreadLimit();
    // The pool takes jobs in order: work still queued from the failed call would run before this.
    EXPECT_EQ(offload([] { return 7; }), 7);
    EXPECT_FALSE(ran.load());
}
