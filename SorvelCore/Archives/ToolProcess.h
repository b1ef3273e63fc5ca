// A command-line tool run as a child process without a shell: its standard error (and, when asked, its
// standard output) read line by line on the calling thread, and ended when the calling task is cancelled
// or, when given one, its time limit passes. A tool never outlives the program: it runs in a process
// group of its own, is killed by the kernel when the program dies (PR_SET_PDEATHSIG), and its group is
// killed when the program exits.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::core {

struct ToolRun {
    int status = 0;
    // The last complete standard-error lines (at most ToolProcess::keptLines), then the unfinished one.
    std::vector<std::string> lastStderrLines;
    bool cancelled = false;
    // The time limit passed and the tool was ended.
    bool timedOut = false;
};

namespace ToolProcess {

inline constexpr std::size_t keptLines = 8;

using LineHandler = std::function<void(const std::string&)>;

// Runs `tool` (an absolute path) with `arguments`. Standard input is the null device; standard output
// goes to the open descriptor `outputFd` when one is given, else to `onStdoutLine` when given, else to
// the null device. Throws std::system_error when the tool cannot be started.
ToolRun run(const std::string& tool, const std::vector<std::string>& arguments,
            const LineHandler& onStderrLine, const LineHandler& onStdoutLine = {}, int outputFd = -1);

// The same with a time limit: past it the tool gets SIGTERM, a moment later SIGKILL. A tool that does
// not end even then (one stuck in the kernel on a dead network mount) is left to a thread that reaps it
// whenever it ends, and the call returns with `timedOut` set.
ToolRun run(const std::string& tool, const std::vector<std::string>& arguments,
            const LineHandler& onStderrLine, const LineHandler& onStdoutLine,
            std::optional<std::chrono::milliseconds> timeLimit);

} // namespace ToolProcess

} // namespace sorvel::core
