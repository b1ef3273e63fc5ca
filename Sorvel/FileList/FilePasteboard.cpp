// The location list type and file URLs on QMimeData.
#include "Sorvel/FileList/FilePasteboard.h"

#include <unordered_set>

#include <QList>
#include <QMimeData>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace sorvel::app::FilePasteboard {

QByteArray encode(const std::vector<FileLocation>& locations)
{
    // Starting from an explicit array makes an empty list come out as `[]`; a default json value
    // would give `null`, which decode() turns away.
    nlohmann::json array = nlohmann::json::array();
    for (const auto& location : locations) {
        array.push_back(location);
    }
    return QByteArray::fromStdString(array.dump());
}

// Bad JSON and an element that does not convert both throw, so one bad element loses the whole
// list instead of shortening it.
std::optional<std::vector<FileLocation>> decode(const QByteArray& data)
{
    try {
        auto array = nlohmann::json::parse(data.toStdString());
        if (!array.is_array()) {
            return std::nullopt;
        }
        return array.get<std::vector<FileLocation>>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write(const std::vector<FileLocation>& locations, QMimeData& data, bool withFileURLs)
{
    if (withFileURLs) {
        QList<QUrl> urls;
        for (const auto& location : locations) {
            if (auto url = location.fileURL()) {
                urls << QUrl::fromEncoded(QByteArray::fromStdString(*url));
            }
        }
        // Without this check, a list with no file URLs would still offer an empty URL list to
        // other programs.
        if (!urls.isEmpty()) {
            data.setUrls(urls);
        }
    }
    data.setData(QString::fromLatin1(locationsType), encode(locations));
}

// An own list that is absent, does not decode or is empty falls through to the file URLs.
std::vector<FileLocation> locations(const QMimeData& data)
{
    if (data.hasFormat(QString::fromLatin1(locationsType))) {
        if (auto decoded = decode(data.data(QString::fromLatin1(locationsType)))) {
            std::vector<FileLocation> unique;
            std::unordered_set<FileLocation> seen;
            for (auto& location : *decoded) {
                // For A, B, A the second A is not inserted, giving A, B. The set keeps its own
                // copy, so moving the location out afterwards leaves later comparisons intact.
                if (seen.insert(location).second) {
                    unique.push_back(std::move(location));
                }
            }
            if (!unique.empty()) {
                return unique;
            }
        }
    }
    std::vector<FileLocation> fromURLs;
    for (const auto& url : data.urls()) {
        if (auto location = FileLocation::fromFileURL(url.toEncoded().toStdString())) {
            fromURLs.push_back(std::move(*location));
        }
    }
    return fromURLs;
}

} // namespace sorvel::app::FilePasteboard
