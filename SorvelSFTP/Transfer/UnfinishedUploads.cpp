#include "SorvelSFTP/Transfer/UnfinishedUploads.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::sftp {

namespace {

constexpr int fileVersion = 1;

std::optional<std::uint32_t> optionalNumber(const nlohmann::json& object, std::string_view key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() > UINT32_MAX) {
        throw DecodingError("\"" + std::string(key) + "\" is not a 32-bit number");
    }
    return found->get<std::uint32_t>();
}

nlohmann::json encoded(const std::string& path, std::int64_t fullSize,
                       const std::optional<UnfinishedUploads::Seen>& seen,
                       const std::optional<UnfinishedUploads::Cut>& cut)
{
    nlohmann::json item{{"path", PathCoding::encode(path)}, {"fullSize", fullSize}};
    if (cut) {
        item["cut"] = nlohmann::json{{"acknowledged", cut->acknowledged},
                                     {"at", cut->at},
                                     {"source", PathCoding::encode(cut->source)},
                                     {"sourceSize", cut->sourceSize}};
    }
    if (seen) {
        nlohmann::json attributes{{"size", seen->size}, {"modified", seen->modified}};
        for (const auto& [key, value] : {std::pair{"owner", seen->owner}, {"group", seen->group}, {"mode", seen->mode}}) {
            if (value) {
                attributes[key] = *value;
            }
        }
        item["seen"] = std::move(attributes);
    }
    return item;
}

// The file's bytes, or none when there is no file; throws when it cannot be read or is too large.
std::optional<std::string> readBounded(const std::string& path)
{
    auto read = platform::readDocument(path, UnfinishedUploads::maxFileBytes, O_NOFOLLOW);
    if (read.error == ENOENT) {
        return std::nullopt;
    }
    if (read.error == EFBIG) {
        throw std::runtime_error("larger than " + std::to_string(UnfinishedUploads::maxFileBytes) + " bytes");
    }
    if (read.error != 0) {
        throw std::runtime_error("cannot read: " + std::string(std::strerror(read.error)));
    }
    return std::move(read.bytes);
}

} // namespace

UnfinishedUploads::UnfinishedUploads(std::string file) : file_(std::move(file)) {}

void UnfinishedUploads::load() const
{
    if (loaded_ || !file_) {
        return;
    }
    loaded_ = true;
    std::map<std::string, Kept> read;
    try {
        auto bytes = readBounded(*file_);
        if (!bytes) {
            return;
        }
        const auto document = nlohmann::json::parse(*bytes);
        const auto& top = JSONFields::object(document, "unfinished uploads");
        if (JSONFields::integer(top, "version") != fileVersion) {
            throw DecodingError("unknown version");
        }
        const auto& items = JSONFields::member(top, "items");
        if (!items.is_array() || items.size() > maxItems) {
            throw DecodingError("\"items\" is not a list of at most " + std::to_string(maxItems));
        }
        for (const auto& entry : items) {
            const auto& item = JSONFields::object(entry, "unfinished upload");
            Kept kept;
            kept.fullSize = JSONFields::integer(item, "fullSize");
            if (auto found = item.find("seen"); found != item.end()) {
                const auto& attributes = JSONFields::object(*found, "seen");
                kept.seen = Seen{JSONFields::integer(attributes, "size"), JSONFields::integer(attributes, "modified"),
                                 optionalNumber(attributes, "owner"), optionalNumber(attributes, "group"),
                                 optionalNumber(attributes, "mode")};
            }
            if (auto found = item.find("cut"); found != item.end()) {
                const auto& cut = JSONFields::object(*found, "cut");
                kept.cut = Cut{JSONFields::integer(cut, "acknowledged"), JSONFields::integer(cut, "at"),
                               PathCoding::decode(JSONFields::string(cut, "source")),
                               JSONFields::integer(cut, "sourceSize")};
            }
            kept.order = nextOrder_++;
            read[PathCoding::decode(JSONFields::string(item, "path"))] = kept;
        }
    } catch (const std::exception& error) {
        // What is not understood holds nothing: the next change writes the file anew.
        Log::error(LogCategory::sftp, "Unfinished uploads file unreadable; read as empty",
                   LogParams{{"path", *file_}, {"error", error.what()}});
        return;
    }
    items_ = std::move(read);
}

void UnfinishedUploads::save()
{
    if (!file_) {
        return;
    }
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    for (const auto& [path, kept] : items_) {
        ordered.emplace_back(kept.order, path);
    }
    std::sort(ordered.begin(), ordered.end());
    std::vector<nlohmann::json> items;
    std::vector<std::size_t> sizes;
    std::size_t bytes = 64;
    for (const auto& [order, path] : ordered) {
        const auto& kept = items_.at(path);
        items.push_back(encoded(path, kept.fullSize, kept.seen, kept.cut));
        sizes.push_back(items.back().dump(1).size() + 4);
        bytes += sizes.back();
    }
    // Bounded in bytes too: the oldest notes go until the file fits.
    std::size_t first = 0;
    for (; first < items.size() && bytes > maxFileBytes; ++first) {
        bytes -= sizes[first];
        items_.erase(ordered[first].second);
    }
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = first; i < items.size(); ++i) {
        list.push_back(std::move(items[i]));
    }
    try {
        AppPaths::makeDirectories(RemotePath::parent(*file_));
        platform::writeDocument(*file_, nlohmann::json{{"version", fileVersion}, {"items", list}}.dump(1) + "\n");
    } catch (const std::exception&) {
        // The store still serves the run; the next change tries the file again.
        Log::error(LogCategory::sftp, "Unfinished uploads file not written", LogParams{{"path", *file_}},
                   std::current_exception());
    }
}

void UnfinishedUploads::note(const std::string& path, std::int64_t fullSize, std::optional<Cut> cut)
{
    std::lock_guard lock(mutex_);
    load();
    items_[path] = Kept{fullSize, std::nullopt, std::move(cut), nextOrder_++};
    while (items_.size() > maxItems) {
        items_.erase(std::min_element(items_.begin(), items_.end(),
                                      [](const auto& a, const auto& b) { return a.second.order < b.second.order; }));
    }
    save();
}

void UnfinishedUploads::forget(const std::string& path)
{
    std::lock_guard lock(mutex_);
    load();
    if (items_.erase(path) != 0) {
        save();
    }
}

void UnfinishedUploads::saw(const std::string& path, const Seen& seen)
{
    std::lock_guard lock(mutex_);
    load();
    auto found = items_.find(path);
    if (found == items_.end() || found->second.seen == seen) {
        return;
    }
    found->second.seen = seen;
    save();
}

std::vector<UnfinishedUploads::Item> UnfinishedUploads::in(const std::string& folder) const
{
    std::vector<Item> found;
    std::lock_guard lock(mutex_);
    load();
    for (const auto& [path, kept] : items_) {
        if (RemotePath::parent(path) == folder) {
            found.push_back({path, kept.fullSize, kept.seen, kept.cut});
        }
    }
    return found;
}

} // namespace sorvel::sftp
