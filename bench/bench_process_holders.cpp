// Finding the processes that hold one file open, with at least 500 processes running, as the write
// diagnostics window asks it: ours (a scan of /proc) against `lsof -n -t <path>`, alternating after a
// warm-up. Both answers are checked: the one holder and nobody else.
#include <fstream>
#include <stdexcept>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "SorvelCore/Diagnostics/ProcessInspector.h"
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
    const std::string lsofOutput = data / "lsof.out";

    Pairing pairing;
    pairing.title = "the holder of a file found among " + std::to_string(platform::ProcFS::allPIDs().size()) +
                    " processes";
    pairing.runs = 15;
    pairing.ours = {.label = "ours",
                    .work =
                        [&] {
                            auto result = core::ProcessInspector::scan(file, false, false);
                            if (result.processes.size() != 1 || result.processes.front().pid != holder) {
                                throw std::runtime_error("the scan did not name the one holder");
                            }
                        }};
    pairing.peer = {.label = "lsof -n -t",
                    .command = {"lsof", "-n", "-t", file},
                    .outputFile = lsofOutput,
                    .check = [&] {
                        std::ifstream in(lsofOutput);
                        std::stringstream text;
                        text << in.rdbuf();
                        return numbersIn(text.str()) == std::set<int>{holder} ? std::string()
                                                                              : "lsof did not name the one holder";
                    }};
    run(pairing);
    return exitStatus();
}
