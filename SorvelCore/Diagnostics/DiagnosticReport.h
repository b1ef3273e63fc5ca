// The report of one write diagnosis, over the finding vocabulary the explainer shares, with the JSON
// form of the operation and the texts of fixes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "SorvelCore/Explainer/DiagnosticFinding.h"

namespace sorvel::core {

void to_json(nlohmann::json& j, WriteOperation operation);
void from_json(const nlohmann::json& j, WriteOperation& operation);
const std::vector<DiagnosticSeverity>& allDiagnosticSeverities();

// The button text of a fix, as a finding offers it.
std::string localizedTitle(const DiagnosticFix& fix);
// "quitProcess(pid: 42)", "revealInFinder(path: \"/a\")", "openFullDiskAccessSettings".
std::string description(const DiagnosticFix& fix);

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
