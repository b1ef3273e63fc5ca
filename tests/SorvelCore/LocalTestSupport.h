// A temporary folder for the local provider's tests, and a recorder of logged events.
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "SorvelLog/Logger/SorvelLogger.h"
#include "tests/Support/LogRecorder.h"

namespace sorvel::testing {

class LocalTempDir {
public:
    LocalTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sorvel-local-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~LocalTempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string at(const std::string& name) const { return path_ + "/" + name; }
    std::string file(const std::string& name, const std::string& content = "x", mode_t mode = 0644) const
    {
        std::string p = at(name);
        int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, mode);
        [[maybe_unused]] auto n = ::write(fd, content.data(), content.size());
        ::close(fd);
        return p;
    }

private:
    std::string path_;
};

} // namespace sorvel::testing
