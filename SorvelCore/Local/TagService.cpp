// Tag lists as the attribute stores them, case-insensitive merging by name, the FinderInfo label bits,
// and the all-or-nothing multi-item changes.
#include "SorvelCore/Local/TagService.h"

#include <charconv>
#include <exception>

#include <QString>

#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Local/LocalAttributeNames.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelPlatform/Plist/PropertyList.h"

namespace sorvel::core::TagService {

namespace Names = LocalAttributeNames;
using platform::PlistArray;
using platform::PlistValue;

namespace {

// Tag names are typed text: compared case-insensitively under canonical equivalence.
FinderTag decodeEntry(const std::string& entry)
{
    FinderTag tag;
    auto newline = entry.find('\n');
    tag.name = entry.substr(0, newline);
    if (newline != std::string::npos) {
        std::string colour = entry.substr(newline + 1);
        std::int64_t raw = 0;
        auto [end, ec] = std::from_chars(colour.data(), colour.data() + colour.size(), raw);
        if (ec == std::errc() && end == colour.data() + colour.size() && !colour.empty())
            tag.color = tagColorFromRaw(raw).value_or(TagColor::none);
    }
    return tag;
}

std::vector<FinderTag> xdgTags(const std::string& path)
{
    std::vector<FinderTag> result;
    auto bytes = XAttr::get(path, Names::xdgTags);
    if (!bytes)
        return result;
    std::string text(bytes->begin(), bytes->end());
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        std::string name = text.substr(start, comma - start);
        if (!name.empty() && name != std::string(1, '\0'))
            result.push_back({name, TagColor::none});
        start = comma + 1;
    }
    return result;
}

std::vector<FinderTag> merged(const std::vector<FinderTag>& tags)
{
    std::vector<FinderTag> result;
    for (const auto& tag : tags) {
        bool replaced = false;
        for (auto& kept : result) {
            if (sameName(kept.name, tag.name)) {
                kept = tag;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            result.push_back(tag);
    }
    return result;
}

bool identical(const std::vector<FinderTag>& a, const std::vector<FinderTag>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].color != b[i].color)
            return false;
    return true;
}

std::string joinedNames(const std::vector<FinderTag>& tags)
{
    std::string out;
    for (const auto& tag : tags)
        out += (out.empty() ? "" : ",") + tag.name;
    return out;
}

template <typename Transform>
SavedTags modify(const std::string& action, LogParams params, const std::vector<std::string>& paths,
                 Transform transform)
{
    params["count"] = std::to_string(paths.size());
    params["paths"] = logPaths(paths, 20);
    return withLoggedActionSync(action, LogCategory::tags, params, [&](ActionToken&) {
        SavedTags saved;
        try {
            for (const auto& path : paths) {
                auto current = tags(path, std::nullopt);
                auto next = transform(current);
                saved[path] = current;
                if (!identical(next, current))
                    write(next, path);
            }
        } catch (...) {
            auto error = std::current_exception();
            for (const auto& [path, list] : saved) {
                try {
                    write(list, path);
                } catch (...) {
                }
            }
            std::rethrow_exception(error);
        }
        return saved;
    });
}

} // namespace

std::vector<FinderTag> tags(const std::string& path, const std::optional<std::set<std::string>>& xattrNames)
{
    bool hasOurs = !xattrNames || xattrNames->contains(Names::userTags);
    if (hasOurs) {
        if (auto bytes = XAttr::get(path, Names::userTags))
            return parse(*bytes).value_or(std::vector<FinderTag>{});
    }
    // Without our attribute the names other Linux programs set are the item's tags, without colour.
    if (!xattrNames || xattrNames->contains(Names::xdgTags))
        return xdgTags(path);
    return {};
}

std::vector<FinderTag> tags(const std::string& path)
{
    auto result = tags(path, std::nullopt);
    Log::debug(LogCategory::tags, "read tags", LogParams{{"path", path}, {"count", std::to_string(result.size())}});
    return result;
}

std::optional<std::vector<FinderTag>> parse(const XAttr::Bytes& bytes)
{
    auto value = platform::PropertyList::tryRead(bytes);
    if (!value || !value->array())
        return std::nullopt;
    std::vector<FinderTag> result;
    for (const auto& element : *value->array()) {
        if (!element.string())
            return std::nullopt;
        result.push_back(decodeEntry(*element.string()));
    }
    return result;
}

XAttr::Bytes encode(const std::vector<FinderTag>& tags)
{
    PlistArray entries;
    for (const auto& tag : tags)
        entries.push_back(PlistValue(tag.name + "\n" + std::to_string(rawValue(tag.color))));
    return platform::BinaryPlist::write(PlistValue(std::move(entries)));
}

void write(const std::vector<FinderTag>& tags, const std::string& path)
{
    Names::requireAttributeCarrier(path);
    auto result = merged(tags);
    if (!result.empty()) {
        XAttr::set(path, Names::userTags, encode(result));
        std::string names = joinedNames(result);
        XAttr::set(path, Names::xdgTags, XAttr::Bytes(names.begin(), names.end()));
    } else {
        XAttr::remove(path, Names::userTags);
        XAttr::remove(path, Names::xdgTags);
    }
    TagColor label = TagColor::none;
    for (const auto& tag : result)
        if (tag.color != TagColor::none)
            label = tag.color;
    syncFinderInfoLabel(path, label);
}

