// Raw values, JSON form, fix titles and the derived values of a report.
#include "SorvelCore/Diagnostics/DiagnosticReport.h"

#include <array>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel::core {

namespace {
constexpr std::array<std::string_view, 6> fixNames = {"grantFolderAccess", "removeImmutableFlag",
                                                      "removeQuarantine",  "quitProcess",
                                                      "revealInFinder",    "openFullDiskAccessSettings"};
} // namespace

void to_json(nlohmann::json& j, WriteOperation operation)
{
    j = std::string(rawValue(operation));
}

void from_json(const nlohmann::json& j, WriteOperation& operation)
{
    if (!j.is_string())
        throw DecodingError("write operation: expected a string");
    auto value = writeOperationFromRaw(j.get<std::string>());
    if (!value)
        throw DecodingError("write operation: unknown value \"" + j.get<std::string>() + "\"");
    operation = *value;
}

const std::vector<DiagnosticSeverity>& allDiagnosticSeverities()
{
    static const std::vector<DiagnosticSeverity> all = {DiagnosticSeverity::info, DiagnosticSeverity::warning,
                                                        DiagnosticSeverity::blocking};
    return all;
}

std::string localizedTitle(const DiagnosticFix& fix)
{
    using Kind = DiagnosticFix::Kind;
    switch (fix.kind) {
    case Kind::grantFolderAccess:
        return L("Grant Access…");
    case Kind::removeImmutableFlag:
        return L("Unlock");
    case Kind::removeQuarantine:
        return L("Remove Quarantine");
    case Kind::quitProcess:
        return L("Quit Application");
    case Kind::revealInFinder:
        return L("Show in File Manager");
    case Kind::openFullDiskAccessSettings:
        return L("Open Privacy Settings");
    }
    return {};
}

std::string description(const DiagnosticFix& fix)
{
    using Kind = DiagnosticFix::Kind;
    std::string name(fixNames[static_cast<std::size_t>(fix.kind)]);
    switch (fix.kind) {
    case Kind::quitProcess:
        return name + "(pid: " + std::to_string(fix.pid) + ")";
    case Kind::openFullDiskAccessSettings:
        return name;
    default:
        return name + "(path: \"" + fix.path + "\")";
    }
}

std::vector<DiagnosticFinding> DiagnosticReport::blockingFindings() const
{
    std::vector<DiagnosticFinding> blocking;
    for (const auto& f : findings) {
        if (f.severity == DiagnosticSeverity::blocking && f.id != "summary")
            blocking.push_back(f);
    }
    return blocking;
}

std::optional<DiagnosticFinding> DiagnosticReport::summary() const
{
    for (auto it = findings.rbegin(); it != findings.rend(); ++it) {
        if (it->id == "summary")
            return *it;
    }
    return std::nullopt;
}

namespace WriteDiagnostics {
std::string verb(WriteOperation operation)
{
    switch (operation) {
    case WriteOperation::write:
        return L("modify");
    case WriteOperation::delete_:
        return L("delete");
    case WriteOperation::rename:
        return L("rename");
    case WriteOperation::createInside:
        return L("create items in");
    }
    return {};
}
} // namespace WriteDiagnostics

} // namespace sorvel::core
