#include "Sorvel/Issues/SetAsideNotices.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>

#include <QPointer>
#include <QTimer>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationQuestions.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Local/SetAsideNames.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Session/SFTPConnection.h"

namespace sorvel::app::SetAsideNotices {

namespace {

using Entry = core::StaleSetAsides::Entry;

// The two kinds of banner a folder may show: hidden items a writer set aside (Restore, Remove), and
// files uploads left short under their own names (Delete, Keep).
enum class Group { setAside, shortUnderOwnName };

Group groupOf(const Entry& entry)
{
    return entry.plannedSize ? Group::shortUnderOwnName : Group::setAside;
}

struct Shown {
    QUuid banner;
    std::vector<Entry> entries;
};

// The banner shown for each folder and group, with what it offers, so that a listing that finds the
// same entries adds none, and one that finds others replaces it.
std::map<std::pair<std::string, Group>, Shown>& shownBanners()
{
    static std::map<std::pair<std::string, Group>, Shown> shown;
    return shown;
}

// The folders whose look is under way for a centre, and whether one was asked for again meanwhile.
std::map<std::pair<std::string, const ErrorCenter*>, bool>& looking()
{
    static std::map<std::pair<std::string, const ErrorCenter*>, bool> folders;
    return folders;
}

bool onScreen(const ErrorCenter& center, const QUuid& id)
{
    for (const auto& banner : center.banners()) {
        if (banner.id == id) {
            return true;
        }
    }
    return false;
}

void announce(const FileLocation& folder)
{
    OperationCenter::shared().notifyChanged({folder}, {});
}

// The provider of a connected server's location; null for a local one, and for a server that is not
// connected (nothing connects for a banner).
std::shared_ptr<FileProvider> serverProvider(const FileLocation& location)
{
    auto registry = ProviderResolution::installed();
    if (!location.isRemote() || !registry || !location.serverID()) {
        return nullptr;
    }
    return registry->provider(*location.serverID());
}

// The folder's key among the banners: its path, and its server for a server folder.
std::string bannerKey(const FileLocation& folder)
{
    return folder.isRemote() ? folder.serverID().value_or(QUuid()).toString().toStdString() + ":" + folder.path()
                             : folder.path();
}

// The name an entry comes back under at its `attempt`th try (from 1): the name it had, where the
// replacement that kept it noted one, then "proj (restored)", "proj (restored 2)"…, a file keeping its
// extension last ("repl (restored).bin"); without a noted name, "Restored item" for a replaced item and
// "Partial copy" for a partial file, then " 2", " 3"….
std::string candidateName(const Entry& entry, const std::optional<std::string>& had, int attempt)
{
    if (had) {
        if (attempt == 1) {
            return *had;
        }
        const auto [base, ext] =
            entry.isFolder ? RemotePath::Split{*had, std::nullopt} : RemotePath::splitExtension(*had);
        const auto restored = (attempt == 2 ? L("%@ (restored)", base)
                                            : L("%@ (restored %@)", base, std::to_string(attempt - 1)))
                                  .toStdString();
        return ext ? restored + "." + *ext : restored;
    }
    const auto base =
        (entry.kind == Entry::Kind::replacedItem ? L("Restored item") : L("Partial copy")).toStdString();
    return attempt == 1 ? base : base + " " + std::to_string(attempt);
}

std::string freeName(const std::string& folder, const Entry& entry,
                     const std::function<bool(const std::string&)>& taken)
{
    const auto had = core::SetAsideNames::shared()->nameOf(entry.location);
    for (int attempt = 1;; ++attempt) {
        auto name = candidateName(entry, had, attempt);
        if (!taken(RemotePath::join(folder, name))) {
            return name;
        }
    }
}

// What a look at offered entries found, right before anything is done with them.
struct Looked {
    std::vector<Entry> kept;    // still what was offered (core::StaleSetAsides::stillAsOffered)
    std::vector<Entry> changed; // gone or changed: left as they are, and logged
    std::vector<std::pair<std::exception_ptr, Entry>> unlooked; // their disk or server failed the look
};

// Off the main thread.
Looked lookAgain(const std::vector<Entry>& entries)
{
    Looked looked;
    for (const auto& entry : entries) {
        std::optional<Entry> now;
        try {
            if (entry.location.isRemote()) {
                auto server = std::dynamic_pointer_cast<sftp::SFTPFileProvider>(serverProvider(entry.location));
                if (!server) {
                    throw SorvelError::notFound(entry.location.path());
                }
                now = server->currentLeftover(entry);
            } else {
                now = core::StaleSetAsides::current(entry);
            }
        } catch (...) {
            looked.unlooked.emplace_back(std::current_exception(), entry);
            continue;
        }
        if (core::StaleSetAsides::stillAsOffered(entry, now)) {
            looked.kept.push_back(entry);
            continue;
        }
        Log::notice(LogCategory::fileOps, "Left-over item changed since it was offered; left alone",
                    LogParams{{"path", entry.location.path()}});
        looked.changed.push_back(entry);
    }
    return looked;
}

// Off the main thread: those of the entries that are still what was offered.
std::vector<Entry> stillOffered(const std::vector<Entry>& entries)
{
    return lookAgain(entries).kept;
}

// Takes the banner away once the server is connected: from then on it would say what is no longer so.
void dismissWhenConnected(ErrorCenter& center, const QUuid& banner, const QUuid& server)
{
    auto* watch = new QObject(&center);
    QObject::connect(&ServerLosses::shared(), &ServerLosses::connected, watch,
                     [&center, banner, server](const QUuid& connected) {
                         if (connected == server) {
                             center.dismiss(banner);
                         }
                     });
    // Gone by any road, the banner needs no watch.
    QObject::connect(&center, &ErrorCenter::bannersChanged, watch, [&center, watch, banner] {
        if (!onScreen(center, banner)) {
            watch->deleteLater();
        }
    });
}

// Whether the servers of the entries are connected, so that something can be done with them; when one
// is not (the connection was lost since the banner came), a warning says to connect it first, until it
// is, and nothing is done.
bool serversConnected(const std::vector<Entry>& entries, ErrorCenter& center)
{
    for (const auto& entry : entries) {
        if (entry.location.isRemote() && !serverProvider(entry.location)) {
            Banner banner;
            banner.kind = Banner::Kind::warning;
            banner.title = L("Not connected to the server");
            banner.message =
                L("Connect to the server first: the unfinished items in “%@” can be acted on only "
                  "while it is connected. Nothing was changed.",
                  QString::fromStdString(DisplayText::sanitized(
                      RemotePath::lastComponent(RemotePath::parent(entry.location.path())))));
            center.push(banner);
            dismissWhenConnected(center, banner.id, entry.location.serverID().value_or(QUuid()));
            return false;
        }
    }
    return true;
}

// Runs `act` on the main thread with those of `entries` still as offered, checked off the main thread;
// nothing runs when none is.
void withStillOffered(std::vector<Entry> entries, std::function<void(std::vector<Entry>)> act)
{
    runOffMainThread(
        std::stop_token{}, [entries = std::move(entries)] { return stillOffered(entries); },
        [act = std::move(act)](Outcome<std::vector<Entry>> kept) {
            if (kept.succeeded() && !kept.value().empty()) {
                act(std::move(kept.value()));
            }
        });
}

// "up1g.bin: 458.8 MB of 1.07 GB": a file left short under its own name, with what it holds so far.
QString soFar(const Entry& entry)
{
    return L("%@: %@ of %@", QString::fromStdString(DisplayText::sanitized(entry.name)), Format::bytes(entry.size),
             Format::bytes(entry.plannedSize.value_or(0)));
}

void removeAfterAsking(std::vector<Entry> entries)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = entries.size() == 1 ? L("Remove “%@”?", entries.front().name)
                                        : L("Remove %d left-over items?", Count{static_cast<std::int64_t>(entries.size())});
    alert.informative = L("A replaced item may hold the only copy of the old data. Removed items go to the "
                          "Trash where the disk has one.");
    // Cancel first, so that it is the default.
    alert.buttons = {{L("Cancel"), false}, {L("Remove"), true}};
    Questions::ask(alert, nullptr, [entries = std::move(entries)](int response) mutable {
        if (response != Alert::firstButton + 1) {
            return;
        }
        runOffMainThread(
            std::stop_token{},
            [entries = std::move(entries)] {
                std::vector<FileItem> items;
                for (const auto& entry : stillOffered(entries)) {
                    try {
                        auto server = serverProvider(entry.location);
                        items.push_back(server ? server->stat(entry.location)
                                               : core::LocalFileProvider::shared().stat(entry.location));
                    } catch (...) {
                        // Gone since it was looked at: nothing left to remove.
                    }
                }
                return items;
            },
            [](Outcome<std::vector<FileItem>> items) {
                if (items.succeeded() && !items.value().empty()) {
                    // The operation centre asks again only about items on disks without a Trash (a
                    // server's among them).
                    OperationCenter::shared().trash(std::move(items.value()), nullptr, nullptr);
                }
            });
    });
}

// The wait for a server's work on files left short in `folder`: once it has not ended within the bound a
// server that answers is given, a banner says that the server did not answer and what is so meanwhile;
// the banner goes when the work ends, whose outcome then speaks. Main thread, but for `removing`.
class ServerWait {
public:
    ServerWait(ErrorCenter& center, std::string folder) : center_(&center), folder_(std::move(folder)) {}

