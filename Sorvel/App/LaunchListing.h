// The folder a launch opens, listed on the shared pool while the program builds its first window, so
// that the window has the folder's entries when it first appears instead of showing it empty and
// filling it a moment later. The listing goes into the directory listing cache, where entering the
// folder finds it; the pane lists the folder again as every entered folder is, and watches it from then.
//
//     LaunchListing listing(folder);        // as early as the folder is known
//     ...                                   // the window is made meanwhile
//     listing.wait(limit);                  // then the folder is entered
//
// Main thread.
#pragma once

#include <chrono>
#include <optional>

#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::app {

class LaunchListing {
public:
    LaunchListing() = default;
    explicit LaunchListing(const FileLocation& folder);

    // Waits at most `limit` for the listing (a folder on a slow volume does not hold the window back);
    // answers whether it arrived. Later calls answer at once.
    bool wait(std::chrono::milliseconds limit);

private:
    std::optional<Future<void>> done_;
    bool arrived_ = false;
};

} // namespace sorvel::app
