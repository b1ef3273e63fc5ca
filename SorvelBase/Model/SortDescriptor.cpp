#include "SorvelBase/Model/SortDescriptor.h"
#include "SorvelBase/Model/Coding/RawNames.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <unordered_map>

#include <QLocale>
#include <QString>
#include <nlohmann/json.hpp>

#include "SorvelBase/Model/Coding/Hasher.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/CollationKeys.h"

namespace sorvel {

namespace {

constexpr std::array<std::string_view, 6> keyNames = {"name", "modified", "created",
                                                      "size", "kind",     "origin"};

// Items without an origin host sort as this text against the hosts of the others.
const QString noOrigin = QStringLiteral("~");

QString kindText(const FileItem& item)
{
    if (item.kindDescription) {
        return QString::fromStdString(*item.kindDescription);
    }
    auto ext = RemotePath::splitExtension(item.name).ext;
    return ext ? QString::fromStdString(*ext).toLower() : QString();
}

bool isFolder(const FileItem& item)
{
    return item.kind == FileKind::directory || (item.kind == FileKind::symlink && item.symlinkPointsToDirectory);
}

// Qt collates the C locale by code points, without numeric or case-insensitive order. Its stand-in is
// English, whose collation is the common root order of all languages.
QLocale collationLocale()
{
    QLocale current;
    return current.language() == QLocale::C ? QLocale(QLocale::English) : current;
}

template <typename T> int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

std::string_view rawValue(SortKey key)
{
    return keyNames[static_cast<std::size_t>(key)];
}

std::optional<SortKey> sortKeyFromRaw(std::string_view raw)
{
    return caseFromRawName<SortKey>(keyNames, raw);
}

const std::vector<SortKey>& allSortKeys()
{
    static const std::vector<SortKey> all = {SortKey::name, SortKey::modified, SortKey::created,
                                             SortKey::size, SortKey::kind,     SortKey::origin};
    return all;
}

void to_json(nlohmann::json& j, SortKey key)
{
    j = rawValue(key);
}

void from_json(const nlohmann::json& j, SortKey& key)
{
    auto parsed = j.is_string() ? sortKeyFromRaw(j.get<std::string>()) : std::nullopt;
    if (!parsed) {
        throw DecodingError("Invalid sort key " + j.dump() + ".");
    }
    key = *parsed;
}

namespace {

// The sort of order(), over `count` items that `at` gives by their place.
template <typename At>
std::vector<std::size_t> orderOf(const SortDescriptor& descriptor, std::size_t count, const At& at)
{
    const SortKey key = descriptor.key;
    const bool ascending = descriptor.ascending;
    const bool foldersFirst = descriptor.foldersFirst;
    // Every text is turned into its collation key once, and the sort compares keys: comparing the
    // texts themselves would collate each name again in every one of the n log n comparisons. Kind
    // and origin texts repeat across a listing, so each distinct one is keyed once. All keys of a sort
    // live in one block, a few dozen bytes a name.
    CollationKeys names(collationLocale());
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        names.add(at(i).sortName());
    }
    std::vector<std::uint32_t> texts;
    std::optional<CollationKeys> distinctTexts;
    std::vector<std::int64_t> numbers;
    if (key == SortKey::kind || key == SortKey::origin) {
        distinctTexts.emplace(collationLocale());
        std::unordered_map<QString, std::uint32_t> seen;
        texts.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const FileItem& item = at(i);
            QString text;
            if (key == SortKey::kind) {
                text = kindText(item);
            } else {
                auto host = item.origin ? item.origin->sourceHost() : std::nullopt;
                text = host ? QString::fromStdString(*host) : noOrigin;
            }
            auto [at, added] = seen.try_emplace(text, static_cast<std::uint32_t>(distinctTexts->size()));
            if (added) {
                distinctTexts->add(text);
            }
            texts.push_back(at->second);
        }
    } else if (key != SortKey::name) {
        numbers.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const FileItem& item = at(i);
            switch (key) {
            case SortKey::modified:
                numbers.push_back(item.modified.value_or(Date::min()).time_since_epoch().count());
                break;
            case SortKey::created:
                numbers.push_back(item.created.value_or(Date::min()).time_since_epoch().count());
                break;
            default:
                numbers.push_back(item.size.value_or(-1));
                break;
            }
        }
    }
    std::vector<bool> folders;
    if (foldersFirst) {
        folders.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            folders.push_back(isFolder(at(i)));
        }
    }

    auto compareKey = [&](std::size_t a, std::size_t b) {
        if (key == SortKey::name) {
            return names.compare(a, b);
        }
        if (!texts.empty()) {
            return texts[a] == texts[b] ? 0 : distinctTexts->compare(texts[a], texts[b]);
        }
        return threeWay(numbers[a], numbers[b]);
    };
    auto before = [&](std::size_t a, std::size_t b) {
        if (foldersFirst && folders[a] != folders[b]) {
            return static_cast<bool>(folders[a]);
        }
        if (int order = compareKey(a, b); order != 0) {
            return ascending ? order < 0 : order > 0;
        }
        return key != SortKey::name && names.compare(a, b) < 0;
    };

    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), before);
    return order;
}

} // namespace

std::vector<std::size_t> SortDescriptor::order(const std::vector<FileItem>& items) const
{
    return orderOf(*this, items.size(), [&](std::size_t i) -> const FileItem& { return items[i]; });
}

std::vector<std::size_t> SortDescriptor::order(const std::vector<FileItem>& items,
                                               const std::vector<std::size_t>& among) const
{
    auto positions = orderOf(*this, among.size(), [&](std::size_t i) -> const FileItem& { return items[among[i]]; });
    for (auto& position : positions) {
        position = among[position];
    }
    return positions;
}

std::vector<FileItem> SortDescriptor::sort(const std::vector<FileItem>& items) const
{
    std::vector<FileItem> sorted;
    sorted.reserve(items.size());
    for (auto index : order(items)) {
        sorted.push_back(items[index]);
    }
    return sorted;
}

std::vector<FileItem> SortDescriptor::sort(std::vector<FileItem>&& items) const
{
    // The order is applied in place, cycle by cycle, so that no second list of items is ever held.
    const auto positions = order(items);
    std::vector<bool> placed(items.size());
    for (std::size_t start = 0; start < items.size(); ++start) {
        if (placed[start] || positions[start] == start) {
            continue;
        }
        FileItem held = std::move(items[start]);
        std::size_t at = start;
        for (;;) {
            placed[at] = true;
            const std::size_t from = positions[at];
            if (from == start) {
                items[at] = std::move(held);
                break;
            }
            items[at] = std::move(items[from]);
            at = from;
        }
    }
    return std::move(items);
}

void to_json(nlohmann::json& j, const SortDescriptor& descriptor)
{
    j = {{"key", descriptor.key},
         {"ascending", descriptor.ascending},
         {"foldersFirst", descriptor.foldersFirst}};
}

void from_json(const nlohmann::json& j, SortDescriptor& descriptor)
{
    const auto& o = JSONFields::object(j, "a sort descriptor");
    auto key = JSONFields::member(o, "key").get<SortKey>();
    descriptor =
        SortDescriptor{key, JSONFields::boolean(o, "ascending"), JSONFields::boolean(o, "foldersFirst")};
}

} // namespace sorvel

std::size_t
std::hash<sorvel::SortDescriptor>::operator()(const sorvel::SortDescriptor& descriptor) const noexcept
{
    return sorvel::Hasher()
        .add(std::string(sorvel::rawValue(descriptor.key)))
        .add(descriptor.ascending)
        .add(descriptor.foldersFirst)
        .value();
}