    static std::shared_ptr<ServerWait> start(ErrorCenter& center, const FileLocation& in)
    {
        auto wait = std::make_shared<ServerWait>(center, RemotePath::lastComponent(in.path()));
        QTimer::singleShot(std::chrono::milliseconds(sftp::SFTPConnection::tidyUpAnswerWait), &center,
                           [wait] { wait->overdue(); });
        return wait;
    }
    // Any thread: a removal is about to be sent, so the server may act on it whenever it answers.
    void removing() { removing_ = true; }
    void ended()
    {
        ended_ = true;
        if (banner_ && center_) {
            center_->dismiss(*banner_);
        }
    }

private:
    void overdue()
    {
        if (ended_ || !center_) {
            return;
        }
        const auto folder = QString::fromStdString(DisplayText::sanitized(folder_));
        Banner banner;
        banner.kind = Banner::Kind::warning;
        banner.title = L("The server did not answer");
        banner.message =
            removing_
                ? L("The server did not confirm the deletion in “%@”: the partial file may be deleted "
                    "already, or once the server answers.",
                    folder)
                : L("Nothing was deleted yet in “%@”. Once the server answers, Sorvel deletes only what "
                    "is still the partial file it offered.",
                    folder);
        banner_ = banner.id;
        center_->push(banner);
    }

