// The desktop's own view of a freedesktop Trash, for the tests that check ours against it: what gio
// lists and what lies in the Trash's folders on disk. gio reads the Trash only through gvfsd's trash
// backend (started by D-Bus in a session bus of the test's own), which learns of changes through file
// monitors a moment after they happen, later still on a loaded machine or where a desktop's gvfs
// daemons already run. So a test asks gio again until it agrees, within a deadline, and checks the
// folders on disk as well.
#pragma once

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

struct GioTrashList {
    ToolResult result;
    std::set<std::string> originals; // from its "trash:///NAME<TAB>ORIGINAL" lines
};

// `gio trash ARGS...` in a session bus of its own; `env` adds HOME, XDG_DATA_HOME and the like.
inline ToolResult gioTrash(const std::vector<std::string>& arguments, std::map<std::string, std::string> env = {})
{
    std::vector<std::string> argv{SORVEL_PEERS_DIR "/session_bus.sh", "gio", "trash"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    env.emplace("LC_ALL", "C.UTF-8");
    return runTool(argv, env);
}

// The original paths gio lists; the bus daemon's chatter is skipped.
inline GioTrashList gioTrashList(const std::map<std::string, std::string>& env = {})
{
    GioTrashList list{gioTrash({"--list"}, env), {}};
    std::istringstream lines(list.result.output);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        if (line.rfind("trash:///", 0) == 0 && tab != std::string::npos) {
            list.originals.insert(line.substr(tab + 1));
        }
    }
    return list;
}

// Asks gio again until the original paths it lists, narrowed to those `keep` accepts, are `expected`.
// Fails after `deadline` naming what it waited for and gio's last answer.
inline ::testing::AssertionResult gioListsInTheTrash(
    const std::set<std::string>& expected, const std::string& what, const std::map<std::string, std::string>& env = {},
    const std::function<bool(const std::string&)>& keep = [](const std::string&) { return true; },
    std::chrono::seconds deadline = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        GioTrashList list = gioTrashList(env);
        std::set<std::string> listed;
        for (const auto& original : list.originals) {
            if (keep(original)) {
                listed.insert(original);
            }
        }
        if (list.result.status == 0 && listed == expected) {
            return ::testing::AssertionSuccess();
        }
        if (std::chrono::steady_clock::now() >= end) {
            std::string shown;
            for (const auto& path : listed) {
                shown += "\n  " + path;
            }
            return ::testing::AssertionFailure()
                   << "gio trash --list did not come to list " << what << " (" << expected.size() << " items) within "
                   << deadline.count() << " s; its last answer (status " << list.result.status << ") listed "
                   << listed.size() << ":" << shown << "\n" << list.result.output.substr(0, 4000);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// A Trash as it lies on disk under `trash` (".../Trash" or a volume's ".Trash-UID"): the original path
// of every info file by the name of its item, and the names in its files folder.
struct TrashOnDisk {
    std::map<std::string, std::string> originals;
    std::set<std::string> files;

    std::set<std::string> originalPaths() const
    {
        std::set<std::string> paths;
        for (const auto& [name, path] : originals) {
            paths.insert(path);
        }
        return paths;
    }
    // Every item has its info file and every info file its item.
    bool consistent() const
    {
        std::set<std::string> named;
        for (const auto& [name, path] : originals) {
            named.insert(name);
        }
        return named == files;
    }
};

inline TrashOnDisk trashOnDisk(const std::string& trash)
{
    // The percent-encoding of the Path= key, decoded.
    auto decoded = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    auto namesIn = [](const std::string& folder) {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    };
    TrashOnDisk disk;
    const std::string suffix = ".trashinfo";
    for (const auto& name : namesIn(trash + "/info")) {
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        std::istringstream lines(readFile(trash + "/info/" + name));
        std::string original;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Path=", 0) == 0) {
                original = decoded(line.substr(5));
            }
        }
        disk.originals[name.substr(0, name.size() - suffix.size())] = original;
    }
    for (const auto& name : namesIn(trash + "/files")) {
        disk.files.insert(name);
    }
    return disk;
}

} // namespace sorvel::testing
