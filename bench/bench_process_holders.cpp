// Finding the processes that hold one file open, with at least 500 processes running, as the write
// diagnostics window asks it: ours (a scan of /proc, in a fresh process that prints the holders' ids as
// the peers do) against `fuser <path>` and `lsof -n -t <path>`, alternating after a warm-up. Every
// answer is checked the same way: the one holder and nobody else.
#include <fstream>
#include <stdexcept>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "SorvelPlatform/Proc/ProcFS.h"
#include "bench/Support/PairedTiming.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel;
using namespace sorvel::bench;
using namespace sorvel::testsupport;

namespace {

constexpr std::size_t wantedProcesses = 500;

} // namespace

int main()
{
    Scratch data("holders");
    const std::string file = data / "held.txt";
    writeFile(file, "x");
    std::vector<std::unique_ptr<Child>> children;
    children.push_back(
        std::make_unique<Child>(std::vector<std::string>{"sleep", "3600"}, ChildOptions{file, std::nullopt, -1}));
    while (platform::ProcFS::allPIDs().size() < wantedProcesses) {
        children.push_back(std::make_unique<Child>(std::vector<std::string>{"sleep", "3600"}));
    }
    waitForLink(children.front()->pid(), "fd/0", file);
    const int holder = children.front()->pid();
    const std::string title = "the holder of a file found among " +
                              std::to_string(platform::ProcFS::allPIDs().size()) + " processes";
    // Each side's standard output names the holders.
    auto namesTheHolder = [holder](const std::string& output) {
        return [holder, output] {
            std::ifstream in(output);
            std::stringstream text;
            text << in.rdbuf();
            return numbersIn(text.str()) == std::set<int>{holder} ? std::string()
                                                                  : output + " does not name the one holder";
        };
    };
    const std::string oursOutput = data / "ours.out";
    const std::string peerOutput = data / "peer.out";
    for (const auto& [peer, goal] : {std::pair<std::vector<std::string>, double>{{"fuser", file}, 1.0},
                                     std::pair<std::vector<std::string>, double>{{"lsof", "-n", "-t", file}, 0.4}}) {
        Pairing pairing;
        pairing.title = title + " (against " + peer.front() + ")";
        pairing.runs = 15;
        pairing.goal.time = goal;
        pairing.ours = {.label = "ours",
                        .command = {engineCommand(), "holders", file},
                        .outputFile = oursOutput,
                        .check = namesTheHolder(oursOutput)};
        std::string label;
        for (std::size_t i = 0; i + 1 < peer.size(); ++i) {
            label += (i == 0 ? "" : " ") + peer[i];
        }
        pairing.peer = {.label = label,
                        .command = peer,
                        .outputFile = peerOutput,
                        .errorFile = "/dev/null",
                        .check = namesTheHolder(peerOutput)};
        if (wanted(pairing.title)) {
            run(pairing);
        }
    }
    return exitStatus();
}
