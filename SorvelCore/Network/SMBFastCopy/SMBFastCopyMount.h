// The fast copy's work through the mount of the share it uploads to: whether an item carries user
// attributes worth a pass, the attribute pass with the modification time after it, refreshing the
// mount's listing of a folder (a folder made and removed in it), and removing what a stopped copy
// left. Plain blocking calls on the calling thread; none of them throws.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SorvelBase/Providers/LocalCopying.h"

namespace sorvel::core::SMBFastCopy {

// Whether each item at its path (a link is not followed) is still what a copy left there as its
// object, looked at through the mount: a file of exactly the bytes sent and holding every range the
// copy recorded as it sent them (`CopiedObject::sent`); a link to the target it recorded; another
// special item of the same kind. Its length, its name or the source's state prove nothing. At most
// SentBytes::maxSamples reads of SentBytes::sampleBytes each per item, by up to `lookers` threads of
// their own; one answer per item, in order, none for those still unanswered once no look has answered
// for `bound` (the mount hangs). Every step that passes over or removes what a copy left as its own
// asks here.
using LookedAt = std::pair<std::string, CopiedObject>;
std::vector<std::optional<bool>> standAsCopied(const std::vector<LookedAt>& items, std::size_t lookers,
                                               std::chrono::milliseconds bound);
// How many looks run at once, and how long the mount may leave every one of them unanswered.
inline constexpr std::size_t readBackLookers = 8;
inline constexpr std::chrono::milliseconds readBackBound{10'000};

// Whether the item itself (a link is not followed) carries a "user." attribute other than the two
// that other systems attach by themselves ("user.com.apple.provenance", "user.com.apple.macl").
// False for a path that cannot be read.
bool hasExtendedAttributes(const std::string& path);

// Makes the mount list the folder afresh: a folder ".sorvel-sync-XXXXXXXX" (mode 0700, a new random
// name each time) is made in it and removed; one that stays behind is logged ("smb2.refresh").
void refreshListing(const std::string& folder);
// The same without the log: a failure of either call is ignored.
void refreshListingQuietly(const std::string& folder);
// The folder at `path` and every folder below it, each before its contents; anything else is left.
void refreshTree(const std::string& path);

// Copies the user attributes (and ACLs) of `source` to `destination`, neither followed when a link,
// then sets the destination's modification time (the access time stays). A destination the mount
// does not list yet has its parent refreshed and is tried once more. Answers 0 or the errno; a
// failure leaves the times as they were.
using ApplyAttributes =
    std::function<int(const std::string& source, const std::string& destination, double mtime)>;
extern const ApplyAttributes applyAttributesThroughMount;

// Removes what a stopped copy left at `path`, the whole tree, after refreshing its parent; tried at
// most 3 times, with the tree refreshed before another try after EPERM or ENOTEMPTY. What stays is
// logged once ("smb2.cancel.cleanup") with the last error; a path the mount does not show is left
// silently.
using RemovePartial = std::function<void(const std::string& path)>;
extern const RemovePartial removePartialThroughMount;

// Removes the folder at `path` only while it is empty, never what is in it: tried at most 3 times,
// its listing refreshed before another try, for the mount may still list what was removed in it. A
// folder that holds something stays silently; one that stays for another reason is logged
// ("smb2.cancel.cleanup").
void removeFolderIfEmpty(const std::string& path);

// The same removal with the remover given: it answers the first failure (errno and path) or none.
using TreeRemover = std::function<std::optional<std::pair<int, std::string>>(const std::string& path)>;
void removePartialWith(const std::string& path, const TreeRemover& remover);

} // namespace sorvel::core::SMBFastCopy
