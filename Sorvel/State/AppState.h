// The persisted application state: windows, tabs, panes, favourites, servers and sidebar layout, as
// plain values, with the exact JSON form of "state.json" and the default state of a first start.
//
// Encoding rules of the file: every record is an object keyed by its field names; keys are sorted;
// an absent optional is left out, never written as null (a reader takes null as absent); every other
// field is required, and a missing key, a value of the wrong JSON type or an unknown enumeration text
// makes the whole document unreadable (DecodingError); unknown keys are ignored at every level.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QUuid>
#include <nlohmann/json_fwd.hpp>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelBase/Model/SortDescriptor.h"
#include "SorvelBase/Servers/ServerConfig.h"

namespace sorvel::app {

// A state that JSON cannot hold (a NaN or infinite number).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How a pane shows its folder; stored as "list" or "thumbnails".
enum class ViewMode { list, thumbnails };

std::string_view rawValue(ViewMode mode);
std::optional<ViewMode> viewModeFromRaw(std::string_view raw);
const std::vector<ViewMode>& allViewModes();

// The persisted settings of one pane.
struct PaneSnapshot {
    FileLocation location = FileLocation::home();
    SortDescriptor sort;
    ViewMode viewMode = ViewMode::list;
    // False leaves it to the hidden-files setting.
    bool showHidden = false;
    // List-column identifier → width in points.
    std::map<std::string, double> columnWidths;
    // The columns the user hid; empty gives the file list's default column set.
    std::vector<std::string> hiddenColumns;

    bool operator==(const PaneSnapshot&) const = default;
};

// One window tab.
struct TabSnapshot {
    std::vector<PaneSnapshot> panes; // left first
    bool secondPaneVisible = false;
    int activePaneIndex = 0; // 0 or 1 when the program wrote it; not range-checked on reading
    // True for the primary tab, whose live state is the top-level fields of AppState.
    bool isSavedWindow = false;

    bool operator==(const TabSnapshot&) const = default;
};

// One browser window other than the primary one.
struct WindowSnapshot {
    std::optional<std::string> frame; // a frame string (WindowFrame.h)
    std::vector<TabSnapshot> tabs;
    int selectedTab = 0;
    std::optional<int> order; // front-to-back place at the last save, 0 frontmost

    bool operator==(const WindowSnapshot&) const = default;
};

// One entry of the sidebar's Favourites. Lists key on `id`; equality takes all three fields.
struct FavoriteItem {
    QUuid id;
    std::string name;
    FileLocation location;

    // A new entry with a fresh random identifier.
    static FavoriteItem make(std::string name, FileLocation location);

    bool operator==(const FavoriteItem&) const = default;
};

// The XDG user folders the default favourites, the Go menu and the sidebar's icons name.
enum class UserFolder { desktop, documents, downloads, pictures, music, videos };
// The folder's standardised local path; home/"Desktop" (…) when the folder is unset or turned off
// (xdg-user-dirs then names the home folder itself).
std::string userFolderPath(UserFolder folder);

// The root of the state file. A default-constructed value is the state of a first start.
struct AppState {
    // Frame of the primary window at its selected tab.
    std::optional<std::string> windowFrame;
    // The panes of the primary tab: 0 the left pane, 1 the right (second) pane.
    std::vector<PaneSnapshot> panes{PaneSnapshot{}, PaneSnapshot{}};
    bool secondPaneVisible = false;
    int activePaneIndex = 0; // not range-checked on reading
    double sidebarWidth = 200.0;
    bool sidebarCollapsed = false;
    // The first pane's share of the split's width.
    double paneSplitFraction = 0.5;
    std::vector<FavoriteItem> favorites = defaultFavorites();
    // In the order they were first remembered; identifiers are unique.
    std::vector<ServerConfig> servers;
    // From "favorites", "locations", "network", "servers" and "tags".
    std::vector<std::string> collapsedSidebarSections;
    std::optional<std::string> diskUsageWindowFrame;
    std::optional<std::string> transferWindowFrame;
    // The primary window's tabs in tab order; absent when it has fewer than two.
    std::optional<std::vector<TabSnapshot>> tabs;
    std::optional<int> selectedTab;
    std::optional<std::vector<WindowSnapshot>> otherWindows;
    std::optional<int> savedWindowOrder;

    // Home, the applications view, then the XDG Desktop, Documents and Downloads folders, each with a
    // fresh identifier. A user folder that xdg-user-dirs turned off (set to the home folder itself) is
    // taken as the home folder's "Desktop", "Documents" or "Downloads".
    static std::vector<FavoriteItem> defaultFavorites();

    bool operator==(const AppState&) const = default;
};

// The whole document as written: pretty-printed, keys sorted, ending with a line feed. Throws
// EncodingError for a number that JSON cannot hold (NaN, infinity), so nothing unreadable is written.
std::string encodeStateDocument(const AppState& state);
// Throws DecodingError (or nlohmann's parse error) for a document that is not a whole AppState.
AppState decodeStateDocument(std::string_view text);

void to_json(nlohmann::json& j, ViewMode mode);
void from_json(const nlohmann::json& j, ViewMode& mode);
void to_json(nlohmann::json& j, const PaneSnapshot& pane);
void from_json(const nlohmann::json& j, PaneSnapshot& pane);
void to_json(nlohmann::json& j, const TabSnapshot& tab);
void from_json(const nlohmann::json& j, TabSnapshot& tab);
void to_json(nlohmann::json& j, const WindowSnapshot& window);
void from_json(const nlohmann::json& j, WindowSnapshot& window);
void to_json(nlohmann::json& j, const FavoriteItem& favorite);
void from_json(const nlohmann::json& j, FavoriteItem& favorite);
void to_json(nlohmann::json& j, const AppState& state);
void from_json(const nlohmann::json& j, AppState& state);

} // namespace sorvel::app
