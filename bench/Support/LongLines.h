// The line `ls -la` writes for an entry (mode, links, owner, group, size, date, name), so that a
// benchmark's side writes what its peer writes.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "SorvelBase/Model/FileItem.h"

namespace sorvel::bench {

inline void appendLongLine(std::string& out, const FileItem& item)
{
    std::time_t when = item.modified ? std::chrono::system_clock::to_time_t(*item.modified) : 0;
    std::tm local{};
    ::localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%b %e %H:%M", &local);
    char figures[160];
    const char type = isDirectoryLike(item.kind) ? 'd' : item.kind == FileKind::symlink ? 'l' : '-';
    std::snprintf(figures, sizeof figures, "%c%s 1 %s %s %lld %s ", type,
                  item.permissionString().value_or("---------").c_str(), item.owner ? item.owner->c_str() : "?",
                  item.group ? item.group->c_str() : "?", static_cast<long long>(item.size.value_or(0)), date);
    out += figures;
    out += item.name;
    out += '\n';
}

} // namespace sorvel::bench