void syncFinderInfoLabel(const std::string& path, TagColor color)
{
    auto info = XAttr::get(path, Names::finderInfo);
    if (!info || info->empty()) {
        if (color == TagColor::none)
            return;
        info = XAttr::Bytes(32, 0);
    }
    if (info->size() < 32)
        return;
    auto& byte = (*info)[9];
    byte = static_cast<std::uint8_t>((byte & 0xF1) | ((rawValue(color) * 2) & 0x0E));
    bool allZero = true;
    for (auto b : *info)
        allZero = allZero && b == 0;
    try {
        if (allZero)
            XAttr::remove(path, Names::finderInfo);
        else
            XAttr::set(path, Names::finderInfo, *info);
    } catch (...) {
    }
}

void setTags(const std::vector<FinderTag>& tags, const std::string& path)
{
    withLoggedActionSync("tags.set", LogCategory::tags, LogParams{{"path", path}, {"tags", joinedNames(tags)}},
                         [&](ActionToken&) { write(tags, path); });
}

bool sameName(const std::string& a, const std::string& b)
{
    QString x = QString::fromStdString(a).normalized(QString::NormalizationForm_C);
    QString y = QString::fromStdString(b).normalized(QString::NormalizationForm_C);
    return x.compare(y, Qt::CaseInsensitive) == 0;
}

SavedTags add(const FinderTag& tag, const std::vector<std::string>& paths)
{
    LogParams params{{"tag", tag.name}, {"color", std::to_string(rawValue(tag.color))}};
    return modify("tags.add", params, paths, [&](std::vector<FinderTag> list) {
        for (auto& existing : list) {
            if (sameName(existing.name, tag.name)) {
                existing = tag;
                return list;
            }
        }
        list.push_back(tag);
        return list;
    });
}

SavedTags remove(const std::string& name, const std::vector<std::string>& paths)
{
    return modify("tags.remove", LogParams{{"tag", name}}, paths, [&](const std::vector<FinderTag>& list) {
        std::vector<FinderTag> kept;
        for (const auto& t : list)
            if (!sameName(t.name, name))
                kept.push_back(t);
        return kept;
    });
}

SavedTags removeAll(const std::vector<std::string>& paths)
{
    return modify("tags.removeAll", LogParams{}, paths,
                  [](const std::vector<FinderTag>&) { return std::vector<FinderTag>{}; });
}

void restore(const SavedTags& saved)
{
    withLoggedActionSync("tags.restore", LogCategory::tags, LogParams{{"count", std::to_string(saved.size())}},
                         [&](ActionToken&) {
                             std::exception_ptr first;
                             for (const auto& [path, list] : saved) {
                                 try {
                                     write(list, path);
                                 } catch (...) {
                                     if (!first)
                                         first = std::current_exception();
                                 }
                             }
                             if (first)
                                 std::rethrow_exception(first);
                         });
}

std::string fallbackName(TagColor color)
{
    switch (color) {
    case TagColor::none:
        return L("None");
    case TagColor::gray:
        return L("Gray");
    case TagColor::green:
        return L("Green");
    case TagColor::purple:
        return L("Purple");
    case TagColor::blue:
        return L("Blue");
    case TagColor::yellow:
        return L("Yellow");
    case TagColor::red:
        return L("Red");
    case TagColor::orange:
        return L("Orange");
    }
    return L("None");
}

std::vector<FinderTag> customTags(const std::string& finderPlistPath)
{
    std::vector<FinderTag> result;
    FILE* file = std::fopen(finderPlistPath.c_str(), "rb");
    if (!file)
        return result;
    XAttr::Bytes bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && bytes.size() <= platform::BinaryPlist::maxInputSize)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    auto root = platform::PropertyList::tryRead(bytes);
    if (!root)
        return result;
    const PlistValue* node = &*root;
    for (const char* key : {"values", "FinderTagDict", "value", "FinderTags"}) {
        node = node->find(key);
        if (!node)
            return result;
    }
    if (!node->array())
        return result;
    for (const auto& entry : *node->array()) {
        const PlistValue* name = entry.find("n");
        if (!name || !name->string() || name->string()->empty())
            continue;
        TagColor color = TagColor::none;
        if (const PlistValue* l = entry.find("l"); l && l->integer())
            color = tagColorFromRaw(*l->integer()).value_or(TagColor::none);
        bool taken = false;
        for (const auto& t : result)
            taken = taken || sameName(t.name, *name->string());
        if (!taken)
            result.push_back({*name->string(), color});
    }
    return result;
}

std::vector<FinderTag> customTags()
{
    return customTags(RealHome::path() + "/Library/SyncedPreferences/com.apple.finder.plist");
}

std::vector<FinderTag> standardTags(bool includeCustom)
{
    return withLoggedActionSync(
        "tags.standard", LogCategory::tags, LogParams{{"includeCustom", includeCustom ? "true" : "false"}},
        [&](ActionToken& token) {
            std::vector<FinderTag> list;
            // Linux has no system label names, so the colour names stand.
            for (TagColor c : {TagColor::red, TagColor::orange, TagColor::yellow, TagColor::green, TagColor::blue,
                               TagColor::purple, TagColor::gray})
                list.push_back({fallbackName(c), c});
            std::size_t custom = 0;
            if (includeCustom) {
                for (const auto& tag : customTags()) {
                    bool taken = false;
                    for (const auto& t : list)
                        taken = taken || sameName(t.name, tag.name);
                    if (!taken) {
                        list.push_back(tag);
                        ++custom;
                    }
                }
            }
            token.succeed({{"count", std::to_string(list.size())}, {"custom", std::to_string(custom)}});
            return list;
        });
}

} // namespace sorvel::core::TagService
