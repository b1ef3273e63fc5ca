// Titles of the remedies and the JSON forms of explanations, actions and diagnosis targets. Decoding
// walks the value by hand so that every failure names what was expected and where.
#include "SorvelCore/Explainer/IssueExplanation.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel::core {

namespace {

using nlohmann::json;

constexpr std::array<IssueAction::Kind, 14> allKinds{
    IssueAction::Kind::unlock,
    IssueAction::Kind::quitApplication,
    IssueAction::Kind::openFullDiskAccessSettings,
    IssueAction::Kind::grantFolderAccess,
    IssueAction::Kind::openStorageSettings,
    IssueAction::Kind::showDiskUsage,
    IssueAction::Kind::openDiskUtility,
    IssueAction::Kind::reconnectServer,
    IssueAction::Kind::deletePermanently,
    IssueAction::Kind::downloadFromCloud,
    IssueAction::Kind::rename,
    IssueAction::Kind::diagnose,
    IssueAction::Kind::reveal,
    IssueAction::Kind::copyDetails,
};

enum class Payload { none, path, process, target };

Payload payloadOf(IssueAction::Kind kind)
{
    switch (kind) {
    case IssueAction::Kind::quitApplication:
        return Payload::process;
    case IssueAction::Kind::diagnose:
        return Payload::target;
    case IssueAction::Kind::openFullDiskAccessSettings:
    case IssueAction::Kind::openStorageSettings:
    case IssueAction::Kind::openDiskUtility:
    case IssueAction::Kind::reconnectServer:
    case IssueAction::Kind::copyDetails:
        return Payload::none;
    default:
        return Payload::path;
    }
}

std::string found(const json& value)
{
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::object:
        return "an object";
    case json::value_t::array:
        return "an array";
    case json::value_t::string:
        return "a string";
    case json::value_t::boolean:
        return "a boolean";
    default:
        return "a number";
    }
}

std::string childPath(const std::string& path, const std::string& key)
{
    return path.empty() ? key : path + "." + key;
}

[[noreturn]] void mismatch(const std::string& expected, const json& value, const std::string& path)
{
    throw ExplanationDecodingError(
        "Expected to decode " + expected + " but found " + found(value) + " instead.", path);
}

const json& objectAt(const json& value, const std::string& path)
{
    if (!value.is_object()) {
        mismatch("an object", value, path);
    }
    return value;
}

const json& required(const json& object, const std::string& key, const std::string& path)
{
    auto it = object.find(key);
    if (it == object.end()) {
        throw ExplanationDecodingError("No value associated with key \"" + key + "\".", path);
    }
    return *it;
}

std::string stringAt(const json& object, const std::string& key, const std::string& path)
{
    const json& value = required(object, key, path);
    if (!value.is_string()) {
        mismatch("a string", value, childPath(path, key));
    }
    return value.get<std::string>();
}

std::optional<std::string> optionalStringAt(const json& object, const std::string& key,
                                            const std::string& path)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        mismatch("a string", *it, childPath(path, key));
    }
    return it->get<std::string>();
}

std::int32_t pidAt(const json& object, const std::string& path)
{
    const json& value = required(object, "pid", path);
    const std::string at = childPath(path, "pid");
    if (value.is_number_unsigned()) {
        auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            throw ExplanationDecodingError("Parsed JSON number <" + std::to_string(raw) +
                                               "> does not fit in a signed 32-bit integer.",
                                           at);
        }
        return static_cast<std::int32_t>(raw);
    }
    if (value.is_number_integer()) {
        auto raw = value.get<std::int64_t>();
        if (raw < std::numeric_limits<std::int32_t>::min() ||
            raw > std::numeric_limits<std::int32_t>::max()) {
            throw ExplanationDecodingError("Parsed JSON number <" + std::to_string(raw) +
                                               "> does not fit in a signed 32-bit integer.",
                                           at);
        }
        return static_cast<std::int32_t>(raw);
    }
    mismatch("an integer", value, at);
}

