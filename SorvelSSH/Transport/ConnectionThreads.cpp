#include "SorvelSSH/Transport/ConnectionThreads.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace sorvel::ssh::ConnectionThreads {

namespace {

// Trivially destructible, so that they outlast every static a thread might still use at exit.
std::atomic<int> counted{0};
std::atomic<unsigned> finished{0};
thread_local bool insideConnectionThread = false;

// How long exit waits: until no connection thread is left, or until none has ended for a while (the
// threads of a connection still open at exit block in their reads and would keep the process waiting
// for nothing), and never longer than the limit.
constexpr auto quietLimit = std::chrono::milliseconds(250);
constexpr auto waitLimit = std::chrono::seconds(2);

void waitForEndingThreads()
{
    // Left out only when the exit comes from a connection thread itself.
    const int own = insideConnectionThread ? 1 : 0;
    const auto start = std::chrono::steady_clock::now();
    auto lastProgress = start;
    unsigned seen = finished.load();
    while (counted.load() > own) {
        const auto now = std::chrono::steady_clock::now();
        if (finished.load() != seen) {
            seen = finished.load();
            lastProgress = now;
        }
        if (now - lastProgress >= quietLimit || now - start >= waitLimit) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

} // namespace

void willLaunch()
{
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(waitForEndingThreads); });
    counted.fetch_add(1);
}

void notLaunched()
{
    counted.fetch_sub(1);
    finished.fetch_add(1);
}

int running()
{
    return counted.load();
}

ThreadScope::ThreadScope()
{
    insideConnectionThread = true;
}

ThreadScope::~ThreadScope()
{
    insideConnectionThread = false;
    finished.fetch_add(1);
    counted.fetch_sub(1);
}

} // namespace sorvel::ssh::ConnectionThreads
