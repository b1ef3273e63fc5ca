// Making a snapshot from a finished scan, and its JSON form. Readers must not rely on key order.
#include "SorvelDiskUsage/Snapshots/DiskSnapshot.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/Coding/DateCoding.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelDiskUsage/Scan/ScanResult.h"

namespace sorvel::diskusage {

namespace {

std::string wholeSecondsUTC(std::chrono::system_clock::time_point date)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace

DiskSnapshot DiskSnapshot::make(const ScanResult& result, std::int64_t minimumBytes)
{
    std::map<std::string, std::int64_t> entries;
    const DiskTree& tree = *result.tree;
    tree.forEachContainer(minimumBytes,
                          [&](NodeID node, const std::string& path) { entries[path] = tree.consumed(node); });
    return DiskSnapshot(result.plan.scope.snapshotKey, result.plan.rootPath, result.date, tree.consumed(tree.root()),
                        result.plan.isPartial, minimumBytes, std::move(entries));
}

void to_json(nlohmann::json& j, const DiskSnapshot& snapshot)
{
    nlohmann::json entries = nlohmann::json::object();
    for (const auto& [path, bytes] : snapshot.entries) {
        entries[PathCoding::encode(path)] = bytes;
    }
    j = nlohmann::json{{"version", snapshot.version},
                       {"volumeUUID", PathCoding::encode(snapshot.volumeUUID)},
                       {"rootPath", PathCoding::encode(snapshot.rootPath)},
                       {"date", wholeSecondsUTC(snapshot.date)},
                       {"totalConsumed", snapshot.totalConsumed},
                       {"partial", snapshot.partial},
                       {"minimumBytes", snapshot.minimumBytes},
                       {"entries", std::move(entries)}};
}

void from_json(const nlohmann::json& j, DiskSnapshot& snapshot)
{
    const auto& object = JSONFields::object(j, "snapshot");
    DiskSnapshot read;
    read.version = static_cast<int>(JSONFields::integer(object, "version"));
    read.volumeUUID = PathCoding::decode(JSONFields::string(object, "volumeUUID"));
    read.rootPath = PathCoding::decode(JSONFields::string(object, "rootPath"));
    read.date = DateCoding::decode(JSONFields::string(object, "date"));
    read.totalConsumed = JSONFields::integer(object, "totalConsumed");
    read.partial = JSONFields::boolean(object, "partial");
    read.minimumBytes = JSONFields::integer(object, "minimumBytes");
    const auto& entries = JSONFields::member(object, "entries");
    if (!entries.is_object()) {
        throw DecodingError("The snapshot member \"entries\" is not an object.");
    }
    for (const auto& [key, value] : entries.items()) {
        if (!value.is_number_integer() || (value.is_number_unsigned() && value.get<std::uint64_t>() > INT64_MAX)) {
            throw DecodingError("The snapshot entry of " + key + " is not an integer.");
        }
        read.entries[PathCoding::decode(key)] = value.get<std::int64_t>();
    }
    snapshot = std::move(read);
}

std::string DiskSnapshot::jsonText() const
{
    return nlohmann::json(*this).dump();
}

DiskSnapshot DiskSnapshot::fromJSONText(std::string_view text)
{
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        throw DecodingError(std::string("The snapshot is not JSON: ") + error.what());
    }
    return j.get<DiskSnapshot>();
}

} // namespace sorvel::diskusage
