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
#include "SorvelBase/Providers/LocalCopying.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core {

struct SMBMountInfo;
struct SMBCredential;

using sorvel::CopiedObject;
using sorvel::CopiedSoFar;
using sorvel::LocalCopyEvent;
using sorvel::LocalCopyListener;
using sorvel::LocalCopyOutcome;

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

// Blocking. Every file is written through the local-write kit's copyRegularFile, so none is ever visible
// under its name before it is whole, whenever the copy stops. Items that share an inode inside the
// copied tree share one at the destination too; holes
// stay holes; folders get their modes, times and attributes last, once everything inside has arrived.
// `transfer` is the operation's context (the caller passes TransferContext::current()): it
// says whether the copy goes on after errors, holds the pause gate, takes the issues and answers fatal
// questions; without one the copy stops at the first error. Throws SorvelError: the source's errno when
// it cannot be examined, alreadyExists for an existing destination, cancelled on cancellation or abort,
// and the first failure (with the path of the side that failed) when the copy does not go on. `before`
// is what an earlier attempt of this copy onto an SMB share left (PartlyCopiedError): that attempt is
// taken up again (copyToShare).
LocalCopyOutcome copySync(const std::string& source, const std::string& destination, bool allowClone,
                          const CancelFlag& cancel, const std::shared_ptr<TransferContext>& transfer = nullptr,
                          CopyFailureInjector* injector = nullptr, const LocalCopyListener& events = {},
                          const CopiedSoFar& before = {});

// The copy of one item onto the SMB share of `mount`, over SMB2 directly (SMBFastCopy::copyEntries).
// None when the upload declined it before writing anything: it goes the ordinary network way then.
// The destination must be free, unless `before` (what an earlier attempt left) holds it as the copy's
// own: that folder is merged into and what arrived whole is passed over; anything else at a name
// fails as a name taken. A failure after anything arrived is a PartlyCopiedError.
std::optional<LocalCopyOutcome> copyToShare(const std::string& source, const std::string& destination,
                                            const SMBMountInfo& mount, const std::optional<SMBCredential>& credential,
                                            const CancelFlag& cancel, const std::shared_ptr<TransferContext>& transfer,
                                            const LocalCopyListener& events, const CopiedSoFar& before);

// The names in a folder without "." and "..", read whole and closed before anyone recurses, in byte
// order; answers 0 or the errno (names read before a failing read are kept).
int listNames(const std::string& path, std::vector<std::string>& names);
// The name a file event shows: `path` relative to the folder of the copied item `rootSource`.
std::string displayName(const std::string& rootSource, const std::string& path);
// The checkpoint of a copy: blocks while the operation is paused and answers false once it is to
// stop; without a transfer context, false once the flag is set.
bool waitWhilePaused(const std::shared_ptr<TransferContext>& transfer, const CancelFlag& cancel);
// Whether a failure at this stage is the destination's, so its error names the destination path.
bool stageNamesDestination(TransferIssue::Stage stage);

} // namespace LocalCopy

} // namespace sorvel::core