std::optional<std::uint64_t> startTimeAt(const json& object, const std::string& path)
{
    auto it = object.find("startTime");
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_number_unsigned()) {
        mismatch("an unsigned integer", *it, childPath(path, "startTime"));
    }
    return it->get<std::uint64_t>();
}

// The server of a permanent deletion: absent for a local item; a text that is not a UUID names a
// server item whose server is unknown, which the performer then takes from the operation.
std::optional<QUuid> serverIDAt(const json& object, const std::string& path)
{
    auto it = object.find("serverID");
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        mismatch("a string", *it, childPath(path, "serverID"));
    }
    return uuidFromText(it->get<std::string>()).value_or(QUuid());
}

bool holdsCapability(int capability)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[capability / 32].effective & (1U << (capability % 32))) != 0;
}

DiagnoseTarget decodeTarget(const json& value, const std::string& path)
{
    const json& object = objectAt(value, path);
    DiagnoseTarget target;
    target.path = PathCoding::decode(stringAt(object, "path", path));
    std::string raw = stringAt(object, "operation", path);
    auto operation = writeOperationFromRaw(raw);
    if (!operation) {
        throw ExplanationDecodingError("Cannot initialize WriteOperation from invalid String value \"" + raw +
                                           "\".",
                                       childPath(path, "operation"));
    }
    target.operation = *operation;
    return target;
}

IssueAction decodeAction(const json& value, const std::string& path)
{
    const json& object = objectAt(value, path);
    std::optional<IssueAction::Kind> kind;
    int counted = 0;
    for (auto candidate : allKinds) {
        if (object.contains(std::string(caseName(candidate)))) {
            kind = candidate;
            ++counted;
        }
    }
    if (counted != 1) {
        throw ExplanationDecodingError("Invalid number of keys found, expected one.", path);
    }
    const std::string key(caseName(*kind));
    const std::string innerPath = childPath(path, key);
    const json& inner = objectAt(object.at(key), innerPath);
    IssueAction action;
    action.kind = *kind;
    switch (payloadOf(*kind)) {
    case Payload::none:
        break;
    case Payload::path:
        action.path = PathCoding::decode(stringAt(inner, "path", innerPath));
        if (*kind == IssueAction::Kind::deletePermanently) {
            action.serverID = serverIDAt(inner, innerPath);
        }
        break;
    case Payload::process:
        action.pid = pidAt(inner, innerPath);
        action.name = stringAt(inner, "name", innerPath);
        action.startTime = startTimeAt(inner, innerPath);
        break;
    case Payload::target:
        action.target = decodeTarget(required(inner, "_0", innerPath), childPath(innerPath, "_0"));
        break;
    }
    return action;
}

