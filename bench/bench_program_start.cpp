// The program's start as a user meets it: from the command to its first window on the screen, against
// pcmanfm-qt's, another Qt file manager, on the same X display (Xvfb) and D-Bus session, each a fresh
// process started by sorvel-bench-first-window and killed once its window is mapped. Both open the
// same folder with settings, caches and state of their own in fresh folders (none carried from one run
// to the next). Ours and pcmanfm-qt alternate after a warm-up; both outcomes are checked (a window came:
// the starter's exit status). The goal is at most 0.5 of pcmanfm-qt's time.
//
// The time compared is the starter's own, from the program's start to its window's map. A second line
// gives the whole run of the starter as well, which also holds the starter's start, the X server's
// clean-up of the client before (each side paid for the other's there) and the killed program's end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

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
    // The starter's time, and the whole run beside it for the second line.
    std::vector<double> oursWhole;
    std::vector<double> peerWhole;
    auto starterTime = [](const std::string& file, std::vector<double>& whole) {
        return [file, &whole](double measured) -> std::optional<double> {
            double seconds = 0;
            std::ifstream in(file);
            if (!(in >> seconds) || seconds <= 0) {
                return std::nullopt;
            }
            whole.push_back(measured);
            return seconds;
        };
    };
    const std::string title = "start to the first window, a folder of 1,000 entries";
    Pairing pairing;
    pairing.title = title;
    pairing.runs = 10;
    pairing.goal.time = 0.5;
    pairing.ours = {.label = "ours",
                    .command = {SORVEL_BENCH_FIRST_WINDOW, SORVEL_PROGRAM, folder},
                    .outputFile = data / "ours.time",
                    .errorFile = data / "ours.err",
                    .before = freshFolders,
                    .timed = starterTime(data / "ours.time", oursWhole)};
    pairing.peer = {.label = "pcmanfm-qt",
                    .command = {SORVEL_BENCH_FIRST_WINDOW, "pcmanfm-qt", folder},
                    .outputFile = data / "pcmanfm-qt.time",
                    .errorFile = data / "pcmanfm-qt.err",
                    .before = freshFolders,
                    .timed = starterTime(data / "pcmanfm-qt.time", peerWhole)};
    const auto result = run(pairing);
    if (result.outcomesRight) {
        // The warm-up's runs are the first of each; the pairs are the rest, in order.
        oursWhole.erase(oursWhole.begin());
        peerWhole.erase(peerWhole.begin());
        std::vector<double> ratios;
        for (std::size_t i = 0; i < oursWhole.size() && i < peerWhole.size(); ++i) {
            ratios.push_back(oursWhole[i] / peerWhole[i]);
        }
        auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            const auto n = values.size();
            return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
        };
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s, the starter's whole run (its start, the X server's clean-up before, the killed "
                      "program's end): ours %.0f ms, pcmanfm-qt %.0f ms; ratio median %.2f (no goal)",
                      title.c_str(), median(oursWhole) * 1e3, median(peerWhole) * 1e3, median(ratios));
        note(line);
    }
    return exitStatus();
}
