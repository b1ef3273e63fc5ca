// Almost every glob of the MIME database is "*.ext" (possibly "*.ext1.ext2"), which depends only on the
// part of a name from its first "."; such results are cached by that part. Names that a literal or
// wildcard glob could match ("Makefile", "README*", "*~") are always asked of the database.
#include "SorvelCore/Local/LocalTypes.h"

#include <algorithm>
#include <fnmatch.h>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QMimeDatabase>
#include <QMimeType>
#include <QStandardPaths>

namespace sorvel::core::LocalTypes {

namespace {

struct Special {
    std::unordered_set<std::string> literals; // lower-cased
    std::vector<std::string> wildcards;
    // No pattern list was found: every name is asked of the database.
    bool everyName = false;
};

bool suffixOnly(std::string_view pattern)
{
    return pattern.starts_with("*.") && pattern.find_first_of("*?[", 1) == std::string_view::npos;
}

// The patterns are read from the "globs2" lists beside the database the lookups use (lines of
// "weight:type:pattern[:flags]"), a few hundred lines: asking the database for its types would parse
// the description of every one of them, which a fresh process pays for before its first listing.
Special readSpecialPatterns()
{
    Special s;
    bool found = false;
    const auto folders = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                   QStandardPaths::LocateDirectory);
    for (const auto& folder : folders) {
        std::ifstream globs((folder + QStringLiteral("/globs2")).toStdString());
        if (!globs) {
            continue;
        }
        found = true;
        std::string line;
        while (std::getline(globs, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            auto first = line.find(':');
            auto second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
            if (second == std::string::npos) {
                continue;
            }
            auto end = line.find(':', second + 1);
            std::string pattern = line.substr(second + 1, end == std::string::npos ? end : end - second - 1);
            if (pattern.empty() || suffixOnly(pattern)) {
                continue;
            }
            if (pattern.find_first_of("*?[") != std::string::npos) {
                s.wildcards.push_back(pattern);
            } else {
                for (auto& c : pattern) {
                    c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                }
                s.literals.insert(pattern);
            }
        }
    }
    std::sort(s.wildcards.begin(), s.wildcards.end());
    s.wildcards.erase(std::unique(s.wildcards.begin(), s.wildcards.end()), s.wildcards.end());
    s.everyName = !found;
    return s;
}

const Special& specialPatterns()
{
    static const Special special = readSpecialPatterns();
    return special;
}

bool isSpecial(const std::string& name)
{
    const auto& special = specialPatterns();
    if (special.everyName)
        return true;
    std::string lower = name;
    for (auto& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (special.literals.contains(lower))
        return true;
    for (const auto& pattern : special.wildcards)
        if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            return true;
    return false;
}

TypeInfo infoOf(const QMimeType& type)
{
    TypeInfo info{type.name().toStdString(), std::nullopt};
    QString comment = type.comment();
    if (!comment.isEmpty())
        info.description = comment.toStdString();
    return info;
}

TypeInfo lookUp(const std::string& name)
{
    thread_local QMimeDatabase db;
    return infoOf(db.mimeTypeForFile(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                                     QMimeDatabase::MatchExtension));
}

class Cache {
public:
    template <typename Make> TypeInfo get(const std::string& key, Make make)
    {
        {
            std::shared_lock lock(mutex_);
            if (auto it = map_.find(key); it != map_.end())
                return it->second;
        }
        TypeInfo info = make();
        std::unique_lock lock(mutex_);
        if (map_.size() < 8192)
            map_.emplace(key, info);
        return info;
    }

private:
    std::shared_mutex mutex_;
    std::unordered_map<std::string, TypeInfo> map_;
};

Cache& suffixCache()
{
    static Cache cache;
    return cache;
}

Cache& mimeCache()
{
    static Cache cache;
    return cache;
}

} // namespace

TypeInfo forFileName(const std::string& name)
{
    if (isSpecial(name))
        return lookUp(name);
    auto dot = name.find('.');
    std::string key = dot == std::string::npos ? std::string() : name.substr(dot);
    return suffixCache().get(key, [&] { return lookUp(key.empty() ? std::string("x") : "x" + key); });
}

TypeInfo forMimeName(const std::string& mimeName)
{
    return mimeCache().get(mimeName, [&] {
        thread_local QMimeDatabase db;
        auto type = db.mimeTypeForName(QString::fromStdString(mimeName));
        if (!type.isValid())
            return TypeInfo{mimeName, std::nullopt};
        return infoOf(type);
    });
}

} // namespace sorvel::core::LocalTypes
