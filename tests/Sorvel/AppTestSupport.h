// Helpers of the application's tests: the state-file fixtures, running the event loop until a
// condition holds, and running one test as an ordinary user.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/Support/AsNobody.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

// A file of tests/fixtures/appstate, whole.
inline std::string appStateFixture(const std::string& name)
{
    std::ifstream in(std::string(SORVEL_FIXTURES_DIR) + "/appstate/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the event loop until `done` holds; false when it did not within a generous bound, which only
// ever decides that a test fails, never that it passes (or, with a bound of the caller's, how long the
// test gives something that should not happen the chance to happen).
template <typename Predicate> bool runEventsUntil(Predicate done, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// CI runs as root, whom no permission stops. As root, this runs the current test again in a copy of the
// test program as the user nobody (its own temporary folders and all) and checks that it passed; the
// caller then returns. As anyone else it returns false, and the test goes on itself.
// Runs the current test again in a copy of the test program started through `prefix` (a command
// that runs the rest of its arguments), with `environment` added, and checks that it passed. The test
// program gives the child private XDG folders of its own.
inline void runCurrentTestAgain(std::vector<std::string> prefix, std::map<std::string, std::string> environment)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // A copy every user may reach: the checkout may be a folder only its owner enters.
    ReachableProgram self;
    prefix.insert(prefix.end(), {self.path(), "--gtest_filter=" + name});
    environment.emplace("QT_QPA_PLATFORM", "offscreen");
    auto result = runTool(prefix, environment);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("[  PASSED  ] 1 test"), std::string::npos) << result.output;
}

inline bool ranAsNobody()
{
    if (::geteuid() != 0) {
        return false;
    }
    runCurrentTestAgain({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, {});
    return true;
}

} // namespace sorvel::testing
