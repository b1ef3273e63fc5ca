// Almost every glob of the MIME database is "*.ext" (possibly "*.ext1.ext2"), which depends only on the
// part of a name from its first "."; such results are cached by that part. Names that a literal or
// wildcard glob could match ("Makefile", "README*", "*~") are always asked of the database.
#include "SorvelCore/Local/LocalTypes.h"

#include <fnmatch.h>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QMimeDatabase>
#include <QMimeType>

namespace sorvel::core::LocalTypes {

namespace {

struct Special {
    std::unordered_set<std::string> literals; // lower-cased
    std::vector<std::string> wildcards;
};

bool suffixOnly(const QString& pattern)
{
    return pattern.startsWith(QLatin1String("*.")) && !pattern.mid(1).contains(QLatin1Char('*')) &&
           !pattern.mid(1).contains(QLatin1Char('?')) && !pattern.mid(1).contains(QLatin1Char('['));
}

const Special& specialPatterns()
{
    static const Special special = [] {
        Special s;
        QMimeDatabase db;
        for (const auto& type : db.allMimeTypes()) {
            for (const auto& pattern : type.globPatterns()) {
                if (suffixOnly(pattern))
                    continue;
                bool wildcard = pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?')) ||
                                pattern.contains(QLatin1Char('['));
                if (wildcard)
                    s.wildcards.push_back(pattern.toStdString());
                else
                    s.literals.insert(pattern.toLower().toStdString());
            }
        }
        return s;
    }();
    return special;
}

bool isSpecial(const std::string& name)
{
    const auto& special = specialPatterns();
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
