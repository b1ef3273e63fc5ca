#include "SorvelBase/Errors/ErrorIdentity.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"

namespace sorvel {

namespace {

constexpr std::array<std::string_view, 7> domainNames = {"posix", "cocoa", "osStatus", "sftp",
                                                         "ssh",   "sorvel", "other"};

constexpr std::array<std::string_view, 16> sorvelCodeNames = {
    "unknown",           "nothingToDo",           "noProvider",          "serverNotConnected",
    "destinationInsideSource", "unresolvedConflict", "resolutionNotAllowed", "originalLocationOccupied",
    "trashedItemMissing", "remoteTarFailed",      "temporaryFolderLeftover", "archiveToolFailed",
    "archiveUnsupported", "internalError",        "serverMessage",       "originalChanged"};

constexpr std::array<std::string_view, 17> sshCodeNames = {
    "connectionFailed",   "timeout",          "protocolError",  "hostKeyRejected", "noCommonAlgorithm",
    "authenticationFailed", "channelOpenFailed", "requestRefused", "disconnected", "unsupportedKeyFormat",
    "wrongPassphrase",    "agentUnavailable", "hostNotFound",   "unreachable",     "connectionLost",
    "serverDisconnected", "cancelledByUser"};

// strerror_r comes in two flavours; this picks whichever the C library declares.
[[maybe_unused]] const char* pickText(int result, const char* buffer) { return result == 0 ? buffer : ""; }
[[maybe_unused]] const char* pickText(const char* result, const char*) { return result; }

} // namespace

std::string_view rawValue(IssueDomain domain) { return domainNames[static_cast<std::size_t>(domain)]; }

std::optional<IssueDomain> issueDomainFromRaw(std::string_view raw)
{
    for (std::size_t i = 0; i < domainNames.size(); ++i) {
        if (domainNames[i] == raw) {
            return static_cast<IssueDomain>(i);
        }
    }
    return std::nullopt;
}

ErrorIdentity ErrorIdentity::posix(std::int32_t errnoValue, std::optional<std::string> path)
{
    return ErrorIdentity{IssueDomain::posix, errnoValue, POSIXText::message(errnoValue), std::move(path), {}};
}

ErrorIdentity ErrorIdentity::sorvel(SorvelIssueCode code, std::string message, std::optional<std::string> path,
                                    std::map<std::string, std::string> facts)
{
    return ErrorIdentity{IssueDomain::sorvel, static_cast<std::int64_t>(code), std::move(message),
                         std::move(path), std::move(facts)};
}

void to_json(nlohmann::json& j, const ErrorIdentity& identity)
{
    j = nlohmann::json::object();
    j["domain"] = rawValue(identity.domain);
    j["code"] = identity.code;
    j["message"] = JSONFields::displayText(identity.message);
    if (identity.path) {
        j["path"] = PathCoding::encode(*identity.path);
    }
    j["facts"] = JSONFields::displayTexts(identity.facts);
}

void from_json(const nlohmann::json& j, ErrorIdentity& identity)
{
    if (!j.is_object()) {
        throw DecodingError("ErrorIdentity: expected an object");
    }
    auto require = [&](const char* key) -> const nlohmann::json& {
        auto it = j.find(key);
        if (it == j.end()) {
            throw DecodingError(std::string("ErrorIdentity: missing key \"") + key + "\"");
        }
        return *it;
    };
    const auto& domain = require("domain");
    const auto& code = require("code");
    const auto& message = require("message");
    const auto& facts = require("facts");
    if (!domain.is_string() || !code.is_number_integer() || !message.is_string() || !facts.is_object()) {
        throw DecodingError("ErrorIdentity: a key has the wrong type");
    }
    // A code above the signed 64-bit range would read back wrapped into a different, negative code.
    if (code.is_number_unsigned() && code.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        throw DecodingError("ErrorIdentity: \"code\" is out of range");
    }
    auto parsedDomain = issueDomainFromRaw(domain.get<std::string>());
    if (!parsedDomain) {
        throw DecodingError("ErrorIdentity: unknown domain \"" + domain.get<std::string>() + "\"");
    }
    ErrorIdentity result;
    result.domain = *parsedDomain;
    result.code = code.get<std::int64_t>();
    result.message = message.get<std::string>();
    if (auto it = j.find("path"); it != j.end() && !it->is_null()) {
        if (!it->is_string()) {
            throw DecodingError("ErrorIdentity: \"path\" is not a string");
        }
        result.path = PathCoding::decode(it->get<std::string>());
    }
    for (const auto& [key, value] : facts.items()) {
        if (!value.is_string()) {
            throw DecodingError("ErrorIdentity: fact \"" + key + "\" is not a string");
        }
        result.facts.emplace(key, value.get<std::string>());
    }
    identity = std::move(result);
}

std::optional<SorvelIssueCode> sorvelIssueCodeFromRaw(std::int64_t raw)
{
    if (raw < 0 || raw >= static_cast<std::int64_t>(sorvelCodeNames.size())) {
        return std::nullopt;
    }
    return static_cast<SorvelIssueCode>(raw);
}

std::optional<SSHIssueCode> sshIssueCodeFromRaw(std::int64_t raw)
{
    if (raw < 1 || raw > 17) {
        return std::nullopt;
    }
    return static_cast<SSHIssueCode>(raw);
}

const std::vector<SorvelIssueCode>& allSorvelIssueCodes()
{
    static const std::vector<SorvelIssueCode> all = [] {
        std::vector<SorvelIssueCode> v;
        for (std::size_t i = 0; i < sorvelCodeNames.size(); ++i) {
            v.push_back(static_cast<SorvelIssueCode>(i));
        }
        return v;
    }();
    return all;
}

const std::vector<SSHIssueCode>& allSSHIssueCodes()
{
    static const std::vector<SSHIssueCode> all = [] {
        std::vector<SSHIssueCode> v;
        for (std::int64_t i = 1; i <= 17; ++i) {
            v.push_back(static_cast<SSHIssueCode>(i));
        }
        return v;
    }();
    return all;
}

std::string_view caseName(SorvelIssueCode code) { return sorvelCodeNames[static_cast<std::size_t>(code)]; }
std::string_view caseName(SSHIssueCode code) { return sshCodeNames[static_cast<std::size_t>(code) - 1]; }

namespace POSIXText {

std::string message(std::int32_t errnoValue)
{
    char buffer[256] = {};
    const char* text = pickText(strerror_r(errnoValue, buffer, sizeof buffer), buffer);
    return std::string(text, strnlen(text, sizeof buffer));
}

std::string name(std::int32_t errnoValue)
{
    if (const char* n = strerrorname_np(errnoValue)) {
        return n;
    }
    return "E" + std::to_string(errnoValue);
}

std::int32_t maxErrno() { return EHWPOISON; }

std::optional<std::string> homeDirectory(std::uint32_t uid)
{
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested >= 4097 ? static_cast<std::size_t>(suggested) : 4096;
    for (;;) {
        std::vector<char> buffer(size, 0);
        passwd entry{};
        passwd* result = nullptr;
        int rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result);
        if (rc == ERANGE) {
            if (size > 1048575) {
                return std::nullopt;
            }
            size *= 2;
            continue;
        }
        if (rc != 0 || result == nullptr || entry.pw_dir == nullptr) {
            return std::nullopt;
        }
        return std::string(entry.pw_dir);
    }
}

} // namespace POSIXText

} // namespace sorvel

std::size_t std::hash<sorvel::ErrorIdentity>::operator()(const sorvel::ErrorIdentity& identity) const noexcept
{
    std::size_t h = std::hash<int>{}(static_cast<int>(identity.domain));
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::int64_t>{}(identity.code));
    mix(std::hash<std::string>{}(identity.message));
    mix(identity.path ? std::hash<std::string>{}(*identity.path) : 0x51ed);
    for (const auto& [key, value] : identity.facts) {
        mix(std::hash<std::string>{}(key));
        mix(std::hash<std::string>{}(value));
    }
    return h;
}