    QPointer<ErrorCenter> center_;
    std::string folder_;
    std::atomic<bool> removing_{false};
    bool ended_ = false;
    std::optional<QUuid> banner_;
};

// A banner saying that the file at an offered place is not what the upload left, so it was not deleted.
void leftAlone(const Entry& entry, ErrorCenter& center)
{
    Banner banner;
    banner.kind = Banner::Kind::warning;
    banner.title = L("“%@” was left alone", QString::fromStdString(DisplayText::sanitized(entry.name)));
    banner.message =
        L("The file at its place on the server is no longer the partial file the upload left, so "
          "nothing was deleted.");
    center.push(banner);
}

// Tells of files left short that a Delete did not delete: those it could not look at or remove (the
// error), and those it left alone, no longer what the upload left.
void tellUndeleted(const std::vector<std::pair<std::exception_ptr, Entry>>& failed,
                   const std::vector<Entry>& left, ErrorCenter& center)
{
    for (const auto& entry : left) {
        leftAlone(entry, center);
    }
    for (const auto& [error, entry] : failed) {
        center.report(error, L("Cannot delete “%@”", entry.name), TransferIssue::Operation::delete_,
                      entry.location, std::nullopt, TransferIssue::Stage::delete_, std::nullopt);
    }
}

// Deletes files left short under their own names on their server, once asked, each only while it is
// still the short file offered and holds what its upload sent (`cut`, or the store's note of it); one
// that is not is left alone, and a banner says so. A server that does not answer is told of within the
// bound a server that answers is given.
void deleteShortAfterAsking(std::vector<Entry> entries, ErrorCenter& center,
                            std::optional<sftp::UnfinishedUploads::Cut> cut = std::nullopt)
{
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = entries.size() == 1
                        ? L("Delete the partial file “%@”?", entries.front().name)
                        : L("Delete %d partial files?", Count{static_cast<std::int64_t>(entries.size())});
    // The original is said to stay only where it was looked at and stands as the upload left it.
    const bool originalsStay =
        std::all_of(entries.begin(), entries.end(), [](const Entry& entry) { return entry.sourceUnchanged; });
    alert.informative = originalsStay ? L("Only what the upload wrote before it stopped is deleted from the "
                                          "server; the original stays where it was. This cannot be undone.")
                                      : L("Only what the upload wrote before it stopped is deleted from the "
                                          "server. This cannot be undone.");
    alert.buttons = {{L("Cancel"), false}, {L("Delete"), true}};
    Questions::ask(
        alert, nullptr,
        [entries = std::move(entries), cut = std::move(cut),
         guard = QPointer<ErrorCenter>(&center)](int response) {
            if (response != Alert::firstButton + 1 || !guard) {
                return;
            }
            struct Deleted {
                std::vector<std::pair<std::exception_ptr, Entry>> failures;
                std::vector<Entry> leftAlone;
            };
            const auto folder = entries.front().location.parent().value_or(entries.front().location);
            auto wait = ServerWait::start(*guard, folder);
            runOffMainThread(
                std::stop_token{},
                [entries, cut, wait] {
                    auto looked = lookAgain(entries);
                    Deleted outcome{std::move(looked.unlooked), std::move(looked.changed)};
                    for (const auto& entry : looked.kept) {
                        try {
                            auto server = std::dynamic_pointer_cast<sftp::SFTPFileProvider>(
                                serverProvider(entry.location));
                            if (!server) {
                                throw SorvelError::notFound(entry.location.path());
                            }
                            if (server->removeLeftover(entry, cut, [&wait] { wait->removing(); })) {
                                Log::info(LogCategory::fileOps, "Partial upload deleted",
                                          LogParams{{"path", entry.location.path()},
                                                    {"bytes", std::to_string(entry.size)}});
                            } else {
                                Log::notice(LogCategory::fileOps,
                                            "Left-over item changed since it was offered; left alone",
                                            LogParams{{"path", entry.location.path()}});
                                outcome.leftAlone.push_back(entry);
                            }
                        } catch (...) {
                            outcome.failures.emplace_back(std::current_exception(), entry);
                        }
                    }
                    return outcome;
                },
                [folder, guard, wait](Outcome<Deleted> outcome) {
                    wait->ended();
                    announce(folder);
                    if (!guard || !outcome.succeeded()) {
                        return;
                    }
                    tellUndeleted(outcome.value().failures, outcome.value().leftAlone, *guard);
                });
        });
}

// The user keeps files left short under their own names: they are offered no more.
void keepShort(std::vector<Entry> entries)
{
    runOffMainThread(std::stop_token{}, [entries = std::move(entries)] {
        for (const auto& entry : entries) {
            if (auto server = std::dynamic_pointer_cast<sftp::SFTPFileProvider>(serverProvider(entry.location))) {
                server->keepLeftover(entry);
            }
        }
        return true;
    }, [](Outcome<bool>) {});
}

QUuid showSetAside(const FileLocation& location, const std::vector<Entry>& entries, ErrorCenter& center)
{
    // A copy's working folder (a folder copy cut short, a server upload's temporary folder) is a partial
    // folder, not a partial file.
    int partialFiles = 0;
    int partialFolders = 0;
    for (const auto& entry : entries) {
        if (entry.kind != Entry::Kind::partialCopy) {
            continue;
        }
        if (entry.isFolder) {
            ++partialFolders;
        } else {
            ++partialFiles;
        }
    }
    auto replaced = static_cast<int>(entries.size()) - partialFiles - partialFolders;
    QStringList parts;
    if (replaced == 1) {
        parts << L("an item set aside by a replacement that did not finish");
    } else if (replaced > 1) {
        parts << L("%d items set aside by replacements that did not finish", Count{replaced});
    }
    if (partialFiles == 1) {
        parts << L("a partial file of a copy that did not finish");
    } else if (partialFiles > 1) {
        parts << L("%d partial files of copies that did not finish", Count{partialFiles});
    }
    if (partialFolders == 1) {
        parts << L("a partial folder of a copy that did not finish");
    } else if (partialFolders > 1) {
        parts << L("%d partial folders of copies that did not finish", Count{partialFolders});
    }
    // "A, B and C".
    const QString listed = parts.size() < 3
                               ? parts.join(L(" and "))
                               : parts.mid(0, parts.size() - 1).join(L(", ")) + L(" and ") + parts.last();
    auto message =
        location.isRemote()
            ? L("This folder on the server holds %@. Restore gives them back under visible names; "
                "Remove deletes them.",
                listed)
            : L("This folder holds %@. Restore gives them back under visible names; Remove moves them "
                "to the Trash.",
                listed);
    QPointer<ErrorCenter> guard(&center);
    std::vector<ErrorCenter::BannerAction> actions;
    actions.push_back({QUuid::createUuid(), L("Restore"), [entries, guard] {
                           if (!guard || !serversConnected(entries, *guard)) {
                               return;
                           }
                           withStillOffered(entries, [guard](std::vector<Entry> kept) {
                               if (guard) {
                                   restore(std::move(kept), *guard);
                               }
                           });
                       }});
    actions.push_back({QUuid::createUuid(), L("Remove"), [entries, guard] {
                           if (!guard || !serversConnected(entries, *guard)) {
                               return;
                           }
                           withStillOffered(entries, [](std::vector<Entry> kept) { removeAfterAsking(std::move(kept)); });
                       }});
    return center.notice(L("Unfinished items in “%@”", RemotePath::lastComponent(location.path())), message,
                         std::move(actions));
}

QUuid showShortUnderOwnName(const FileLocation& location, const std::vector<Entry>& entries, ErrorCenter& center)
{
    QStringList named;
    for (const auto& entry : entries) {
        named << soFar(entry);
    }
    auto message = entries.size() == 1
                       ? L("This folder on the server holds a file whose upload did not finish: %@. Delete "
                           "removes the partial file; Keep leaves it as it is.",
                           named.front())
                       : L("This folder on the server holds %d files whose uploads did not finish: %@. Delete "
                           "removes the partial files; Keep leaves them as they are.",
                           Count{static_cast<std::int64_t>(entries.size())}, named.join(L(", ")));
    QPointer<ErrorCenter> guard(&center);
    std::vector<ErrorCenter::BannerAction> actions;
    actions.push_back({QUuid::createUuid(), L("Delete"), [location, entries, guard] {
                           if (!guard || !serversConnected(entries, *guard)) {
                               return;
                           }
                           auto wait = ServerWait::start(*guard, location);
                           runOffMainThread(
                               std::stop_token{}, [entries] { return lookAgain(entries); },
                               [guard, wait](Outcome<Looked> looked) {
                                   wait->ended();
                                   if (!guard || !looked.succeeded()) {
                                       return;
                                   }
                                   tellUndeleted(looked.value().unlooked, looked.value().changed, *guard);
                                   if (!looked.value().kept.empty()) {
                                       deleteShortAfterAsking(std::move(looked.value().kept), *guard);
                                   }
                               });
                       }});
    actions.push_back({QUuid::createUuid(), L("Keep"), [entries, guard] {
                           if (guard && serversConnected(entries, *guard)) {
                               keepShort(entries);
                           }
                       }});
    return center.notice(L("Unfinished items in “%@”", RemotePath::lastComponent(location.path())), message,
                         std::move(actions));
}

// What a look at the folder found: each group's banner shows what it found now, or goes.
void show(const FileLocation& location, const std::vector<Entry>& found, ErrorCenter& center)
{
    for (const auto group : {Group::setAside, Group::shortUnderOwnName}) {
        std::vector<Entry> entries;
        for (const auto& entry : found) {
            if (groupOf(entry) == group) {
                entries.push_back(entry);
            }
        }
        const auto key = std::pair{bannerKey(location), group};
        auto& banners = shownBanners();
        if (auto shown = banners.find(key); shown != banners.end()) {
            if (onScreen(center, shown->second.banner)) {
                if (shown->second.entries == entries) {
                    continue;
                }
                // What it offers is no longer what the folder holds.
                center.dismiss(shown->second.banner);
            }
            banners.erase(shown);
        }
        if (entries.empty()) {
            continue;
        }
        const auto id = group == Group::setAside ? showSetAside(location, entries, center)
                                                 : showShortUnderOwnName(location, entries, center);
        banners[key] = Shown{id, entries};
    }
}

void look(const FileLocation& folder, std::shared_ptr<sftp::SFTPFileProvider> server, ErrorCenter& center)
{
    looking()[{bannerKey(folder), &center}] = false;
    runOffMainThread(
        &center, std::stop_token{},
        [folder, server] {
            // A server folder: what an upload cut short left there, known by the same names.
            return server ? server->leftovers(folder) : core::StaleSetAsides::list(folder.path());
        },
        [folder, server, &center](Outcome<std::vector<Entry>> entries) {
            const auto key = std::pair{bannerKey(folder), static_cast<const ErrorCenter*>(&center)};
            const bool again = looking()[key];
            looking().erase(key);
            // A folder that cannot be read: the pane itself tells why.
            if (entries.succeeded()) {
                show(folder, entries.value(), center);
            }
            if (again) {
                look(folder, server, center);
            }
        });
}

} // namespace

