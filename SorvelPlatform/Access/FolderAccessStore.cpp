/*
 * Holds a list of granted folders in memory and mirrors it to a JSON file. Each grant pairs a path
 * with a bookmark of the folder's device and inode numbers, so a later check can tell whether the
 * same folder still sits there. The constructor loads the list without looking at the folders;
 * restore then tests each against the disk, drops or renews entries and marks the rest open.
 * Granting and revoking change the list first and rewrite the whole file after. Nothing here takes
 * a lock, so calls that change the list must not overlap with others.
 */
#include "SorvelPlatform/Access/FolderAccessStore.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <QByteArray>
#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::platform {

namespace {

// A bookmark: "<device>:<inode>\n<path>".
std::vector<std::uint8_t> makeBookmark(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Copied at once, because building the error may run calls that overwrite errno.
        int e = errno;
        if (e == ENOENT) {
            throw SorvelError::notFound(path);
        }
        throw SorvelError::system(ErrorIdentity::posix(e, path));
    }
    if (!S_ISDIR(st.st_mode)) {
        throw SorvelError::notADirectory(path);
    }
    std::string text = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "\n" + path;
    return {text.begin(), text.end()};
}

struct Resolved {
    bool exists = false;
    bool stale = false;
};

// Looks only at the given path, so a folder that was moved elsewhere counts as gone. A failed
// stat, a non-folder or a bookmark without a newline gives exists = false.
Resolved resolveBookmark(const std::vector<std::uint8_t>& bookmark, const std::string& path)
{
    std::string text(bookmark.begin(), bookmark.end());
    // The first newline is the separator even when the path contains newlines, since only digits
    // and a colon precede it.
    auto newline = text.find('\n');
    struct stat st {};
    if (newline == std::string::npos || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return {};
    }
    std::string identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    // With "66:1234" stored and inode 5678 now at the path, "66:1234" differs from "66:5678": the
    // folder exists but the bookmark is stale.
    return {true, text.substr(0, newline) != identity};
}

// The bookmark contains raw path bytes that need not be UTF-8, which JSON text cannot carry
// directly.
std::string base64(const std::vector<std::uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
        .toBase64()
        .toStdString();
}

} // namespace

FolderAccessStore::FolderAccessStore(std::string file, bool securityScoped)
    : file_(std::move(file)), securityScoped_(securityScoped)
{
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        return;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    try {
        auto json = nlohmann::json::parse(buffer.str());
        if (!json.is_array()) {
            throw DecodingError("expected an array of grants");
        }
        // Filled aside, so one bad entry leaves the store empty instead of half loaded.
        std::vector<Grant> loaded;
        for (const auto& entry : json) {
            const auto& path = entry.at("path");
            const auto& bookmark = entry.at("bookmark");
            if (!path.is_string() || !bookmark.is_string()) {
                throw DecodingError("a grant needs a text path and bookmark");
            }
            // Malformed base64 decodes to an empty bookmark rather than an error; having no
            // newline, it makes restore drop that one grant.
            auto raw = QByteArray::fromBase64(QByteArray::fromStdString(bookmark.get<std::string>()),
                                              QByteArray::AbortOnBase64DecodingErrors);
            loaded.push_back({PathCoding::decode(path.get<std::string>()), {raw.begin(), raw.end()}});
        }
        grants_ = std::move(loaded);
    } catch (const std::exception& e) {
        Log::error(LogCategory::app, "Folder access file unreadable", LogParams{{"path", file_}},
                   std::make_exception_ptr(DecodingError(e.what())));
    }
}

std::vector<std::string> FolderAccessStore::paths() const
{
    std::vector<std::string> out;
    for (const auto& g : grants_) {
        out.push_back(g.path);
    }
    return out;
}

// Works on the text alone and resolves no symbolic links. "/srv//data/./old/../" becomes
// "/srv/data"; ".." at the root is ignored, and a relative "a/b" becomes "/a/b".
std::string FolderAccessStore::standardized(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        out += "/" + p;
    }
    return out.empty() ? "/" : out;
}

void FolderAccessStore::grant(const std::string& path)
{
    std::string standard = standardized(path);
    // Made before the list is touched: if it throws, an earlier grant for the path survives.
    auto bookmark = makeBookmark(standard);
    std::erase_if(grants_, [&](const Grant& g) { return g.path == standard; });
    grants_.push_back({standard, std::move(bookmark)});
    open(standard);
    save();
    Log::info(LogCategory::app, "Folder access granted", LogParams{{"path", standard}});
}

void FolderAccessStore::open(const std::string& path)
{
    // Outside a sandbox there is no access to start; the set only keeps access begun once per path.
    opened_.insert(path);
}

void FolderAccessStore::restore()
{
    std::vector<Grant> kept;
    for (const auto& g : grants_) {
        auto resolved = resolveBookmark(g.bookmark, g.path);
        if (!resolved.exists) {
            Log::notice(LogCategory::app, "Folder access dropped: item gone", LogParams{{"path", g.path}});
            continue;
        }
        open(g.path);
        Grant next = g;
        // A different folder now at the path keeps the grant; only its recorded identity is
        // renewed.
        if (resolved.stale) {
            try {
                next.bookmark = makeBookmark(g.path);
            } catch (...) {
                // Keeping the old bookmark is harmless: it is renewed at the next restore.
            }
        }
        kept.push_back(std::move(next));
    }
    // Writes the file only when a grant was dropped or renewed.
    if (kept != grants_) {
        grants_ = std::move(kept);
        save();
    }
    Log::info(LogCategory::app, "Folder access restored",
              LogParams{{"count", std::to_string(grants_.size())}});
}

bool FolderAccessStore::covers(const std::string& path) const
{
    std::string standard = standardized(path);
    for (const auto& g : grants_) {
        // The closing slash keeps "/srv/data" from covering "/srv/database". The root already ends
        // in one, and "//" would match no standardized path.
        std::string prefix = g.path.ends_with('/') ? g.path : g.path + "/";
        if (standard == g.path || standard.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// Removes only an exact match: a subfolder of another granted folder stays covered.
void FolderAccessStore::revoke(const std::string& path)
{
    std::string standard = standardized(path);
    std::erase_if(grants_, [&](const Grant& g) { return g.path == standard; });
    opened_.erase(standard);
    save();
    Log::info(LogCategory::app, "Folder access revoked", LogParams{{"path", standard}});
}

// Failures are logged, not thrown, so a change stays in memory even when it could not be written.
void FolderAccessStore::save() const
{
    try {
        auto json = nlohmann::json::array();
        for (const auto& g : grants_) {
            // A folder whose name is not UTF-8 is kept in the lossless escaped form of paths.
            json.push_back({{"bookmark", base64(g.bookmark)}, {"path", PathCoding::encode(g.path)}});
        }
        std::string text = json.dump(2);
        AppPaths::makeDirectories(RemotePath::parent(file_));
        writeDocument(file_, text);
    } catch (...) {
        Log::error(LogCategory::app, "Folder access save failed", LogParams{{"path", file_}},
                   std::current_exception());
    }
}

} // namespace sorvel::platform
