// Reading the explainer's facts from an issue's fact dictionary.
#include "SorvelCore/Explainer/ExplainerFacts.h"

#include <charconv>
#include <limits>

namespace sorvel::core {

namespace {

const std::string* lookUp(const std::map<std::string, std::string>& facts, const char* key)
{
    auto it = facts.find(key);
    return it == facts.end() ? nullptr : &it->second;
}

std::optional<std::int64_t> int64Fact(const std::map<std::string, std::string>& facts, const char* key)
{
    const std::string* value = lookUp(facts, key);
    return value ? parseDecimalInt64(*value) : std::nullopt;
}

std::optional<bool> flagFact(const std::map<std::string, std::string>& facts, const char* key)
{
    const std::string* value = lookUp(facts, key);
    return value ? std::optional<bool>(*value == "1") : std::nullopt;
}

std::optional<std::string> textFact(const std::map<std::string, std::string>& facts, const char* key)
{
    const std::string* value = lookUp(facts, key);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

} // namespace

std::optional<std::int64_t> parseDecimalInt64(const std::string& text)
{
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // Parse the magnitude as unsigned so that the most negative value still fits.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    constexpr auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        return magnitude <= maxPositive ? std::optional<std::int64_t>(static_cast<std::int64_t>(magnitude))
                                        : std::nullopt;
    }
    if (magnitude > maxPositive + 1) {
        return std::nullopt;
    }
    return magnitude == maxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(magnitude);
}

std::optional<std::int32_t> parseDecimalInt32(const std::string& text)
{
    auto value = parseDecimalInt64(text);
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*value);
}

ExplainerFacts ExplainerFacts::fromIssueFacts(const TransferIssue& issue)
{
    const auto& facts = issue.facts;
    ExplainerFacts record;
    record.remoteFreeBytes = int64Fact(facts, IssueFact::remoteFreeBytes);
    record.remoteTotalBytes = int64Fact(facts, IssueFact::remoteTotalBytes);
    record.remoteFreeFiles = int64Fact(facts, IssueFact::remoteFreeFiles);
    record.remoteReadOnly = flagFact(facts, IssueFact::remoteReadOnly);
    if (auto nameMax = int64Fact(facts, IssueFact::remoteNameMax); nameMax && *nameMax > 0) {
        record.remoteNameMax = nameMax;
    }
    record.remoteTargetExists = flagFact(facts, IssueFact::remoteTargetExists);
    record.remoteFolderItems = int64Fact(facts, IssueFact::remoteFolderItems);
    record.remoteFolderWritable = flagFact(facts, IssueFact::remoteFolderWritable);
    record.remoteUser = textFact(facts, IssueFact::remoteUser);
    record.serverName = textFact(facts, IssueFact::serverName);
    record.fileSize = int64Fact(facts, IssueFact::fileSize);
    record.neededBytes = int64Fact(facts, IssueFact::remainingBytes);
    if (!record.neededBytes) {
        record.neededBytes = record.fileSize;
    }
    return record;
}

} // namespace sorvel::core
