// Carries out the remedies an explanation offers, for the banners, the transfers window, its
// blocking-problem prompt and the pane's problem view. Everything starts on the main thread; what
// blocks (the unlock, the look-up before a permanent deletion, the reveal's climb, the quit's wait)
// runs off it, and the answer comes back on the main thread.
//
//     IssueActionPerformer::perform(action, problem, record, [](bool carriedOut) { … });
//
// Linux has no privacy or storage pane, no folder grants and no online-only files: those remedies
// answer false, as does the unlock for a user who may not clear the immutable flag.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QString>
#include <QUuid>

#include "Sorvel/Explanations/ExplainedIssue.h"

namespace sorvel::app {

class BrowserWindowCommands;
class OperationRecord;

namespace IssueActionPerformer {

// The desktop entry of the disk tool that "Open the Disk Utility" starts when it is installed.
inline constexpr const char* diskToolDesktopID = "org.gnome.DiskUtility.desktop";

// Calls `done` once, on the main thread, with true when the remedy was carried out or handed over
// to another window or program, false when nothing was done or it failed (a failure has been shown
// as a banner). Logs "Problem remedy" first. `record` is the operation the problem belongs to, or null.
void perform(const core::IssueAction& action, const ExplainedIssue& problem, OperationRecord* record,
             std::function<void(bool carriedOut)> done);

// The window that diagnoses write access and the processes that hold an item, opened at `path` for
// `operation`; with `focusProcesses` on the processes. The diagnostic window installs it; without
// it the remedy "Diagnose…" answers false.
using DiagnosticWindowOpener =
    std::function<void(const std::string& path, core::WriteOperation operation, bool focusProcesses)>;
DiagnosticWindowOpener& diagnosticWindow();

// Carries out a remedy of a problem and tells whether it took effect, for the banners and the panes'
// problem views; installed by the part of the program that carries remedies out. Without it they
// offer Retry and Details alone.
using RemedyPerformer =
    std::function<void(const core::IssueAction&, const ExplainedIssue&, std::function<void(bool done)>)>;
RemedyPerformer& remedyPerformer();

// The window controller that the rename, reveal and disk-usage remedies act in: the key window's,
// else the main window's. The application installs it; without it those remedies do nothing, but for
// the reveal, which the desktop's file manager then shows.
std::function<BrowserWindowCommands*()>& mainWindowController();

// The server of a problem: its "serverID" fact when that is a UUID, else the record's server.
std::optional<QUuid> serverID(const ExplainedIssue& problem, const OperationRecord* record);

// The mount point of the nearest existing entry at or above `path` (a dangling link counts).
std::string mountPoint(const std::string& path);

// The nearest entry at or above `path` that exists, links followed; "/" at the last.
std::string nearestExisting(const std::string& path);

// The text "Copy the Details" puts on the clipboard: title, explanation, the solution, the source,
// the destination and the technical detail, one per line (lines without a value left out).
QString detailsText(const ExplainedIssue& problem);

// The action as the log names it: its case and its values.
std::string describe(const core::IssueAction& action);

} // namespace IssueActionPerformer

} // namespace sorvel::app
