// Drafts of the problems that are not about the local file system: connections and sign-in, network
// shares, refusals by a server, the tar transfer, online storage, undo, archives, internal errors and
// the catch-all; and the dispatch from a problem identity to its draft.
#include "SorvelCore/Explainer/ErrorExplainer.h"

#include "SorvelBase/Errors/ConnectionFacts.h"
#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelPlatform/Write/LocalWrite.h"

#include <cerrno>

namespace sorvel::core::ErrorExplainer {

using DisplayText::quoted;

namespace {

using Stage = TransferIssue::Stage;
using Operation = TransferIssue::Operation;

// Fills a draft in one call, except for plural, which callers set afterwards when their text
// speaks of several items. The advice is optional: std::nullopt leaves the draft without any.
// Drafts whose advice already begins with "Try again" pass false for retry; keep to that when
// adding one, so that the two do not say the same thing twice.
Writer::Draft simple(std::string title, std::string explanation, std::optional<std::string> action,
                     bool retry, std::vector<IssueAction> actions = {})
{
    Writer::Draft draft;
    draft.title = std::move(title);
    draft.explanation = std::move(explanation);
    draft.action = std::move(action);
    draft.retry = retry;
    draft.actions = std::move(actions);
    return draft;
}

// The non-empty lines of a tool's standard error, made safe to quote.
std::vector<std::string> stderrLines(const TransferIssue& issue)
{
    std::vector<std::string> lines;
    auto it = issue.facts.find(IssueFact::stderrText);
    // An issue without captured output gives an empty list. Callers must test for that before they
    // take front() or back().
    if (it == issue.facts.end()) {
        return lines;
    }
    const std::string& text = it->second;
    std::size_t start = 0;
    // The bound is inclusive so that the piece after the last newline is also looked at; substr()
    // accepts a start equal to the size and gives an empty piece. "tar: x\n\nfailed" is cut at
    // starts 0, 7 and 8, and gives two lines because the empty one is dropped below.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = DisplayText::sanitized(std::string_view(text).substr(start, end - start));
        // The test runs on the sanitized text, not on the raw bytes, so a line that holds nothing
        // but spaces once cleaned is dropped as well.
        if (line.find_first_not_of(' ') != std::string::npos) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

// Whether the path or one of the folders it lies in has a working name (platform::workingName).
bool underWorkingName(std::string path)
{
    // Climbs from the item towards the root: for /srv/x/y it tests y, then x, then srv, and stops
    // at "/". An empty path is never tested. The loop relies on parent() giving a shorter path at
    // each turn.
    for (; path.size() > 1; path = RemotePath::parent(path)) {
        // One match at any level is enough, so an item with an ordinary name inside a working
        // folder counts too.
        if (platform::workingKindOf(RemotePath::lastComponent(path))) {
            return true;
        }
    }
    return false;
}

} // namespace

// The code alone proves nothing, since the same number can come from another source within the
// domain "other". The domain name recorded among the facts must match as well, and an issue that
// lacks this fact is not recognized. generic() asks this before it writes its vague text.
bool needsTerminal(const TransferIssue& issue)
{
    const auto domain = issue.facts.find(IssueFact::nsErrorDomain);
    return issue.domain == IssueDomain::other && issue.code == PlatformError::launchNeedsTerminal &&
           domain != issue.facts.end() && domain->second == PlatformError::launchDomain;
}

// Appends the server's words as a second sentence, or returns the text unchanged when there is
// nothing meaningful to quote, so callers need no test of their own.
std::string Writer::withServerMessage(const std::string& text) const
{
    auto message = meaningfulServerMessage();
    if (!message) {
        return text;
    }
    return text + " " + L("The server says: %@.", quoted(*message));
}

// The domain is tested besides the subject because the subject can be a local file while the
// failure is that of the SSH or SFTP link, as when a file is being sent. A local item with an
// error from any other domain gets no button, as there is no server session to renew.
std::vector<IssueAction> Writer::reconnectActions() const
{
    if (subject_.remote || issue_.domain == IssueDomain::sftp || issue_.domain == IssueDomain::ssh) {
        return {IssueAction::reconnectServer()};
    }
    return {};
}

// Returns a fragment that starts in lower case and has no final period, because connection()
// places it after a colon. std::nullopt means that nothing more precise is known, and the caller
// then uses a sentence that stands without a reason.
std::optional<std::string> Writer::connectionReason() const
{
    std::optional<std::int32_t> number;
    if (issue_.domain == IssueDomain::ssh) {
        auto code = sshIssueCodeFromRaw(issue_.code);
        if (code == SSHIssueCode::serverDisconnected) {
            // The server's own words are put in parentheses if they mean something; otherwise the
            // bare fact is given, that the server closed the session.
            if (auto message = meaningfulServerMessage()) {
                return L("the server ended the session (%@)", quoted(*message));
            }
            return L("the server ended the session");
        }
        // A plain disconnection adds nothing to "the connection was lost", so no reason is given.
        // Returning here also means that an errno value recorded with it is not looked at.
        if (code == SSHIssueCode::disconnected) {
            return std::nullopt;
        }
        if (code == SSHIssueCode::timeout) {
            return L("the server stopped responding");
        }
        // For the other SSH codes the cause may lie in the socket error underneath, which travels
        // among the facts as decimal text. Without that fact there is no reason to give.
        auto fact = issue_.facts.find(IssueFact::errnoValue);
        if (fact == issue_.facts.end()) {
            return std::nullopt;
        }
        number = parseDecimalInt32(fact->second);
    } else if (issue_.domain == IssueDomain::posix) {
        // Keeps the low 32 bits and reads them as a signed number: 110 stays 110, which is
        // ETIMEDOUT on Linux, while 32 bits all set become -1 and match no case below.
        number = static_cast<std::int32_t>(static_cast<std::uint32_t>(issue_.code & 0xffffffff));
    }
    // Issues from domains other than SSH and POSIX arrive here with no number, and so have no
    // reason.
    if (!number) {
        return std::nullopt;
    }
    // Only values that can be put in words useful to the user are translated. The rest give no
    // reason, so a bare error number never reaches the sentence.
    switch (*number) {
    case ENETDOWN:
    case ENETUNREACH:
        return L("the network is unavailable");
    // ESTALE means that a file handle no longer refers to anything on the server, which network
    // file systems report when the item was removed or replaced from elsewhere.
    case ESTALE:
        return L("the item was changed or removed on the server");
    case ETIMEDOUT:
        return L("the server stopped responding");
    default:
        return std::nullopt;
    }
}

// Writes the drafts of everything that concerns the link to a server or a share. The reason and
// the server's name are worked out once, before the switch. The variable server is worded for the
// start of a sentence; inside a sentence the cases call theServer() instead, and the two should
// not be swapped.
Writer::Draft Writer::connection(ProblemID problem) const
{
    const auto reason = connectionReason();
    const std::string server = theServerAtStart();
    switch (problem) {
    case ProblemID::connectionLost: {
        std::string sentence;
        // The user knows a mounted share by its volume name rather than by its server, so that
        // name is used where there is one. hasVolumeName() must stay in the condition, because
        // facts_.volumeName is dereferenced in both branches.
        if (onNetworkVolume() && hasVolumeName()) {
            sentence =
                reason ? L("The connection to the server of “%@” was lost: %@.", *facts_.volumeName, *reason)
                       : L("The connection to the server of “%@” was lost %@.", *facts_.volumeName, during());
        } else {
            // With a reason the sentence ends on it, after a colon; without one it tells when the
            // link was lost, through during(). The two are not combined.
            sentence = reason ? L("The connection to %@ was lost: %@.", theServer(), *reason)
                              : L("The connection to %@ was lost %@.", theServer(), during());
        }
        // The sentence about what is left undone is optional. It is kept in a variable because it
        // decides two things: what is joined to the explanation, and whether the draft is marked
        // plural.
        const auto remaining = remainingNotDone();
        Draft draft =
            simple(L("Connection to the server lost"), join({sentence, remaining}),
                   L("Check the network connection and that the server is on."), true, reconnectActions());
        draft.plural = remaining.has_value();
        return draft;
    }
    case ProblemID::connectionRefused:
        return simple(
            L("Connection refused"),
            L("%@ refuses connections: its SSH or file sharing service is not running, or a firewall "
              "blocks it.",
              server),
            L("Check the server’s address and port, and that its service is running."), true,
            reconnectActions());
    case ProblemID::hostNotFound:
        return simple(
            L("Server not found"),
            L("%@ cannot be found on the network: its name may be misspelled, or it is only known on "
              "another network (for example a VPN).",
              server),
            L("Check the server’s address, or connect to the right network."), true, reconnectActions());
    // The reason can come from a socket error, for example ENETUNREACH giving "the network is
    // unavailable". Without one the text says only that there is no answer.
    case ProblemID::serverUnreachable:
        return simple(L("Server unreachable"),
                      reason ? L("%@ cannot be reached: %@.", server, *reason)
                             : L("%@ cannot be reached: it does not answer.", server),
                      L("Check the network connection, the VPN if you use one, and that the server is on."),
                      true, reconnectActions());
    // The user name is quoted only if it is known, since facts_.remoteUser must not be
    // dereferenced when empty. Neither text claims to know whether the password or the key was at
    // fault.
    case ProblemID::authenticationFailed:
        return simple(L("Sign-in refused"),
                      facts_.remoteUser
                          ? L("%@ refused the sign-in of the user “%@”: the password or the key is not "
                              "accepted.",
                              server, *facts_.remoteUser)
                          : L("%@ refused the sign-in: the password or the key is not accepted.", server),
                      L("Check the user name and the password or key in the server’s settings in Sorvel."),
                      true, reconnectActions());
    case ProblemID::wrongPassphrase:
        return simple(L("Wrong passphrase"),
                      L("The passphrase typed for the private key is not the right one."),
                      L("Type the key’s passphrase again."), true, reconnectActions());
    // No reconnect button here, unlike the neighbouring cases: connecting again with the same key
    // would fail in the same way until another one is chosen.
    case ProblemID::keyNotSupported:
        return simple(
            L("Key not supported"),
            L("Sorvel cannot read the private key chosen for this server: its format is not supported."),
            L("Use a key in OpenSSH format (export it again from the application that created it)."), true);
    case ProblemID::agentUnavailable:
        return simple(
            L("SSH agent unavailable"),
            L("Sorvel cannot reach the SSH agent (for example 1Password) that holds the keys for this "
              "server."),
            L("Unlock 1Password, or start the SSH agent."), true, reconnectActions());
    // Comes with neither retry nor a reconnect button. The right answer depends on whether the
    // server was really reinstalled, which the user has to find out before accepting a new key.
    case ProblemID::hostKeyRejected:
        return simple(
            L("Server identity not trusted"),
            L("The identity key of %@ was not accepted, so Sorvel did not connect: this protects you from "
              "an impostor.",
              theServer()),
            L("If the server was reinstalled, accept its new key when connecting; otherwise ask its "
              "administrator."),
            false);
    // Trying again would compare the same two lists, so retry is false. algorithmOffers() adds the
    // lists when both were recorded; otherwise the first sentence stands alone.
    case ProblemID::noCommonAlgorithm:
        return simple(
            L("Incompatible server"),
            join({L("%@ and Sorvel have no encryption method in common: the server is probably very old or "
                    "restricted.",
                    server),
                  algorithmOffers()}),
            L("Update the server’s SSH software, or ask its administrator."), false);
    case ProblemID::sessionRefused:
        return sessionRefused();
    // The reconnect action is given outright instead of through reconnectActions(), which could
    // return nothing for a local subject. Here reconnecting is the whole remedy, whatever the
    // subject is.
    case ProblemID::serverNotConnected: {
        const auto remaining = remainingNotDone();
        Draft draft = simple(L("Server not connected"),
                             join({L("Sorvel is no longer connected to %@.", theServer()), remaining}),
                             L("Reconnect to the server."), true, {IssueAction::reconnectServer()});
        draft.plural = remaining.has_value();
        return draft;
    }
    // The same identity covers a mounted share and a direct session, so the wording depends on
    // whether a volume name is at hand. For a share, reconnectActions() still decides on its own
    // whether a button fits.
    case ProblemID::communicationError:
        return simple(
            L("Communication error with the server"),
            onNetworkVolume() && hasVolumeName()
                ? L("The exchange with the server of “%@” failed: the share answered incorrectly.",
                    *facts_.volumeName)
                : L("The exchange with %@ was garbled: Sorvel could not understand an answer.", theServer()),
            L("Try again; if it happens again, reconnect to the server."), false, reconnectActions());
    case ProblemID::shareNeedsSignIn:
        return simple(L("Sign-in needed"),
                      hasVolumeName()
                          ? L("The network share “%@” asks you to sign in again.", *facts_.volumeName)
                          : L("The network share asks you to sign in again."),
                      L("Reconnect to the share (for example from the sidebar)."), true);
    // When it is not known whether the volume is local, the share wording is chosen. The disk
    // wording, with its advice to restart the computer, needs volumeIsLocal to hold a value and
    // onNetworkVolume() to be false.
    case ProblemID::locksUnavailable: {
        const bool share = onNetworkVolume() || !facts_.volumeIsLocal.has_value();
        if (share) {
            return simple(
                L("File locking unavailable"),
                hasVolumeName() ? L("The network share “%@” cannot lock files, which this operation needs.",
                                    *facts_.volumeName)
                                : L("The network share cannot lock files, which this operation needs."),
                L("Try again; if it keeps failing, connect to the share with another protocol (SMB rather "
                  "than AFP or NFS)."),
                false);
        }
        return simple(L("File locking unavailable"),
                      hasVolumeName()
                          ? L("“%@” cannot lock files, which this operation needs.", *facts_.volumeName)
                          : L("The disk cannot lock files, which this operation needs."),
                      L("Try again; if it keeps failing, restart the computer."), false);
    }
    // An identity that text() sends here without a case of its own still gets a draft, though a
    // vague one. A new connection problem therefore needs a case here as well as a label in
    // text().
    default:
        return generic();
    }
}

// Both lists are needed for a comparison, so the absence of either gives std::nullopt. An empty
// list from the server is different from an absent one: it is stated as "nothing".
std::optional<std::string> Writer::algorithmOffers() const
{
    auto client = issue_.facts.find(IssueFact::clientAlgorithms);
    auto server = issue_.facts.find(IssueFact::serverAlgorithms);
    if (client == issue_.facts.end() || server == issue_.facts.end()) {
        return std::nullopt;
    }
    // Bounded where they were taken from the server; cleaned again, as everything shown is.
    const std::string theirs = server->second.empty() ? L("nothing") : DisplayText::cleaned(server->second);
    const std::string ours = DisplayText::cleaned(client->second);
    // The message field serves here as a key, not as text to show. It is compared exactly, case
    // included, so these strings must stay equal to what the code that raises the issue puts
    // there, and must not be translated.
    const std::string& kind = issue_.message;
    if (kind == "key exchange") {
        return L("For the key exchange, the server offers %@; Sorvel offers %@.", theirs, ours);
    }
    if (kind == "host key") {
        return L("For the host key, the server offers %@; Sorvel offers %@.", theirs, ours);
    }
    // With kind "cipher", theirs "aes128-cbc" and ours "aes256-ctr", the result reads: For
    // encryption, the server offers aes128-cbc; Sorvel offers aes256-ctr.
    if (kind == "cipher") {
        return L("For encryption, the server offers %@; Sorvel offers %@.", theirs, ours);
    }
    if (kind == "MAC") {
        return L("For message authentication (MAC), the server offers %@; Sorvel offers %@.", theirs, ours);
    }
    if (kind == "compression") {
        return L("For compression, the server offers %@; Sorvel offers %@.", theirs, ours);
    }
    // A kind that matches none of the strings above still shows both lists, only without saying
    // what they are for.
    return L("The server offers %@; Sorvel offers %@.", theirs, ours);
}

// Separates three causes. The SFTP domain is tested first because further down issue_.code is read
// as an SSH code, which would be meaningless for an issue from another domain. The first two
// causes need the administrator; only the last can pass by itself, so it alone has retry and a
// reconnect action.
Writer::Draft Writer::sessionRefused() const
{
    if (issue_.domain == IssueDomain::sftp) {
        // The SFTP server ended before it answered: what it wrote to its standard error says why.
        const auto lines = stderrLines(issue_);
        std::optional<std::string> says;
        // An empty list leaves says without a value, and the explanation is then the first
        // sentence alone. The test also guards front().
        if (!lines.empty()) {
            says = L("The server says: %@.", quoted(lines.front()));
        }
        return simple(L("File access not offered"),
                      join({L("%@ offers no usable SFTP service: its SFTP server stopped before it answered.",
                              theServerAtStart()),
                            says}),
                      L("Ask the server’s administrator to check its SFTP server."), false);
    }
    // The session was opened, but the request made in it was turned down, so the text speaks of
    // this account's rights and not of the number of sessions.
    if (sshIssueCodeFromRaw(issue_.code) == SSHIssueCode::requestRefused) {
        return simple(L("File access not offered"),
                      L("%@ does not offer file access (SFTP) to this account.", theServerAtStart()),
                      L("Ask the server’s administrator to enable SFTP for this account."), false);
    }
    return simple(
        L("Session refused"),
        L("%@ refused to open a new session: it may limit how many can be open at once.", theServerAtStart()),
        L("Close other connections to this server."), true, reconnectActions());
}

// The server reported failure with no cause, so the method names the likely ones for the work in
// hand: reading, then moving or renaming, then anything else, which is explained as a write.
// Reading is tested first and returns, so the stage matters only for the other kinds of work.
Writer::Draft Writer::serverRefused() const
{
    const auto message = meaningfulServerMessage();
    const std::string name = quotedName();
    // Stays empty when there is no message, and is used only in the branches where message holds a
    // value. Each text thus exists in two forms, which avoids an empty pair of parentheses.
    const std::string quotedMessage = message ? quoted(*message) : std::string();
    if (isReading()) {
        std::string start =
            message ? L("The server could not read %@ and gave no details (%@).", name, quotedMessage)
                    : L("The server could not read %@ and gave no details.", name);
        return simple(
            L("The server refused the operation"),
            start + " " +
                L("The usual causes are an error on the server’s disk, or an item that is not a regular "
                  "file."),
            L("Try again later; if it keeps failing, ask the server’s administrator."), false);
    }
    // A move fails for reasons of its own, such as a name already taken or the rights on the two
    // folders, so a full disk is not mentioned here.
    if (issue_.stage == Stage::rename) {
        std::string start = message
                                ? L("The server refused to move or rename %@ without giving details (%@).",
                                    name, quotedMessage)
                                : L("The server refused to move or rename %@ without giving details.", name);
        return simple(
            L("The server refused the operation"),
            start + " " +
                L("The usual causes are an item with the same name already there, or the permissions of "
                  "the folders involved."),
            L("Check the names and the permissions on the server."), true);
    }
    // This text does not name the item, and points to causes that concern the whole server. The
    // item's name comes up only in the advice, as something to check.
    std::string explanation =
        message
            ? L("The server reported a failure without details (%@). The usual causes are a full disk, an "
                "exceeded quota, or a name its file system does not accept.",
                quotedMessage)
            : L("The server reported a failure without details. The usual causes are a full disk, an "
                "exceeded "
                "quota, or a name its file system does not accept.");
    // The figure lets the user confirm or rule out the first of the causes listed. The test is on
    // whether the value is known, not on its size, so a server with 0 bytes free still shows it.
    if (facts_.remoteFreeBytes) {
        explanation += " " + L("Free space on the server: %@.", Format::bytes(*facts_.remoteFreeBytes));
    }
    return simple(L("The server refused the operation"), explanation,
                  L("Check the free space and your quota on the server, and the item’s name."), true);
}

// Quotes the first line of the output. GNU tar names the cause as it meets it and closes with a
// general line about earlier errors, so the last line would tell less.
Writer::Draft Writer::remoteTarFailed() const
{
    std::string explanation =
        L("The server could not unpack the archive Sorvel sent to transfer the files quickly.");
    const auto lines = stderrLines(issue_);
    if (!lines.empty()) {
        explanation += " " + L("The server says: %@.", quoted(lines.front()));
    }
    return simple(
        L("Fast transfer failed on the server"), explanation,
        L("Send the items again: Sorvel will send them one by one. If it keeps failing, check the free "
          "space on the server."),
        false);
}

// One identity covers several things left behind, told apart in a fixed order: an unanswered
// request, an item set aside on the local side, a kept or unfinished item on a server, and last a
// temporary folder. Each case returns, so a later one may count on the earlier tests having
// failed. Throughout, sourcePath is the leftover itself and not the item the user set out to copy.
Writer::Draft Writer::temporaryFolderLeftover() const
{
    if (const auto unanswered = issue_.facts.find(IssueFact::unansweredSeconds);
        unanswered != issue_.facts.end()) {
        // A copy that gave up on a server that did not answer: what it had asked for may still happen.
        const std::string itemName = quoted(RemotePath::lastComponent(issue_.sourcePath));
        // On a server the draft carries no action, and the advice asks for a check before any
        // deletion. The number of seconds is inserted as the text recorded in the fact, without
        // conversion.
        if (issue_.sourceIsRemote) {
            // An SFTP server's item whose creation was not answered: nothing tells it from one made
            // there since, and no remedy acts on it for the user.
            return simple(L("Item may still appear on the server"),
                          L("%@ may still appear on the server: the server did not answer for %@ s when "
                            "Sorvel asked it to create the item. Such an item is not a checked copy.",
                            itemName, unanswered->second),
                          L("If it appears, check it before you delete it: Sorvel cannot tell it from an "
                            "item put there since. Then copy the item again."),
                          false);
        }
        // Shared by the two share drafts below, which tell the same story and differ only in the
        // advice and the button.
        const auto explanation =
            L("%@ may still appear on the share: the server did not answer for %@ s, and may still carry "
              "out what Sorvel had asked of it. Such an item is not a checked copy.",
              itemName, unanswered->second);
        // Nothing was acknowledged of it, so only a working name of Sorvel's own tells it from an item
        // put at its place since: one at a name the user sees is never deleted for it.
        if (underWorkingName(issue_.sourcePath)) {
            // The only draft about an unanswered request that offers a deletion, and only because
            // the working name shows whose item it is. A file with an ordinary name inside a
            // working folder qualifies too, since underWorkingName() also looks at the parent
            // folders.
            return simple(L("Item may still appear on the share"), explanation,
                          L("If it appears, delete it, then copy the item again."), false,
                          {IssueAction::deletePermanently(sourceLocation())});
        }
        // The path is one the user sees, so the button only shows the item and leaves the decision
        // to the user. Turning it into a deletion could remove a file that someone else put there.
        return simple(
            L("Item may still appear on the share"), explanation,
            L("If it appears, check it before you delete it: Sorvel cannot tell it from an item put "
              "there since. Then copy the item again."),
            false, {IssueAction::reveal(issue_.sourcePath)});
    }
    // A replacement that stopped before the new item took the place, whose old item could not go back;
    // where the move aside was not confirmed, the old item may still stand in its place.
    const auto says = [this](const char* fact) {
        // Facts are text, so a flag counts only when it is exactly "true". A missing fact and any
        // other value both read as false.
        const auto found = issue_.facts.find(fact);
        return found != issue_.facts.end() && found->second == "true";
    };
    // The two flags can be set together, and the texts below test unconfirmed first. While the
    // move is unconfirmed, saying that the old item is kept under the other name would claim too
    // much.
    const bool stopped = says(IssueFact::notPutBack);
    const bool unconfirmed = says(IssueFact::moveUnconfirmed);
    // destinationPath is tested last, yet it is essential: it is dereferenced just below for the
    // name the item had. Here it is the place of the item, while sourcePath is the name it is kept
    // under beside it.
    if (!issue_.sourceIsRemote && issue_.stage == Stage::replaceExisting && issue_.destinationPath) {
        // On the local disks: the item an incomplete replacement set aside, kept beside its old place.
        const std::string keptName = quoted(RemotePath::lastComponent(issue_.sourcePath));
        const std::string itemName = quoted(RemotePath::lastComponent(*issue_.destinationPath));
        // The kept item may be the only copy of what stood there before, so the button reveals it
        // and does not delete it. The new item is to be checked first for the same reason.
        return simple(
            L("Replaced item kept"),
            unconfirmed ? L("The replacement of %@ stopped before the move of the item that stood there was "
                            "confirmed: it is in its place, or kept as %@ in the same folder.",
                            itemName, keptName)
            : stopped   ? L("The replacement of %@ stopped, and the item that stood there could not be put "
                              "back: it is kept as %@ in the same folder.",
                            itemName, keptName)
                        : L("%@ could not be replaced whole, so the item that stood there is kept as %@ in "
                              "the same folder.",
                            itemName, keptName),
            L("Check the new item. Then give the kept one its name back, or delete it if you do not need "
              "it."),
            false, {IssueAction::reveal(issue_.sourcePath)});
    }
    if (issue_.sourceIsRemote && issue_.destinationPath &&
        (issue_.stage == Stage::replaceExisting || issue_.stage == Stage::writeDestination)) {
        // On a server, after a transfer that ended early: what it left under a hidden name.
        const std::string keptName = quoted(RemotePath::lastComponent(issue_.sourcePath));
        const std::string itemName = quoted(RemotePath::lastComponent(*issue_.destinationPath));
        // The texts match those of the local case, but no button is attached. The remedy is
        // described in words, because the folder can be opened only once the server is connected
        // again.
        if (issue_.stage == Stage::replaceExisting) {
            return simple(
                L("Replaced item kept on the server"),
                unconfirmed ? L("The replacement of %@ stopped before the server confirmed the move of the "
                                "item that stood there: it is in its place, or kept as %@ in the same folder "
                                "on the server.",
                                itemName, keptName)
                : stopped   ? L("The replacement of %@ stopped, and the item that stood there could not be "
                                  "put back: it is kept as %@ in the same folder on the server.",
                                itemName, keptName)
                            : L("%@ could not be replaced whole, so the item that stood there is kept as %@ "
                                  "in the same folder on the server.",
                                itemName, keptName),
                L("Open the folder once connected: Restore gives a kept item back under its own name, or "
                  "beside it where that name is taken."),
                false);
        }
        // Stage::replaceExisting has returned above, so only Stage::writeDestination gets here.
        // The flag separates a complete copy, worth keeping, from the partial one below. Without
        // this test a whole file would be presented as unfinished and offered for deletion.
        if (says(IssueFact::wholeCopy)) {
            // A replacement's new copy that arrived whole and was not seen into its place.
            return simple(L("New item kept on the server"),
                          unconfirmed
                              ? L("%@ arrived whole, but the server did not confirm its move into its place: "
                                  "it stands there, or is kept as %@ in the same folder on the server.",
                                  itemName, keptName)
                              : L("%@ arrived whole but did not take its place: it is kept as %@ in the same "
                                  "folder on the server.",
                                  itemName, keptName),
                          L("Open the folder once connected: a kept item is offered there."), false);
        }
        // What is left is a partial copy, and the advice is to send the items again, so a
        // permanent deletion can be offered here.
        return simple(L("Unfinished item left on the server"),
                      L("The transfer ended before %@ was complete; what had arrived is kept as %@ in the same "
                        "folder on the server.",
                        itemName, keptName),
                      L("You can delete it, or send the items again."), false,
                      {IssueAction::deletePermanently(sourceLocation())});
    }
    // Reached when no case above applied. All items are in place, so the folder is a mere
    // remainder, and deleting it is offered directly.
    const std::string folderName = quoted(RemotePath::lastComponent(issue_.sourcePath));
    // In this case destinationPath is the folder that holds the leftover, not the place of one
    // item as above. Without it the parent of the leftover is used: /srv/in/tmp gives "in".
    const std::string parentName =
        L("“%@”",
          RemotePath::lastComponent(issue_.destinationPath.value_or(RemotePath::parent(issue_.sourcePath))));
    return simple(
        L("Temporary folder left on the server"),
        L("Every item arrived, but Sorvel could not delete its temporary folder %@ in %@ on the server.",
          folderName, parentName),
        L("You can delete it."), false, {IssueAction::deletePermanently(sourceLocation())});
}

// Gathers the drafts in which the server answered but would not or could not do the work. The
// longer ones have a method of their own; the default case catches an identity sent here without a
// label.
Writer::Draft Writer::serverRefusal(ProblemID problem) const
{
    const std::string name = quotedName();
    switch (problem) {
    case ProblemID::serverUnsupported: {
        // Downloading and sending again helps only when both ends are on servers and something is
        // being transferred. For a deletion, or with one local end, that detour would make no
        // sense, and only the administrator is suggested.
        const bool betweenServers = issue_.sourceIsRemote && issue_.destinationIsRemote && !isDeletion();
        return simple(L("Not supported by the server"),
                      withServerMessage(L("The server does not support this operation on %@.", name)),
                      betweenServers
                          ? L("Do it another way (for example download the item, then send it again), or "
                              "ask the server’s administrator.")
                          : L("Ask the server’s administrator to do it."),
                      false);
    }
    case ProblemID::serverRefused:
        return serverRefused();
    // Kept apart from serverRefused() because a deletion has other usual causes: an item left
    // inside, or the rights on the containing folder, which on Unix systems decide whether an
    // entry may be removed.
    case ProblemID::serverRefusedDeletion: {
        const auto message = meaningfulServerMessage();
        return simple(
            L("The server refused the deletion"),
            message ? L("The server refused to delete %@ without giving details (%@). The usual causes are "
                        "a folder that is not empty (an item inside could not be deleted) or the permissions "
                        "of the folder containing it.",
                        name, quoted(*message))
                    : L("The server refused to delete %@ without giving details. The usual causes are a "
                        "folder that is not empty (an item inside could not be deleted) or the permissions "
                        "of the folder containing it.",
                        name),
            L("Check whether the folder still contains items, and the permissions on the server."), true);
    }
    case ProblemID::remoteTarFailed:
        return remoteTarFailed();
    case ProblemID::temporaryFolderLeftover:
        return temporaryFolderLeftover();
    default:
        return generic();
    }
}

// The domain counts besides the subject, as in reconnectActions(): an SFTP error about a local
// file still comes from the server, and restarting this computer would not help. Both forms offer
// to copy the details, because the text itself cannot name a cause.
Writer::Draft Writer::unusualSystemError() const
{
    if (subject_.remote || issue_.domain == IssueDomain::sftp) {
        return simple(L("Unusual server error"),
                      L("The server reported an unusual error about %@ %@.", quotedName(), during()),
                      L("Try again; if it happens again, copy the details and send them to the server’s "
                        "administrator."),
                      false, {IssueAction::copyDetails()});
    }
    return simple(
        L("Unusual system error"),
        L("The system reported an unusual error about %@ %@.", quotedName(), during()),
        L("Try again; if it happens again, restart the computer, then copy the details to report the "
          "problem."),
        false, {IssueAction::copyDetails()});
}

// Quotes the last line of the tool's output, whereas the server drafts quote the first. Without
// any output the first sentence stands alone, and the emptiness test also guards back().
Writer::Draft Writer::archiveFailed() const
{
    std::string explanation = L("The archive tool could not process %@.", quotedName());
    const auto lines = stderrLines(issue_);
    if (!lines.empty()) {
        explanation += " " + L("It says: %@.", quoted(lines.back()));
    }
    return simple(L("Archive not created or opened"), explanation,
                  L("Check the free space and the folder’s permissions."), true);
}

// Receives everything that text() does not list, so it must cope with any identity. What it does
// not know either goes on to generic().
Writer::Draft Writer::operationProblem(ProblemID problem) const
{
    const std::string name = quotedName();
    switch (problem) {
    case ProblemID::resourcesExhausted:
        return simple(
            L("Computer short of resources"),
            L("The system refused because it is short of resources (too many open files, or not enough "
              "memory)."),
            L("Quit the applications you don’t need."), true);
    case ProblemID::interrupted:
        return simple(L("Interrupted"), L("The system interrupted the work on %@.", name), L("Try again."),
                      false);
    // The download button needs a local path to act on. When localItemPath() gives none, the list
    // stays empty and the user is left with the advice in words.
    case ProblemID::cloudNotDownloaded: {
        std::vector<IssueAction> actions;
        if (auto path = localItemPath()) {
            actions.push_back(IssueAction::downloadFromCloud(*path));
        }
        return simple(
            L("File not downloaded"),
            L("%@ is stored in an online service and could not be downloaded to this computer.", name),
            L("Download it first with the service’s own application, while connected to the internet."), true,
            actions);
    }
    case ProblemID::cloudQuota:
        return simple(L("Online storage full"),
                      L("%@ could not be stored in the online service: your storage there is full.", name),
                      L("Free up storage in the online service, or choose a larger plan."), true);
    case ProblemID::cloudUnavailable:
        return simple(L("Online storage unavailable"),
                      L("The online service cannot be reached right now to get %@.", name),
                      L("Check the internet connection."), true);
    // The only draft in this method without advice: a cancelled operation leaves nothing to
    // repair.
    case ProblemID::cancelled:
        return simple(L("Cancelled"), L("The operation was cancelled before %@ was processed.", name),
                      std::nullopt, false);
    case ProblemID::unusualSystemError:
        return unusualSystemError();
    // Copying /a into /a/b would make the copy part of what is being copied. The same request
    // would be refused again, so retry is false and only another destination helps.
    case ProblemID::destinationInsideSource:
        return simple(L("Folder inside itself"),
                      L("%@ cannot be copied or moved into itself or into one of its own folders.", name),
                      L("Choose a destination outside %@.", name), false);
    case ProblemID::nothingToDo:
        return simple(L("Nothing to do"),
                      L("There was nothing to do: the items may have been removed meanwhile."),
                      L("Select the items again."), false);
    case ProblemID::internalConflict:
        return simple(
            L("Choice not applied"),
            L("Sorvel could not apply the choice made for %@, which already exists at the destination.",
              name),
            L("Start the operation again and choose again."), false);
    // retry is false because the step to repeat is the Undo command itself, which the advice
    // names, and only once the place is free.
    case ProblemID::originalLocationOccupied:
        return simple(L("Place taken"),
                      L("Undo cannot put %@ back: another item now stands at its original place.", name),
                      L("Move or rename that other item, then choose Undo again."), false);
    case ProblemID::trashedItemMissing:
        return simple(
            L("No longer in the Trash"),
            L("Undo cannot put %@ back: it is no longer in the Trash (the Trash was emptied, or the item was "
              "moved).",
              name),
            L("If you still need it, look for it in a backup."), false);
    case ProblemID::originalChanged: {
        // The copy arrived, but of the original as it was: the newer original is never given up for it.
        const auto destination = issue_.destinationPath ? RemotePath::parent(*issue_.destinationPath) : "";
        // The folder is named only when a destination path was recorded: /mnt/b/x.txt gives "b".
        // Otherwise destination is empty and the shorter sentence is used, so that the text never
        // quotes a folder it does not know.
        return simple(L("Original changed during the move"),
                      destination.empty()
                          ? L("%@ changed while it was being moved, so it was kept in its place; its copy "
                              "holds it as it was before the change.",
                              name)
                          : L("%@ changed while it was being moved, so it was kept in its place; its copy in "
                              "%@ holds it as it was before the change.",
                              name, quoted(RemotePath::lastComponent(destination))),
                      L("Let whatever changes it finish; moving it again replaces its copy with it."), true);
    }
    case ProblemID::archiveFailed:
        return archiveFailed();
    case ProblemID::archiveUnsupported:
        return simple(
            L("Archive format not supported"), L("%@ is not an archive format Sorvel can open.", name),
            L("Open it with an archive manager or another application that supports this format."), false);
    case ProblemID::internalError:
        return simple(L("Internal error"), L("Sorvel hit an internal problem about %@ %@.", name, during()),
                      L("Try again; if it happens again, copy the details to report the problem."), false,
                      {IssueAction::copyDetails()});
    // This case and the two after it explain what a reported code means rather than what happened
    // to one item, so none of them uses name. Their wording stays at "typically" and "often"
    // because the code does not carry a precise cause.
    case ProblemID::finderCopyRefused:
        return simple(
            L("Copy refused by the destination"),
            L("This undocumented code is reported when an item cannot be copied as it is to the "
              "destination, typically a network share or a disk formatted for Windows, often because of "
              "its name or its metadata."),
            L("Copy the item with Sorvel: each file that fails is then listed with its precise cause."),
            false);
    case ProblemID::finderCopyInterrupted:
        return simple(
            L("Copy interrupted"),
            L("This undocumented code is reported when a copy to a network share or an external disk is "
              "interrupted, often by a file the destination refuses (name, size or metadata) or by a lost "
              "connection."),
            L("Copy the item with Sorvel: each file that fails is then listed with its precise cause."),
            false);
    case ProblemID::finderAccessDenied:
        return simple(L("Access denied"),
                      L("This code is reported when some of the items involved may not be changed: their "
                        "permissions, or a volume that refuses the change."),
                      L("Change the permissions in Properties › Permissions, or ask the owner."), true);
    default:
        return generic();
    }
}

// The last resort, reached from text() and from the default cases of the other dispatchers. It
// must therefore give a sensible sentence for any issue, whatever its domain, operation or stage.
Writer::Draft Writer::generic() const
{
    const std::string name = quotedName();
    // Tested before anything else because this case has a precise cause and remedy, which the
    // general text would hide behind "Unexpected error".
    if (needsTerminal(issue_)) {
        return simple(L("No terminal to run it in"),
                      L("The application that opens %@ runs in a terminal, and no terminal is installed to "
                        "run it in.",
                        name),
                      L("Open it with another application (Open With › Other…), or install a terminal."),
                      false);
    }
    std::string first;
    // A known operation decides alone, and the stage is looked at only when there is none. A
    // rename that fails at Stage::delete_ is thus not announced as a failed deletion, which would
    // mislead a user who deleted nothing. The trash test below follows the same rule, so the two
    // flags are never both true.
    const bool deleting =
        issue_.operation ? *issue_.operation == Operation::delete_ : issue_.stage == Stage::delete_;
    const bool trashing =
        issue_.operation ? *issue_.operation == Operation::trash : issue_.stage == Stage::trash;
    if (deleting) {
        first = L("%@ could not be deleted.", name);
    } else if (trashing) {
        first = L("%@ could not be moved to the Trash.", name);
    } else {
        first = L("Something prevented the work on %@ %@.", name, during());
    }
    // The system's own words are added only when they mean something. They are quoted as a report
    // and kept apart from the sentence above, which is Sorvel's own account.
    if (auto message = meaningfulMessage()) {
        first += " " + L("The system reported: %@.", quoted(*message));
    }
    return simple(
        L("Unexpected error"), first,
        L("Try again; if it happens again, check the disk or the connection, then copy the details to "
          "report the problem."),
        false, {IssueAction::copyDetails()});
}

// Turns a problem identity into its draft. Some identities have a method of their own; others are
// grouped and handed on with the identity, because the method they reach switches on it again. A
// problem added to such a group needs a label here and a case there, or it ends in generic().
Writer::Draft Writer::text(ProblemID problem) const
{
    switch (problem) {
    case ProblemID::diskFull:
        return diskFull();
    case ProblemID::serverDiskFull:
        return serverDiskFull();
    case ProblemID::quota:
        return quota();
    case ProblemID::noFreeEntries:
        return noFreeEntries();
    case ProblemID::tooFullToDelete:
        return tooFullToDelete();
    case ProblemID::fileTooLarge:
        return fileTooLarge();
    case ProblemID::tooManyItems:
        return tooManyItems();
    case ProblemID::nameTooLong:
        return nameTooLong();
    case ProblemID::invalidName:
        return invalidName();
    case ProblemID::alreadyExists:
        return alreadyExists();
    case ProblemID::folderNotEmpty:
        return folderNotEmpty();
    case ProblemID::accessDenied:
        return accessDenied();
    case ProblemID::locked:
        return locked();
    case ProblemID::systemProtected:
        return systemProtected();
    case ProblemID::privacyProtected:
        return privacyProtected();
    case ProblemID::serverAccessDenied:
        return serverAccessDenied();
    case ProblemID::readOnly:
        return readOnly();
    case ProblemID::busy:
        return busy();
    case ProblemID::ioError:
        return ioError();
    case ProblemID::disconnected:
        return disconnected();
    case ProblemID::missing:
        return missing();
    case ProblemID::deviceOff:
        return deviceOff();
    case ProblemID::corrupt:
        return corrupt();
    case ProblemID::crossDevice:
        return crossDevice();
    case ProblemID::notSupported:
        return notSupported();
    case ProblemID::attributesNotKept:
        return attributesNotKept();
    case ProblemID::loop:
        return loop();
    case ProblemID::notAFolder:
        return notAFolder();
    case ProblemID::isAFolder:
        return isAFolder();
    case ProblemID::noTrash:
        return noTrash();
    case ProblemID::connectionLost:
    case ProblemID::connectionRefused:
    case ProblemID::hostNotFound:
    case ProblemID::serverUnreachable:
    case ProblemID::authenticationFailed:
    case ProblemID::wrongPassphrase:
    case ProblemID::keyNotSupported:
    case ProblemID::agentUnavailable:
    case ProblemID::hostKeyRejected:
    case ProblemID::noCommonAlgorithm:
    case ProblemID::sessionRefused:
    case ProblemID::shareNeedsSignIn:
    case ProblemID::locksUnavailable:
    case ProblemID::serverNotConnected:
    case ProblemID::communicationError:
        return connection(problem);
    case ProblemID::serverUnsupported:
    case ProblemID::serverRefused:
    case ProblemID::serverRefusedDeletion:
    case ProblemID::remoteTarFailed:
    case ProblemID::temporaryFolderLeftover:
        return serverRefusal(problem);
    // The default case would lead to the same draft, through the default of operationProblem().
    // The label makes the path direct and keeps it independent of that method.
    case ProblemID::generic:
        return generic();
    default:
        // The identities that operationProblem() handles are not listed here. Because of this
        // default the compiler does not warn about an enumerator without a label, so a forgotten
        // one shows up only as the text of generic().
        return operationProblem(problem);
    }
}

} // namespace sorvel::core::ErrorExplainer
