// The location list type and file URLs on QMimeData.
#include "Sorvel/Commands/FilePasteboard.h"

#include <unordered_set>

#include <QList>
#include <QMimeData>
#include <QUrl>
#include <nlohmann/json.hpp>

namespace sorvel::app::FilePasteboard {

// Each location becomes one element of a JSON array, by its own conversion, in the given order. An
// empty list still gives "[]", which decodes to an empty list and not to none.
QByteArray encode(const std::vector<FileLocation>& locations)
{
    nlohmann::json array = nlohmann::json::array();
    for (const auto& location : locations) {
        array.push_back(location);
    }
    return QByteArray::fromStdString(array.dump());
}

std::optional<std::vector<FileLocation>> decode(const QByteArray& data)
{
    // Both the parsing and the conversion of the elements report failure by throwing, so both
    // stand inside the try. One element that does not convert loses the whole list.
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
        // Without this check a selection from a server would offer an empty URL list to other
        // programs.
        if (!urls.isEmpty()) {
            data.setUrls(urls);
        }
    }
    data.setData(QString::fromLatin1(locationsType), encode(locations));
}

std::vector<FileLocation> locations(const QMimeData& data)
{
    if (data.hasFormat(QString::fromLatin1(locationsType))) {
        if (auto decoded = decode(data.data(QString::fromLatin1(locationsType)))) {
            std::vector<FileLocation> unique;
            std::unordered_set<FileLocation> seen;
            for (auto& location : *decoded) {
                // The set takes a copy, so moving the location out afterwards leaves the repeat
                // check intact.
                if (seen.insert(location).second) {
                    unique.push_back(std::move(location));
                }
            }
            // An own list that is empty falls through to the file URLs, as one that does not
            // decode does.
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

void writePaths(const std::string& paths, QMimeData& data)
{
    data.setText(QString::fromStdString(paths));
    data.setData(QString::fromLatin1(pathsType), QByteArray::fromStdString(paths));
}

std::string typedPath(const QString& typed, const QMimeData* clipboard)
{
    std::string text = typed.toStdString();
    // Only a text with replacement characters can stand for bytes that are not UTF-8.
    if (clipboard == nullptr || !typed.contains(QChar::ReplacementCharacter) ||
        !clipboard->hasFormat(QString::fromLatin1(pathsType))) {
        return text;
    }
    const QByteArray bytes = clipboard->data(QString::fromLatin1(pathsType));
    if (bytes.isEmpty() || bytes.size() > maxPathBytes) {
        return text;
    }
    const std::string shown = QString::fromUtf8(bytes).toStdString();
    if (auto at = text.find(shown); at != std::string::npos) {
        text.replace(at, shown.size(), bytes.toStdString());
    }
    return text;
}

} // namespace sorvel::app::FilePasteboard
