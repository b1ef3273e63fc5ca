// Moving batches of items between the local disks and a server. Failures of single items go to the
// running operation's transfer context; a call throws only when the transfer as a whole cannot go on.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sorvel {

struct TransferItem;
struct TransferProgress;
struct TransferReport;

class RemoteTransferring {
public:
    // Called from any thread with progress snapshots.
    using ProgressHandler = std::function<void(const TransferProgress&)>;

    virtual ~RemoteTransferring() = default;
    // Local sources, each with its name in the server folder and its conflict answer.
    virtual TransferReport upload(const std::vector<TransferItem>& items, const std::string& remoteDirectory,
                                  const ProgressHandler& progress) = 0;
    // Server sources, written into the local folder.
    virtual TransferReport download(const std::vector<TransferItem>& items, const std::string& localDirectory,
                                    const ProgressHandler& progress) = 0;
};

} // namespace sorvel
