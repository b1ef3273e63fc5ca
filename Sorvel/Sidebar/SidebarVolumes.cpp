// The sidebar's volumes: the listing kept current (the newest listing wins, a volume just ejected does
// not flash back from a listing that started before), ejecting, and the sheet for a volume in use.
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Issues/DiagnosticWindowController.h"
#include "Sorvel/Operations/OperationQuestions.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Sidebar/SidebarViewController.h"
#include "Sorvel/State/Localization.h"
#include "SorvelCore/Volumes/VolumeMonitor.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::app {

void SidebarViewController::refreshVolumes()
{
    // The count goes up before the listing starts, so a result that carries an older number can be
    // recognised on arrival. If refresh 4 is still running when 5 starts, the result of 4 finds
    // volumeGeneration_ at 5 and is dropped, whichever of the two finishes first.
    const int generation = ++volumeGeneration_;
    auto list = sidebarServices().volumes;
    if (!list) {
        return;
    }
    // The worker gets its own copy of the listing function and touches no member; the sidebar
    // changes only in the second function, once the outcome is there.
    runOffMainThread(
        this, {}, [list] { return list(); },
        [this, generation](Outcome<std::vector<VolumeInfo>> outcome) {
            // A newer refresh is under way: its listing is the one to show.
            if (generation != volumeGeneration_ || !outcome.succeeded()) {
                // A failed listing also ends here, which leaves the last good volumes_ on show
                // instead of an empty section.
                return;
            }
            // The two erasures depend on their order: `ejected` is compared with the listing as it
            // came, before hidden volumes are taken out of it. Filtering first would make each
            // hidden path look gone and forget it at once, and the next late listing would bring
            // the row back. Once a listing lacks the path, a volume mounted there later shows
            // again.
            auto listed = std::move(outcome.value());
            // An ejected volume stays hidden while listings still hold it, and is forgotten after.
            std::erase_if(ejected, [&](const std::string& path) {
                return std::none_of(listed.begin(), listed.end(),
                                    [&](const VolumeInfo& volume) { return volume.mountPath == path; });
            });
            std::erase_if(listed, [&](const VolumeInfo& volume) { return ejected.contains(volume.mountPath); });
            volumes_ = std::move(listed);
            reloadAll();
            updateLinkMonitor();
        });
}

void SidebarViewController::eject(const VolumeInfo& volume)
{
    performEject(volume);
}

void SidebarViewController::performEject(const VolumeInfo& volume, std::function<void(bool)> done)
{
    auto& ejectVolume = sidebarServices().ejectVolume;
    if (!ejectVolume || ejecting.contains(volume.mountPath)) {
        if (done) {
            done(false);
        }
        return;
    }
    // Marked before the service is called, so that a second request for the same mount path takes
    // the early return above until the completion removes the mark.
    ejecting.insert(volume.mountPath);
    reloadAll();
    auto token = SorvelLogger::shared().begin("eject", LogCategory::volumes, {{"volume", volume.mountPath}});
    // The completion may run after the sidebar is destroyed, so it holds a guarded pointer. The
    // log entry is closed and `done` answered in either case; only the work on members needs a
    // living sidebar.
    QPointer<SidebarViewController> self(this);
    ejectVolume(volume, [self, volume, token, done](std::exception_ptr error) {
        if (error) {
            token->fail(error);
        } else {
            token->succeed();
        }
        if (!self) {
            if (done) {
                done(!error);
            }
            return;
        }
        self->ejecting.erase(volume.mountPath);
        if (!error) {
            self->ejected.insert(volume.mountPath);
            // The row goes at once, without waiting for another listing.
            std::erase_if(self->volumes_, [&](const VolumeInfo& v) { return v.mountPath == volume.mountPath; });
            self->wifiVolumes.erase(volume.mountPath);
            self->reloadAll();
            if (done) {
                done(true);
            }
            return;
        }
        // Rethrowing is the way to get the concrete type back out of the exception_ptr.
        try {
            std::rethrow_exception(error);
        } catch (const core::VolumeError& failure) {
            if (failure.kind() == core::VolumeError::Case::busy) {
                self->showBusyVolume(volume, failure.processes());
            } else if (auto* banners = operationServices().banners) {
                banners->report(error, L("Cannot eject “%@”", volume.name), TransferIssue::Operation::eject,
                                FileLocation::local(volume.mountPath), std::nullopt, TransferIssue::Stage::remote,
                                std::nullopt);
            }
        } catch (...) {
            if (auto* banners = operationServices().banners) {
                banners->report(error, L("Cannot eject “%@”", volume.name), TransferIssue::Operation::eject,
                                FileLocation::local(volume.mountPath), std::nullopt, TransferIssue::Stage::remote,
                                std::nullopt);
            }
        }
        // Drawn again with the mark gone, before `done` runs, so a callback that tries the same
        // volume again is not turned away.
        self->reloadAll();
        if (done) {
            done(false);
        }
    });
}

void SidebarViewController::showBusyVolume(const VolumeInfo& volume,
                                           const std::vector<core::BlockingProcess>& processes)
{
    Alert alert;
    alert.message = L("“%@” is in use", volume.name);
    QString lines;
    // With 25 processes the sheet lists the first 10; with none the loop does not run and the
    // other text is used.
    const std::size_t shown = std::min<std::size_t>(processes.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) {
            lines += QLatin1Char('\n');
        }
        lines += QStringLiteral("\u2022 ") + QString::fromStdString(processes[i].name) + QStringLiteral(" (pid ") +
                 QString::number(processes[i].pid) + QLatin1Char(')');
    }
    alert.informative = processes.empty()
                            ? L("The volume could not be ejected because it is in use, but no process of yours "
                                "holds it open (it may be used by a system process).")
                            : L("These applications are using it:\n%@", lines);
    alert.buttons = {{L("OK"), false}};
    if (!processes.empty()) {
        alert.buttons.push_back({L("Show Details…"), false});
    }
    if (!isVisible()) {
        return;
    }
    const std::string path = volume.mountPath;
    QPointer<QWidget> near(window());
    Questions::ask(alert, window(), [path, near](int response) {
        // The second button exists only when there are processes, so this answer cannot come from
        // the sheet without details.
        if (response == Alert::firstButton + 1) {
            DiagnosticWindowController::show(path, core::WriteOperation::write, true, near.data());
        }
    });
}

} // namespace sorvel::app
