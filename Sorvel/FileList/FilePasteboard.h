// Locations on the clipboard and in drags: the program's own type ("vantrel.sorvel.locations", a JSON
// array of locations, which can say what other programs cannot: items on servers, the applications
// view) beside the file URLs ("text/uri-list") that other programs read. When reading, the program's
// own locations win over file URLs.
#pragma once

#include <optional>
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

} // namespace sorvel::app::FilePasteboard
