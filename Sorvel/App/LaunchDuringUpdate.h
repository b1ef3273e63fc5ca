// A launch made while an update of the program is being installed, or once the update has replaced the
// copy the launch runs: such a launch never becomes the running instance of the old program. It says
// that an update is being installed, waits for the swap script to end (swapScriptWait at most), and
// then starts the program at its path in its own place, with its own arguments (an exec, so that the
// terminal, the process and the desktop's launch stay the same); that program becomes the instance or
// hands the request to the one the script started. When the swap still runs at the end of the wait, or
// the user cancels, the launch ends and leaves the relaunch to the script.
//
// Main thread, before the launch takes the session bus's instance name, and again once it holds it: the
// update may have been scheduled in between.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Sorvel/Window/WindowActivation.h"
#include "SorvelUpdate/Install/UpdateInstaller.h"

namespace sorvel::app::LaunchDuringUpdate {

struct Found {
    update::UpdateInstaller::ProgramPlace place;
    // The staging root whose swap script runs; none once the swap is over.
    std::optional<std::string> swapRoot;
};

// What a launch from `place` (where this process was started from; none for a build tree) finds: a
// swap under way beside its program folder, or another copy at the program's path than the one this
// process runs (the swap was made since it started, or it was started from inside a staging root).
// None when the launch goes on as usual, also when nothing stands at the program's path.
std::optional<Found> find(const std::optional<update::UpdateInstaller::ProgramPlace>& place);

// Tells the user, waits for the swap, and execs the program at the path with `arguments` (the launch's
// own command line, its program first), carrying the desktop's `token`; answers the exit status of the
// launch when it does not start it.
int startAtItsPath(const Found& found, const std::vector<std::string>& arguments,
                   const ActivationToken& token);

// For a launch whose running instance is being updated but that sees no swap from where it runs (a
// copy started from elsewhere): tells the user and answers the exit status of the launch.
int tellUpdateUnderWay();

} // namespace sorvel::app::LaunchDuringUpdate
