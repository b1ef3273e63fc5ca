// Origin attributes in the order Linux programs make them (the xdg origin and referrer URLs), then the
// where-from list; the quarantine record's "flags;hex-date;agent;uuid" text.
#include "SorvelCore/Local/OriginService.h"

#include <algorithm>
#include <exception>

#include <QString>

#include "SorvelCore/Local/LocalAttributeNames.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelPlatform/Plist/PropertyList.h"

namespace sorvel::core::OriginService {

namespace Names = LocalAttributeNames;

namespace {

bool wants(const std::optional<std::set<std::string>>& names, const char* name)
{
    return !names || names->contains(name);
}

std::string textOf(const XAttr::Bytes& bytes)
{
    auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<qsizetype>(end - bytes.begin()));
    return text.trimmed().toStdString();
}

std::optional<std::int64_t> parseHex(const std::string& field)
{
    if (field.empty())
        return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    if (field[0] == '+' || field[0] == '-') {
        negative = field[0] == '-';
        i = 1;
    }
    if (i == field.size())
        return std::nullopt;
    std::uint64_t value = 0;
    const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    for (; i < field.size(); ++i) {
        char c = field[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0 || value > (limit - static_cast<std::uint64_t>(digit)) / 16)
            return std::nullopt;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

XAttr::Bytes bytesOf(const std::string& text) { return XAttr::Bytes(text.begin(), text.end()); }

} // namespace

std::vector<std::string> parseWhereFroms(const XAttr::Bytes& bytes)
{
    std::vector<std::string> result;
    auto value = platform::PropertyList::tryRead(bytes);
    if (!value)
        return result;
    if (const auto* array = value->array()) {
        for (const auto& element : *array)
            if (element.string() && !element.string()->empty())
                result.push_back(*element.string());
    } else if (value->string() && !value->string()->empty()) {
        result.push_back(*value->string());
    }
    return result;
}

std::string decodeQuarantine(const XAttr::Bytes& bytes) { return textOf(bytes); }

QuarantineRecord parseQuarantine(const std::string& text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (fields.size() < 4) {
        auto semicolon = text.find(';', start);
        fields.push_back(text.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
        if (semicolon == std::string::npos)
            break;
        start = semicolon + 1;
    }
    fields.resize(4);
    auto present = [](const std::string& f) { return f.empty() ? std::nullopt : std::optional<std::string>(f); };
    QuarantineRecord record;
    record.flags = present(fields[0]);
    record.agent = present(fields[2]);
    record.uuid = present(fields[3]);
    // A date beyond what a time point holds (about 292 years either side of 1970) does not fit.
    constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count();
    if (auto seconds = parseHex(fields[1]); seconds && *seconds <= limit && *seconds >= -limit)
        record.date = Date{} + std::chrono::seconds(*seconds);
    return record;
}

std::optional<FileOrigin> origin(const std::string& path, const std::optional<std::set<std::string>>& xattrNames)
{
    if (xattrNames && !xattrNames->contains(Names::whereFroms) && !xattrNames->contains(Names::quarantine) &&
        !xattrNames->contains(Names::xdgOrigin) && !xattrNames->contains(Names::xdgReferrer))
        return std::nullopt;
    FileOrigin result;
    for (const char* name : {Names::xdgOrigin, Names::xdgReferrer}) {
        if (!wants(xattrNames, name))
            continue;
        if (auto bytes = XAttr::get(path, name)) {
            auto url = textOf(*bytes);
            if (!url.empty())
                result.whereFroms.push_back(url);
        }
    }
    if (result.whereFroms.empty() && wants(xattrNames, Names::whereFroms)) {
        if (auto bytes = XAttr::get(path, Names::whereFroms))
            result.whereFroms = parseWhereFroms(*bytes);
    }
    if (wants(xattrNames, Names::quarantine)) {
        if (auto bytes = XAttr::get(path, Names::quarantine)) {
            auto text = decodeQuarantine(*bytes);
            if (!text.empty()) {
                auto record = parseQuarantine(text);
                result.quarantineRaw = text;
                result.quarantineAgent = record.agent;
                result.quarantineDate = record.date;
            }
        }
    }
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

std::optional<FileOrigin> origin(const std::string& path)
{
    auto result = origin(path, std::nullopt);
    Log::debug(LogCategory::fileOps, "read origin",
               LogParams{{"path", path},
                         {"found", result ? "true" : "false"},
                         {"quarantined", result && result->isQuarantined() ? "true" : "false"}});
    return result;
}

SavedQuarantine removeQuarantine(const std::vector<std::string>& paths)
{
    LogParams params{{"count", std::to_string(paths.size())}, {"paths", logPaths(paths, 20)}};
    return withLoggedActionSync("quarantine.remove", LogCategory::fileOps, params, [&](ActionToken& token) {
        SavedQuarantine saved;
        try {
            for (const auto& path : paths) {
                Names::requireAttributeCarrier(path);
                auto bytes = XAttr::get(path, Names::quarantine);
                if (!bytes)
                    continue;
                XAttr::remove(path, Names::quarantine);
                saved[path] = decodeQuarantine(*bytes);
            }
        } catch (...) {
            auto error = std::current_exception();
            for (const auto& [path, text] : saved) {
                try {
                    XAttr::set(path, Names::quarantine, bytesOf(text));
                } catch (...) {
                }
            }
            std::rethrow_exception(error);
        }
        token.succeed({{"removed", std::to_string(saved.size())}});
        return saved;
    });
}

void restoreQuarantine(const SavedQuarantine& saved)
{
    withLoggedActionSync(
        "quarantine.restore", LogCategory::fileOps, LogParams{{"count", std::to_string(saved.size())}},
        [&](ActionToken&) {
            std::exception_ptr first;
            for (const auto& [path, text] : saved) {
                try {
                    if (text.empty()) {
                        XAttr::remove(path, Names::quarantine);
                    } else {
                        Names::requireAttributeCarrier(path);
                        XAttr::set(path, Names::quarantine, bytesOf(text));
                    }
                } catch (...) {
                    if (!first)
                        first = std::current_exception();
                }
            }
            if (first)
                std::rethrow_exception(first);
        });
}

} // namespace sorvel::core::OriginService
