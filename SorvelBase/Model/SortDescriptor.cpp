#include "SorvelBase/Model/SortDescriptor.h"
#include "SorvelBase/Model/Coding/RawNames.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>

#include <QCollator>
#include <QLocale>
#include <QString>
#include <nlohmann/json.hpp>

#include "SorvelBase/Model/Coding/Hasher.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/RemotePath.h"

namespace sorvel {

namespace {

constexpr std::array<std::string_view, 6> keyNames = {"name", "modified", "created",
                                                      "size", "kind",     "origin"};

// Items without an origin host sort as this text against the hosts of the others.
const QString noOrigin = QStringLiteral("~");

// What one item is compared by, worked out once per sort rather than once per comparison.
struct SortFields {
    QString name;
    QString text; // the kind or origin text, for those keys
    Date date;
    std::int64_t size = -1;
    bool isFolder = false;
};

QString kindText(const FileItem& item)
{
    if (item.kindDescription) {
        return QString::fromStdString(*item.kindDescription);
    }
    auto ext = RemotePath::splitExtension(item.name).ext;
    return ext ? QString::fromStdString(*ext).toLower() : QString();
}

SortFields fieldsOf(const FileItem& item, SortKey key)
{
    SortFields fields;
    fields.name = QString::fromStdString(item.sortName());
    fields.isFolder =
        item.kind == FileKind::directory || (item.kind == FileKind::symlink && item.symlinkPointsToDirectory);
    switch (key) {
    case SortKey::name:
        break;
    case SortKey::modified:
        fields.date = item.modified.value_or(Date::min());
        break;
    case SortKey::created:
        fields.date = item.created.value_or(Date::min());
        break;
    case SortKey::size:
        fields.size = item.size.value_or(-1);
        break;
    case SortKey::kind:
        fields.text = kindText(item);
        break;
    case SortKey::origin: {
        auto host = item.origin ? item.origin->sourceHost() : std::nullopt;
        fields.text = host ? QString::fromStdString(*host) : noOrigin;
        break;
    }
    }
    return fields;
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

std::vector<FileItem> SortDescriptor::sort(const std::vector<FileItem>& items) const
{
    QCollator collator(collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    std::vector<SortFields> fields;
    fields.reserve(items.size());
    for (const auto& item : items) {
        fields.push_back(fieldsOf(item, key));
    }
    auto compareKey = [&](const SortFields& a, const SortFields& b) {
        switch (key) {
        case SortKey::name:
            return collator.compare(a.name, b.name);
        case SortKey::modified:
        case SortKey::created:
            return threeWay(a.date, b.date);
        case SortKey::size:
            return threeWay(a.size, b.size);
        case SortKey::kind:
        case SortKey::origin:
            return collator.compare(a.text, b.text);
        }
        return 0;
    };
    auto before = [&](std::size_t ia, std::size_t ib) {
        const auto& a = fields[ia];
        const auto& b = fields[ib];
        if (foldersFirst && a.isFolder != b.isFolder) {
            return a.isFolder;
        }
        if (int order = compareKey(a, b); order != 0) {
            return ascending ? order < 0 : order > 0;
        }
        return collator.compare(a.name, b.name) < 0;
    };

    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), before);
    std::vector<FileItem> sorted;
    sorted.reserve(items.size());
    for (auto index : order) {
        sorted.push_back(items[index]);
    }
    return sorted;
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
