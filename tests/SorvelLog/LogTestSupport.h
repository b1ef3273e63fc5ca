// Shared pieces of the logger tests: a private temporary log folder, a mirror that records what it is
// given, and readers of journal files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::testing {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "SorvelLogTest-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct MirrorLine {
    LogLevel level;
    std::string category;
    std::string text;
};

class RecordingMirror {
public:
    SorvelLogger::MirrorSink sink()
    {
        return [this](LogLevel level, const std::string& category, const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back({level, category, text});
        };
    }
    std::vector<MirrorLine> lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<MirrorLine> lines_;
};

inline std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::string> journalNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        if (name.starts_with("sorvel-") && name.ends_with(".jsonl")) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string shellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Every line of the file is a JSON object for jq, and python's compact sorted re-encoding gives the
// very same bytes back: the keys are sorted at every depth and nothing is padded.
inline void expectCanonicalJournal(const std::string& path)
{
    EXPECT_EQ(std::system(("jq -e 'type == \"object\"' " + shellQuote(path) + " >/dev/null").c_str()), 0);
    const char* script = "import json,sys\n"
                         "for raw in open(sys.argv[1], encoding='utf-8'):\n"
                         "    line = raw[:-1] if raw.endswith('\\n') else sys.exit('no line feed')\n"
                         "    again = json.dumps(json.loads(line), sort_keys=True, separators=(',', ':'), "
                         "ensure_ascii=False)\n"
                         "    if again != line: sys.exit('not canonical: ' + line)\n";
    EXPECT_EQ(std::system(("python3 -c " + shellQuote(script) + " " + shellQuote(path)).c_str()), 0);
}

inline WallClock::time_point utcTime(int year, int month, int day, int hour, int minute, int second,
                                     int millis = 0)
{
    using namespace std::chrono;
    sys_days date = std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                    std::chrono::day(static_cast<unsigned>(day));
    return time_point_cast<WallClock::duration>(date + hours(hour) + minutes(minute) + seconds(second) +
                                                milliseconds(millis));
}

} // namespace sorvel::testing
