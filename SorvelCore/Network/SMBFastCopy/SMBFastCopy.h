// The fast copy of local items onto an SMB mount. File contents do not go through the mount: the copy
// opens its own SMB2 connection to the share's server, creates the folders there one depth at a time
// (each depth one pipelined batch), uploads every file in one pipelined run (many small files shared
// with a second connection, which the server serves beside the first), and then does through
// the mount only what SMB2 does not carry here: root folders where the mount can make them, links
// and other special items, user attributes with the times after them, and a refresh of the mount's
// listings.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Providers/LocalCopying.h"
#include "SorvelCore/Network/SMB2/SMB2Client.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "SorvelCore/Network/SMBFastCopy/SMBFastCopyMount.h"
#include "SorvelCore/Network/SMBMountInfo.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core::SMBFastCopy {

// One root of a copy: the local item and the full path its copy shall have under the mount point.
struct Entry {
    std::string src;
    std::string dstLocal;
};

// How long the connection to the share's server may take to open, in seconds.
inline constexpr double connectTimeout = 3;
// How many attribute passes run at once.
inline constexpr std::size_t attributeWorkers = 8;
// From this many files of one WRITE each, a second connection to the server shares them.
inline constexpr std::size_t smallFilesForSecondConnection = 256;

// Blocking, on a worker thread. Throws SMB2Error only before anything is written, as the sign that
// the caller must copy the ordinary way: a destination outside the mount or at its root, or one whose
// path SMB2 cannot carry unchanged (`unsupported`, before connecting); a connection that cannot be
// set up; a name in the sources that is not valid UTF-8 or holds "\" (`unsupported`, after the
// connection is closed again). A cancellation (the flag or the calling task's) is `cancelled` whenever
// it comes: it ends every wait of the connections at once, the set-up's too. Every later failure is a
// SorvelError: `cancelled` on cancellation or an Abort answer (what the call made of each root it
// created is removed first: below a root folder only its own items and folders, a folder only while
// empty), the first failure when `transfer` does not go on after errors, a lost first
// connection as ECONNRESET (a server that stopped answering as ETIMEDOUT) with the first entry's
// destination, each file it left uncopied named with that error through `transfer`. A second
// connection that fails is given up alone: its unfinished files go over the first. Once the first has
// failed, the second is waited for once, within `limits.drain` from then, and each file it had under
// way when its own connection failed too is named with that failure instead. Whatever it throws
// after connecting, no incomplete file of its own stays behind: what the server still owed replies for
// is waited out (outside the cancellation, within `limits.drain`, the server's end of the connection
// included) before anything is removed, and an item whose requests were still unanswered then is
// named through `transfer` as one that may still appear (LateWrites). Issues are collected when
// `transfer` goes on after errors; the outcome's method is "smb2"; `limits` bound the connections'
// waits. A failure after anything arrived is a PartlyCopiedError with what the call left as its own:
// the files the server confirmed whole (on either connection) and the folders it made. Given that as
// `before`, the same entries run again merge into those folders and pass over those files while each
// still holds what was sent of it (SMBFastCopy::standAsCopied); anything else at a name is a name
// taken as ever, left as it is and no longer counted. Its outcome, and its own failure's record,
// hold what still stands of `before`. A Cancel removes a file it confirmed only while the same holds.
// Such a run is never declined: a connection that cannot be set up fails it as a lost connection.
LocalCopyOutcome copyEntries(const std::vector<Entry>& entries, const SMBMountInfo& mount,
                             const std::optional<SMBCredential>& credential, const CancelFlag& cancel,
                             const std::shared_ptr<TransferContext>& transfer = nullptr,
                             const LocalCopyListener& events = {},
                             const ApplyAttributes& applyAttributes = applyAttributesThroughMount,
                             const RemovePartial& removePartial = removePartialThroughMount,
                             const SMB2ClientLimits& limits = {}, const CopiedSoFar& before = {});

// The errno a failure of the connection after its set-up stands for: ETIMEDOUT for a server that
// went silent, ECONNRESET for a lost connection, the status's for an NT status, EIO for the rest.
int connectionErrno(const SMB2Error& error);

} // namespace sorvel::core::SMBFastCopy
