// A remote folder tree walked level by level over one session, and a whole item removed with it:
// files first, then folders from the deepest level up, then the item itself. Links are never followed.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/Types/SFTPAttributes.h"

namespace sorvel::sftp {

struct RemoteEntry {
    // The listed folder's path, "/" (not doubled) and the name.
    std::string path;
    // The name at depth 1; the parent's relative path, "/" and the name below.
    std::string relPath;
    std::string name;
    // As listed: nothing fetched again, a link stays a link.
    SFTPAttributes attrs;
    int depth = 1;

    bool isDirectory() const { return attrs.isDirectory(); }
    bool operator==(const RemoteEntry&) const = default;
};

namespace RemoteTree {

using ListingFailure = std::function<void(const std::string& folder, const std::exception_ptr& error)>;
using FoundHandler = std::function<void(std::int64_t entriesSoFar)>;

// Every entry below the root: depth 1 first, then depth 2 and so on, each depth ordered by `relPath`.
// A folder whose listing fails (a name listed twice counts as a failure, code 5 "invalid name in
// listing"; so does a name the one name check refuses, unless `onBadName` is given) ends the walk with
// its error, unless `onListingFailure` is given: then it is reported, and the folder's entry and contents
// are left out. With `onBadName` a refused name is reported alone (its path: the folder's, "/" and the
// name; the same code 5 error) and left out, and its siblings are walked. Cancellation is never
// reported. `found` gets the running number of entries after each folder that had any.
std::vector<RemoteEntry> walk(SFTPConnection& connection, const std::string& root, std::int64_t concurrency,
                              const ListingFailure& onListingFailure = {}, const FoundHandler& found = {},
                              const ListingFailure& onBadName = {});

// Removes one item, a folder with everything in it; the first failure ends it, and what is gone stays
// gone. Logs "removed tree" with the counts when a folder was removed.
void removeTree(SFTPConnection& connection, const std::string& path, const std::optional<SFTPAttributes>& attrs,
                std::int64_t concurrency, SorvelLogger& logger);

// A folder's path joined with a listed name, with one "/" between them.
std::string childPath(const std::string& folder, const std::string& name);
// A folder's path below `root`, relative to it; empty for the root itself and for anything not below it.
std::string relativePath(const std::string& root, const std::string& folder);
// The key entries sort by: the UTF-8 bytes of the canonical composition of a valid UTF-8 text, which
// order as the code points do; the raw bytes of anything else.
std::string sortKey(const std::string& text);

} // namespace RemoteTree

} // namespace sorvel::sftp
