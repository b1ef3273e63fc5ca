// The explained form of an issue, the remedies it offers as buttons, the target of a write diagnosis,
// and where an explanation is shown; with the JSON forms in which the first three are stored.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Diagnostics/DiagnosticReport.h"

namespace sorvel::core {

struct DiagnoseTarget {
    std::string path;
    WriteOperation operation = WriteOperation::write;

    bool operator==(const DiagnoseTarget&) const = default;
};

// A remedy. Build it with the factories: the fields a case does not use stay at their defaults, so
// the defaulted equality compares exactly the case and its payload.
struct IssueAction {
    enum class Kind {
        unlock,
        quitApplication,
        openFullDiskAccessSettings,
        grantFolderAccess,
        openStorageSettings,
        showDiskUsage,
        openDiskUtility,
        reconnectServer,
        deletePermanently,
        downloadFromCloud,
        rename,
        diagnose,
        reveal,
        copyDetails,
    };

    Kind kind = Kind::copyDetails;
    std::string path;
    std::int32_t pid = 0;
    std::string name;
    // The process's start time (clock ticks after boot) when the action was made. A pid alone may
    // name another process by the time the user clicks; whoever carries out the action looks the
    // process up again and acts only when pid and start time still match.
    std::optional<std::uint64_t> startTime;
    std::optional<DiagnoseTarget> target;
    // Only for deletePermanently: present when `path` lies on a server, which is this one, or unknown
    // (a null identifier) when the issue did not name it. A server path is never taken as local.
    std::optional<QUuid> serverID;

    bool operator==(const IssueAction&) const = default;

    static IssueAction unlock(std::string path) { return withPath(Kind::unlock, std::move(path)); }
    static IssueAction quitApplication(std::int32_t pid, std::string name,
                                       std::optional<std::uint64_t> startTime = std::nullopt);
    static IssueAction openFullDiskAccessSettings() { return of(Kind::openFullDiskAccessSettings); }
    static IssueAction grantFolderAccess(std::string path)
    {
        return withPath(Kind::grantFolderAccess, std::move(path));
    }
    static IssueAction openStorageSettings() { return of(Kind::openStorageSettings); }
    static IssueAction showDiskUsage(std::string path)
    {
        return withPath(Kind::showDiskUsage, std::move(path));
    }
    static IssueAction openDiskUtility() { return of(Kind::openDiskUtility); }
    static IssueAction reconnectServer() { return of(Kind::reconnectServer); }
    static IssueAction deletePermanently(std::string path)
    {
        return withPath(Kind::deletePermanently, std::move(path));
    }
    // A remote location keeps its server, null when it is not known.
    static IssueAction deletePermanently(const FileLocation& location);
    static IssueAction downloadFromCloud(std::string path)
    {
        return withPath(Kind::downloadFromCloud, std::move(path));
    }
    static IssueAction rename(std::string path) { return withPath(Kind::rename, std::move(path)); }
    static IssueAction diagnose(DiagnoseTarget target);
    static IssueAction reveal(std::string path) { return withPath(Kind::reveal, std::move(path)); }
    static IssueAction copyDetails() { return of(Kind::copyDetails); }

    // Whether this system has what the remedy needs. Linux has no storage or privacy pane to open, no
    // folder grants to ask for and no online-only files to download: those are never offered here.
    // Clearing the immutable flag takes a capability that ordinary users lack.
    static bool canActHere(Kind kind);

    // Where the item of deletePermanently lives: on its server when `serverID` is present.
    FileLocation location() const
    {
        return serverID ? FileLocation::remote(*serverID, path) : FileLocation::local(path);
    }

    std::string localizedTitle() const;
    std::optional<std::string> localizedRetryTitle() const;
    bool allowsImmediateRetry() const { return localizedRetryTitle().has_value(); }

private:
    static IssueAction of(Kind kind)
    {
        IssueAction action;
        action.kind = kind;
        return action;
    }
    static IssueAction withPath(Kind kind, std::string path)
    {
        IssueAction action = of(kind);
        action.path = std::move(path);
        return action;
    }
};

// The case name, which is also the action's key in its JSON form.
std::string_view caseName(IssueAction::Kind kind);

struct IssueExplanation {
    std::string problem;
    std::string title;
    std::string explanation;
    std::optional<std::string> suggestion;
    std::string technical;
    std::vector<IssueAction> actions;
    std::optional<DiagnoseTarget> diagnose;

    bool operator==(const IssueExplanation&) const = default;

    std::optional<std::string> diagnosePath() const
    {
        return diagnose ? std::optional<std::string>(diagnose->path) : std::nullopt;
    }
};

struct ExplainPresentation {
    enum class Kind { listed, listedWithRetryButton, asking };
    Kind kind = Kind::listed;
    bool canRetry = false; // read only for `asking`

    bool operator==(const ExplainPresentation&) const = default;

    static ExplainPresentation listed() { return {Kind::listed, false}; }
    static ExplainPresentation listedWithRetryButton() { return {Kind::listedWithRetryButton, false}; }
    static ExplainPresentation asking(bool canRetry) { return {Kind::asking, canRetry}; }
};

// A JSON form that does not have the expected shape. `description` is the reason alone; `codingPath`
// names where it was met ("actions.0.quitApplication.pid").
class ExplanationDecodingError : public DecodingError {
public:
    ExplanationDecodingError(std::string description, std::string codingPath);
    const std::string& description() const { return description_; }
    const std::string& codingPath() const { return codingPath_; }

private:
    std::string description_;
    std::string codingPath_;
};

void to_json(nlohmann::json& j, const DiagnoseTarget& target);
void from_json(const nlohmann::json& j, DiagnoseTarget& target);
void to_json(nlohmann::json& j, const IssueAction& action);
void from_json(const nlohmann::json& j, IssueAction& action);
void to_json(nlohmann::json& j, const IssueExplanation& explanation);
void from_json(const nlohmann::json& j, IssueExplanation& explanation);

} // namespace sorvel::core

template <> struct std::hash<sorvel::core::DiagnoseTarget> {
    std::size_t operator()(const sorvel::core::DiagnoseTarget& target) const noexcept;
};
template <> struct std::hash<sorvel::core::IssueAction> {
    std::size_t operator()(const sorvel::core::IssueAction& action) const noexcept;
};
template <> struct std::hash<sorvel::core::IssueExplanation> {
    std::size_t operator()(const sorvel::core::IssueExplanation& explanation) const noexcept;
};
template <> struct std::hash<sorvel::core::ExplainPresentation> {
    std::size_t operator()(const sorvel::core::ExplainPresentation& presentation) const noexcept;
};
