// The explanation writer's phrase builders, the assembly of a draft into an explanation, the technical
// line and the entry points. Every draft names things through these builders, so all explanations
// speak one vocabulary.
#include "SorvelCore/Explainer/ErrorExplainer.h"

#include <algorithm>
#include <cctype>

#include <QString>

#include "SorvelBase/Errors/ConnectionFacts.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Text/DisplayText.h"

namespace sorvel::core::ErrorExplainer {

using DisplayText::quoted;

namespace {

using Stage = TransferIssue::Stage;
using Operation = TransferIssue::Operation;

// Strips blanks at both ends and returns its own copy; a text of nothing but blanks comes back
// empty, which the callers test for.
std::string trimmed(std::string_view text)
{
    // isspace is undefined for negative values, and the bytes of non-ASCII UTF-8 can be negative
    // as plain char, hence the cast.
    auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// Works byte by byte, so it suits comparison with the ASCII phrases in meaningfulServerMessage()
// and not text for display.
std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// How the operations that move items along group in the sentences about several items.
enum class Verb { move, trash, delete_, transfer, other };

// The operation decides when there is one; the stage is consulted only without it. A copy that
// failed at removeSource is therefore still a transfer, while the same stage with no operation
// counts as a move.
Verb verbOf(const TransferIssue& issue)
{
    if (!issue.operation) {
        switch (issue.stage) {
        case Stage::removeSource:
            return Verb::move;
        case Stage::delete_:
            return Verb::delete_;
        case Stage::trash:
            return Verb::trash;
        default:
            return Verb::transfer;
        }
    }
    switch (*issue.operation) {
    case Operation::move:
        return Verb::move;
    case Operation::trash:
        return Verb::trash;
    case Operation::copy:
        return Verb::transfer;
    case Operation::delete_:
        return Verb::delete_;
    // Compress, extract, drop, rename and the rest have no sentence about several items:
    // remainingNotDone() then says nothing and redo(true) falls back to the singular.
    default:
        return Verb::other;
    }
}

// The facts as sentences show them: every name and text in them that came from outside is cleaned
// once here, so that no draft can put one into a sentence raw. Paths stay as they are, because the
// actions act on their bytes; sentences name them through quoted() and the technical line.
ExplainerFacts shownFacts(ExplainerFacts facts)
{
    // Pointers let one loop change the fields of the by-value copy in place; a new fact holding
    // outside text has to be added to this list to be cleaned.
    for (auto* text : {&facts.volumeName, &facts.fileSystemType, &facts.ownerName, &facts.groupName,
                       &facts.currentUserName, &facts.remoteUser, &facts.serverName}) {
        if (*text) {
            **text = DisplayText::sanitized(**text);
        }
    }
    for (auto& holder : facts.holders) {
        holder.name = DisplayText::sanitized(holder.name);
    }
    for (auto& name : facts.holderProcesses) {
        name = DisplayText::sanitized(name);
    }
    auto cleanFinding = [](DiagnosticFinding& finding) {
        finding.title = DisplayText::cleaned(finding.title);
        finding.detail = DisplayText::cleaned(finding.detail);
        if (finding.suggestion) {
            *finding.suggestion = DisplayText::cleaned(*finding.suggestion);
        }
        // The entry under "path" keeps its exact bytes, since an action may use it to reach the
        // file.
        for (auto& [key, value] : finding.facts) {
            if (key != "path") {
                value = DisplayText::sanitized(value);
            }
        }
    };
    for (auto& finding : facts.blockingFindings) {
        cleanFinding(finding);
    }
    if (facts.diagnosticSummary) {
        cleanFinding(*facts.diagnosticSummary);
    }
    return facts;
}

} // namespace

// subject_ is computed from the member issue_, because the parameter has already been moved from.
// Members are initialized in the order the class declares them, so issue_ has to stay declared
// before subject_. Only the facts are cleaned here; issue_ stays raw, and methods that show its
// message or facts clean them on the way out.
Writer::Writer(TransferIssue issue, ExplainerFacts facts, ExplainPresentation presentation)
    : issue_(std::move(issue)), facts_(shownFacts(std::move(facts))), presentation_(presentation),
      subject_(subjectOf(issue_))
{
}

// Download needs a remote source, a destination that is not remote and a destination path.
// Whatever fits neither direction counts as a copy: local to local, server to server, and a remote
// source with no destination path.
Writer::Direction Writer::direction() const
{
    if (issue_.sourceIsRemote && !issue_.destinationIsRemote && issue_.destinationPath) {
        return Direction::download;
    }
    if (!issue_.sourceIsRemote && issue_.destinationIsRemote) {
        return Direction::upload;
    }
    return Direction::copy;
}

// The last component exactly as the path has it; sentences take it through quotedName() instead.
std::string Writer::subjectName() const
{
    return RemotePath::lastComponent(subject_.path);
}

// An empty name counts as none. theDisk() relies on this test before it dereferences the name.
bool Writer::hasVolumeName() const
{
    return facts_.volumeName && !facts_.volumeName->empty();
}

std::string Writer::quotedName() const
{
    return quoted(subjectName());
}

// Without an operation, every stage but delete_ and trash counts, removeSource included. This is
// wider than Verb::transfer in verbOf(), which leaves out move, compress, extract and drop.
bool Writer::isTransferLike() const
{
    if (!issue_.operation) {
        return issue_.stage != Stage::delete_ && issue_.stage != Stage::trash;
    }
    switch (*issue_.operation) {
    case Operation::copy:
    case Operation::move:
    case Operation::compress:
    case Operation::extract:
    case Operation::drop:
        return true;
    default:
        return false;
    }
}

// Gives a path only for a subject on this computer with an absolute path; remote, empty and
// relative paths give nullopt. explanation() uses the result to decide whether it can offer to
// reveal the item.
std::optional<std::string> Writer::localItemPath() const
{
    if (subject_.remote || subject_.path.empty() || subject_.path.front() != '/') {
        return std::nullopt;
    }
    return subject_.path;
}

// A remote source whose server ID is absent or unreadable still gives a remote location, with a
// null QUuid. Callers that need a particular server have to check for that.
FileLocation Writer::sourceLocation() const
{
    if (!issue_.sourceIsRemote) {
        return FileLocation::local(issue_.sourcePath);
    }
    auto found = issue_.facts.find(IssueFact::serverID);
    auto server = found != issue_.facts.end() ? uuidFromText(found->second) : std::nullopt;
    return FileLocation::remote(server.value_or(QUuid()), issue_.sourcePath);
}

// Joins sentences with single spaces and skips absent or empty parts, so optional sentences can be
// passed in directly: "A.", nullopt, "" and "B." give "A. B." with no double space.
std::string Writer::join(std::initializer_list<std::optional<std::string>> parts)
{
    std::string out;
    for (const auto& part : parts) {
        if (!part || part->empty()) {
            continue;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += *part;
    }
    return out;
}

// Either the operation or the stage is enough, so a move that failed while deleting its original
// counts as a deletion here, though verbOf() still calls it a move. An absent operation compares
// unequal to both values and leaves the decision to the stage.
bool Writer::isDeletion() const
{
    if (issue_.operation == Operation::delete_ || issue_.operation == Operation::trash) {
        return true;
    }
    return issue_.stage == Stage::removeSource || issue_.stage == Stage::delete_ ||
           issue_.stage == Stage::trash;
}

// Only the exact text "true" counts; an absent fact or another spelling means the folder was not
// shown.
bool Writer::folderWasShown() const
{
    auto shown = issue_.facts.find(IssueFact::folderShown);
    return shown != issue_.facts.end() && shown->second == "true";
}

// Names the step for the technical line, where technical() lowers its first letter.
std::string Writer::step() const
{
    // A pane's listing reads a folder of its own, not the source of a transfer.
    if (issue_.operation == Operation::list && issue_.stage == Stage::scanSource) {
        return folderWasShown() ? L("Showing the folder") : L("Reading the folder");
    }
    return stageLabel(issue_.stage);
}

// Builds the phrase in three passes, from specific to general: the operation, then the verb its
// stage implies, then the direction. Copy is the one operation that leaves the first switch
// without an answer, because its wording depends on whether the items were downloaded, uploaded or
// copied.
std::string Writer::during() const
{
    if (issue_.operation) {
        switch (*issue_.operation) {
        case Operation::move:
            return L("during the move");
        case Operation::delete_:
            return L("during the deletion");
        case Operation::trash:
            return L("while moving to the Trash");
        case Operation::rename:
            return L("while renaming");
        case Operation::newFolder:
            return L("while creating the folder");
        case Operation::undo:
            return L("while undoing");
        case Operation::redo:
            return L("while redoing");
        case Operation::compress:
            return L("during the compression");
        case Operation::extract:
            return L("during the extraction");
        case Operation::open:
            return L("while opening it");
        case Operation::list:
            return folderWasShown() ? L("while the folder was shown") : L("while opening the folder");
        case Operation::tags:
            return L("while changing the tags");
        case Operation::quarantine:
            return L("while removing the quarantine");
        case Operation::connect:
            return L("while connecting");
        case Operation::eject:
            return L("while ejecting");
        case Operation::mount:
            return L("while connecting to the share");
        case Operation::drop:
            return L("while receiving the dropped items");
        case Operation::export_:
            return L("while exporting");
        case Operation::copy:
            break;
        }
    }
    // Reached with no operation or with copy. For copy, verbOf() gives transfer, so the
    // stage-based phrases below apply only when the operation is absent.
    switch (verbOf(issue_)) {
    case Verb::move:
        return L("during the move");
    case Verb::delete_:
        return L("during the deletion");
    case Verb::trash:
        return L("while moving to the Trash");
    default:
        break;
    }
    switch (direction()) {
    case Direction::download:
        return L("during the download");
    case Direction::upload:
        return L("during the upload");
    case Direction::copy:
        break;
    }
    return L("during the copy");
}

// Concerns mounted volumes, so an item reached through a server connection gives false. A volume
// reported as not local is enough; otherwise the file system type decides, and with no type the
// answer is false.
bool Writer::onNetworkVolume() const
{
    if (subject_.remote) {
        return false;
    }
    if (facts_.volumeIsLocal == false) {
        return true;
    }
    return facts_.fileSystemType && networkFileSystems().count(*facts_.fileSystemType) > 0;
}

// Turns the system's type name into the one a user knows, so "ntfs3" becomes "NTFS" and "cifs"
// becomes "SMB". The comparisons are exact and lower-case. An absent or empty type gives nullopt.
std::optional<std::string> Writer::fileSystemName(const std::optional<std::string>& type)
{
    if (!type || type->empty()) {
        return std::nullopt;
    }
    const std::string& t = *type;
    if (isFATFileSystem(t)) {
        return "FAT32";
    }
    if (t == "exfat") {
        return "exFAT";
    }
    if (t == "ntfs" || t == "ntfs3") {
        return "NTFS";
    }
    if (t == "apfs") {
        return "APFS";
    }
    if (t == "hfs" || t == "hfsplus") {
        return L("Mac OS Extended");
    }
    if (t == "smbfs" || t == "cifs" || t == "smb3") {
        return "SMB";
    }
    if (t == "afpfs") {
        return "AFP";
    }
    if (t == "nfs" || t == "nfs4") {
        return "NFS";
    }
    if (t == "webdav" || t == "davfs") {
        return "WebDAV";
    }
    if (t == "fuse.sshfs") {
        return "SSHFS";
    }
    // An unknown type is shown under its own name rather than dropped.
    return t;
}

// Quotes the names and joins them as a sentence does: one name stands alone, two give "a and b",
// three give "a, b and c", and none gives an empty text.
std::string Writer::list(const std::vector<std::string>& names)
{
    if (names.empty()) {
        return {};
    }
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const auto& name : names) {
        shown.push_back(quoted(name));
    }
    if (shown.size() == 1) {
        return shown.front();
    }
    std::string allButLast;
    // Written as i + 1 < size so that the last name is left for the localized pattern below, which
    // lets a translation choose its own conjunction.
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        if (i > 0) {
            allButLast += ", ";
        }
        allButLast += shown[i];
    }
    return L("%@ and %@", allButLast, shown.back());
}

// Speaks only when more than one item was affected; for a count of 1 or less the sentence about
// the subject itself is enough. With a count of 5, a failed upload gives "5 items were not sent."
std::optional<std::string> Writer::remainingNotDone() const
{
    if (issue_.affectedItemCount <= 1) {
        return std::nullopt;
    }
    const Count count{issue_.affectedItemCount};
    switch (verbOf(issue_)) {
    case Verb::move:
        return L("%@ items were not moved.", count);
    case Verb::trash:
        return L("%@ items were not moved to the Trash.", count);
    case Verb::delete_:
        return L("%@ items were not deleted.", count);
    // No sentence fits these operations, and join() skips the missing part.
    case Verb::other:
        return std::nullopt;
    case Verb::transfer:
        break;
    }
    switch (direction()) {
    case Direction::download:
        return L("%@ items were not downloaded.", count);
    case Direction::upload:
        return L("%@ items were not sent.", count);
    case Direction::copy:
        break;
    }
    return L("%@ items were not copied.", count);
}

std::string Writer::theServer() const
{
    if (facts_.serverName && !facts_.serverName->empty()) {
        return L("the server %@", quoted(*facts_.serverName));
    }
    return L("the server");
}

// Twin of theServer() for the start of a sentence. The two are separate localized texts, so a
// change to the condition or wording of one belongs in the other as well.
std::string Writer::theServerAtStart() const
{
    if (facts_.serverName && !facts_.serverName->empty()) {
        return L("The server %@", quoted(*facts_.serverName));
    }
    return L("The server");
}

// Falls back to a general phrase, so a sentence built on it reads well for a volume without a
// name.
std::string Writer::theDisk() const
{
    return hasVolumeName() ? quoted(*facts_.volumeName) : L("the disk");
}

// Returns the message only when it tells more than the problem's own explanation would. The domain
// has to be sftp, ssh or sorvel, and the message must be neither blank nor one of the stock
// phrases below.
std::optional<std::string> Writer::meaningfulServerMessage() const
{
    if (issue_.domain != IssueDomain::sftp && issue_.domain != IssueDomain::ssh &&
        issue_.domain != IssueDomain::sorvel) {
        return std::nullopt;
    }
    std::string message = trimmed(issue_.message);
    if (message.empty()) {
        return std::nullopt;
    }
    // Entries must be lower-case, because the message is lowered before the lookup. The whole
    // message has to match: "Permission denied" with blanks around it is dropped, while
    // "Permission denied by policy" is kept.
    static const std::set<std::string, std::less<>> generic{
        "failure", "permission denied", "no such file",       "bad message", "operation unsupported", "ok",
        "eof",     "end of file",       "sftp session closed"};
    if (generic.count(lowercased(message)) > 0) {
        return std::nullopt;
    }
    // The message comes from the raw issue_, not from the cleaned facts_, so it is cleaned here
    // before a draft can use it.
    return DisplayText::sanitized(message);
}

// Wider than meaningfulServerMessage(): it also accepts messages from the other domains, except
// posix, whose text is left out altogether.
std::optional<std::string> Writer::meaningfulMessage() const
{
    if (issue_.domain == IssueDomain::posix) {
        return std::nullopt;
    }
    if (auto server = meaningfulServerMessage()) {
        return server;
    }
    // For sftp a stock phrase ends the search here. In the remaining domains the text is returned
    // even if it is stock, so an ssh "eof" is still passed on.
    if (issue_.domain == IssueDomain::sftp) {
        return std::nullopt;
    }
    std::string message = trimmed(issue_.message);
    return message.empty() ? std::nullopt : std::optional<std::string>(DisplayText::sanitized(message));
}

// Builds the closing sentence that tells the user to repeat the action by hand. The plural form
// goes by verbOf() and the direction; the singular form looks at the stage first, then the
// operation, then the direction.
std::string Writer::redo(bool plural) const
{
    if (plural) {
        switch (verbOf(issue_)) {
        case Verb::move:
            return L("Then move them again.");
        case Verb::trash:
            return L("Then move them to the Trash again.");
        case Verb::delete_:
            return L("Then delete them again.");
        case Verb::transfer:
            switch (direction()) {
            case Direction::download:
                return L("Then download them again.");
            case Direction::upload:
                return L("Then send them again.");
            case Direction::copy:
                return L("Then copy them again.");
            }
            break;
        case Verb::other:
            break;
        }
        // Reached for Verb::other. The nested call skips the plural block, so it recurses only
        // once and names the operation itself, as in "Then compress it again."
        return redo(false);
    }
    // Comes before the operation: the singular sentence for a move that failed at this stage asks
    // to delete the original, since moving the item again would repeat what has already been done.
    if (issue_.stage == Stage::removeSource) {
        return L("Then delete the original again.");
    }
    if (issue_.operation) {
        switch (*issue_.operation) {
        case Operation::move:
            return L("Then move it again.");
        case Operation::trash:
            return L("Then move it to the Trash again.");
        case Operation::rename:
            return L("Then rename it again.");
        case Operation::newFolder:
            return L("Then create the folder again.");
        case Operation::undo:
            return L("Then choose Undo again.");
        case Operation::redo:
            return L("Then choose Redo again.");
        case Operation::compress:
            return L("Then compress it again.");
        case Operation::extract:
            return L("Then extract it again.");
        case Operation::open:
            return L("Then open it again.");
        case Operation::list:
            return L("Then open the folder again.");
        case Operation::tags:
            return L("Then change the tags again.");
        case Operation::quarantine:
            return L("Then remove the quarantine again.");
        case Operation::eject:
            return L("Then eject it again.");
        case Operation::drop:
            return L("Then drop the items again.");
        case Operation::export_:
            return L("Then export the list again.");
        case Operation::delete_:
            return L("Then delete it again.");
        case Operation::connect:
        case Operation::mount:
            return L("Then connect again.");
        // Copy leaves the switch to get its wording from the direction below, as in during().
        case Operation::copy:
            break;
        }
    } else if (issue_.stage == Stage::delete_) {
        return L("Then delete it again.");
    } else if (issue_.stage == Stage::trash) {
        return L("Then move it to the Trash again.");
    }
    switch (direction()) {
    case Direction::download:
        return L("Then download it again.");
    case Direction::upload:
        return L("Then send it again.");
    case Direction::copy:
        break;
    }
    return L("Then copy it again.");
}

// Names the button the user sees, if there is one, and otherwise describes the action through
// redo(). A question without a retry option therefore ends in a sentence such as "Then copy it
// again." and never mentions Retry.
std::string Writer::followUp(bool plural) const
{
    if (presentation_.kind == ExplainPresentation::Kind::asking && presentation_.canRetry) {
        return L("Then click Retry.");
    }
    if (presentation_.kind == ExplainPresentation::Kind::listedWithRetryButton) {
        return L("Then click Retry Failed Items.");
    }
    return redo(plural);
}

// Collects the parts in a fixed order, from code, step and path to the optional details, and joins
// them with dashes. Parts may be empty, because the loop at the end skips them.
std::string Writer::technical() const
{
    std::vector<std::string> parts;
    std::string code = issue_.technicalCode();
    // Adds the system error behind the reported one. An original code of "13" appends " ← POSIX
    // 13", followed by its name in parentheses if errnoName() has one; a text that is not a number
    // appends nothing.
    if (auto original = issue_.facts.find(IssueFact::originalCode); original != issue_.facts.end()) {
        if (auto number = parseDecimalInt32(original->second)) {
            code += " ← POSIX " + std::to_string(*number);
            if (auto name = TransferIssue::errnoName(*number)) {
                code += " (" + *name + ")";
            }
        }
    }
    parts.push_back(code);
    // Goes through QString because the label is localized: its first letter may take several bytes
    // in UTF-8, and lowering a single byte would break it.
    QString stage = QString::fromStdString(step());
    // stageLabel() can return an empty text, which has no first character to change.
    if (!stage.isEmpty()) {
        stage[0] = stage[0].toLower();
    }
    parts.push_back(stage.toStdString());
    // The whole path, cleaned but never shortened: this line is what a user copies into a report.
    parts.push_back(DisplayText::cleaned(subject_.path));
    // For posix the code already identifies the error, so its message is left out, just as
    // meaningfulMessage() leaves it out.
    if (issue_.domain != IssueDomain::posix) {
        parts.push_back(DisplayText::sanitized(trimmed(issue_.message)));
    }
    if (auto exit = issue_.facts.find(IssueFact::exitStatus); exit != issue_.facts.end()) {
        parts.push_back("exit " + DisplayText::sanitized(exit->second));
    }
    // The offers beside "No algorithm in common", whole as they were kept, cleaned again.
    auto client = issue_.facts.find(IssueFact::clientAlgorithms);
    auto server = issue_.facts.find(IssueFact::serverAlgorithms);
    // Both lists are needed, as one side's offer alone does not show what fails to match.
    if (client != issue_.facts.end() && server != issue_.facts.end()) {
        parts.push_back("server offers: " + DisplayText::cleaned(server->second));
        parts.push_back("client offers: " + DisplayText::cleaned(client->second));
    }
    // What an SFTP server that ended at once wrote to its standard error, as it was kept.
    if (auto ended = issue_.facts.find(IssueFact::sftpServiceEnded); ended != issue_.facts.end()) {
        if (auto output = issue_.facts.find(IssueFact::stderrText); output != issue_.facts.end()) {
            parts.push_back("stderr: " + DisplayText::cleaned(output->second));
        }
    }
    std::string line;
    for (const auto& part : parts) {
        if (part.empty()) {
            continue;
        }
        if (!line.empty()) {
            line += " — ";
        }
        line += part;
    }
    return line;
}

// Runs the whole path: problem() picks the identity from the issue and the cleaned facts, text()
// drafts the wording for it, and this method adds the retry sentence, the usable actions and the
// technical line.
IssueExplanation Writer::explanation() const
{
    const ProblemID problemID = problem(issue_, facts_);
    Draft draft = text(problemID);
    // The retry sentence starts with "Then" and so needs an action before it. A draft that asks
    // for a retry but has no action gets no suggestion at all.
    std::optional<std::string> suggestion = draft.action;
    if (suggestion && draft.retry) {
        *suggestion += " " + followUp(draft.plural);
    }
    std::vector<IssueAction> actions = draft.actions;
    // Runs before the search for a reveal action below, so that search sees only the drafted
    // actions that remain.
    std::erase_if(actions, [](const IssueAction& action) { return !IssueAction::canActHere(action.kind); });
    // For these problems the item is absent or out of reach, or there is nothing to look at, so
    // revealing it would not help.
    const bool revealable = problemID != ProblemID::missing && problemID != ProblemID::disconnected &&
                            problemID != ProblemID::deviceOff && problemID != ProblemID::cancelled &&
                            problemID != ProblemID::nothingToDo && problemID != ProblemID::trashedItemMissing;
    const bool hasReveal = std::any_of(actions.begin(), actions.end(), [](const IssueAction& a) {
        return a.kind == IssueAction::Kind::reveal;
    });
    // Adds the general reveal action last, after the draft's own, and only if the draft has none,
    // so the user does not get two.
    if (auto path = localItemPath(); path && revealable && !hasReveal) {
        actions.push_back(IssueAction::reveal(*path));
    }
    // The values are passed by position and have to follow the order IssueExplanation expects;
    // several are texts, so a swapped pair could compile unnoticed.
    return IssueExplanation{std::string(rawValue(problemID)),
                            draft.title,
                            draft.explanation,
                            suggestion,
                            technical(),
                            actions,
                            draft.diagnose};
}

// The switch has no default, so a compiler can warn when a new stage lacks a label. A value
// outside the enum gives an empty text, which technical() leaves out.
std::string stageLabel(TransferIssue::Stage stage)
{
    switch (stage) {
    case Stage::scanSource:
        return L("Reading the source folder");
    case Stage::readSource:
        return L("Reading the source");
    case Stage::writeDestination:
        return L("Writing the destination");
    case Stage::createFolder:
        return L("Creating a folder");
    case Stage::setAttributes:
        return L("Setting attributes");
    case Stage::replaceExisting:
        return L("Replacing the existing item");
    case Stage::removeSource:
        return L("Deleting the original");
    case Stage::rename:
        return L("Moving");
    case Stage::remote:
        return L("Server operation");
    case Stage::delete_:
        return L("Deleting");
    case Stage::trash:
        return L("Moving to the Trash");
    case Stage::scanDestination:
        return L("Reading the destination folder");
    }
    return {};
}

// Makes a new Writer for each call, which takes its own copies of the arguments; no state passes
// from one explanation to the next.
IssueExplanation explain(const TransferIssue& issue, const ExplainerFacts& facts,
                         const ExplainPresentation& presentation)
{
    return Writer(issue, facts, presentation).explanation();
}

// Uses just the facts the issue itself carries, for callers that have gathered no others; the
// wording then follows the same path as in explain().
IssueExplanation quickExplanation(const TransferIssue& issue, const ExplainPresentation& presentation)
{
    return explain(issue, ExplainerFacts::fromIssueFacts(issue), presentation);
}

} // namespace sorvel::core::ErrorExplainer
