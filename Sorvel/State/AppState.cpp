/*
 * Converts the application state to and from its JSON text and works out the default favourites
 * and user folders. encodeStateDocument and decodeStateDocument are the two ends: nlohmann calls
 * the to_json and from_json overloads from there, and these call one another down through windows,
 * tabs, panes and favourites. The helpers in the first unnamed namespace check types and ranges
 * and throw an error that names the member. The record decoders finish reading before they assign,
 * so a failure at any depth leaves the caller's value as it was. A field added to a record has to
 * be added to both of its conversions.
 */
#include "Sorvel/State/AppState.h"

#include <cmath>
#include <limits>

#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Paths/AppPaths.h"

namespace sorvel::app {

namespace {

using nlohmann::json;

// Marked noreturn because the callers go on as if their check had passed.
[[noreturn]] void wrongType(std::string_view key, std::string_view expected)
{
    throw DecodingError("The member \"" + std::string(key) + "\" is not " + std::string(expected) + ".");
}

double number(const json& object, std::string_view key)
{
    const auto& value = JSONFields::member(object, key);
    // Whole numbers pass as well: a width stored as 200 reads as 200.0.
    if (!value.is_number()) {
        wrongType(key, "a number");
    }
    return value.get<double>();
}

int integer(const json& object, std::string_view key)
{
    auto value = JSONFields::integer(object, key);
    // A number such as 3000000000 is above the int maximum of 2147483647; the cast below would
    // change it silently, so it is refused first.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        wrongType(key, "a 32-bit integer");
    }
    return static_cast<int>(value);
}

bool present(const json& object, std::string_view key)
{
    auto it = object.find(key);
    // A missing key and an explicit null count as the same here.
    return it != object.end() && !it->is_null();
}

std::optional<int> optionalInteger(const json& object, std::string_view key)
{
    // Only absence gives an empty result. A key that is there with the wrong type, such as "2" in
    // quotes, still throws.
    return present(object, key) ? std::optional(integer(object, key)) : std::nullopt;
}

const json& array(const json& object, std::string_view key)
{
    const auto& value = JSONFields::member(object, key);
    if (!value.is_array()) {
        wrongType(key, "an array");
    }
    return value;
}

template <typename T> std::vector<T> records(const json& object, std::string_view key)
{
    std::vector<T> result;
    for (const auto& element : array(object, key)) {
        // get<T>() runs the from_json of T, so one bad element throws and discards the whole list;
        // no shortened list is returned.
        result.push_back(element.get<T>());
    }
    return result;
}

template <typename T> std::optional<std::vector<T>> optionalRecords(const json& object, std::string_view key)
{
    return present(object, key) ? std::optional(records<T>(object, key)) : std::nullopt;
}

std::vector<std::string> texts(const json& object, std::string_view key)
{
    std::vector<std::string> result;
    for (const auto& element : array(object, key)) {
        // Checked before get, so that a wrong element is reported as a DecodingError with the key
        // and not as nlohmann's own type error.
        if (!element.is_string()) {
            wrongType(key, "an array of strings");
        }
        result.push_back(element.get<std::string>());
    }
    return result;
}

// JSON has no NaN or infinity: nlohmann would write null, and the file would no longer read back.
double finite(double value, std::string_view key)
{
    if (!std::isfinite(value)) {
        throw EncodingError("The member \"" + std::string(key) + "\" is not a finite number.");
    }
    return value;
}

// Adds to an object that is already filled. Call it after the assignment to `j`, which would
// otherwise throw the added keys away.
template <typename T> void putOptional(json& j, const char* key, const std::optional<T>& value)
{
    if (value) {
        j[key] = *value;
    }
}

// The standardised local path of an XDG user folder, or home/fallback when the folder is unset or
// turned off (xdg-user-dirs then names the home folder itself).
std::string userFolder(QStandardPaths::StandardLocation location, const std::string& home,
                       const char* fallback)
{
    auto path = QStandardPaths::writableLocation(location).toStdString();
    // Trailing slashes go before the comparison with `home`, which comes without them:
    // "/home/user/" has to match "/home/user" to be recognised as turned off. The size check keeps
    // a lone "/" from becoming empty.
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    // A path that is not absolute is replaced by the fallback too.
    if (path.empty() || path == home || path.front() != '/') {
        return RemotePath::join(home, fallback);
    }
    return path;
}

} // namespace

std::string_view rawValue(ViewMode mode)
{
    // Every mode other than thumbnails is written as "list", so a new mode needs its own text here
    // or it reads back as the list view.
    return mode == ViewMode::thumbnails ? "thumbnails" : "list";
}

