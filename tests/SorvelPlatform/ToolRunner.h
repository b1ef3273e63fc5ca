// Runs a real tool as a test oracle: a command line through /bin/sh with optional standard input,
// answering its exit status and standard output. Tests only.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvel::testing {

struct ToolResult {
    int status = -1;
    std::string out;
};

inline ToolResult runTool(const std::string& command, const std::string& input = {})
{
    char inPath[] = "/tmp/sorvel-tool-in-XXXXXX";
    int fd = mkstemp(inPath);
    if (fd < 0)
        return {};
    if (!input.empty() && write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        close(fd);
        unlink(inPath);
        return {};
    }
    close(fd);
    ToolResult result;
    FILE* pipe = popen(("( " + command + " ) < " + inPath).c_str(), "r");
    if (pipe) {
        char buffer[65536];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            result.out.append(buffer, n);
        int raw = pclose(pipe);
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    unlink(inPath);
    return result;
}

inline std::string shellQuote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Debian's interpreter, whose standard library the tests use as the reference.
inline const char* python()
{
    return "/usr/bin/python3";
}

} // namespace sorvel::testing