void folderShown(const FileLocation& folder, ErrorCenter& center)
{
    std::shared_ptr<sftp::SFTPFileProvider> server;
    if (folder.isRemote()) {
        server = std::dynamic_pointer_cast<sftp::SFTPFileProvider>(serverProvider(folder));
        if (!server) {
            return;
        }
    } else if (!folder.isLocal()) {
        return;
    }
    // One look at a time per folder: a folder listed again meanwhile is looked at once more after it.
    if (auto running = looking().find({bannerKey(folder), &center}); running != looking().end()) {
        running->second = true;
        return;
    }
    look(folder, std::move(server), center);
}

void deleteLeftShort(const FileLocation& location, sftp::UnfinishedUploads::Cut cut, ErrorCenter& center)
{
    Entry named;
    named.location = location;
    named.name = RemotePath::lastComponent(location.path());
    if (!serversConnected({named}, center)) {
        return;
    }
    auto wait = ServerWait::start(center, location.parent().value_or(location));
    runOffMainThread(
        std::stop_token{},
        [location, cut] {
            auto server = std::dynamic_pointer_cast<sftp::SFTPFileProvider>(serverProvider(location));
            return server ? server->leftShortAt(location, cut) : std::nullopt;
        },
        [named, cut, wait,
         guard = QPointer<ErrorCenter>(&center)](Outcome<std::optional<Entry>> found) mutable {
            wait->ended();
            if (!guard) {
                return;
            }
            if (!found.succeeded()) {
                guard->report(found.error(), L("Cannot delete “%@”", named.name),
                              TransferIssue::Operation::delete_, named.location, std::nullopt,
                              TransferIssue::Stage::delete_, std::nullopt);
                return;
            }
            if (!found.value()) {
                Log::notice(LogCategory::fileOps,
                            "File at a left-over's place is not what was left; left alone",
                            LogParams{{"path", named.location.path()}});
                leftAlone(named, *guard);
                return;
            }
            deleteShortAfterAsking({*found.value()}, *guard, std::move(cut));
        });
}

