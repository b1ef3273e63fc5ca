// The new names of a batch rename under one rule (replace, add, numbered format), computed and checked
// as a whole before any item is renamed. Pure: the sheet calls it on every keystroke.
#pragma once

#include <set>
#include <string>
#include <variant>
#include <vector>

namespace sorvel::core::BatchRename {

struct Entry {
    std::string name;
    // Folders (and links to folders) keep their whole name; nothing is split off as an extension.
    bool isFolder = false;
    bool operator==(const Entry&) const = default;
};

struct Change {
    enum class Kind { replace, add, format };
    Kind kind = Kind::replace;
    // replace
    std::string find;
    std::string with;
    // add
    std::string text;
    bool before = false;
    // format
    std::string name;
    int start = 1;

    static Change replace(std::string find, std::string with);
    static Change add(std::string text, bool before);
    static Change format(std::string name, int start);
    bool operator==(const Change&) const = default;
};

struct Problem {
    enum class Kind { empty, invalidCharacter, duplicate, exists };
    Kind kind = Kind::empty;
    // The offending new name exactly as computed.
    std::string name;

    std::string message() const;
    bool operator==(const Problem&) const = default;
};

// How the destination folder's file system takes names. Linux names may hold ":", but vfat, exfat and
// SMB shares refuse it.
struct NameRules {
    bool refusesColon = false;
    bool operator==(const NameRules&) const = default;
};

using Result = std::variant<std::vector<std::string>, Problem>;

// One new name per entry in entry order, or the first problem. `existing` is every name in the folder,
// hidden ones included.
Result newNames(const std::vector<Entry>& entries, const Change& change, const std::set<std::string>& existing,
                NameRules rules = {});

// The name every comparison of a batch rename uses: canonical composition, then Unicode lower case, so
// that names differing only in case or composition are the same whatever the volume.
std::string matchKey(const std::string& name);

// The rules of the file system that holds `folderPath`, from the mount table.
NameRules rulesFor(const std::string& folderPath);
// File-system types that refuse ":" in a name.
bool refusesColon(const std::string& fsType);

} // namespace sorvel::core::BatchRename
