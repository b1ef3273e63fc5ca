/*
 * Lists a remote folder tree in rounds and removes whole trees. In each round walk() has
 * listFolder() read the folders of one level, gathers their entries, sorts them, and takes the
 * folders among them as the next round, until a level has none. removeTree() uses the same walk
 * without handlers, so a folder that cannot be listed stops it before anything is deleted. Paths
 * and names keep the bytes the server sent; the composed form from sortKey() serves for ordering
 * only.
 */
#include "SorvelSFTP/Tree/RemoteTree.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <QString>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSFTP/Concurrency/ConcurrentIteration.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Wire/SFTPPacket.h"

namespace sorvel::sftp::RemoteTree {

namespace {

struct Folder {
    std::string path;
    std::string relPath;
};

// The type held by an exception_ptr can be learned only by rethrowing it. `error` must not be
// null.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

SFTPError invalidName(const std::string& path)
{
    return SFTPError(SFTPStatusCode::badMessage, "invalid name in listing", path, false, SFTPError::Origin::client);
}

// One folder's entries without "." and "..". A name listed twice makes the whole listing unusable: a
// removal must keep that folder and a copy must not guess. So does a name that cannot be a path, unless
// `onBadName` takes it: then it alone is left out.
std::vector<RemoteEntry> listFolder(SFTPConnection& connection, const Folder& folder, int depth,
                                    const ListingFailure& onBadName)
{
    auto listed = connection.listDirectory(folder.path);
    std::vector<RemoteEntry> batch;
    batch.reserve(listed.size());
    // Names are compared byte for byte, so two Unicode spellings of the same letter are two names
    // here.
    std::set<std::string> names;
    for (auto& entry : listed) {
        if (entry.filename == "." || entry.filename == "..") {
            continue;
        }
        // The walk serves work on the server too; the downloader checks each name again before it becomes
        // a local one.
        if (!names.insert(entry.filename).second) {
            throw invalidName(folder.path);
        }
        if (!platform::isAcceptableName(entry.filename, platform::serverNameMax)) {
            if (!onBadName) {
                throw invalidName(folder.path);
            }
            const auto path = childPath(folder.path, entry.filename);
            onBadName(path, std::make_exception_ptr(invalidName(path)));
            continue;
        }
        RemoteEntry item;
        item.path = childPath(folder.path, entry.filename);
        // Directly below the root the folder's relative path is empty and the name stands alone.
        // For name "b" in "/srv/a" under root "/srv", `path` is "/srv/a/b" and `relPath` is "a/b".
        item.relPath = folder.relPath.empty() ? entry.filename : folder.relPath + "/" + entry.filename;
        // The name is moved out last, since both paths above are built from it.
        item.name = std::move(entry.filename);
        item.attrs = std::move(entry.attrs);
        item.depth = depth;
        batch.push_back(std::move(item));
    }
    return batch;
}

} // namespace

// "/" and "etc" give "/etc", "/srv" and "a" give "/srv/a"; an empty folder counts as the root, so
// "" and "a" give "/a".
std::string childPath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/') {
        return folder + name;
    }
    return folder + "/" + name;
}

std::string relativePath(const std::string& root, const std::string& folder)
{
    // The prefix ends in "/", so "/srv2/x" is not taken to be below "/srv". For root "/srv" and
    // folder "/srv/a/b" the prefix "/srv/" is cut off and "a/b" remains.
    const std::string prefix = !root.empty() && root.back() == '/' ? root : root + "/";
    if (folder == root || folder.size() <= prefix.size() || folder.compare(0, prefix.size(), prefix) != 0) {
        return {};
    }
    return folder.substr(prefix.size());
}

std::string sortKey(const std::string& text)
{
    // Qt would turn invalid bytes into replacement characters, and different names could then
    // share a key; such text sorts by its own bytes instead. In valid text, "e" followed by a
    // combining acute accent gets the same key as the single letter "é".
    if (!PathCoding::isValidUTF8(text)) {
        return text;
    }
    QByteArray composed =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).normalized(QString::NormalizationForm_C).toUtf8();
    return std::string(composed.constData(), static_cast<std::size_t>(composed.size()));
}

