// The facts of an issue looked up on the spot: the local item and its volume, the permissions of a
// refused read, a write diagnosis and the processes that hold the item, and a server's own answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelCore/Diagnostics/ACLInspector.h"
#include "SorvelCore/Diagnostics/DiagnosticsProbe.h"
#include "SorvelCore/Explainer/ExplainerFacts.h"

namespace sorvel {
class ProblemProbing;
}

namespace sorvel::core::ErrorExplainer {

// Where probed facts come from. The defaults are the real system as this process sees it; tests give
// another user's identity or statuses as data.
struct ProbeSources {
    // The provider of the issue's server side, when it can be asked; none leaves the server's facts
    // to those the issue already holds.
    ProblemProbing* remote = nullptr;
    const DiagnosticsProbe* local = &DiagnosticsProbe::system();
    ACLIdentity identity = ACLIdentity::current();
    bool sandboxed = Sandbox::isActive();
};

// The issue with the facts its server gives now added under their keys; the issue's own facts win.
// Nothing is asked for a local issue or a lost connection.
TransferIssue withServerFacts(const TransferIssue& issue, ProblemProbing* remote);

// Never fails: every lookup that fails leaves its facts absent (or false where a fact says "exists").
ExplainerFacts facts(const TransferIssue& issue);
ExplainerFacts facts(const TransferIssue& issue, const ProbeSources& sources);

// The local path to examine on the chosen side, none for a server side or an empty path.
std::optional<std::string> localPath(const TransferIssue& issue, bool sourceSide);

// The volume of the nearest existing item at or above `path`; a removable disk's folder below
// /media/<user>/ or /run/media/<user>/ that is not mounted is described as a missing volume.
void fillVolume(const std::string& path, ExplainerFacts& facts, const DiagnosticsProbe& probe);
// The owner and permissions of the outermost enclosing folder the identity cannot pass through, or
// else of the item itself.
void fillReadPermissions(const std::string& path, ExplainerFacts& facts, const ACLIdentity& identity,
                         const DiagnosticsProbe& probe);

// The start time of a process in clock ticks after boot (field 22 of /proc/<pid>/stat).
std::optional<std::uint64_t> processStartTime(std::int32_t pid);
// The start time of a process a scan found, read while the scan's pidfd pins it: it is trusted only
// when the pinned process still runs after the read. False when it has ended since: it holds nothing
// any more, and its pid may already name a newcomer.
bool pinnedStartTime(const BlockingProcess& process, std::optional<std::uint64_t>& startTime);

} // namespace sorvel::core::ErrorExplainer
