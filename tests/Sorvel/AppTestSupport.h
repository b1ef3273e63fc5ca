// Helpers of the application's tests: the state-file fixtures and running the event loop until a
// condition holds.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QDeadlineTimer>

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
// ever decides that a test fails, never that it passes.
template <typename Predicate> bool runEventsUntil(Predicate done)
{
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace sorvel::testing