std::string restoredName(const std::string& folder, const Entry& entry)
{
    return freeName(folder, entry, [](const std::string& path) {
        struct stat info {};
        return !(::lstat(path.c_str(), &info) != 0 && errno == ENOENT);
    });
}

void restore(std::vector<Entry> entries, ErrorCenter& center)
{
    struct Failure {
        std::exception_ptr error;
        Entry entry;
        FileLocation target;
    };
    struct Restored {
        std::vector<Failure> failures;
        std::vector<FileLocation> folders;
    };
    auto work = [entries = std::move(entries)] {
        std::vector<Failure> failures;
        std::vector<FileLocation> folders;
        for (const auto& entry : entries) {
            auto folder = RemotePath::parent(entry.location.path());
            if (entry.location.isRemote()) {
                auto target = entry.location.parent().value_or(entry.location);
                try {
                    auto server = serverProvider(entry.location);
                    if (!server) {
                        // The server went away since the banner was shown.
                        throw SorvelError::notFound(entry.location.path());
                    }
                    // The server's rename never replaces: a name taken meanwhile fails, and says so.
                    target = FileLocation::remote(
                        *entry.location.serverID(),
                        RemotePath::join(folder, freeName(folder, entry, [&](const std::string& path) {
                                             return server->exists(FileLocation::remote(*entry.location.serverID(),
                                                                                        path));
                                         })));
                    server->move(entry.location, target);
                } catch (...) {
                    failures.push_back({std::current_exception(), entry, target});
                    continue;
                }
                Log::info(LogCategory::fileOps, "Set-aside item restored",
                          LogParams{{"path", entry.location.path()}, {"restoredAs", target.path()}});
                core::SetAsideNames::shared()->forget(entry.location);
                folders.push_back(target.parent().value_or(target));
                continue;
            }
            int result = EEXIST;
            std::string target;
            // Another program may take the free name between the look-up and the rename: the rename never
            // replaces, and the next name is tried.
            for (int attempt = 0; attempt < 100 && result == EEXIST; ++attempt) {
                target = folder + "/" + restoredName(folder, entry);
                result = platform::renameNoReplace(entry.location.path(), target);
            }
            if (result != 0) {
                failures.push_back(
                    {std::make_exception_ptr(core::SorvelErrors::posix(result, entry.location.path())), entry,
                     FileLocation::local(target)});
                continue;
            }
            Log::info(LogCategory::fileOps, "Set-aside item restored",
                      LogParams{{"path", entry.location.path()}, {"restoredAs", target}});
            core::SetAsideNames::shared()->forget(entry.location);
            folders.push_back(FileLocation::local(folder));
        }
        return Restored{std::move(failures), std::move(folders)};
    };
    // The folders are told of what came back even when the banners are gone.
    runOffMainThread(std::stop_token{}, std::move(work),
                     [guard = QPointer<ErrorCenter>(&center)](Outcome<Restored> restored) {
                         if (!restored.succeeded()) {
                             return;
                         }
                         std::set<std::string> announced;
                         for (const auto& folder : restored.value().folders) {
                             if (announced.insert(bannerKey(folder)).second) {
                                 announce(folder);
                             }
                         }
                         if (!guard) {
                             return;
                         }
                         for (const auto& failure : restored.value().failures) {
                             guard->report(failure.error, L("Cannot restore “%@”", failure.entry.name),
                                           TransferIssue::Operation::rename, failure.entry.location,
                                           failure.target, TransferIssue::Stage::rename, std::nullopt);
                         }
                     });
}

} // namespace sorvel::app::SetAsideNotices
