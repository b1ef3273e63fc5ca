// Why a local path cannot be modified, deleted, renamed or filled: nine checks that record findings,
// the ordered report with its summary, and the fixes a finding offers.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SorvelCore/Diagnostics/DiagnosticReport.h"
#include "SorvelCore/Diagnostics/DiagnosticsProbe.h"

namespace sorvel::core::WriteDiagnostics {

class Checker {
public:
    // Takes the lstat of the path and the stat of its parent now. The identity and the probe default
    // to this process and the real system.
    Checker(std::string path, WriteOperation operation, const ACLIdentity& identity = ACLIdentity::current(),
            const DiagnosticsProbe& probe = DiagnosticsProbe::system());

    void checkExistence();
    void checkVolume();
    void checkSIP();
    void checkFlags();
    void checkPOSIX();
    void checkACL();
    void checkTCC();
    void checkInUse();
    void checkOwner();
    // All nine, in this order: checkTCC reads what the others recorded, and the first record of an
    // identifier wins.
    void runAll();

    // The permission bits (read 4, write 2, search 1) of a status that apply to the identity.
    int bits(const FileStatus& status) const;
    static std::string modeString(const FileStatus& status);

    const std::string& path() const { return path_; }
    WriteOperation operation() const { return operation_; }
    const std::optional<FileStatus>& item() const { return item_; }
    const std::optional<FileStatus>& parentStat() const { return parentStat_; }
    const std::vector<DiagnosticFinding>& findings() const { return findings_; }
    std::vector<DiagnosticFinding> takeFindings() { return std::move(findings_); }

private:
    struct Folder {
        std::string path;
        std::optional<FileStatus> status;
    };
    // Why a write cannot create the missing item, as open(2) would answer: ENOTDIR and the file that
    // stands where a folder should, or ENOENT and the first folder that is missing; none when its
    // folder is there.
    std::optional<std::pair<int, std::string>> creationObstacle() const;
    // The folder whose contents the operation changes; none for a write of an existing item.
    std::optional<Folder> operationFolder() const;
    bool has(const std::string& id) const;
    void record(const std::string& id, DiagnosticSeverity severity, std::string title, std::string detail,
                std::optional<std::string> suggestion = std::nullopt,
                std::optional<DiagnosticFix> fix = std::nullopt,
                std::map<std::string, std::string> facts = {});

    std::string path_;
    WriteOperation operation_;
    std::string name_;
    std::string parent_;
    ACLIdentity identity_;
    const DiagnosticsProbe& probe_;
    std::optional<FileStatus> item_;
    std::optional<FileStatus> parentStat_;
    std::vector<DiagnosticFinding> findings_;
};

// Never fails: every failing call is a finding or the lack of one. The path is normalised (trailing
// "/" removed, "/" kept).
DiagnosticReport diagnose(const std::string& path, WriteOperation operation);
DiagnosticReport diagnose(const std::string& path, WriteOperation operation, const ACLIdentity& identity,
                          const DiagnosticsProbe& probe);

DiagnosticFinding summary(const std::string& path, WriteOperation operation,
                          const std::vector<DiagnosticFinding>& findings, bool isWritable);

// Carries out a fix; throws what prevents it (after logging the failure).
void apply(const DiagnosticFix& fix);

} // namespace sorvel::core::WriteDiagnostics
