/*
 * Turns the URIs and command-line arguments of a request into file locations and shows them in a
 * window. Arguments become URIs in urisFromArguments(), and locations() parses those, dropping
 * what is not a file. shownFolder() then picks the one folder to display and the items to select
 * in it. enter() only navigates the active pane there, while show() also brings the window
 * forward.
 */
#include "Sorvel/App/FileViewerRequests.h"

#include <sys/stat.h>

#include "Sorvel/Panes/PaneModel.h"
#include "Sorvel/Window/BrowserWindow.h"
#include "Sorvel/Window/MainWindowController.h"
#include "Sorvel/Window/WindowActivation.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

// stat() follows symbolic links, so a link to a folder counts as one. A path that cannot be
// examined does not.
bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string scheme(const QString& uri)
{
    // A text without a colon, or starting with one, has no scheme. The log gets this part alone,
    // not the rest of the URI.
    int colon = uri.indexOf(QLatin1Char(':'));
    return colon > 0 ? uri.left(colon).toStdString() : std::string();
}

// A colon by itself is not enough, so a file named "notes:1" is still treated as a path.
bool looksLikeURI(const std::string& argument)
{
    return argument.starts_with("file:") || argument.find("://") != std::string::npos;
}

} // namespace

namespace FileViewerRequests {

std::vector<FileLocation> locations(const QStringList& uris)
{
    std::vector<FileLocation> found;
    for (const QString& uri : uris) {
        std::string text = uri.toStdString();
        if (text.starts_with('/')) {
            // A path given as it is: standardised the way a URI of it would be.
            if (auto url = FileLocation::local(text).fileURL()) {
                text = *url;
            }
        }
        if (auto location = FileLocation::fromFileURL(text)) {
            found.push_back(*location);
            continue;
        }
        Log::warning(LogCategory::app, "Unknown URL ignored", LogParams{{"scheme", scheme(uri)}});
    }
    return found;
}

QStringList urisFromArguments(const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    QStringList uris;
    for (const auto& argument : arguments) {
        if (argument.empty()) {
            continue;
        }
        if (looksLikeURI(argument)) {
            uris << QString::fromStdString(argument);
            continue;
        }
        // A relative argument is resolved against the given directory: "docs" in "/home/u" becomes
        // "/home/u/docs". The slash test keeps "/" from giving "//docs".
        std::string path = argument.starts_with('/')         ? argument
                           : workingDirectory.ends_with('/') ? workingDirectory + argument
                                                             : workingDirectory + "/" + argument;
        if (auto url = FileLocation::local(path).fileURL()) {
            uris << QString::fromStdString(*url);
        }
    }
    return uris;
}

// The first item decides the folder. For /a/x, /a/y and /b/z it is /a with x and y selected; z is
// left out. An item without a parent is shown itself, with nothing selected. Opening enters a
// folder only when it is the sole item, otherwise the items are revealed.
std::optional<Shown> shownFolder(const std::vector<FileLocation>& items, bool openFolders)
{
    if (items.empty()) {
        return std::nullopt;
    }
    const FileLocation& first = items.front();
    if (openFolders && items.size() == 1 && isFolder(first.path())) {
        return Shown{first, {}};
    }
    auto parent = first.parent();
    Shown shown{parent ? *parent : first, {}};
    if (parent) {
        for (const auto& item : items) {
            auto itemParent = item.parent();
            if (itemParent && itemParent->path() == shown.folder.path()) {
                shown.selecting.insert(item);
            }
        }
    }
    return shown;
}

void enter(const std::vector<FileLocation>& items, bool openFolders, MainWindowController& window)
{
    auto shown = shownFolder(items, openFolders);
    if (!shown) {
        return;
    }
    window.activePane().model().navigate(shown->folder, true, std::nullopt, shown->selecting);
    Log::info(LogCategory::app, "Shown as file viewer",
              LogParams{{"count", std::to_string(items.size())},
                        {"path", items.front().path()},
                        {"open", openFolders ? "true" : "false"}});
}

void present(MainWindowController& window)
{
    if (BrowserWindow* browser = window.window()) {
        // The tab is selected before its window comes forward, and the focus is set last, when the
        // pane is the one on show.
        browser->selectTab(window);
        WindowActivation::present(*browser);
    }
    window.focusActivePane();
}

void show(const std::vector<FileLocation>& items, bool openFolders, MainWindowController& window)
{
    if (items.empty()) {
        return;
    }
    enter(items, openFolders, window);
    present(window);
}

} // namespace FileViewerRequests

} // namespace sorvel::app
