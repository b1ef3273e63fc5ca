// A temporary folder for the local provider's tests, and a recorder of logged events.
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "SorvelLog/Logger/SorvelLogger.h"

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

class LogRecorder {
public:
    LogRecorder()
    {
        id_ = SorvelLogger::shared().addObserver([this](const LogEvent& e) {
            std::lock_guard lock(mutex_);
            events_.push_back(e);
        });
    }
    // Removal is queued behind the events already logged; waiting for it keeps them off a dead recorder.
    ~LogRecorder()
    {
        SorvelLogger::shared().removeObserver(id_);
        SorvelLogger::shared().flush();
    }
    std::vector<LogEvent> events()
    {
        SorvelLogger::shared().flush();
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<LogEvent> withAction(const std::string& action)
    {
        std::vector<LogEvent> out;
        for (auto& e : events())
            if (e.action == action)
                out.push_back(e);
        return out;
    }

private:
    QUuid id_;
    std::mutex mutex_;
    std::vector<LogEvent> events_;
};

} // namespace sorvel::testing