std::optional<ViewMode> viewModeFromRaw(std::string_view raw)
{
    // The search goes through rawValue, which keeps reading and writing in step. The match is
    // exact: "List" finds nothing.
    for (auto mode : allViewModes()) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

const std::vector<ViewMode>& allViewModes()
{
    // A mode left out of this list could still be written but would be refused on reading, since
    // viewModeFromRaw tries only these.
    static const std::vector<ViewMode> modes{ViewMode::list, ViewMode::thumbnails};
    return modes;
}

FavoriteItem FavoriteItem::make(std::string name, FileLocation location)
{
    return {QUuid::createUuid(), std::move(name), std::move(location)};
}

namespace {

std::string realHomeWithoutSlash()
{
    std::string home = RealHome::path();
    while (home.size() > 1 && home.ends_with('/')) {
        home.pop_back();
    }
    return home;
}

} // namespace

std::string userFolderPath(UserFolder folder)
{
    switch (folder) {
    case UserFolder::desktop:
        return userFolder(QStandardPaths::DesktopLocation, realHomeWithoutSlash(), "Desktop");
    case UserFolder::documents:
        return userFolder(QStandardPaths::DocumentsLocation, realHomeWithoutSlash(), "Documents");
    case UserFolder::pictures:
        return userFolder(QStandardPaths::PicturesLocation, realHomeWithoutSlash(), "Pictures");
    case UserFolder::music:
        return userFolder(QStandardPaths::MusicLocation, realHomeWithoutSlash(), "Music");
    case UserFolder::videos:
        return userFolder(QStandardPaths::MoviesLocation, realHomeWithoutSlash(), "Videos");
    case UserFolder::downloads:
        // Downloads is handled after the switch, so that every path through the function returns a
        // value.
        break;
    }
    return userFolder(QStandardPaths::DownloadLocation, realHomeWithoutSlash(), "Downloads");
}

// Each call draws new identifiers, and equality of favourites includes them, so two
// default-constructed states do not compare equal.
std::vector<FavoriteItem> AppState::defaultFavorites()
{
    std::string home = realHomeWithoutSlash();
    std::vector<FavoriteItem> favorites;
    favorites.push_back(FavoriteItem::make(RemotePath::lastComponent(home), FileLocation::local(home)));
    favorites.push_back(FavoriteItem::make("Applications", FileLocation::applications()));
    for (auto folder : {UserFolder::desktop, UserFolder::documents, UserFolder::downloads}) {
        auto path = userFolderPath(folder);
        // The label comes from the actual folder, so a desktop folder at "/home/user/Bureau"
        // appears as "Bureau".
        favorites.push_back(FavoriteItem::make(RemotePath::lastComponent(path), FileLocation::local(path)));
    }
    return favorites;
}

void to_json(json& j, ViewMode mode)
{
    j = std::string(rawValue(mode));
}

void from_json(const json& j, ViewMode& mode)
{
    if (!j.is_string()) {
        throw DecodingError("A view mode is not a string.");
    }
    auto raw = j.get<std::string>();
    auto parsed = viewModeFromRaw(raw);
    if (!parsed) {
        throw DecodingError("Unknown view mode \"" + raw + "\".");
    }
    mode = *parsed;
}

void to_json(json& j, const PaneSnapshot& pane)
{
    // Starts as an empty object, because a default json value is null: a pane without stored
    // widths would then write null, which is not the object the reader asks for.
    auto widths = json::object();
    for (const auto& [column, width] : pane.columnWidths) {
        widths[column] = finite(width, "columnWidths");
    }
    j = json{{"location", pane.location}, {"sort", pane.sort},
             {"viewMode", pane.viewMode}, {"showHidden", pane.showHidden},
             {"columnWidths", widths},    {"hiddenColumns", pane.hiddenColumns}};
}

void from_json(const json& j, PaneSnapshot& pane)
{
    const auto& o = JSONFields::object(j, "a pane snapshot");
    PaneSnapshot result;
    result.location = JSONFields::member(o, "location").get<FileLocation>();
    result.sort = JSONFields::member(o, "sort").get<SortDescriptor>();
    result.viewMode = JSONFields::member(o, "viewMode").get<ViewMode>();
    result.showHidden = JSONFields::boolean(o, "showHidden");
    const auto& widths = JSONFields::object(JSONFields::member(o, "columnWidths"), "columnWidths");
    // Column identifiers are taken as they come, known or not; only the widths must be numbers,
    // and an error names the column concerned.
    for (auto it = widths.begin(); it != widths.end(); ++it) {
        result.columnWidths[it.key()] = number(widths, it.key());
    }
    result.hiddenColumns = texts(o, "hiddenColumns");
    pane = std::move(result);
}

void to_json(json& j, const TabSnapshot& tab)
{
    j = json{{"panes", tab.panes},
             {"secondPaneVisible", tab.secondPaneVisible},
             {"activePaneIndex", tab.activePaneIndex},
             {"isSavedWindow", tab.isSavedWindow}};
}

void from_json(const json& j, TabSnapshot& tab)
{
    const auto& o = JSONFields::object(j, "a tab snapshot");
    TabSnapshot result;
    result.panes = records<PaneSnapshot>(o, "panes");
    result.secondPaneVisible = JSONFields::boolean(o, "secondPaneVisible");
    result.activePaneIndex = integer(o, "activePaneIndex");
    result.isSavedWindow = JSONFields::boolean(o, "isSavedWindow");
    tab = std::move(result);
}

void to_json(json& j, const WindowSnapshot& window)
{
    j = json{{"tabs", window.tabs}, {"selectedTab", window.selectedTab}};
    putOptional(j, "frame", window.frame);
    putOptional(j, "order", window.order);
}

void from_json(const json& j, WindowSnapshot& window)
{
    const auto& o = JSONFields::object(j, "a window snapshot");
    WindowSnapshot result;
    result.frame = JSONFields::optionalString(o, "frame");
    result.tabs = records<TabSnapshot>(o, "tabs");
    // Not compared with the number of tabs: 5 beside two tabs decodes without error, so code that
    // uses it as an index has to check it.
    result.selectedTab = integer(o, "selectedTab");
    result.order = optionalInteger(o, "order");
    window = std::move(result);
}

void to_json(json& j, const FavoriteItem& favorite)
{
    j = json{{"id", uuidText(favorite.id)}, {"name", favorite.name}, {"location", favorite.location}};
}

void from_json(const json& j, FavoriteItem& favorite)
{
    const auto& o = JSONFields::object(j, "a favourite");
    // All three values are read into a temporary first, so a bad location does not leave a
    // favourite with a new name and its old location.
    favorite = {JSONFields::uuid(o, "id"), JSONFields::string(o, "name"),
                JSONFields::member(o, "location").get<FileLocation>()};
}

void to_json(json& j, const AppState& state)
{
    j = json{{"panes", state.panes},
             {"secondPaneVisible", state.secondPaneVisible},
             {"activePaneIndex", state.activePaneIndex},
             {"sidebarWidth", finite(state.sidebarWidth, "sidebarWidth")},
             {"sidebarCollapsed", state.sidebarCollapsed},
             {"paneSplitFraction", finite(state.paneSplitFraction, "paneSplitFraction")},
             {"favorites", state.favorites},
             {"servers", state.servers},
             {"collapsedSidebarSections", state.collapsedSidebarSections}};
    putOptional(j, "windowFrame", state.windowFrame);
    putOptional(j, "diskUsageWindowFrame", state.diskUsageWindowFrame);
    putOptional(j, "transferWindowFrame", state.transferWindowFrame);
    putOptional(j, "tabs", state.tabs);
    putOptional(j, "selectedTab", state.selectedTab);
    putOptional(j, "otherWindows", state.otherWindows);
    putOptional(j, "savedWindowOrder", state.savedWindowOrder);
}

void from_json(const json& j, AppState& state)
{
    const auto& o = JSONFields::object(j, "the application state");
    AppState result;
    result.windowFrame = JSONFields::optionalString(o, "windowFrame");
    // The count is taken as stored. An empty array gives no panes, so the two panes of a default
    // state are not guaranteed after decoding.
    result.panes = records<PaneSnapshot>(o, "panes");
    result.secondPaneVisible = JSONFields::boolean(o, "secondPaneVisible");
    result.activePaneIndex = integer(o, "activePaneIndex");
    result.sidebarWidth = number(o, "sidebarWidth");
    result.sidebarCollapsed = JSONFields::boolean(o, "sidebarCollapsed");
    result.paneSplitFraction = number(o, "paneSplitFraction");
    result.favorites = records<FavoriteItem>(o, "favorites");
    result.servers = records<ServerConfig>(o, "servers");
    result.collapsedSidebarSections = texts(o, "collapsedSidebarSections");
    result.diskUsageWindowFrame = JSONFields::optionalString(o, "diskUsageWindowFrame");
    result.transferWindowFrame = JSONFields::optionalString(o, "transferWindowFrame");
    // Absent and empty stay distinct: no "tabs" key gives no value, while [] gives an empty list
    // that is written back as [].
    result.tabs = optionalRecords<TabSnapshot>(o, "tabs");
    result.selectedTab = optionalInteger(o, "selectedTab");
    result.otherWindows = optionalRecords<WindowSnapshot>(o, "otherWindows");
    result.savedWindowOrder = optionalInteger(o, "savedWindowOrder");
    state = std::move(result);
}

std::string encodeStateDocument(const AppState& state)
{
    // The conversion runs every to_json, so an EncodingError leaves before any text exists. Keys
    // come out sorted whatever order they were set in, because nlohmann's default object is a
    // std::map.
    json j = state;
    // Paths are already escaped losslessly; only display texts (a favourite's name, say) can hold
    // invalid UTF-8, and those are better written with a replacement character than not at all.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

AppState decodeStateDocument(std::string_view text)
{
    // The parser refuses anything but blanks after the closing brace, so a document with leftover
    // text at its end fails as a whole.
    return json::parse(text).get<AppState>();
}

} // namespace sorvel::app
