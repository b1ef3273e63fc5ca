// One call of the servers' transfer services for a batch: an upload, a download, or between two
// servers a download into a private relay folder followed by the upload from it.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <sys/stat.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Providers/RemoteTransferring.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelCore/Engine/Helpers/RelayFolder.h"
#include "SorvelCore/Engine/Model/OperationError.h"

namespace sorvel::core {

// Carries one batch over the transfer services, choosing the route from the first item's source
// and the target folder. With one side local, a single service call does it and its notes go into
// the run's state. Between two servers, what the download leaves in the relay folder decides what
// is uploaded. Failures leave as exceptions, and progress of either leg is reported on the same
// unit.
void FileOperationEngine::remoteTransfer(const std::vector<BatchItem>& batch, const FileLocation& into,
                                         const ProgressReporter::Unit& unit, ProgressReporter& reporter,
                                         ExecState& state) const
{
    if (batch.empty()) {
        return;
    }
    // The first source speaks for the whole batch, so all items must come from the same provider.
    const auto& source = batch.front().source;
    auto service = [this](const FileLocation& side) {
        auto id = *side.serverID();
        auto found = transferService(id);
        if (!found) {
            throw OperationError::noTransfer(uuidText(id));
        }
        return found;
    };
    // The callback holds the reporter by reference but its own copy of the unit, so the reporter
    // must outlive the transfer.
    auto mapping = [&reporter, unit](double scale, std::int64_t offset) {
        return [&reporter, unit, scale, offset](const TransferProgress& p) {
            reporter.unitTransfer(unit, p, scale, offset);
        };
    };
    auto itemsFrom = [&](auto pathOf) {
        std::vector<TransferItem> items;
        for (const auto& item : batch) {
            items.emplace_back(pathOf(item), item.name,
                               item.replacing ? ConflictResolution::replace : ConflictResolution::merge);
        }
        return items;
    };
    auto ownPath = [](const BatchItem& item) { return resolved(item.source).path(); };
    auto append = [&state](const TransferReport& report) {
        state.notes.insert(state.notes.end(), report.notes.begin(), report.notes.end());
    };

    if (source.isLocal() && into.isRemote()) {
        append(service(into)->upload(itemsFrom(ownPath), into.path(), mapping(1, 0)));
        return;
    }
    if (source.isRemote() && into.isLocal()) {
        append(service(source)->download(itemsFrom(ownPath), into.path(), mapping(1, 0)));
        return;
    }
    // Two remote sides pass; local to local ends here, since no transfer service takes part in it.
    if (!source.isRemote() || !into.isRemote()) {
        throw SorvelError::unsupported("transfer " + logPath(source) + " \u2192 " + logPath(into));
    }

    // An item of unknown size counts as 0: sizes 300, unknown and 200 give 500, a lower bound.
    std::int64_t known = 0;
    for (const auto& item : batch) {
        known += item.bytes.value_or(0);
    }
    RelayFolder relay(known);
    auto first = service(source)->download(itemsFrom(ownPath), relay.path(), mapping(0.5, 0));
    checkpoint();
    std::vector<TransferItem> staged;
    for (const auto& item : batch) {
        auto path = relay.path() + "/" + item.name;
        // A link that arrived is relayed as the link itself, whatever it points to.
        struct stat info {};
        // An item that did not arrive is left out of the upload, not treated as an error here.
        if (::lstat(path.c_str(), &info) == 0) {
            staged.emplace_back(path, item.name,
                                item.replacing ? ConflictResolution::replace : ConflictResolution::merge);
        }
    }
    if (staged.empty()) {
        append(first);
        return;
    }
    auto destination = service(into);
    // The second leg starts where the halved first one ended: after 1000 downloaded bytes the
    // offset is 500.
    auto second = destination->upload(staged, into.path(), mapping(0.5, first.bytes / 2));
    append(first);
    append(second);
}

} // namespace sorvel::core
