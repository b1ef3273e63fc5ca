// Where an item's icon comes from: its own file, or its type alone (for items on servers and network
// mounts, whose files are slow to read).
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "SorvelBase/Model/FileItem.h"

namespace sorvel::core {

struct IconSource {
    enum class Kind { file, type };
    Kind kind = Kind::type;
    std::string path; // for `file`

    static IconSource file(std::string path) { return {Kind::file, std::move(path)}; }
    static IconSource type() { return {Kind::type, {}}; }
    bool operator==(const IconSource& other) const
    {
        return kind == other.kind && (kind == Kind::type || path == other.path);
    }

    static IconSource choose(const FileItem& item, const std::vector<std::string>& networkMounts);
};

} // namespace sorvel::core
