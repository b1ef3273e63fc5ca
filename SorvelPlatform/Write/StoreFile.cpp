#include "SorvelPlatform/Write/StoreFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::platform {

StoreUnreadable::StoreUnreadable(const std::string& reason, std::optional<std::string> keptAside)
    : std::runtime_error(reason +
                         (keptAside ? "; kept as " + *keptAside : "; left in place, not written over")),
      keptAside_(std::move(keptAside))
{
}

bool readStore(const std::string& path, std::size_t limit,
               const std::function<void(const std::string&)>& parse)
{
    std::string reason;
    auto read = readDocument(path, limit, O_NOFOLLOW);
    if (read.error == ENOENT) {
        return false;
    }
    if (read.error == EFBIG) {
        reason = "larger than " + std::to_string(limit) + " bytes";
    } else if (read.error == EINVAL) {
        reason = "not a regular file";
    } else if (read.error != 0) {
        reason = "cannot read: " + std::string(std::strerror(read.error));
    } else {
        try {
            parse(read.bytes);
            return true;
        } catch (const std::exception& error) {
            reason = error.what();
        }
    }
    // Kept whole beside the store, never over an earlier one, so that what it held can still be read.
    const auto stamp = std::to_string(::time(nullptr));
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto aside = path + ".unreadable-" + stamp + (attempt == 0 ? "" : "-" + std::to_string(attempt));
        const int moved = renameNoReplace(path, aside);
        if (moved == 0) {
            throw StoreUnreadable(reason, std::move(aside));
        }
        if (moved != EEXIST) {
            break;
        }
    }
    throw StoreUnreadable(reason, std::nullopt);
}

bool readStoreItems(const std::string& path, const StoreShape& shape,
                    const std::function<void(const nlohmann::json& item)>& each)
{
    return readStore(path, shape.maxBytes, [&](const std::string& bytes) {
        const auto document = nlohmann::json::parse(bytes);
        const auto& top = JSONFields::object(document, shape.what);
        if (JSONFields::integer(top, "version") != shape.version) {
            throw DecodingError("unknown version");
        }
        const auto& items = JSONFields::member(top, "items");
        if (!items.is_array() || items.size() > shape.maxItems) {
            throw DecodingError("\"items\" is not a list of at most " + std::to_string(shape.maxItems));
        }
        for (const auto& item : items) {
            each(item);
        }
    });
}

namespace {
// How many of `items`, oldest first, must go for the file that holds the rest to keep within maxBytes.
std::size_t itemsBeyond(const std::vector<nlohmann::json>& items, const StoreShape& shape)
{
    // The envelope, then each item as it is written: indented, with its separator.
    std::vector<std::size_t> sizes;
    std::size_t bytes = 64;
    for (const auto& item : items) {
        sizes.push_back(item.dump(1).size() + 4);
        bytes += sizes.back();
    }
    std::size_t first = 0;
    for (; first < items.size() && bytes > shape.maxBytes; ++first) {
        bytes -= sizes[first];
    }
    return first;
}
} // namespace

StoreFile::StoreFile(std::string path, const StoreShape& shape) : path_(std::move(path)), shape_(shape) {}

bool StoreFile::readItems(const std::function<void(const nlohmann::json& item)>& each)
{
    try {
        return readStoreItems(path_, shape_, each);
    } catch (const StoreUnreadable& error) {
        leftInPlace_ = leftInPlace_ || !error.keptAside();
        throw;
    }
}

void StoreFile::saveItems(const std::vector<nlohmann::json>& items,
                          const std::function<void(std::size_t count)>& dropOldest)
{
    const auto first = itemsBeyond(items, shape_);
    dropOldest(first);
    if (leftInPlace_) {
        return;
    }
    auto list = nlohmann::json::array();
    for (auto i = first; i < items.size(); ++i) {
        list.push_back(items[i]);
    }
    AppPaths::makeDirectories(RemotePath::parent(path_));
    writeDocument(path_, nlohmann::json{{"version", shape_.version}, {"items", list}}.dump(1) + "\n");
}

} // namespace sorvel::platform
