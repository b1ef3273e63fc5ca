// Probing for the full explanation. Every step is guarded on its own, so a lookup that fails or throws
// costs only its facts and never the facts the issue brought along.
#include "SorvelCore/Diagnostics/FactProbing.h"

#include <cstdint>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Providers/ProblemProbing.h"
#include "SorvelCore/Diagnostics/WriteDiagnostics.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "SorvelCore/Util/POSIX.h"
#include "SorvelPlatform/Proc/ProcessHandle.h"

namespace sorvel::core::ErrorExplainer {

namespace {

using Stage = TransferIssue::Stage;

constexpr int searchBit = 1;

std::int64_t capped(std::uint64_t value)
{
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(value > limit ? limit : value);
}

// Runs one probing step; a step that throws leaves the facts it had not yet written absent.
template <typename Step> void guarded(Step&& step) noexcept
{
    try {
        step();
    } catch (...) {
    }
}

std::vector<std::string> pieces(const std::string& path)
{
    std::vector<std::string> out;
    std::string piece;
    std::istringstream stream(path);
    while (std::getline(stream, piece, '/')) {
        if (!piece.empty())
            out.push_back(piece);
    }
    return out;
}

// Where the desktop mounts a removable disk of the user: /media/<user>/<name> (udisks on Debian) or
// /run/media/<user>/<name>. The mount point expected for a path inside one, with the disk's name.
std::optional<std::pair<std::string, std::string>> removableMountOf(const std::string& path)
{
    auto p = pieces(path);
    if (p.size() >= 3 && p[0] == "media")
        return std::pair{"/media/" + p[1] + "/" + p[2], p[2]};
    if (p.size() >= 4 && p[0] == "run" && p[1] == "media")
        return std::pair{"/run/media/" + p[2] + "/" + p[3], p[3]};
    return std::nullopt;
}

// The enclosing folders from the parent upwards, "/" left out. A relative path ends at "." instead of
// climbing for ever.
std::vector<std::string> enclosingFolders(const std::string& path)
{
    std::vector<std::string> folders;
    std::string current = path;
    for (;;) {
        std::string parent = RemotePath::parent(current);
        if (parent.empty() || parent == "/" || parent == current)
            break;
        folders.push_back(parent);
        current = parent;
    }
    return folders;
}

bool isAccessProblem(ProblemID problem)
{
    return problem == ProblemID::accessDenied || problem == ProblemID::locked ||
           problem == ProblemID::systemProtected || problem == ProblemID::privacyProtected;
}

// The diagnosis that tells why the refused step failed: its target and the operation it attempted.
std::pair<std::string, WriteOperation> diagnosisOf(Stage stage, const std::string& path)
{
    switch (stage) {
    case Stage::createFolder:
        return {RemotePath::parent(path), WriteOperation::createInside};
    case Stage::scanDestination:
        return {path, WriteOperation::createInside};
    case Stage::replaceExisting:
    case Stage::removeSource:
    case Stage::delete_:
    case Stage::trash:
        return {path, WriteOperation::delete_};
    case Stage::rename:
        return {path, WriteOperation::rename};
    default:
        return {path, WriteOperation::write};
    }
}

// The diagnosis names the folder of a folder finding by its path, while the explanation's sentences
// name it by "name"; without it they fall back to a sentence that says nothing of the folder.
std::vector<DiagnosticFinding> withFolderNames(std::vector<DiagnosticFinding> findings)
{
    for (auto& finding : findings) {
        auto path = finding.facts.find("path");
        if (path != finding.facts.end() && !finding.facts.count("name"))
            finding.facts.emplace("name", RemotePath::lastComponent(path->second));
    }
    return findings;
}

void fillSourceItem(const TransferIssue& issue, ExplainerFacts& facts, const DiagnosticsProbe& probe)
{
    auto item = probe.lstat(issue.sourcePath);
    facts.sourceExists = item.has_value();
    if (!item)
        return;
    facts.itemIsFolder = item->isDirectory();
    // Linux keeps no dataless placeholders: an item that is there has its content.
    facts.isCloudPlaceholder = false;
    if (!facts.fileSize && item->isRegularFile())
        facts.fileSize = capped(item->size);
}

void fillHolders(const std::string& path, ExplainerFacts& facts, const DiagnosticsProbe& probe)
{
    auto scan = probe.scanProcesses(path, facts.itemIsFolder == true);
    std::set<std::int32_t> seen;
    for (const auto& process : scan.processes) {
        if (!seen.insert(process.pid).second)
            continue;
        ExplainerFacts::Holder holder;
        holder.name = process.name;
        holder.pid = process.pid;
        holder.isRegularApp = process.isRegularApp;
        if (!pinnedStartTime(process, holder.startTime))
            continue;
        facts.holders.push_back(std::move(holder));
    }
}

} // namespace

TransferIssue withServerFacts(const TransferIssue& issue, ProblemProbing* remote)
{
    if (!remote || (!issue.sourceIsRemote && !issue.destinationIsRemote))
        return issue;
    TransferIssue out = issue;
    guarded([&] {
        if (issue.isConnectionLoss())
            return;
        for (auto& [key, value] : remote->probeFacts(issue))
            out.facts.try_emplace(key, value);
    });
    return out;
}

std::optional<std::string> localPath(const TransferIssue& issue, bool sourceSide)
{
    auto source = [&]() -> std::optional<std::string> {
        if (issue.sourceIsRemote || issue.sourcePath.empty())
            return std::nullopt;
        return issue.sourcePath;
    };
    if (sourceSide)
        return source();
    if (issue.destinationIsRemote)
        return std::nullopt;
    if (issue.destinationPath)
        return issue.destinationPath->empty() ? std::nullopt : issue.destinationPath;
    return source();
}

void fillVolume(const std::string& path, ExplainerFacts& facts, const DiagnosticsProbe& probe)
{
    std::string existing = path;
    while (existing != "/" && !probe.lstat(existing)) {
        std::string parent = RemotePath::parent(existing);
        if (parent == existing)
            break;
        existing = parent;
    }
    auto volume = probe.volume(existing);
    if (!volume)
        return;
    const bool mountKnown = !volume->mountPoint.empty();
    if (mountKnown) {
        facts.volumePath = volume->mountPoint;
        facts.volumeIsLocal = !volume->isNetwork;
        facts.isStartupDisk = volume->mountPoint == "/";
        if (volume->mountPoint != "/")
            facts.volumeName = RemotePath::lastComponent(volume->mountPoint);
    }
    if (!volume->fileSystemType.empty())
        facts.fileSystemType = volume->fileSystemType;
    facts.volumeIsReadOnly = volume->readOnly;
    facts.totalBytes = capped(volume->totalBytes);
    facts.freeBytes = capped(volume->freeBytes);
    if (volume->freeFiles)
        facts.freeFiles = capped(*volume->freeFiles);

    if (!mountKnown)
        return;
    auto removable = removableMountOf(path);
    const bool present = !removable || volume->mountPoint == removable->first ||
                         volume->mountPoint.rfind(removable->first + "/", 0) == 0;
    facts.volumeIsPresent = present;
    if (present)
        return;
    facts.volumeName = removable->second;
    facts.volumePath = removable->first;
    facts.fileSystemType.reset();
    facts.freeBytes.reset();
    facts.totalBytes.reset();
    facts.freeFiles.reset();
    facts.volumeIsLocal.reset();
    facts.isStartupDisk = false;
}

void fillReadPermissions(const std::string& path, ExplainerFacts& facts, const ACLIdentity& identity,
                         const DiagnosticsProbe& probe)
{
    facts.currentUserName = POSIX::userName(identity.uid);
    std::optional<std::pair<std::string, FileStatus>> examined;
    bool isEnclosing = false;
    if (identity.uid != 0) {
        auto folders = enclosingFolders(path);
        for (auto it = folders.rbegin(); it != folders.rend() && !examined; ++it) {
            auto status = probe.stat(*it);
            if (status && !(permissionBits(*status, identity) & searchBit)) {
                examined.emplace(*it, *status);
                isEnclosing = true;
            }
        }
    }
    if (!examined) {
        auto status = probe.lstat(path);
        if (!status)
            return;
        examined.emplace(path, *status);
    }
    const auto& [blocking, status] = *examined;
    facts.blockingPath = blocking;
    facts.ownerName = POSIX::userName(status.uid);
    facts.groupName = POSIX::groupName(status.gid);
    facts.mode = status.mode;
    facts.currentUserIsOwner = status.uid == identity.uid;
    facts.currentUserInGroup = identity.groups.count(status.gid) > 0;
    if (isEnclosing)
        facts.itemIsFolder = true;
}

std::optional<std::uint64_t> processStartTime(std::int32_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!file || !std::getline(file, line))
        return std::nullopt;
    // The command name in parentheses may hold blanks and parentheses; the fields follow the last ")".
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Field 3 (the state) is the first after the name; the start time is field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field))
            return std::nullopt;
    }
    try {
        std::size_t used = 0;
        auto value = std::stoull(field, &used);
        if (used != field.size())
            return std::nullopt;
        return value;
    } catch (...) {
        return std::nullopt;
    }
}

