// The three clipboard forms of copied files, the choice of what a paste takes, and turning pasted
// locations back into items.
#include "Sorvel/Commands/FileClipboard.h"

#include <QClipboard>
#include <QMimeData>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include "Sorvel/Commands/FilePasteboard.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app::FileClipboard {

namespace {

QString ownType()
{
    return QString::fromLatin1(FilePasteboard::locationsType);
}

QString gnomeType()
{
    return QString::fromLatin1(gnomeCopiedFilesType);
}

// Reads the standard URL list first and the GNOME form only when that list gave no location, so a
// clipboard carrying both does not yield each file twice.
std::vector<FileLocation> fromURLs(const QMimeData& data)
{
    std::vector<FileLocation> found;
    for (const auto& url : data.urls()) {
        // URLs that do not convert to a file location are skipped without an error; the others
        // keep their order.
        if (auto location = FileLocation::fromFileURL(url.toEncoded().toStdString())) {
            found.push_back(std::move(*location));
        }
    }
    if (found.empty() && data.hasFormat(gnomeType())) {
        found = fromGnomeCopiedFiles(data.data(gnomeType()));
    }
    return found;
}

} // namespace

void write(const std::vector<FileItem>& items, QMimeData& data)
{
    auto locations = CommandSupport::locationsOf(items);
    FilePasteboard::write(locations, data);
    auto body = gnomeCopiedFiles(locations);
    // With no local item there is no body, and the type is left out altogether; other programs
    // then do not see a file list that is empty.
    if (!body.isEmpty()) {
        data.setData(gnomeType(), body);
    }
}

void write(const std::vector<FileItem>& items, QClipboard& clipboard)
{
    auto data = std::make_unique<QMimeData>();
    write(items, *data);
    // The clipboard takes ownership of the data, hence the release.
    clipboard.setMimeData(data.release());
    Log::info(LogCategory::fileOps, "Pasteboard write", LogParams{{"count", std::to_string(items.size())}});
}

// The line feed goes before each URL, so the body has none at its end: two files give "copy", line
// feed, first URL, line feed, second URL. Locations without a file URL are left out, and if none
// has one the result is empty, without the word "copy".
QByteArray gnomeCopiedFiles(const std::vector<FileLocation>& locations)
{
    QByteArray body;
    for (const auto& location : locations) {
        if (auto url = location.fileURL()) {
            body += '\n';
            body += QByteArray::fromStdString(*url);
        }
    }
    return body.isEmpty() ? body : QByteArrayLiteral("copy") + body;
}

std::vector<FileLocation> fromGnomeCopiedFiles(const QByteArray& body)
{
    std::vector<FileLocation> found;
    auto lines = body.split('\n');
    // The first line says "copy" or "cut"; some writers end with a line feed or use CR LF.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        auto line = lines[i].trimmed();
        if (line.isEmpty()) {
            continue;
        }
        if (auto location = FileLocation::fromFileURL(line.toStdString())) {
            found.push_back(std::move(*location));
        }
    }
    return found;
}

std::vector<FileLocation> locations(const QMimeData& data)
{
    auto own = FilePasteboard::locations(data);
    return own.empty() ? fromURLs(data) : own;
}

PasteSource pasteSource(const QMimeData& data)
{
    PasteSource source;
    // Decided by the presence of the type alone, without reading the locations; `fileURLs` then
    // stays empty, and the caller gets them from locations().
    if (data.hasFormat(ownType())) {
        source.kind = PasteSource::Kind::ownLocations;
    } else {
        source.fileURLs = fromURLs(data);
    }
    Log::info(LogCategory::fileOps, "Paste source",
              LogParams{{"source", source.kind == PasteSource::Kind::ownLocations ? "ownLocations" : "fileURLs"},
                        {"types", data.formats().join(QLatin1Char(',')).toStdString()}});
    return source;
}

// Looks at the offered types only and parses nothing, which keeps menu validation cheap. A true
// answer does not promise that locations() finds any.
bool hasFiles(const QMimeData& data)
{
    return data.hasFormat(ownType()) || data.hasUrls() || data.hasFormat(gnomeType());
}

void resolve(std::vector<FileLocation> locations, QObject* receiver, std::function<void(Resolved)> done)
{
    // Nothing to look up: `done` runs at once, before this function returns, so callers must be
    // ready for that.
    if (locations.empty()) {
        done({});
        return;
    }
    // Fetched here, before the work leaves the calling thread, so the worker uses its own copy and
    // never asks for the services itself.
    auto resolver = operationServices().resolveProvider;
    // A default stop token can never be asked to stop, so the lookup is not cancelled through it.
    runOffMainThread(
        receiver, std::stop_token{},
        [locations = std::move(locations), resolver] {
            Resolved resolved;
            for (const auto& location : locations) {
                // The try block sits inside the loop so that one missing item does not end the
                // lookup of the rest. Each location ends up in exactly one of the two lists: of
                // three with the second missing, `items` holds the first and third, `failures` the
                // second.
                try {
                    auto provider = resolver(location);
                    // A missing provider is thrown so that it takes the same path as a failing
                    // stat.
                    if (!provider) {
                        throw std::runtime_error("No file provider serves " + location.path());
                    }
                    resolved.items.push_back(provider->stat(location));
                } catch (...) {
                    resolved.failures.push_back({location, std::current_exception()});
                }
            }
            return resolved;
        },
        [done = std::move(done)](auto outcome) {
            // If the work as a whole did not succeed, `done` is not called.
            if (outcome.succeeded()) {
                done(std::move(outcome.value()));
            }
        });
}

// A single failure is named; several are counted, so three failed moves read "3 items could not be
// moved".
QString reportTitle(const std::vector<Failure>& failures, bool copy)
{
    if (failures.size() == 1) {
        auto name = failures.front().location.name();
        return copy ? L("“%@” could not be copied", name) : L("“%@” could not be moved", name);
    }
    const Count count{static_cast<std::int64_t>(failures.size())};
    return copy ? L("%d items could not be copied", count) : L("%d items could not be moved", count);
}

void report(const std::vector<Failure>& failures, bool copy, const FileLocation& destination)
{
    // An empty list shows nothing, which lets callers report unconditionally, and it makes front()
    // below valid.
    if (failures.empty()) {
        return;
    }
    auto* banners = operationServices().banners;
    const auto& first = failures.front();
    auto title = reportTitle(failures, copy);
    if (banners == nullptr) {
        Log::warning(LogCategory::fileOps, "Pasted items not found",
                     LogParams{{"title", title.toStdString()}, {"path", first.location.path()}});
        return;
    }
    // Only the first failure's error and paths go into the banner; the rest show up in the title's
    // count. The target is the destination folder with that item's name appended.
    banners->report(first.error, title, copy ? TransferIssue::Operation::copy : TransferIssue::Operation::move,
                    first.location, destination.appending(first.location.name()),
                    TransferIssue::Stage::scanSource, std::nullopt);
}

} // namespace sorvel::app::FileClipboard
