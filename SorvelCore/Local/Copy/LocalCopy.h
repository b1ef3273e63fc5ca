// The local copy engine: one item (file, link, special file or folder tree) copied to a new path with
// its data cloned or copied in the kernel, its metadata carried over, per-object failures recorded as
// issues, fatal problems put to the user, and what it created removed when the copy cannot go on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core {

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

struct LocalCopyOutcome {
    // The data methods used, "+"-joined in a fixed order ("clone", "copy_file_range", "read/write"),
    // "copy" for an item without regular files, or a network copy's name ("network-parallel").
    std::string method;
    std::int64_t bytes = 0;
    int items = 0;
    std::vector<std::string> failedSources;
    std::vector<TransferIssue> issues;
    bool rootFailed = false;
};

// One object a copy carried over, with its source as the copy found it before reading it: a move across
// volumes removes an original only while it is still that same object, unchanged.
struct CopiedObject {
    std::string source;
    struct stat st{};
};

// A test hook: asked for every chunk of file data with the source path; an errno fails that file.
class CopyFailureInjector {
public:
    explicit CopyFailureInjector(std::function<std::optional<int>(const std::string&)> hook)
        : hook(std::move(hook))
    {
    }
    std::function<std::optional<int>(const std::string&)> hook;
    Locked<int> count{0};
};

namespace LocalCopy {

// How many times one object is put back on the retry queue by a Retry answer before it is given up.
inline constexpr int maxRetriesPerObject = 3;

// Blocking. `transfer` is the operation's context (the caller passes TransferContext::current()): it
// says whether the copy goes on after errors, holds the pause gate, takes the issues and answers fatal
// questions; without one the copy stops at the first error. Throws SorvelError: the source's errno when
// it cannot be examined, alreadyExists for an existing destination, cancelled on cancellation or abort,
// and the first failure (with the path of the side that failed) when the copy does not go on.
LocalCopyOutcome copySync(const std::string& source, const std::string& destination, bool allowClone,
                          const CancelFlag& cancel, const std::shared_ptr<TransferContext>& transfer = nullptr,
                          CopyFailureInjector* injector = nullptr, const LocalCopyListener& events = {});
// The same, also appending to `copied` every object that arrived whole (folders after their contents).
LocalCopyOutcome copySync(const std::string& source, const std::string& destination, bool allowClone,
                          const CancelFlag& cancel, const std::shared_ptr<TransferContext>& transfer,
                          CopyFailureInjector* injector, const LocalCopyListener& events,
                          std::vector<CopiedObject>* copied);

// The names in a folder without "." and "..", read whole and closed before anyone recurses, in byte
// order; answers 0 or the errno (names read before a failing read are kept).
int listNames(const std::string& path, std::vector<std::string>& names);
// The name a file event shows: `path` relative to the folder of the copied item `rootSource`.
std::string displayName(const std::string& rootSource, const std::string& path);
// Whether a failure at this stage is the destination's, so its error names the destination path.
bool stageNamesDestination(TransferIssue::Stage stage);

// Removes a tree without following links; errors are ignored. Folders closed to their owner are
// opened for the removal.
void removeTree(const std::string& path);

} // namespace LocalCopy

} // namespace sorvel::core
