// A command-line tool run as a child process without a shell: its standard error (and, when asked, its
// standard output) read line by line on the calling thread, and ended when the calling task is cancelled.
// A tool never outlives the program: it runs in a process group of its own, is killed by the kernel when
// the program dies (PR_SET_PDEATHSIG), and its group is killed when the program exits.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sorvel::core {

struct ToolRun {
    int status = 0;
    // The last complete standard-error lines (at most ToolProcess::keptLines), then the unfinished one.
    std::vector<std::string> lastStderrLines;
    bool cancelled = false;
};

namespace ToolProcess {

inline constexpr std::size_t keptLines = 8;

using LineHandler = std::function<void(const std::string&)>;

// Runs `tool` (an absolute path) with `arguments`. Standard input is the null device; standard output
// goes to the open descriptor `outputFd` when one is given, else to `onStdoutLine` when given, else to
// the null device. Throws std::system_error when the tool cannot be started.
ToolRun run(const std::string& tool, const std::vector<std::string>& arguments,
            const LineHandler& onStderrLine, const LineHandler& onStdoutLine = {}, int outputFd = -1);

} // namespace ToolProcess

} // namespace sorvel::core
