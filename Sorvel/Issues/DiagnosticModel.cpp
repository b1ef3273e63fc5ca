#include "Sorvel/Issues/DiagnosticModel.h"

#include <algorithm>

#include <QPointer>
#include <QTimer>
#include <sys/stat.h>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Issues/ProcessQuit.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelCore/Diagnostics/FactProbing.h"
#include "SorvelCore/Diagnostics/WriteDiagnostics.h"
#include "SorvelCore/Local/LocalMetadata.h"
#include "SorvelCore/OpenWith/OpenService.h"
#include "SorvelCore/OpenWith/OwnDesktopEntry.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"
#include "SorvelPlatform/Proc/ProcessHandle.h"

namespace sorvel::app {

namespace {

constexpr std::chrono::milliseconds quitSettleTime{1000};

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The failure of an unlock or a quarantine removal, as a banner about the item.
void reportFailure(const core::DiagnosticFix& fix, const std::exception_ptr& error)
{
    auto* banners = operationServices().banners;
    if (banners == nullptr) {
        return;
    }
    const bool unlock = fix.kind == core::DiagnosticFix::Kind::removeImmutableFlag;
    banners->report(error, unlock ? L("Cannot unlock the item") : L("Cannot remove the quarantine"),
                    unlock ? TransferIssue::Operation::tags : TransferIssue::Operation::quarantine,
                    FileLocation::local(fix.path), std::nullopt, TransferIssue::Stage::setAttributes,
                    std::nullopt);
}

} // namespace

DiagnosticModel::Pass DiagnosticModel::diagnose(const std::string& path, core::WriteOperation operation,
                                                bool includeDescendants)
{
    Pass pass;
    pass.report = core::WriteDiagnostics::diagnose(path, operation);
    const bool descendants = includeDescendants && isFolder(path);
    pass.processes = core::ProcessInspector::scan(path, descendants, false).processes;
    try {
        pass.item = core::LocalMetadata::item(path);
    } catch (...) {
        // A path that does not exist (or cannot be examined) is shown by its name alone.
    }
    for (const auto& process : pass.processes) {
        if (process.bundleIdentifier) {
            if (auto icon = platform::DesktopApplications::iconName(*process.bundleIdentifier)) {
                pass.processIcons.emplace(process.pid, *icon);
            }
        }
    }
    return pass;
}

DiagnosticModel::DiagnosticModel(std::string path, core::WriteOperation operation, bool includeDescendants,
                                 QObject* parent, Diagnosis diagnosis)
    : QObject(parent), path_(std::move(path)), operation_(operation), includeDescendants_(includeDescendants),
      diagnosis_(std::move(diagnosis))
{
}

std::optional<std::string> DiagnosticModel::processIcon(std::int32_t pid) const
{
    auto found = processIcons_.find(pid);
    if (found == processIcons_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void DiagnosticModel::run()
{
    const auto generation = ++generation_;
    running_ = true;
    emit changed();
    // A window closed meanwhile has nothing left to show the results in.
    runOffMainThread(
        this, std::stop_token{},
        [diagnosis = diagnosis_, path = path_, operation = operation_, descendants = includeDescendants_] {
            return diagnosis(path, operation, descendants);
        },
        [this, generation](Outcome<Pass> pass) {
            if (pass.succeeded()) {
                take(generation, std::move(pass.value()));
            }
        });
}

void DiagnosticModel::take(std::uint64_t generation, Pass pass)
{
    if (generation != generation_) {
        return; // a newer pass was started after this one: its results are what the window shows
    }
    report_ = std::move(pass.report);
    processes_ = std::move(pass.processes);
    item_ = std::move(pass.item);
    processIcons_ = std::move(pass.processIcons);
    running_ = false;
    Log::info(LogCategory::diagnostics, "Diagnostic done",
              LogParams{{"path", path_},
                        {"findings", std::to_string(report_->findings.size())},
                        {"writable", report_->isWritable ? "true" : "false"},
                        {"processes", std::to_string(processes_.size())}});
    emit changed();
}

void DiagnosticModel::apply(const core::DiagnosticFix& fix)
{
    using Kind = core::DiagnosticFix::Kind;
    Log::info(LogCategory::diagnostics, "Apply fix", LogParams{{"fix", core::description(fix)}, {"path", path_}});
    QPointer<DiagnosticModel> self(this);
    switch (fix.kind) {
    case Kind::removeImmutableFlag:
    case Kind::removeQuarantine:
        // Attribute calls may wait on a network volume: they never run on the UI thread.
        // A failure is told even when the window has closed meanwhile.
        runOffMainThread(
            std::stop_token{}, [fix] { core::WriteDiagnostics::apply(fix); },
            [self, fix](Outcome<void> applied) {
                if (!applied.succeeded()) {
                    reportFailure(fix, applied.error());
                }
                if (self) {
                    self->run(); // the window shows the item as it is now
                }
            });
        return;
    case Kind::quitProcess: {
        // The process of the latest scan is the one its pidfd pinned then: its start time is read while
        // that pidfd still shows it alive, so a newcomer that took the pid is never asked. A finding's
        // own record names it by its start time. The request closes its windows first, else SIGTERM;
        // the pass after it shows whether it obeyed.
        std::shared_ptr<const platform::ProcessHandle> scanned;
        std::string name;
        auto listed = std::find_if(processes_.begin(), processes_.end(),
                                   [&](const core::BlockingProcess& p) { return p.pid == fix.pid; });
        if (listed != processes_.end()) {
            scanned = listed->handle;
            name = listed->name;
        }
        runOffMainThread(
            this, std::stop_token{},
            [fix, scanned, name] {
                auto startTime = fix.startTime;
                if (!startTime && scanned) {
                    startTime = core::ErrorExplainer::processStartTime(fix.pid);
                    if (!scanned->isAlive()) {
                        startTime.reset();
                    }
                }
                std::optional<ProcessQuit::Target> target;
                if (startTime) {
                    target = ProcessQuit::pin(fix.pid, name, startTime);
                }
                return target;
            },
            [self](Outcome<std::optional<ProcessQuit::Target>> target) {
                if (!target.succeeded()) {
                    return;
                }
                if (!target.value()) {
                    QTimer::singleShot(quitSettleTime, self, [self] { self->run(); });
                    return;
                }
                ProcessQuit::requestQuit(*target.value(), [self](bool) {
                    if (self) {
                        self->run();
                    }
                });
            });
        return;
    }
    case Kind::revealInFinder:
        // A D-Bus call that may wait for a file manager to start; it logs its own failure.
        submitToPool([path = fix.path] { core::OpenService::reveal({path}, core::OwnDesktopEntry::desktopID); });
        return;
    case Kind::grantFolderAccess:
    case Kind::openFullDiskAccessSettings:
        return; // no such grant or settings page on Linux
    }
}

} // namespace sorvel::app