bool pinnedStartTime(const BlockingProcess& process, std::optional<std::uint64_t>& startTime)
{
    startTime = processStartTime(process.pid);
    return !process.handle || process.handle->isAlive();
}

ExplainerFacts facts(const TransferIssue& issue)
{
    return facts(issue, ProbeSources{});
}

ExplainerFacts facts(const TransferIssue& issue, const ProbeSources& sources)
{
    ExplainerFacts facts;
    guarded([&] { facts = ExplainerFacts::fromIssueFacts(issue); });
    facts.sandboxed = sources.sandboxed;
    const DiagnosticsProbe& probe = sources.local ? *sources.local : DiagnosticsProbe::system();
    // The side is the one the explanation talks about.
    const bool sourceSide = subjectOf(issue).sourceSide;

    if (!issue.sourceIsRemote && !issue.sourcePath.empty())
        guarded([&] { fillSourceItem(issue, facts, probe); });
    if (!facts.neededBytes)
        facts.neededBytes = facts.fileSize;

    auto path = localPath(issue, sourceSide);
    if (!path)
        return facts;
    guarded([&] { fillVolume(*path, facts, probe); });
    if (!sourceSide)
        guarded([&] { facts.destinationFolderExists = probe.stat(RemotePath::parent(*path)).has_value(); });

    std::optional<ProblemID> problem;
    guarded([&] { problem = ErrorExplainer::problem(issue, facts); });
    if (!problem)
        return facts;

    if (isAccessProblem(*problem)) {
        if (issue.stage == Stage::scanSource || issue.stage == Stage::readSource) {
            guarded([&] { fillReadPermissions(*path, facts, sources.identity, probe); });
        } else {
            guarded([&] {
                auto [target, operation] = diagnosisOf(issue.stage, *path);
                auto report = WriteDiagnostics::diagnose(target, operation, sources.identity, probe);
                facts.diagnosedPath = report.path;
                facts.diagnosedOperation = operation;
                facts.blockingFindings = withFolderNames(report.blockingFindings());
                facts.diagnosticSummary = report.summary();
            });
        }
        // Linux has no privacy gate that refuses with EPERM, and a Flatpak sandbox hides what it does
        // not grant rather than refusing it: no refusal here is privacy protection.
        facts.isPrivacyProtected = false;
    } else if (*problem == ProblemID::busy) {
        guarded([&] { fillHolders(*path, facts, probe); });
    }
    return facts;
}

} // namespace sorvel::core::ErrorExplainer