void hashCombine(std::size_t& seed, std::size_t value)
{
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

IssueAction IssueAction::quitApplication(std::int32_t pid, std::string name,
                                         std::optional<std::uint64_t> startTime)
{
    IssueAction action = of(Kind::quitApplication);
    action.pid = pid;
    action.name = std::move(name);
    action.startTime = startTime;
    return action;
}

IssueAction IssueAction::deletePermanently(const FileLocation& location)
{
    IssueAction action = withPath(Kind::deletePermanently, location.path());
    if (location.isRemote()) {
        action.serverID = location.serverID().value_or(QUuid());
    }
    return action;
}

IssueAction IssueAction::diagnose(DiagnoseTarget target)
{
    IssueAction action = of(Kind::diagnose);
    action.target = std::move(target);
    return action;
}

std::string_view caseName(IssueAction::Kind kind)
{
    switch (kind) {
    case IssueAction::Kind::unlock:
        return "unlock";
    case IssueAction::Kind::quitApplication:
        return "quitApplication";
    case IssueAction::Kind::openFullDiskAccessSettings:
        return "openFullDiskAccessSettings";
    case IssueAction::Kind::grantFolderAccess:
        return "grantFolderAccess";
    case IssueAction::Kind::openStorageSettings:
        return "openStorageSettings";
    case IssueAction::Kind::showDiskUsage:
        return "showDiskUsage";
    case IssueAction::Kind::openDiskUtility:
        return "openDiskUtility";
    case IssueAction::Kind::reconnectServer:
        return "reconnectServer";
    case IssueAction::Kind::deletePermanently:
        return "deletePermanently";
    case IssueAction::Kind::downloadFromCloud:
        return "downloadFromCloud";
    case IssueAction::Kind::rename:
        return "rename";
    case IssueAction::Kind::diagnose:
        return "diagnose";
    case IssueAction::Kind::reveal:
        return "reveal";
    case IssueAction::Kind::copyDetails:
        return "copyDetails";
    }
    return "copyDetails";
}

std::string IssueAction::localizedTitle() const
{
    switch (kind) {
    case Kind::unlock:
        return L("Unlock");
    case Kind::quitApplication:
        return L("Quit “%@”", name);
    case Kind::openFullDiskAccessSettings:
        return L("Open Privacy Settings");
    case Kind::grantFolderAccess:
        return L("Grant Access…");
    case Kind::openStorageSettings:
        return L("Open Storage Settings");
    case Kind::showDiskUsage:
        return L("Show What Takes Up Space");
    case Kind::openDiskUtility:
        return L("Open the Disk Utility");
    case Kind::reconnectServer:
        return L("Reconnect");
    case Kind::deletePermanently:
        return L("Delete Permanently…");
    case Kind::downloadFromCloud:
        return L("Download");
    case Kind::rename:
        return L("Rename…");
    case Kind::diagnose:
        return L("Diagnose…");
    case Kind::reveal:
        return L("Show");
    case Kind::copyDetails:
        return L("Copy the Details");
    }
    return L("Copy the Details");
}

bool IssueAction::canActHere(Kind kind)
{
    switch (kind) {
    case Kind::openFullDiskAccessSettings:
    case Kind::grantFolderAccess:
    case Kind::openStorageSettings:
    case Kind::downloadFromCloud:
        return false;
    case Kind::unlock:
        return holdsCapability(CAP_LINUX_IMMUTABLE);
    default:
        return true;
    }
}

std::optional<std::string> IssueAction::localizedRetryTitle() const
{
    switch (kind) {
    case Kind::unlock:
        return L("Unlock and Retry");
    case Kind::quitApplication:
        return L("Quit “%@” and Retry", name);
    case Kind::downloadFromCloud:
        return L("Download and Retry");
    default:
        return std::nullopt;
    }
}

ExplanationDecodingError::ExplanationDecodingError(std::string description, std::string codingPath)
    : DecodingError(codingPath.empty() ? description : description + " (at " + codingPath + ")"),
      description_(std::move(description)), codingPath_(std::move(codingPath))
{
}

void to_json(json& j, const DiagnoseTarget& target)
{
    j = json{{"path", PathCoding::encode(target.path)}, {"operation", std::string(rawValue(target.operation))}};
}

void from_json(const json& j, DiagnoseTarget& target)
{
    target = decodeTarget(j, "");
}

void to_json(json& j, const IssueAction& action)
{
    json inner = json::object();
    switch (payloadOf(action.kind)) {
    case Payload::none:
        break;
    case Payload::path:
        inner["path"] = PathCoding::encode(action.path);
        if (action.serverID) {
            inner["serverID"] = action.serverID->isNull() ? std::string() : uuidText(*action.serverID);
        }
        break;
    case Payload::process:
        inner["pid"] = action.pid;
        inner["name"] = action.name;
        if (action.startTime) {
            inner["startTime"] = *action.startTime;
        }
        break;
    case Payload::target:
        inner["_0"] = action.target.value_or(DiagnoseTarget{});
        break;
    }
    j = json::object();
    j[std::string(caseName(action.kind))] = std::move(inner);
}

void from_json(const json& j, IssueAction& action)
{
    action = decodeAction(j, "");
}

void to_json(json& j, const IssueExplanation& explanation)
{
    j = json::object();
    j["problem"] = explanation.problem;
    j["title"] = explanation.title;
    j["explanation"] = explanation.explanation;
    if (explanation.suggestion) {
        j["suggestion"] = *explanation.suggestion;
    }
    j["technical"] = explanation.technical;
    j["actions"] = json::array();
    for (const auto& action : explanation.actions) {
        j["actions"].push_back(action);
    }
    if (explanation.diagnose) {
        j["diagnose"] = *explanation.diagnose;
    }
}

void from_json(const json& j, IssueExplanation& explanation)
{
    const json& object = objectAt(j, "");
    IssueExplanation decoded;
    decoded.problem = stringAt(object, "problem", "");
    decoded.title = stringAt(object, "title", "");
    decoded.explanation = stringAt(object, "explanation", "");
    decoded.suggestion = optionalStringAt(object, "suggestion", "");
    decoded.technical = stringAt(object, "technical", "");
    const json& actions = required(object, "actions", "");
    if (!actions.is_array()) {
        mismatch("an array", actions, "actions");
    }
    for (std::size_t i = 0; i < actions.size(); ++i) {
        decoded.actions.push_back(decodeAction(actions[i], "actions." + std::to_string(i)));
    }
    if (auto it = object.find("diagnose"); it != object.end() && !it->is_null()) {
        decoded.diagnose = decodeTarget(*it, "diagnose");
    }
    explanation = std::move(decoded);
}

} // namespace sorvel::core

