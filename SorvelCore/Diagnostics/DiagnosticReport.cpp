// Raw values, JSON form, fix titles and the derived values of a report.
#include "SorvelCore/Diagnostics/DiagnosticReport.h"

#include <array>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Text/Localization.h"

namespace sorvel::core {

namespace {
constexpr std::array<std::string_view, 4> operationNames = {"write", "delete", "rename", "createInside"};
constexpr std::array<std::string_view, 6> fixNames = {"grantFolderAccess", "removeImmutableFlag",
                                                      "removeQuarantine",  "quitProcess",
                                                      "revealInFinder",    "openFullDiskAccessSettings"};
} // namespace

std::string_view rawValue(WriteOperation operation)
{
    return operationNames[static_cast<std::size_t>(operation)];
}

std::optional<WriteOperation> writeOperationFromRaw(std::string_view raw)
{
    for (std::size_t i = 0; i < operationNames.size(); ++i) {
        if (operationNames[i] == raw)
            return static_cast<WriteOperation>(i);
    }
    return std::nullopt;
}

const std::vector<WriteOperation>& allWriteOperations()
{
    static const std::vector<WriteOperation> all = {WriteOperation::write, WriteOperation::delete_,
                                                    WriteOperation::rename, WriteOperation::createInside};
    return all;
}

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

std::optional<DiagnosticSeverity> diagnosticSeverityFromRaw(std::int64_t raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<DiagnosticSeverity>(raw);
}

const std::vector<DiagnosticSeverity>& allDiagnosticSeverities()
{
    static const std::vector<DiagnosticSeverity> all = {DiagnosticSeverity::info, DiagnosticSeverity::warning,
                                                        DiagnosticSeverity::blocking};
    return all;
}

std::string DiagnosticFix::localizedTitle() const
{
    switch (kind) {
    case Kind::grantFolderAccess:
        return L("Grant Access…");
    case Kind::removeImmutableFlag:
        return L("Unlock");
    case Kind::removeQuarantine:
        return L("Remove quarantine");
    case Kind::quitProcess:
        return L("Quit the application");
    case Kind::revealInFinder:
        return L("Show in File Manager");
    case Kind::openFullDiskAccessSettings:
        return L("Open Full Disk Access settings");
    }
    return {};
}

std::string DiagnosticFix::description() const
{
    std::string name(fixNames[static_cast<std::size_t>(kind)]);
    switch (kind) {
    case Kind::quitProcess:
        return name + "(pid: " + std::to_string(pid) + ")";
    case Kind::openFullDiskAccessSettings:
        return name;
    default:
        return name + "(path: \"" + path + "\")";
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