std::vector<RemoteEntry> walk(SFTPConnection& connection, const std::string& root, std::int64_t concurrency,
                              const ListingFailure& onListingFailure, const FoundHandler& found,
                              const ListingFailure& onBadName)
{
    std::vector<RemoteEntry> result;
    std::vector<Folder> level{{root, ""}};
    Collector<std::string> failedFolders;
    RunningTotal total;
    int depth = 1;

    while (!level.empty()) {
        Collector<RemoteEntry> entries;
        auto listOne = [&](const Folder& folder) {
            try {
                // The batch is complete before it is appended, so a listing that fails partway
                // adds none of its entries.
                auto batch = listFolder(connection, folder, depth, onBadName);
                auto count = static_cast<std::int64_t>(batch.size());
                entries.append(std::move(batch));
                if (found && count > 0) {
                    total.add(count, found);
                }
            } catch (...) {
                auto error = std::current_exception();
                // Cancellation is thrown on even when a handler is given; taken as a failed
                // folder, it would let the walk carry on.
                if (!onListingFailure || isCancellation(error)) {
                    throw;
                }
                onListingFailure(folder.path, error);
                failedFolders.append(folder.path);
            }
        };
        forEachBounded(level, concurrency, listOne);

        auto sorted = entries.snapshot();
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(sorted.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            // Each key is computed once, and the index leads back to its entry, so sorting moves
            // no entries. The whole relative path is compared, and "-" sorts before "/": "a-b/x"
            // comes before "a/x", although folder "a" comes before "a-b" one level up.
            keys.emplace_back(sortKey(sorted[i].relPath), i);
        }
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Folder> next;
        result.reserve(result.size() + sorted.size());
        for (const auto& [key, index] : keys) {
            auto& entry = sorted[index];
            // The folder's paths are copied before the entry is moved into the result. A link is
            // not a directory by its listed attributes, so it never enters the next level.
            if (entry.isDirectory()) {
                next.push_back({entry.path, entry.relPath});
            }
            result.push_back(std::move(entry));
        }
        level = std::move(next);
        ++depth;
    }

    // A folder's entry joins the result one round before the folder itself is listed, so failed
    // ones can only be taken out afterwards. `found` has already counted them. The root has no
    // entry: if its listing fails, the result is simply empty.
    auto failed = failedFolders.snapshot();
    if (!failed.empty()) {
        std::set<std::string> failedSet(failed.begin(), failed.end());
        std::erase_if(result, [&](const RemoteEntry& entry) { return failedSet.contains(entry.path); });
    }
    return result;
}

void removeTree(SFTPConnection& connection, const std::string& path, const std::optional<SFTPAttributes>& attrs,
                std::int64_t concurrency, SorvelLogger& logger)
{
    // lstat describes the link and not its target, so a link to a folder is removed as a single
    // item and the folder stays untouched.
    SFTPAttributes itemAttrs = attrs ? *attrs : connection.lstat(path);
    if (!itemAttrs.isDirectory()) {
        connection.ok(SFTPRequest::remove(path));
        return;
    }
    auto entries = walk(connection, path, concurrency);
    std::vector<RemoteEntry> files;
    // Ordered from the greatest depth down, because rmdir needs an empty folder: with "/r/a" at
    // depth 1 and "/r/a/b" at depth 2, b goes first, then a, then "/r" itself. Folders of equal
    // depth cannot contain each other, so their order does not matter.
    std::map<int, std::vector<RemoteEntry>, std::greater<>> foldersByDepth;
    std::size_t folderCount = 0;
    for (auto& entry : entries) {
        if (entry.isDirectory()) {
            foldersByDepth[entry.depth].push_back(std::move(entry));
            ++folderCount;
        } else {
            files.push_back(std::move(entry));
        }
    }
    // Must finish before the first rmdir. `files` holds everything that is not a directory, links
    // included.
    forEachBounded(files, concurrency,
                   [&](const RemoteEntry& file) { connection.ok(SFTPRequest::remove(file.path)); });
    for (const auto& [depth, folders] : foldersByDepth) {
        forEachBounded(folders, concurrency,
                       [&](const RemoteEntry& folder) { connection.ok(SFTPRequest::rmdir(folder.path)); });
    }
    connection.ok(SFTPRequest::rmdir(path));
    // The 1 added to the folder count is the item itself, which the walk does not list.
    logger.log(LogLevel::debug, LogCategory::sftp, "removed tree", std::nullopt, std::nullopt,
               LogParams{{"path", path},
                         {"files", std::to_string(files.size())},
                         {"folders", std::to_string(folderCount + 1)}});
}

} // namespace sorvel::sftp::RemoteTree
