// The remedies behind the issue buttons, each with its wait and its failure banner.
#include "Sorvel/Issues/IssueActionPerformer.h"

#include <sys/stat.h>

#include <filesystem>

#include <QApplication>
#include <QClipboard>
#include <QPointer>
#include <QWidget>

#include "Sorvel/Commands/BrowserWindowCommands.h"
#include "Sorvel/Commands/WindowServices.h"
#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Issues/ProcessQuit.h"
#include "Sorvel/Issues/SetAsideNotices.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/State/AppStateStore.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/SecretText.h"
#include "SorvelCore/Diagnostics/WriteDiagnostics.h"
#include "SorvelCore/OpenWith/OpenService.h"
#include "SorvelCore/OpenWith/OwnDesktopEntry.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"
#include "SorvelPlatform/Mounts/MountTable.h"
#include "SorvelSFTP/Transfer/UnfinishedUploads.h"

namespace sorvel::app::IssueActionPerformer {

namespace {

using core::IssueAction;
using Kind = core::IssueAction::Kind;
using Done = std::function<void(bool)>;

// Shows a remedy's failure as a banner when a banner list is installed, and otherwise writes it to
// the log, so it leaves a trace either way.
void report(const std::exception_ptr& error, const QString& title, TransferIssue::Operation operation,
            const FileLocation& location, TransferIssue::Stage stage)
{
    if (auto* banners = operationServices().banners) {
        banners->report(error, title, operation, location, std::nullopt, stage, std::nullopt);
    } else {
        Log::warning(LogCategory::ui, "Remedy failed", LogParams{{"title", title.toStdString()}}, error);
    }
}

// The climb shared by reveal and the mount point: from the path up to the first entry that `exists`.
template <typename Exists> std::string climb(std::string path, Exists exists)
{
    // For "/home/ann/gone/a.txt" with only "/home/ann" present, the loop tests the file, then
    // "gone", and stops at "/home/ann". The root itself is not tested, which ends the climb even
    // when nothing exists, and an empty path becomes "/".
    while (path.size() > 1 && !exists(path)) {
        path = RemotePath::parent(path);
    }
    return path.empty() ? std::string("/") : path;
}

void unlock(const std::string& path, Done done)
{
    // Refused before any work starts: the reason goes to the log only, and the caller hears false.
    if (!IssueAction::canActHere(Kind::unlock)) {
        Log::notice(LogCategory::ui, "Immutable flag needs an administrator, not unlocked",
                    LogParams{{"path", path}});
        done(false);
        return;
    }
    // The application object is the receiver, so the callback does not depend on the pane or
    // window that held the button.
    runOffMainThread(
        qApp, {},
        [path] {
            // A failure leaves as an exception and arrives as an unsuccessful outcome. The true
            // below only marks completion.
            core::WriteDiagnostics::apply(core::DiagnosticFix::removeImmutableFlag(path));
            return true;
        },
        [path, done = std::move(done)](Outcome<bool> outcome) {
            if (!outcome.succeeded()) {
                report(outcome.error(), L("Cannot unlock the item"), TransferIssue::Operation::tags,
                       FileLocation::local(path), TransferIssue::Stage::setAttributes);
            }
            done(outcome.succeeded());
        });
}

// Settles first which server the item belongs to, then fetches the item afresh, and only then
// hands it to the operation centre. For a remote issue the path must not reach the local provider,
// where the same path could name an unrelated file.
void deletePermanently(const IssueAction& action, const ExplainedIssue& problem, OperationRecord* record,
                       Done done)
{
    FileLocation location = action.location();
    // A path of a remote issue names a server's item even where an older stored action lost its
    // server: it is never looked up on this disk.
    if (location.isRemote() || problem.issue.sourceIsRemote) {
        // The action's own server wins. A null identifier stands for a server that was lost, and
        // then the issue's facts or the operation's record must supply it.
        auto known = location.isRemote() && !location.serverID()->isNull()
                         ? location.serverID()
                         : serverID(problem, record);
        auto registry = ProviderResolution::installed();
        // Ends here when the server stays unknown. Passing this check also means that a registry
        // was installed when it is asked for the provider further down.
        if (!known || !registry) {
            done(false);
            return;
        }
        location = FileLocation::remote(*known, action.path);
        // A file a transfer left short under its own name: it is deleted only while it is still that
        // file, as the folder's banner deletes it, never whatever stands at the name now.
        if (sftp::UnfinishedUploads::namesFileLeftShort(problem.issue) &&
            action.path == problem.issue.sourcePath) {
            // The installed banner list may be of another class, or there may be none; the cast
            // gives null for both and the shared centre steps in.
            auto* center = dynamic_cast<ErrorCenter*>(operationServices().banners);
            SetAsideNotices::deleteLeftShort(
                location,
                sftp::UnfinishedUploads::cutOf(problem.issue).value_or(sftp::UnfinishedUploads::Cut{}),
                center ? *center : ErrorCenter::shared());
            // True means that the request was handed over, not that the file is gone.
            done(true);
            return;
        }
    }
    std::shared_ptr<FileProvider> provider;
    if (location.isRemote()) {
        // Looked up, never connected: a server that is not connected has no item to delete now.
        provider = ProviderResolution::installed()->provider(*location.serverID());
    } else {
        provider = ProviderResolution::resolveProvider(location);
    }
    // No banner is shown here; the caller learns of it through false.
    if (!provider) {
        done(false);
        return;
    }
    // The deletion needs a full item, and the issue may be old. Asking again describes what stands
    // at the path now, and an item that has vanished is reported as a failed deletion.
    runOffMainThread(
        qApp, {}, [provider, location] { return provider->stat(location); },
        [location, done = std::move(done)](Outcome<FileItem> item) {
            if (!item.succeeded()) {
                report(item.error(), L("Delete failed"), TransferIssue::Operation::delete_, location,
                       TransferIssue::Stage::delete_);
                done(false);
                return;
            }
            // The operation centre asks for confirmation itself and runs the deletion on its own.
            OperationCenter::shared().deletePermanently({item.value()}, QApplication::activeWindow());
            // Called as soon as the operation centre has the item, so true does not say that the
            // user agreed or that the deletion succeeded.
            done(true);
        });
}

void reconnect(const ExplainedIssue& problem, OperationRecord* record, Done done)
{
    auto id = serverID(problem, record);
    // The lookup may not be installed, and it may not know the server; both give an empty config
    // and end in false below.
    const auto& lookup = operationServices().server;
    auto config = id && lookup ? lookup(*id) : std::nullopt;
    // Falls back to the plain connect service when no reconnect service is installed. The local
    // name hides this function, so the call below goes to the service and does not recurse.
    const auto& reconnect = windowServices().reconnect ? windowServices().reconnect : windowServices().connect;
    if (!config || !reconnect) {
        done(false);
        return;
    }
    // The callback keeps its own copy of the config, because the local one is gone when the
    // connection ends.
    reconnect(*config, [config = *config, done = std::move(done)](std::optional<std::string>,
                                                                 std::exception_ptr error) {
        if (error) {
            report(error, L("Cannot connect to “%@”", config.name.empty() ? config.host : config.name),
                   TransferIssue::Operation::connect, FileLocation::remote(config.id, "/"),
                   TransferIssue::Stage::remote);
        }
        done(!error);
    });
}

// The program is the file manager: the item is shown selected in a pane of its own. Only without a
// window to show it in (none is open) does the desktop's file manager show it.
void reveal(const std::string& path, Done done)
{
    // The file system is asked off the main thread, since a stat on a slow mount can block. If the
    // item has vanished, its nearest existing folder is shown instead.
    runOffMainThread(
        qApp, {}, [path] { return nearestExisting(path); },
        [done = std::move(done)](Outcome<std::string> shown) {
            auto& controller = mainWindowController();
            auto* window = controller ? controller() : nullptr;
            if (shown.succeeded() && window != nullptr) {
                window->reveal(FileLocation::local(shown.value()));
            } else if (shown.succeeded()) {
                // Nobody waits for this work: `done` is called below without knowing whether the
                // desktop showed anything.
                submitToPool([item = shown.value()] {
                    core::OpenService::reveal({item}, core::OwnDesktopEntry::desktopID);
                });
            }
            done(true);
        });
}

void openDiskTool(Done done)
{
    runOffMainThread(
        qApp, {},
        [] {
            // When the tool is not installed nothing starts, and the remedy still answers true.
            if (platform::DesktopApplications::isInstalled(diskToolDesktopID)) {
                // The outcome is ignored by the callback below, so a failed launch has to be
                // logged here or it would pass unnoticed.
                try {
                    platform::DesktopApplications::launch(diskToolDesktopID, {});
                } catch (const std::exception& error) {
                    Log::notice(LogCategory::ui, "Disk tool did not start", LogParams{{"error", error.what()}});
                }
            }
            return true;
        },
        [done = std::move(done)](Outcome<bool>) { done(true); });
}

void showDiskUsage(const std::string& path, Done done)
{
    // Finding the mount touches the file system, so it stays off the main thread; the window is
    // looked up only afterwards and may have closed by then.
    runOffMainThread(
        qApp, {}, [path] { return mountPoint(path); },
        [done = std::move(done)](Outcome<std::string> mount) {
            auto& controller = mainWindowController();
            if (auto* window = controller ? controller() : nullptr; window && mount.succeeded()) {
                window->showDiskUsage(mount.value(), std::nullopt);
            }
            done(true);
        });
}

void rename(const std::string& path, Done done)
{
    auto& controller = mainWindowController();
    if (auto* window = controller ? controller() : nullptr) {
        window->beginRename(FileLocation::local(path));
    }
    // Answers as soon as editing has been asked for; true does not mean that the name has changed.
    done(true);
}

void diagnose(const IssueAction& action, Done done)
{
    auto& open = diagnosticWindow();
    // Both an installed opener and a target are needed; without either one nothing opens and the
    // remedy answers false.
    if (!open || !action.target) {
        done(false);
        return;
    }
    open(action.target->path, action.target->operation, false);
    done(true);
}

} // namespace

// Hands out a reference so that the opener can be assigned from elsewhere. It is empty until then,
// and calling it empty would throw, hence the check in diagnose.
DiagnosticWindowOpener& diagnosticWindow()
{
    static DiagnosticWindowOpener opener;
    return opener;
}

RemedyPerformer& remedyPerformer()
{
    static RemedyPerformer performer;
    return performer;
}

// Callers test two things: whether a function is installed, and whether it answers a window, since
// none may be open.
std::function<BrowserWindowCommands*()>& mainWindowController()
{
    static std::function<BrowserWindowCommands*()> controller;
    return controller;
}

std::optional<QUuid> serverID(const ExplainedIssue& problem, const OperationRecord* record)
{
    // The issue's own fact comes first. Text that is not an identifier falls through to the
    // record, just like a missing fact, and without a record the answer is empty.
    if (auto found = problem.issue.facts.find(IssueFact::serverID); found != problem.issue.facts.end()) {
        if (auto id = uuidFromText(found->second)) {
            return id;
        }
    }
    return record != nullptr ? record->serverID() : std::nullopt;
}

std::string mountPoint(const std::string& path)
{
    // lstat counts a link as existing even when its target is gone, so the climb stops at the link
    // and not at its folder.
    auto existing = climb(path, [](const std::string& candidate) {
        struct stat info {};
        return ::lstat(candidate.c_str(), &info) == 0;
    });
    // The mount table names the mount point that statfs does not give on Linux. The path's links
    // are resolved first: the mount holding the entry is that of its real place.
    std::error_code error;
    auto real = std::filesystem::weakly_canonical(existing, error);
    // If "/home/ann/disk" links to "/media/usb", the resolved path finds the mount at "/media/usb"
    // and not the one that holds the link. When resolving fails the unresolved path is looked up,
    // and without a matching mount the existing path itself is the answer.
    auto mount = platform::MountTable::mountFor(platform::MountTable::current(), error ? existing : real.string());
    return mount ? mount->mountPoint : existing;
}

std::string nearestExisting(const std::string& path)
{
    // Uses stat, which follows links: a broken link counts as missing, and the climb goes on to
    // its folder.
    return climb(path, [](const std::string& candidate) {
        struct stat info {};
        return ::stat(candidate.c_str(), &info) == 0;
    });
}

QString detailsText(const ExplainedIssue& problem)
{
    const auto& shown = problem.shown();
    QStringList lines{QString::fromStdString(shown.title), QString::fromStdString(shown.explanation)};
    if (shown.suggestion) {
        lines << L("Solution: %@", *shown.suggestion);
    }
    lines << L("Source: %@", problem.issue.sourcePath);
    if (problem.issue.destinationPath) {
        lines << L("Destination: %@", *problem.issue.destinationPath);
    }
    lines << L("Technical detail: %@", shown.technical);
    // Passwords are removed once from the joined text, which covers each line, the paths included.
    return QString::fromStdString(SecretText::withoutPasswords(lines.join(QLatin1Char('\n')).toStdString()));
}

// Builds the text of an action for the log. Names and paths go in as they are, so the caller
// removes passwords before logging the result.
std::string describe(const IssueAction& action)
{
    std::string text(core::caseName(action.kind));
    switch (action.kind) {
    case Kind::quitApplication:
        return text + "(pid: " + std::to_string(action.pid) + ", name: \"" + action.name + "\")";
    case Kind::diagnose:
        // An action without a target still gets a line, with an empty path and the write
        // operation.
        return text + "(path: \"" + (action.target ? action.target->path : std::string()) + "\", operation: " +
               std::string(core::rawValue(action.target ? action.target->operation : core::WriteOperation::write)) +
               ")";
    case Kind::deletePermanently:
        // A null server identifier reads "server: unknown", which tells an action that lost its
        // server from a local one, where no server is printed at all.
        if (action.serverID) {
            return text + "(path: \"" + action.path + "\", server: " +
                   (action.serverID->isNull() ? std::string("unknown") : uuidText(*action.serverID)) + ")";
        }
        return text + "(path: \"" + action.path + "\")";
    case Kind::openFullDiskAccessSettings:
    case Kind::openStorageSettings:
    case Kind::openDiskUtility:
    case Kind::reconnectServer:
    case Kind::copyDetails:
        return text;
    default:
        return text + "(path: \"" + action.path + "\")";
    }
}

// Each branch either passes `done` on or calls it, and then returns, so the last call is not
// reached after a handled kind. True mostly means that the remedy was started or handed over, not
// that the problem is solved.
void perform(const IssueAction& action, const ExplainedIssue& problem, OperationRecord* record, Done done)
{
    if (!done) {
        done = [](bool) {};
    }
    // Logged before the remedy runs, so an attempt that fails or never answers is on record too.
    Log::info(LogCategory::ui, "Problem remedy",
              LogParams{{"action", SecretText::withoutPasswords(describe(action))},
                        {"code", problem.issue.technicalCode()},
                        {"problem", problem.shown().problem}});
    switch (action.kind) {
    case Kind::unlock:
        unlock(action.path, std::move(done));
        return;
    case Kind::quitApplication:
        // A process number can be reused once its process has ended, so the start time goes along
        // to tell the two apart.
        ProcessQuit::quitAfterAsking(action.pid, action.name, action.startTime, QApplication::activeWindow(), true,
                                     std::move(done));
        return;
    case Kind::showDiskUsage:
        showDiskUsage(action.path, std::move(done));
        return;
    case Kind::openDiskUtility:
        openDiskTool(std::move(done));
        return;
    case Kind::reconnectServer:
        reconnect(problem, record, std::move(done));
        return;
    case Kind::deletePermanently:
        deletePermanently(action, problem, record, std::move(done));
        return;
    case Kind::rename:
        rename(action.path, std::move(done));
        return;
    case Kind::diagnose:
        diagnose(action, std::move(done));
        return;
    case Kind::reveal:
        reveal(action.path, std::move(done));
        return;
    case Kind::copyDetails:
        QGuiApplication::clipboard()->setText(detailsText(problem));
        done(true);
        return;
    case Kind::grantFolderAccess:
    case Kind::openFullDiskAccessSettings:
    case Kind::openStorageSettings:
    case Kind::downloadFromCloud:
        // No such gate or pane here: never offered, and nothing to do.
        done(false);
        return;
    }
    // Reached only by a value outside the listed kinds. The switch has no default, so a compiler
    // can point out a new kind that lacks a branch.
    done(false);
}

} // namespace sorvel::app::IssueActionPerformer
