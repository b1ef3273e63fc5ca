// The vocabulary that write diagnoses and explanations share: the operation a diagnosis is about,
// the severity of a finding, the fix a finding can offer, and the finding itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::core {

enum class WriteOperation { write, delete_, rename, createInside };

std::string_view rawValue(WriteOperation operation);
std::optional<WriteOperation> writeOperationFromRaw(std::string_view raw);
const std::vector<WriteOperation>& allWriteOperations();

enum class DiagnosticSeverity : int { info = 0, warning = 1, blocking = 2 };

std::optional<DiagnosticSeverity> diagnosticSeverityFromRaw(int raw);

struct DiagnosticFix {
    enum class Kind {
        grantFolderAccess,
        removeImmutableFlag,
        removeQuarantine,
        quitProcess,
        revealInFinder,
        openFullDiskAccessSettings,
    };
    Kind kind = Kind::openFullDiskAccessSettings;
    std::string path;
    std::int32_t pid = 0;
    // quitProcess: when the process started (clock ticks after boot), so that the quit reaches that
    // process and never a newcomer that reused its pid.
    std::optional<std::uint64_t> startTime = std::nullopt;

    bool operator==(const DiagnosticFix&) const = default;

    static DiagnosticFix grantFolderAccess(std::string path) { return {Kind::grantFolderAccess, std::move(path)}; }
    static DiagnosticFix removeImmutableFlag(std::string path) { return {Kind::removeImmutableFlag, std::move(path)}; }
    static DiagnosticFix removeQuarantine(std::string path) { return {Kind::removeQuarantine, std::move(path)}; }
    static DiagnosticFix quitProcess(std::int32_t pid, std::optional<std::uint64_t> startTime = std::nullopt)
    {
        return {Kind::quitProcess, {}, pid, startTime};
    }
    static DiagnosticFix revealInFinder(std::string path) { return {Kind::revealInFinder, std::move(path)}; }
    static DiagnosticFix openFullDiskAccessSettings() { return {}; }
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

} // namespace sorvel::core
