// How the preview gets local copies of server files: a function the application installs at start-up
// (the remote file cache's fetch). Without one, a server file is previewed by its icon, name, kind,
// size and date alone.
//
//     remotePreviewFetch() = [](const std::vector<FileItem>& files, RemotePreviewFetch::Done done) {
//         ... fetch in the background; call done(localPaths, nullptr) on the main thread ...
//         return [] { /* cancel */ };
//     };
//
// Main thread only.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "SorvelBase/Model/FileItem.h"

namespace sorvel::app {

struct RemotePreviewFetch {
    // The local paths of the fetched copies, one for each file in the order given; or the error that
    // stopped the fetch (then the paths are empty). Called once, on the main thread, unless cancelled.
    using Done = std::function<void(std::vector<std::string> localPaths, std::exception_ptr error)>;
    // Starts fetching; answers how to cancel the fetch (empty when it cannot be). A cancelled fetch
    // may still call `done`, with a cancellation error.
    using Start = std::function<std::function<void()>(const std::vector<FileItem>& files, Done done)>;
};

// The fetch the preview uses; empty until the application installs one.
RemotePreviewFetch::Start& remotePreviewFetch();

} // namespace sorvel::app
