// What a provider of the local disks offers beyond FileProvider's copy, and the records it answers
// with: a copy that reports its events (bytes, the file in hand, each finished object), names the
// sources that failed and lists every object that arrived whole, and the batch copy onto an SMB
// share. The engine reaches it through FileProvider::localCopying(), not by the provider's type.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Transfer/SentBytes.h"

namespace sorvel {

struct LocalCopyEvent {
    enum class Kind { bytes, file, itemFinished };
    Kind kind = Kind::itemFinished;
    std::int64_t bytes = 0; // bytes: the copy's running total, never decreasing
    std::string file;       // file: the path relative to the copied item's folder

    static LocalCopyEvent totalBytes(std::int64_t total) { return {Kind::bytes, total, {}}; }
    static LocalCopyEvent startingFile(std::string path) { return {Kind::file, 0, std::move(path)}; }
    static LocalCopyEvent finishedItem() { return {Kind::itemFinished, 0, {}}; }
    bool operator==(const LocalCopyEvent&) const = default;
};

// Called on the copying thread (several threads at once for a network copy).
using LocalCopyListener = std::function<void(const LocalCopyEvent&)>;

// One object a copy carried over whole, with its source as the copy found it before reading it (its
// identity, size, modification and change times): a move removes an original only while it is still
// that same object, unchanged. A copy onto a share keeps, of a file, what it sent (SentBytes): the file
// at the destination is the copy's own only while it still holds that.
struct CopiedObject {
    std::string source;
    std::string destination;
    struct stat st{};
    std::vector<SentBytes::Sample> sent;
};

struct LocalCopyOutcome {
    // The data methods used, "+"-joined in a fixed order ("clone", "copy_file_range", "read/write"),
    // "copy" for an item without regular files, or a network copy's name ("network-parallel").
    std::string method;
    std::int64_t bytes = 0;
    int items = 0;
    std::vector<std::string> failedSources;
    std::vector<TransferIssue> issues;
    bool rootFailed = false;
    // Every object that arrived whole, contents before the folder that holds them.
    std::vector<CopiedObject> arrived;
};

// What a batch copy that failed part-way left at its destinations as its own, its earlier runs
// included: the objects the server confirmed whole and the folders the copy made, with their sizes and
// count. The same batch run again merges into those folders and passes over those objects while they
// still stand as they arrived (what it sent, read back); its outcome, or its own failure's record,
// holds what still did and leaves out what no longer does.
struct CopiedSoFar {
    std::vector<CopiedObject> arrived;
    std::vector<std::string> madeFolders;
    std::int64_t bytes = 0;
    int items = 0;

    bool empty() const { return arrived.empty() && madeFolders.empty(); }
    // Whether the copy recorded `destination` as its own: a folder it made or an object it confirmed
    // whole. The run that takes the copy up looks whether it still is.
    bool owns(const std::string& destination) const
    {
        return std::find(madeFolders.begin(), madeFolders.end(), destination) != madeFolders.end() ||
               std::any_of(arrived.begin(), arrived.end(),
                           [&](const CopiedObject& object) { return object.destination == destination; });
    }
};

// The failure of a batch copy after part of it arrived: the error as the user sees it, with what the
// copy left there as its own.
class PartlyCopiedError : public SorvelError {
public:
    PartlyCopiedError(const SorvelError& error, CopiedSoFar copied) : SorvelError(error), copied_(std::move(copied)) {}
    const CopiedSoFar& copied() const { return copied_; }

private:
    CopiedSoFar copied_;
};

class LocalCopying {
public:
    virtual ~LocalCopying() = default;
    // Throws when the copy fails as a whole; single failures under continue-on-error are in the outcome.
    // `before` is what an earlier attempt of the same copy left (PartlyCopiedError, from a copy to an
    // SMB share): the destination it made is merged into, and what arrived whole is passed over.
    virtual LocalCopyOutcome copy(const FileLocation& source, const FileLocation& destination,
                                  const LocalCopyListener& events, const CopiedSoFar& before) = 0;
    // None when it declines the batch (the destination is no SMB share, or the protocol gave up):
    // nothing of the batch was copied then. `before` is what an earlier run of the same batch left
    // (PartlyCopiedError): that run is taken up again, never declined; a failure after anything
    // arrived is a PartlyCopiedError.
    virtual std::optional<LocalCopyOutcome>
    copySMBBatch(const std::vector<std::pair<FileLocation, FileLocation>>& pairs, const FileLocation& into,
                 const LocalCopyListener& events, const CopiedSoFar& before) = 0;
};

} // namespace sorvel
