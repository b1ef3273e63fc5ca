#include "SorvelCore/OpenWith/OpenService.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include <QMimeDatabase>
#include <QString>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/OpenWith/OpenWithPreferences.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"
#include "SorvelPlatform/Desktop/FileManagerReveal.h"

namespace sorvel::core {

using platform::DesktopApplications::applicationsForType;

namespace {

bool isDesktopEntry(const std::string& path)
{
    return path.ends_with(".desktop");
}

void startProgram(const std::string& path)
{
    if (isDesktopEntry(path)) {
        platform::DesktopApplications::launchEntryFile(path);
    } else {
        platform::DesktopApplications::runExecutable(path);
    }
}

// A file manager for a folder that is not this program, so a reveal never comes back here.
std::optional<std::string> otherFileManager(const std::string& ownDesktopID)
{
    const auto preferred = platform::DesktopApplications::defaultForType("inode/directory");
    if (preferred && *preferred != ownDesktopID) {
        return preferred;
    }
    for (const auto& id : applicationsForType("inode/directory")) {
        if (id != ownDesktopID) {
            return id;
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> OpenService::effectiveFirst(const std::vector<std::string>& system,
                                                     const std::optional<std::string>& effective)
{
    if (!effective) {
        return system;
    }
    std::vector<std::string> ordered{*effective};
    std::ranges::copy_if(system, std::back_inserter(ordered),
                         [&](const std::string& id) { return id != *effective; });
    return ordered;
}

std::vector<std::string> OpenService::applicationsToOpen(const std::string& path)
{
    return withLoggedActionSync(
        "open.applications", LogCategory::fileOps, {{"path", path}}, [&](ActionToken& action) {
            const auto type = platform::DesktopApplications::contentType(path);
            const auto list = effectiveFirst(type ? applicationsForType(*type) : std::vector<std::string>{},
                                             defaultApplication(path));
            action.succeed({{"count", std::to_string(list.size())}});
            return list;
        });
}

std::optional<std::string> OpenService::defaultApplication(const std::string& path)
{
    auto app = OpenWithPreferences::shared().effectiveApplicationForItem(path);
    Log::debug(LogCategory::fileOps, "default application",
               LogParams{{"path", path}, {"app", app.value_or("-")}});
    return app;
}

std::vector<std::string> OpenService::applicationsForType(const std::string& type)
{
    return effectiveFirst(platform::DesktopApplications::applicationsForType(type),
                          OpenWithPreferences::shared().effectiveApplication(type));
}

std::optional<std::string> OpenService::systemDefaultApplication(const std::string& type)
{
    return platform::DesktopApplications::defaultForType(type);
}

OpenService::Grouping
OpenService::groups(const std::vector<std::string>& paths,
                    const std::function<std::optional<std::string>(const std::string&)>& application)
{
    Grouping result;
    for (const auto& path : paths) {
        const auto app = application(path);
        if (!app) {
            result.orphans.push_back(path);
            continue;
        }
        auto group = std::ranges::find_if(result.groups, [&](const Group& g) { return g.app == *app; });
        if (group != result.groups.end()) {
            group->documents.push_back(path);
        } else {
            result.groups.push_back({*app, {path}});
        }
    }
    return result;
}

bool OpenService::isProgram(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    if (isDesktopEntry(path)) {
        return true;
    }
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
        return false;
    }
    // Only binaries: a script or a text file with an execute bit (as on many FAT mounts) is a document.
    static const QMimeDatabase database;
    const auto type = database.mimeTypeForFile(
        QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())), QMimeDatabase::MatchContent);
    for (const char* binary : {"application/x-executable", "application/x-pie-executable",
                               "application/x-sharedlib", "application/vnd.appimage"}) {
        if (type.inherits(QString::fromLatin1(binary))) {
            return true;
        }
    }
    return false;
}

void OpenService::open(const std::vector<std::string>& paths, const std::optional<std::string>& application,
                       const RunConfirmation& confirmRun)
{
    const LogParams params{{"count", std::to_string(paths.size())},
                           {"paths", logPaths(paths, 20)},
                           {"app", application.value_or("default")}};
    withLoggedAction("open.items", LogCategory::fileOps, params, [&](ActionToken& action) {
        if (paths.empty()) {
            return;
        }
        if (application) {
            platform::DesktopApplications::launch(*application, paths);
            return;
        }
        std::vector<std::string> documents;
        for (const auto& path : paths) {
            if (!isProgram(path)) {
                documents.push_back(path);
                continue;
            }
            // A program that was not installed (a download, an attachment) runs only when the user says so.
            const bool installed =
                isDesktopEntry(path) && platform::DesktopApplications::isInstalledEntry(path);
            if (installed || (confirmRun && confirmRun(path))) {
                startProgram(path);
            } else {
                action.note("program not started", LogLevel::notice, {{"path", path}});
            }
        }
        const auto grouping = groups(documents, [](const std::string& path) {
            return OpenWithPreferences::shared().effectiveApplicationForItem(path);
        });
        for (const auto& group : grouping.groups) {
            platform::DesktopApplications::launch(group.app, group.documents);
        }
        for (const auto& orphan : grouping.orphans) {
            if (!platform::DesktopApplications::openWithDefault(orphan)) {
                throw SorvelError::unsupported(
                    L("No application can open “%@”.", DisplayText::sanitized(RemotePath::lastComponent(orphan))));
            }
        }
    });
}

void OpenService::reveal(const std::vector<std::string>& paths, const std::string& ownDesktopID)
{
    Log::info(LogCategory::fileOps, "reveal in file manager",
              LogParams{{"count", std::to_string(paths.size())}, {"paths", logPaths(paths, 20)}});
    if (paths.empty()) {
        return;
    }
    try {
        if (platform::FileManagerReveal::isAvailable()) {
            platform::FileManagerReveal::showItems(paths);
            return;
        }
        std::vector<std::string> folders;
        std::set<std::string> seen;
        for (const auto& path : paths) {
            const auto folder = RemotePath::parent(path);
            if (seen.insert(folder).second) {
                folders.push_back(folder);
            }
        }
        if (const auto manager = otherFileManager(ownDesktopID)) {
            platform::DesktopApplications::launch(*manager, folders);
        }
    } catch (const std::exception& error) {
        Log::warning(LogCategory::fileOps, "reveal in file manager failed",
                     LogParams{{"error", error.what()}}, std::current_exception());
    }
}

} // namespace sorvel::core
