#include "SorvelCore/Local/SetAsideNames.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelPlatform/Write/StoreFile.h"

namespace sorvel::core {

namespace {

constexpr platform::StoreShape shape{"set-aside names", 1, SetAsideNames::maxItems,
                                     SetAsideNames::maxFileBytes};

std::string logText(const FileLocation& location)
{
    return location.isRemote()
               ? location.serverID().value_or(QUuid()).toString().toStdString() + ":" + location.path()
               : location.path();
}

} // namespace

SetAsideNames::SetAsideNames(std::string file) : file_(std::move(file), shape) {}

std::shared_ptr<SetAsideNames> SetAsideNames::shared()
{
    static std::mutex mutex;
    static std::shared_ptr<SetAsideNames> store;
    auto file = AppPaths::applicationSupport() + "/set-aside-names.json";
    std::lock_guard lock(mutex);
    if (!store || store->file_.path() != file) {
        store = std::make_shared<SetAsideNames>(std::move(file));
    }
    return store;
}

void SetAsideNames::load() const
{
    if (loaded_) {
        return;
    }
    loaded_ = true;
    std::unordered_map<FileLocation, Kept> read;
    try {
        file_.readItems([&](const nlohmann::json& entry) {
            const auto& item = JSONFields::object(entry, "set-aside name");
            auto location = JSONFields::member(item, "location").get<FileLocation>();
            auto name = PathCoding::decode(JSONFields::string(item, "name"));
            // Only ever one component of the kept item's own folder.
            if (!platform::isAcceptableName(name, platform::serverNameMax)) {
                throw DecodingError("a name that is not one");
            }
            read[std::move(location)] = Kept{std::move(name), nextOrder_++};
        });
    } catch (const platform::StoreUnreadable& error) {
        // Read as empty; the file itself is kept aside, or, where it could not be, never written over.
        Log::error(LogCategory::fileOps, "Set-aside names file unreadable; read as empty",
                   LogParams{{"path", file_.path()}, {"error", error.what()}});
        return;
    }
    items_ = std::move(read);
}

void SetAsideNames::save()
{
    std::vector<std::pair<std::uint64_t, FileLocation>> ordered;
    for (const auto& [location, kept] : items_) {
        ordered.emplace_back(kept.order, location);
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<nlohmann::json> items;
    for (const auto& [order, location] : ordered) {
        items.push_back({{"location", location}, {"name", PathCoding::encode(items_.at(location).name)}});
    }
    try {
        // Bounded in bytes too: the oldest notes go until the file fits.
        file_.saveItems(items, [&](std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                items_.erase(ordered[i].second);
            }
        });
    } catch (const std::exception&) {
        // The store still serves the run; the next change tries the file again.
        Log::error(LogCategory::fileOps, "Set-aside names file not written", LogParams{{"path", file_.path()}},
                   std::current_exception());
    }
}

void SetAsideNames::note(const FileLocation& kept, const std::string& name) noexcept
{
    try {
        std::lock_guard lock(mutex_);
        load();
        items_[kept] = Kept{name, nextOrder_++};
        while (items_.size() > maxItems) {
            items_.erase(std::min_element(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
                             return a.second.order < b.second.order;
                         })->first);
        }
        save();
    } catch (...) {
        Log::error(LogCategory::fileOps, "Set-aside name not noted", LogParams{{"path", logText(kept)}},
                   std::current_exception());
    }
}

void SetAsideNames::forget(const FileLocation& kept) noexcept
{
    try {
        std::lock_guard lock(mutex_);
        load();
        if (items_.erase(kept) != 0) {
            save();
        }
    } catch (...) {
        Log::error(LogCategory::fileOps, "Set-aside name not forgotten", LogParams{{"path", logText(kept)}},
                   std::current_exception());
    }
}

std::optional<std::string> SetAsideNames::nameOf(const FileLocation& kept) const
{
    std::lock_guard lock(mutex_);
    load();
    auto found = items_.find(kept);
    return found == items_.end() ? std::nullopt : std::optional(found->second.name);
}

} // namespace sorvel::core
