// What one diagnostic window knows about one local path: whether the user can make a kind of change
// there, and which processes hold it open. A pass runs the write diagnosis and the process scan off
// the UI thread; passes carry a generation, and only the newest one's results are taken, so "running"
// ends with the newest pass and an older pass that finishes late never replaces newer results. The
// model also carries out the fixes that findings and process rows offer. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelCore/Diagnostics/DiagnosticReport.h"
#include "SorvelCore/Diagnostics/ProcessInspector.h"

namespace sorvel::app {

class DiagnosticModel : public QObject {
    Q_OBJECT

public:
    // What one pass finds. `item` is the path's own entry (none when it does not exist); `processIcons`
    // names the icon of each listed process that runs an installed application, by pid.
    struct Pass {
        core::DiagnosticReport report;
        std::vector<core::BlockingProcess> processes;
        std::optional<FileItem> item;
        std::map<std::int32_t, std::string> processIcons;
    };
    // Runs on a worker thread. The real one is `diagnose`.
    using Diagnosis = std::function<Pass(const std::string& path, core::WriteOperation operation,
                                         bool includeDescendants)>;

    // The write diagnosis of the path, then, for an existing folder and with includeDescendants, the
    // processes that hold it or anything below it, else those that hold the path itself. This process
    // is never listed. Blocking; never fails.
    static Pass diagnose(const std::string& path, core::WriteOperation operation, bool includeDescendants);

    DiagnosticModel(std::string path, core::WriteOperation operation, bool includeDescendants,
                    QObject* parent = nullptr, Diagnosis diagnosis = diagnose);

    const std::string& path() const { return path_; }
    core::WriteOperation operation() const { return operation_; }
    bool includeDescendants() const { return includeDescendants_; }
    // The newest finished pass's results: none, empty and none until the first one.
    const std::optional<core::DiagnosticReport>& report() const { return report_; }
    const std::vector<core::BlockingProcess>& processes() const { return processes_; }
    const std::optional<FileItem>& item() const { return item_; }
    std::optional<std::string> processIcon(std::int32_t pid) const;
    // From the start of a pass until the newest pass started has finished.
    bool running() const { return running_; }

    // Starts a pass and returns at once. A pass already under way goes on, but its results are dropped.
    void run();
    // Carries out a fix (logged "Apply fix"). Unlocking and removing the quarantine run off the UI
    // thread, a failure shows as an error banner, and a pass follows either way; a quit request goes to
    // the process pinned by the latest scan (or by the finding's start time), and a pass follows a
    // second later; showing the item in the file manager reports nothing. Fixes without a Linux form
    // only log.
    void apply(const core::DiagnosticFix& fix);

signals:
    // The report, the processes or the running flag changed.
    void changed();

private:
    void take(std::uint64_t generation, Pass pass);

    std::string path_;
    core::WriteOperation operation_;
    bool includeDescendants_;
    Diagnosis diagnosis_;
    std::optional<core::DiagnosticReport> report_;
    std::vector<core::BlockingProcess> processes_;
    std::optional<FileItem> item_;
    std::map<std::int32_t, std::string> processIcons_;
    bool running_ = false;
    // The generation of the newest pass started; a pass's results are taken only while it is the newest.
    std::uint64_t generation_ = 0;
};

} // namespace sorvel::app
