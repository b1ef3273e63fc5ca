// Entry point of the sorvel executable: checks for a display, then hands over to the application.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "Sorvel/App/AppDelegate.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

namespace {

bool hasDisplay()
{
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v != nullptr && *v != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    if (!hasDisplay()) {
        std::fprintf(stderr, "sorvel: no display found (set DISPLAY or WAYLAND_DISPLAY)\n");
        return 1;
    }
    // No thread of the program runs on past main: connections still open are closed and every kept
    // thread is joined before the statics go. A quit waits a few seconds at most for a thread stuck in
    // a system call (a hung network mount); the process then ends without destroying its statics.
    return sorvel::ProcessThreads::finish(sorvel::app::AppDelegate::main(argc, argv), false,
                                          sorvel::app::AppDelegate::stageWaitAtExit);
}