std::size_t
std::hash<sorvel::core::DiagnoseTarget>::operator()(const sorvel::core::DiagnoseTarget& target) const noexcept
{
    std::size_t seed = std::hash<std::string>{}(target.path);
    sorvel::core::hashCombine(seed, std::hash<std::string_view>{}(sorvel::core::rawValue(target.operation)));
    return seed;
}

std::size_t
std::hash<sorvel::core::IssueAction>::operator()(const sorvel::core::IssueAction& action) const noexcept
{
    std::size_t seed = static_cast<std::size_t>(action.kind);
    sorvel::core::hashCombine(seed, std::hash<std::string>{}(action.path));
    sorvel::core::hashCombine(seed, std::hash<std::int32_t>{}(action.pid));
    sorvel::core::hashCombine(seed, std::hash<std::string>{}(action.name));
    sorvel::core::hashCombine(seed, std::hash<std::uint64_t>{}(action.startTime.value_or(0)));
    if (action.serverID) {
        sorvel::core::hashCombine(seed, std::hash<QUuid>{}(*action.serverID));
    }
    if (action.target) {
        sorvel::core::hashCombine(seed, std::hash<sorvel::core::DiagnoseTarget>{}(*action.target));
    }
    return seed;
}

std::size_t std::hash<sorvel::core::IssueExplanation>::operator()(
    const sorvel::core::IssueExplanation& explanation) const noexcept
{
    std::size_t seed = std::hash<std::string>{}(explanation.problem);
    sorvel::core::hashCombine(seed, std::hash<std::string>{}(explanation.title));
    sorvel::core::hashCombine(seed, std::hash<std::string>{}(explanation.explanation));
    sorvel::core::hashCombine(seed, std::hash<std::string>{}(explanation.suggestion.value_or("")));
    sorvel::core::hashCombine(seed, explanation.suggestion.has_value());
    sorvel::core::hashCombine(seed, std::hash<std::string>{}(explanation.technical));
    for (const auto& action : explanation.actions) {
        sorvel::core::hashCombine(seed, std::hash<sorvel::core::IssueAction>{}(action));
    }
    if (explanation.diagnose) {
        sorvel::core::hashCombine(seed, std::hash<sorvel::core::DiagnoseTarget>{}(*explanation.diagnose));
    }
    return seed;
}

std::size_t std::hash<sorvel::core::ExplainPresentation>::operator()(
    const sorvel::core::ExplainPresentation& presentation) const noexcept
{
    std::size_t seed = static_cast<std::size_t>(presentation.kind);
    if (presentation.kind == sorvel::core::ExplainPresentation::Kind::asking) {
        sorvel::core::hashCombine(seed, presentation.canRetry);
    }
    return seed;
}
