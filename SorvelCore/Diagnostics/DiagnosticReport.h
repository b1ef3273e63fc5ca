// The vocabulary of the write diagnostics: the operation diagnosed, severities, findings with the fix
// they offer, and the report of one diagnosis.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sorvel::platform {
class ProcessHandle;
}

namespace sorvel::core {

enum class WriteOperation { write, delete_, rename, createInside };

std::string_view rawValue(WriteOperation operation);
std::optional<WriteOperation> writeOperationFromRaw(std::string_view raw);
const std::vector<WriteOperation>& allWriteOperations();
void to_json(nlohmann::json& j, WriteOperation operation);
void from_json(const nlohmann::json& j, WriteOperation& operation);

enum class DiagnosticSeverity : int { info = 0, warning = 1, blocking = 2 };
std::optional<DiagnosticSeverity> diagnosticSeverityFromRaw(std::int64_t raw);
const std::vector<DiagnosticSeverity>& allDiagnosticSeverities();

struct DiagnosticFix {
    enum class Kind {
        grantFolderAccess,
        removeImmutableFlag,
        removeQuarantine,
        quitProcess,
        revealInFinder,
        openFullDiskAccessSettings,
    };
    Kind kind = Kind::grantFolderAccess;
    std::string path;     // every case but quitProcess and openFullDiskAccessSettings
    std::int32_t pid = 0; // quitProcess
    // quitProcess: the pidfd of the scan that found the process, so the quit reaches that process or
    // nobody. Not part of the value.
    std::shared_ptr<const platform::ProcessHandle> process;

    static DiagnosticFix grantFolderAccess(std::string path)
    {
        return {Kind::grantFolderAccess, std::move(path), 0, {}};
    }
    static DiagnosticFix removeImmutableFlag(std::string path)
    {
        return {Kind::removeImmutableFlag, std::move(path), 0, {}};
    }
    static DiagnosticFix removeQuarantine(std::string path)
    {
        return {Kind::removeQuarantine, std::move(path), 0, {}};
    }
    static DiagnosticFix revealInFinder(std::string path)
    {
        return {Kind::revealInFinder, std::move(path), 0, {}};
    }
    static DiagnosticFix openFullDiskAccessSettings()
    {
        return {Kind::openFullDiskAccessSettings, {}, 0, {}};
    }
    static DiagnosticFix quitProcess(std::int32_t pid,
                                     std::shared_ptr<const platform::ProcessHandle> process = {})
    {
        return {Kind::quitProcess, {}, pid, std::move(process)};
    }

    // The button text.
    std::string localizedTitle() const;
    // "quitProcess(pid: 42)", "revealInFinder(path: \"/a\")", "openFullDiskAccessSettings".
    std::string description() const;

    bool operator==(const DiagnosticFix& other) const
    {
        return kind == other.kind && path == other.path && pid == other.pid;
    }
};

struct DiagnosticFinding {
    std::string id;
    DiagnosticSeverity severity = DiagnosticSeverity::info;
    std::string title;
    std::string detail;
    std::optional<std::string> suggestion;
    std::optional<DiagnosticFix> fixAction;
    std::map<std::string, std::string> facts;
    bool operator==(const DiagnosticFinding&) const = default;
};

struct DiagnosticReport {
    std::string path;
    WriteOperation operation = WriteOperation::write;
    std::vector<DiagnosticFinding> findings; // the summary last
    bool isWritable = true;

    // The blocking findings other than the summary, in report order.
    std::vector<DiagnosticFinding> blockingFindings() const;
    // The last finding with the id "summary".
    std::optional<DiagnosticFinding> summary() const;
    bool operator==(const DiagnosticReport&) const = default;
};

namespace WriteDiagnostics {
// The verb of the summary: "modify", "delete", "rename", "create items in".
std::string verb(WriteOperation operation);
} // namespace WriteDiagnostics

} // namespace sorvel::core
