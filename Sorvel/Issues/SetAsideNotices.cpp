#include "Sorvel/Issues/SetAsideNotices.h"

#include <cerrno>
#include <functional>
#include <map>
#include <set>

#include <sys/stat.h>

#include <QPointer>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationQuestions.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"

namespace sorvel::app::SetAsideNotices {

namespace {

using Entry = core::StaleSetAsides::Entry;

// The banner shown for each folder, so that showing the folder again while it is on screen adds none.
std::map<std::string, QUuid>& shownBanners()
{
    static std::map<std::string, QUuid> shown;
    return shown;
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

std::string freeName(const std::string& folder, Entry::Kind kind, const std::function<bool(const std::string&)>& taken)
{
    std::string base =
        (kind == Entry::Kind::replacedItem ? L("Restored item") : L("Partial copy")).toStdString();
    for (int number = 1;; ++number) {
        auto name = number == 1 ? base : base + " " + std::to_string(number);
        if (!taken(RemotePath::join(folder, name))) {
            return name;
        }
    }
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
                for (const auto& entry : entries) {
                    try {
                        auto server = serverProvider(entry.location);
                        items.push_back(server ? server->stat(entry.location)
                                               : core::LocalFileProvider::shared().stat(entry.location));
                    } catch (...) {
                        // Gone since it was listed: nothing left to remove.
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

void show(const FileLocation& location, std::vector<Entry> entries, ErrorCenter& center)
{
    const auto folder = location.path();
    if (auto found = shownBanners().find(bannerKey(location));
        found != shownBanners().end() && onScreen(center, found->second)) {
        return;
    }
    int partial = 0;
    for (const auto& entry : entries) {
        partial += entry.kind == Entry::Kind::partialCopy ? 1 : 0;
    }
    auto replaced = static_cast<int>(entries.size()) - partial;
    QStringList parts;
    if (replaced == 1) {
        parts << L("an item set aside by a replacement that did not finish");
    } else if (replaced > 1) {
        parts << L("%d items set aside by replacements that did not finish", Count{replaced});
    }
    if (partial == 1) {
        parts << L("a partial file of a copy that did not finish");
    } else if (partial > 1) {
        parts << L("%d partial files of copies that did not finish", Count{partial});
    }
    auto message = location.isRemote()
                       ? L("This folder on the server holds %@. Restore gives them back under visible names; "
                           "Remove deletes them.",
                           parts.join(L(" and ")))
                       : L("This folder holds %@. Restore gives them back under visible names; Remove moves them "
                           "to the Trash.",
                           parts.join(L(" and ")));
    QPointer<ErrorCenter> guard(&center);
    std::vector<ErrorCenter::BannerAction> actions;
    actions.push_back({QUuid::createUuid(), L("Restore"), [entries, guard] {
                           if (guard) {
                               restore(entries, *guard);
                           }
                       }});
    actions.push_back({QUuid::createUuid(), L("Remove"), [entries] { removeAfterAsking(entries); }});
    center.notice(L("Unfinished items in “%@”", RemotePath::lastComponent(folder)), message,
                  std::move(actions));
    shownBanners()[bannerKey(location)] = center.banners().back().id;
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
    runOffMainThread(
        &center, std::stop_token{},
        [folder, server] {
            // A server folder: what an upload cut short left there, known by the same names.
            return server ? server->leftovers(folder) : core::StaleSetAsides::list(folder.path());
        },
        [folder, &center](Outcome<std::vector<Entry>> entries) {
            // A folder that cannot be read: the pane itself tells why.
            if (entries.succeeded() && !entries.value().empty()) {
                show(folder, std::move(entries.value()), center);
            }
        });
}

std::string restoredName(const std::string& folder, Entry::Kind kind)
{
    return freeName(folder, kind, [](const std::string& path) {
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
                        RemotePath::join(folder, freeName(folder, entry.kind, [&](const std::string& path) {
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
                folders.push_back(target.parent().value_or(target));
                continue;
            }
            int result = EEXIST;
            std::string target;
            // Another program may take the free name between the look-up and the rename: the rename never
            // replaces, and the next name is tried.
            for (int attempt = 0; attempt < 100 && result == EEXIST; ++attempt) {
                target = folder + "/" + restoredName(folder, entry.kind);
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
