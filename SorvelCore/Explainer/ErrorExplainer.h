// The explainer: classifies an issue into a problem identity and writes its explanation. Everything
// here is pure: it reads the issue and the facts gathered before, and never touches disk or network.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelCore/Explainer/ExplainerFacts.h"
#include "SorvelCore/Explainer/IssueExplanation.h"
#include "SorvelCore/Explainer/ProblemID.h"

namespace sorvel::core::ErrorExplainer {

// The side of the transfer that a problem concerns, its path and whether it is on a server.
struct Subject {
    bool sourceSide = true;
    std::string path;
    bool remote = false;
};
Subject subjectOf(const TransferIssue& issue);

// File-system type names, as /proc/self/mountinfo gives them.
const std::set<std::string, std::less<>>& windowsFileSystems();
const std::set<std::string, std::less<>>& networkFileSystems();
// The characters Windows file systems refuse in names, in the order they are listed to the user.
const std::vector<std::string>& windowsForbidden();
// The forbidden characters that stand alone as a character of `name`, each once, in list order. A
// character that a combining mark joins to one of them does not count.
std::vector<std::string> forbiddenCharactersIn(std::string_view name);
bool hasForbiddenCharacters(std::string_view name);
bool isFATFileSystem(std::string_view type);

ProblemID problem(const TransferIssue& issue, const ExplainerFacts& facts);
ProblemID posixProblem(std::int32_t errnoValue, const TransferIssue& issue, const ExplainerFacts& facts,
                       bool onServer, bool network, const std::string& path);
ProblemID cocoaProblem(std::int64_t code, bool onServer);
ProblemID osStatusProblem(std::int64_t code);
ProblemID sftpProblem(const TransferIssue& issue, const ExplainerFacts& facts);
ProblemID sshProblem(const TransferIssue& issue);
ProblemID sorvelProblem(std::int64_t code);
ProblemID refine(ProblemID problem, const TransferIssue& issue, const ExplainerFacts& facts, bool sourceSide,
                 bool onServer);

// An application that runs in a terminal, started where no terminal is installed: the explanation's
// way out is another application (Open With › Other…).
bool needsTerminal(const TransferIssue& issue);

IssueExplanation explain(const TransferIssue& issue, const ExplainerFacts& facts,
                         const ExplainPresentation& presentation);
// From the issue's own facts alone: no file-system call, no process scan; safe on the UI thread.
IssueExplanation quickExplanation(const TransferIssue& issue, const ExplainPresentation& presentation);
std::string stageLabel(TransferIssue::Stage stage);

// Writes the explanation of one issue: a draft per problem identity, then the assembly. Built for one
// explanation and dropped; it never throws.
class Writer {
public:
    struct Draft {
        std::string title;
        std::string explanation;
        std::optional<std::string> action;
        bool retry = false;
        std::vector<IssueAction> actions;
        std::optional<DiagnoseTarget> diagnose;
        bool plural = false;
    };

    Writer(TransferIssue issue, ExplainerFacts facts, ExplainPresentation presentation);

    IssueExplanation explanation() const;
    Draft text(ProblemID problem) const;
    std::string technical() const;
    std::string followUp(bool plural) const;

    // Phrase builders shared by every draft.
    std::string quotedName() const;
    bool isTransferLike() const;
    std::optional<std::string> localItemPath() const;
    // The issue's source item where it lives: on the issue's server (null when unnamed) for a remote one.
    FileLocation sourceLocation() const;
    static std::string join(std::initializer_list<std::optional<std::string>> parts);
    bool isDeletion() const;
    std::string during() const;
    bool onNetworkVolume() const;
    static std::optional<std::string> fileSystemName(const std::optional<std::string>& type);
    static std::string list(const std::vector<std::string>& names);
    std::optional<std::string> remainingNotDone() const;
    std::string theServer() const;
    std::string theDisk() const;
    std::optional<std::string> meaningfulServerMessage() const;
    std::optional<std::string> meaningfulMessage() const;
    std::string redo(bool plural) const;
    std::string theServerAtStart() const;
    std::vector<IssueAction> reconnectActions() const;
    std::optional<std::string> connectionReason() const;
    std::string withServerMessage(const std::string& text) const;
    // "For the key exchange, the server offers …; Sorvel offers …." from the issue's offers, when it has them.
    std::optional<std::string> algorithmOffers() const;

    // Service processes that hold items for a moment, by the feature the user knows them as.
    static std::optional<std::string> serviceName(const std::string& processName);

private:
    enum class Direction { download, upload, copy };
    Direction direction() const;
    // A pane's listing that failed while its folder was shown, not while it was being opened.
    bool folderWasShown() const;
    // What was being done, as the technical line names it.
    std::string step() const;
    std::string subjectName() const;
    bool hasVolumeName() const;

    // Access.
    bool isReading() const;
    std::string refusedStep() const;
    std::optional<DiagnoseTarget> diagnoseTarget() const;
    std::string readPermissionSentence() const;
    std::optional<std::pair<std::string, std::string>>
    findingSentence(const DiagnosticFinding& finding) const;
    std::optional<std::string> remoteOwnerSentence() const;
    Draft accessDenied() const;
    Draft locked() const;
    Draft systemProtected() const;
    Draft privacyProtected() const;
    Draft notGranted() const;
    Draft serverAccessDenied() const;
    Draft readOnly() const;

    // Space.
    std::vector<IssueAction> diskUsageActions() const;
    Draft diskFull() const;
    Draft serverDiskFull() const;
    Draft quota() const;
    Draft noFreeEntries() const;
    Draft tooFullToDelete() const;
    Draft fileTooLarge() const;
    Draft tooManyItems() const;

    // Names and paths.
    std::vector<IssueAction> renameActions() const;
    Draft nameTooLong() const;
    Draft invalidName() const;
    Draft alreadyExists() const;
    Draft folderNotEmpty() const;
    Draft loop() const;
    Draft notAFolder() const;
    Draft isAFolder() const;

    // Devices and volumes.
    Draft busy() const;
    Draft ioError() const;
    Draft disconnected() const;
    Draft missing() const;
    Draft deviceOff() const;
    Draft corrupt() const;
    Draft crossDevice() const;
    Draft notSupported() const;
    Draft attributesNotKept() const;
    Draft noTrash() const;

    // Servers, connections, online storage and operations.
    Draft connection(ProblemID problem) const;
    Draft serverRefusal(ProblemID problem) const;
    Draft operationProblem(ProblemID problem) const;
    Draft sessionRefused() const;
    Draft serverRefused() const;
    Draft remoteTarFailed() const;
    Draft temporaryFolderLeftover() const;
    Draft unusualSystemError() const;
    Draft archiveFailed() const;
    Draft generic() const;

    TransferIssue issue_;
    ExplainerFacts facts_;
    ExplainPresentation presentation_;
    Subject subject_;
};

} // namespace sorvel::core::ErrorExplainer
