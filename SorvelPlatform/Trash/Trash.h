// The freedesktop.org Trash: moving an item into the Trash of its volume (the home Trash, or the
// volume's own one) and putting it back, so that other desktop tools see and restore what we trash and
// the undo can restore what they trashed.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace sorvel::platform {

struct TrashedItem {
    std::string trashedPath;  // the item inside "files/"
    std::string infoPath;     // its ".trashinfo" inside "info/"
    std::string originalPath; // where it came from
    std::string deletionDate; // as the ".trashinfo" records it ("YYYY-MM-DDThh:mm:ss"); empty when absent
    bool operator==(const TrashedItem&) const = default;
};

namespace Trash {

// "$XDG_DATA_HOME/Trash", or "$HOME/.local/share/Trash" when XDG_DATA_HOME is unset or empty.
std::string homeTrash();

// The Trash folder an item at `path` goes to: the home Trash when it lies on the home Trash's volume,
// else "$topdir/.Trash/$uid" when "$topdir/.Trash" is a real sticky folder, else "$topdir/.Trash-$uid".
// Creates what is missing. Throws std::system_error (ENOTSUP when the volume can have no Trash).
std::string trashFolderFor(const std::string& path);

// Moves the item into its Trash under a free name; the ".trashinfo" is claimed first, exclusively.
// Throws std::system_error with the errno of the step that failed; nothing is left half-trashed.
// `recordedAs`, a path in the item's own folder, is where the Trash records it as coming from, and the
// name it is listed under: for an item set aside under a hidden name beside its place.
TrashedItem moveToTrash(const std::string& path, const std::optional<std::string>& recordedAs = std::nullopt);

// Reads the ".trashinfo" beside a trashed item ("files/<name>" → "info/<name>.trashinfo").
// Throws std::system_error (ENOENT without one; EINVAL for one that does not parse, or whose original
// path, once "." and ".." are resolved, leaves the folder the Trash records paths under: such an item
// cannot be restored).
TrashedItem itemInTrash(const std::string& trashedPath);

// Moves a trashed item back to where it came from (or to `destination`), never replacing anything,
// then removes its ".trashinfo". Answers the path it was restored to.
std::string restore(const std::string& trashedPath, const std::optional<std::string>& destination = std::nullopt);

// The text forms of the ".trashinfo" keys.
std::string encodePath(const std::string& path);
std::optional<std::string> decodePath(const std::string& text);
std::string deletionDate(std::chrono::system_clock::time_point when);

} // namespace Trash

} // namespace sorvel::platform
