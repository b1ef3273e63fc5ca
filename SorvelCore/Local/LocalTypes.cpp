// Almost every glob of the MIME database is "*.ext" (possibly "*.ext1.ext2"), which depends only on the
// part of a name from its first "."; such results are cached by that part. Names that a literal or
// wildcard glob could match ("Makefile", "README*", "*~") are judged by their whole name.
#include "SorvelCore/Local/LocalTypes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QMimeDatabase>
#include <QMimeType>
#include <QStandardPaths>

#include "SorvelPlatform/Copy/UniqueFd.h"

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
// The whole of a small file, or none when it cannot be read. Plain reads: a stream's locale set-up
// alone costs a fresh process more than reading the list.
std::optional<std::string> fileText(const std::string& path)
{
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0)
            return text;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

Special readSpecialPatterns()
{
    Special s;
    bool found = false;
    const auto folders = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                                                   QStandardPaths::LocateDirectory);
    for (const auto& folder : folders) {
        auto globs = fileText((folder + QStringLiteral("/globs2")).toStdString());
        if (!globs) {
            continue;
        }
        found = true;
        std::string_view rest(*globs);
        while (!rest.empty()) {
            auto newline = rest.find('\n');
            std::string_view line = rest.substr(0, newline);
            rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
            if (line.empty() || line[0] == '#') {
                continue;
            }
            auto first = line.find(':');
            auto second = first == std::string_view::npos ? std::string_view::npos : line.find(':', first + 1);
            if (second == std::string_view::npos) {
                continue;
            }
            auto end = line.find(':', second + 1);
            std::string pattern(line.substr(second + 1, end == std::string_view::npos ? end : end - second - 1));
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

enum class Judged { bySuffix, byWholeName, byMimeName };

TypeInfo lookUpMimeName(const std::string& mimeName)
{
    thread_local QMimeDatabase db;
    auto type = db.mimeTypeForName(QString::fromStdString(mimeName));
    if (!type.isValid())
        return TypeInfo{mimeName, std::nullopt};
    return infoOf(type);
}

// One kind of name (a suffix, a special name or a MIME name) and its type, looked up once when first
// read. Entries live as long as the process, since items anywhere may point at them.
class Entry {
public:
    Entry(Judged judged, std::string key) : judged_(judged), key_(std::move(key)) {}

    const TypeInfo& info() const
    {
        std::call_once(once_, [this] {
            switch (judged_) {
            case Judged::bySuffix:
                info_ = lookUp(key_.empty() ? std::string("x") : "x" + key_);
                break;
            case Judged::byWholeName:
                info_ = lookUp(key_);
                break;
            case Judged::byMimeName:
                info_ = lookUpMimeName(key_);
                break;
            }
            resolved_.store(true, std::memory_order_release);
        });
        return info_;
    }
    bool isResolved() const { return resolved_.load(std::memory_order_acquire); }
    TypeTexts texts() const { return {SharedText::lookedUpBy(identifier_), SharedText::lookedUpBy(description_)}; }

private:
    struct Identifier : SharedText::Source {
        const Entry* entry;
        explicit Identifier(const Entry* e) : entry(e) {}
        const std::string* text() const override { return &entry->info().identifier; }
        bool isResolved() const override { return entry->isResolved(); }
    };
    struct Description : SharedText::Source {
        const Entry* entry;
        explicit Description(const Entry* e) : entry(e) {}
        const std::string* text() const override
        {
            const auto& description = entry->info().description;
            return description ? &*description : nullptr;
        }
        bool isResolved() const override { return entry->isResolved(); }
    };

    Judged judged_;
    std::string key_;
    mutable std::once_flag once_;
    mutable TypeInfo info_;
    mutable std::atomic<bool> resolved_{false};
    Identifier identifier_{this};
    Description description_{this};
};

// Past this many kinds of name (a folder of numbered backups "*~" has one per name), types are looked
// up at once and held as plain texts.
constexpr std::size_t maxEntries = 8192;

class Cache {
public:
    explicit Cache(Judged judged) : judged_(judged) {}

    // The entry of `key`, or null once the cache is full.
    const Entry* find(const std::string& key)
    {
        {
            std::shared_lock lock(mutex_);
            if (auto it = map_.find(key); it != map_.end())
                return it->second.get();
        }
        std::unique_lock lock(mutex_);
        if (auto it = map_.find(key); it != map_.end())
            return it->second.get();
        if (map_.size() >= maxEntries)
            return nullptr;
        return map_.emplace(key, std::make_unique<Entry>(judged_, key)).first->second.get();
    }

private:
    Judged judged_;
    std::shared_mutex mutex_;
    std::unordered_map<std::string, std::unique_ptr<Entry>> map_;
};

// Never destroyed: items that outlive main may still read their types.
Cache& cacheFor(Judged judged)
{
    static auto* suffixes = new Cache(Judged::bySuffix);
    static auto* names = new Cache(Judged::byWholeName);
    static auto* mimeNames = new Cache(Judged::byMimeName);
    switch (judged) {
    case Judged::bySuffix:
        return *suffixes;
    case Judged::byWholeName:
        return *names;
    case Judged::byMimeName:
        return *mimeNames;
    }
    return *mimeNames;
}

// Names that a literal or wildcard glob could match are judged whole; all others by the part from
// their first ".".
std::pair<Judged, std::string> keyOf(const std::string& name)
{
    if (isSpecial(name))
        return {Judged::byWholeName, name};
    auto dot = name.find('.');
    return {Judged::bySuffix, dot == std::string::npos ? std::string() : name.substr(dot)};
}

TypeInfo infoFor(Judged judged, const std::string& key)
{
    if (const Entry* entry = cacheFor(judged).find(key))
        return entry->info();
    return Entry(judged, key).info();
}

TypeTexts textsFor(Judged judged, const std::string& key)
{
    if (const Entry* entry = cacheFor(judged).find(key))
        return entry->texts();
    auto info = Entry(judged, key).info();
    return {SharedText(info.identifier), SharedText(info.description)};
}

} // namespace

TypeInfo forFileName(const std::string& name)
{
    auto [judged, key] = keyOf(name);
    return infoFor(judged, key);
}

TypeInfo forMimeName(const std::string& mimeName)
{
    return infoFor(Judged::byMimeName, mimeName);
}

TypeTexts textsForFileName(const std::string& name)
{
    auto [judged, key] = keyOf(name);
    return textsFor(judged, key);
}

TypeTexts textsForMimeName(const std::string& mimeName)
{
    return textsFor(Judged::byMimeName, mimeName);
}

} // namespace sorvel::core::LocalTypes
