#include "SorvelCore/Network/Discovery/NetworkHost.h"

#include <algorithm>
#include <map>

#include <QCollator>
#include <QString>
#include <QUrl>

namespace sorvel::core {

std::string lowercased(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower().toStdString();
}

std::string NetworkHost::id() const
{
    return lowercased(host);
}

std::optional<std::string> NetworkHost::url() const
{
    if (host.empty()) {
        return std::nullopt;
    }
    // What a URL host may hold unencoded besides the unreserved characters: sub-delims, ":" and brackets.
    const QByteArray encoded = QUrl::toPercentEncoding(QString::fromStdString(host), "!$&'()*+,;=:[]");
    std::string text = "smb://" + encoded.toStdString();
    // Unreserved characters, sub-delims and percent-escapes always make a host name; ":" and brackets
    // make a URL only as a port or an address literal.
    if (encoded.contains(':') || encoded.contains('[') || encoded.contains(']')) {
        if (!QUrl(QString::fromStdString(text), QUrl::StrictMode).isValid()) {
            return std::nullopt;
        }
    }
    return text;
}

std::string_view rawValue(NetworkHost::Kind kind)
{
    switch (kind) {
    case NetworkHost::Kind::mac:
        return "mac";
    case NetworkHost::Kind::windows:
        return "windows";
    case NetworkHost::Kind::other:
        break;
    }
    return "other";
}

std::optional<NetworkHost::Kind> networkHostKind(std::string_view raw)
{
    for (auto kind : {NetworkHost::Kind::mac, NetworkHost::Kind::windows, NetworkHost::Kind::other}) {
        if (rawValue(kind) == raw) {
            return kind;
        }
    }
    return std::nullopt;
}

std::vector<NetworkHost> NetworkHostList::merged(const std::vector<NetworkHost>& bonjour,
                                                 const std::vector<NetworkHost>& wsd)
{
    std::map<std::string, NetworkHost> byID;
    for (const auto* list : {&wsd, &bonjour}) {
        for (const auto& host : *list) {
            byID.insert_or_assign(host.id(), host);
        }
    }
    // One collation key per host, so that sorting a long list costs no collation per comparison.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    struct Entry {
        QCollatorSortKey key;
        std::string id;
        NetworkHost host;
    };
    std::vector<Entry> entries;
    entries.reserve(byID.size());
    for (auto& [id, host] : byID) {
        // Folded first: the C locale's keys ignore the collator's case setting.
        entries.push_back(
            {collator.sortKey(QString::fromStdString(host.name).toCaseFolded()), id, std::move(host)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int order = a.key.compare(b.key);
        if (order != 0) {
            return order < 0;
        }
        // UTF-8 bytes order like code points.
        return a.id < b.id;
    });
    std::vector<NetworkHost> hosts;
    hosts.reserve(entries.size());
    for (auto& entry : entries) {
        hosts.push_back(std::move(entry.host));
    }
    return hosts;
}

} // namespace sorvel::core

std::size_t
std::hash<sorvel::core::NetworkHost>::operator()(const sorvel::core::NetworkHost& host) const noexcept
{
    std::size_t seed = 0;
    for (std::string_view part :
         {std::string_view(host.name), std::string_view(host.host), sorvel::core::rawValue(host.kind)}) {
        seed ^= std::hash<std::string_view>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
