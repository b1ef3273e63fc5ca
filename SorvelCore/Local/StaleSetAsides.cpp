#include "SorvelCore/Local/StaleSetAsides.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <sys/stat.h>

#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/Copy/LocalCopy.h"
#include "SorvelCore/Util/SorvelErrors.h"

namespace sorvel::core::StaleSetAsides {

namespace {

bool isUpperUuid(std::string_view text)
{
    return text.size() == 36 && uuidFromText(text) &&
           std::none_of(text.begin(), text.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
}

} // namespace

std::string newName(Entry::Kind kind)
{
    auto prefix = kind == Entry::Kind::partialCopy ? partPrefix : replacePrefix;
    return std::string(prefix) + uuidText(QUuid::createUuid());
}

bool isSetAsideName(std::string_view name)
{
    for (auto prefix : {partPrefix, replacePrefix}) {
        if (name.starts_with(prefix) && isUpperUuid(name.substr(prefix.size()))) {
            return true;
        }
    }
    return false;
}

std::vector<Entry> list(const std::string& folder)
{
    std::vector<std::string> names;
    if (int code = LocalCopy::listNames(folder, names); code != 0) {
        throw SorvelErrors::posix(code, folder);
    }
    std::vector<Entry> entries;
    for (const auto& name : names) {
        if (!isSetAsideName(name)) {
            continue;
        }
        const auto path = RemotePath::join(folder, name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            continue; // gone meanwhile
        }
        Entry entry;
        entry.kind = name.starts_with(partPrefix) ? Entry::Kind::partialCopy : Entry::Kind::replacedItem;
        entry.location = FileLocation::local(path);
        entry.name = name;
        entry.isFolder = S_ISDIR(st.st_mode);
        entry.size = S_ISREG(st.st_mode) ? st.st_size : 0;
        entry.modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace sorvel::core::StaleSetAsides
