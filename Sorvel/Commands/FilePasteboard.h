// Locations on the clipboard and in drags: the program's own type ("vantrel.sorvel.locations", a JSON
// array of locations, which can say what other programs cannot: items on servers, the applications
// view) beside the file URLs ("text/uri-list") that other programs read. When reading, the program's
// own locations win over file URLs. Copy Path's paths go as text, with their exact bytes beside it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "SorvelBase/Model/FileLocation.h"

class QMimeData;

namespace sorvel::app::FilePasteboard {

inline constexpr const char* locationsType = "vantrel.sorvel.locations";

// The JSON of a list of locations, and back; a list that does not decode gives none.
QByteArray encode(const std::vector<FileLocation>& locations);
std::optional<std::vector<FileLocation>> decode(const QByteArray& data);

// Writes the locations (all of them) in the own type and the file URLs of those that are not on a
// server; `withFileURLs` false leaves the URLs out.
void write(const std::vector<FileLocation>& locations, QMimeData& data, bool withFileURLs = true);
// The own locations without repeats, each at its first place; else the file URLs as local locations,
// standardised, in their order; else nothing.
std::vector<FileLocation> locations(const QMimeData& data);

// Paths as Copy Path puts them on the clipboard: the text, one path a line, and beside it the same
// paths' exact bytes in the program's own type, since a name that is not UTF-8 reads as replacement
// characters in the text. No file URLs: a paste of them into a pane would copy the items.
inline constexpr const char* pathsType = "vantrel.sorvel.paths";
// More than this in the own type is not read back.
inline constexpr qsizetype maxPathBytes = 1 << 20;
void writePaths(const std::string& paths, QMimeData& data);

// A path the user typed or pasted into a field of the program: where it holds the text of the paths on
// the clipboard, their exact bytes in its place; otherwise the text as UTF-8.
std::string typedPath(const QString& typed, const QMimeData* clipboard);

} // namespace sorvel::app::FilePasteboard
