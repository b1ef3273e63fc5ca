// The threads of this process besides the calling one, by the names the kernel shows (/proc/self/task):
// what a test or a driver checks at the end of main, where every thread of the program must be gone,
// started through the registry or not.
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace sorvel::testing {

inline std::vector<std::string> otherThreads()
{
    std::vector<std::string> names;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return {"(no /proc/self/task)"};
    }
    const std::string self = std::to_string(::syscall(SYS_gettid));
    while (const dirent* entry = ::readdir(tasks)) {
        const std::string id = entry->d_name;
        if (id == "." || id == ".." || id == self) {
            continue;
        }
        std::string name;
        std::getline(std::ifstream("/proc/self/task/" + id + "/comm"), name);
        names.push_back(name.empty() ? id : name);
    }
    ::closedir(tasks);
    return names;
}

inline std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

} // namespace sorvel::testing
