// The program's start as a user meets it: from the command to its first window on the screen, against
// pcmanfm-qt's, another Qt file manager, on the same X display (Xvfb) and D-Bus session, each a fresh
// process started by sorvel-bench-first-window and killed once its window is mapped. Both open the
// same folder with settings, caches and state of their own in fresh folders (none carried from one run
// to the next). Ours and pcmanfm-qt alternate after a warm-up; both outcomes are checked (a window came:
// the starter's exit status). The goal is at most 0.5 of pcmanfm-qt's time.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bench/Support/PairedTiming.h"

using namespace sorvel::bench;

int main(int argc, char** argv)
{
    // On a display of its own, with a session bus, as window_stalls.sh runs the program.
    if (std::getenv("SORVEL_PROGRAM_START_INNER") == nullptr) {
        ::setenv("SORVEL_PROGRAM_START_INNER", "1", 1);
        std::string self = selfPath();
        char* args[] = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                        const_cast<char*>("-screen 0 1600x1000x24"), const_cast<char*>("dbus-run-session"),
                        const_cast<char*>("--"), self.data(), nullptr};
        ::execvp("xvfb-run", args);
        return 2;
    }
    (void)argc;
    (void)argv;
    Scratch home("program-start-home");
    Scratch data("program-start");
    const std::string folder = data / "folder";
    runCommand({"mkdir", "-p", folder});
    makeEmptyFiles(folder, 1000);
    keepUserFoldersIn(home);
    ::setenv("SORVEL_APP_SUPPORT", (home / "support").c_str(), 1);
    // Each run starts with empty settings, caches and state, for both programs.
    auto freshFolders = [&] {
        for (const char* name : {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "support"}) {
            runCommand({"rm", "-rf", home / name});
            runCommand({"mkdir", "-m", "0700", home / name});
        }
    };
    Pairing pairing;
    pairing.title = "start to the first window, a folder of 1,000 entries";
    pairing.runs = 10;
    pairing.goal.time = 0.5;
    pairing.ours = {.label = "ours",
                    .command = {SORVEL_BENCH_FIRST_WINDOW, SORVEL_PROGRAM, folder},
                    .errorFile = data / "ours.err",
                    .before = freshFolders};
    pairing.peer = {.label = "pcmanfm-qt",
                    .command = {SORVEL_BENCH_FIRST_WINDOW, "pcmanfm-qt", folder},
                    .errorFile = data / "pcmanfm-qt.err",
                    .before = freshFolders};
    run(pairing);
    return exitStatus();
}
