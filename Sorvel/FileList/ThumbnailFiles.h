// Thumbnails of local files as the freedesktop thumbnail specification keeps them: PNG files under
// $XDG_CACHE_HOME/thumbnails named by the MD5 of the file's URI, valid while their recorded URI and
// modification time match the file. A missing or stale one is made with Qt's image readers and stored
// for this and every other program that reads the cache. Blocking: never called on the UI thread.
#pragma once

#include <map>
#include <string>

#include <QImage>

namespace sorvel::app::ThumbnailFiles {

// "file:///…" with the bytes of the path percent-encoded as GLib encodes them, which is what the
// names in the cache are made from.
std::string fileURI(const std::string& path);
// $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails.
std::string cacheFolder();
// The text chunks of a stored thumbnail ("Thumb::URI", "Thumb::MTime", …); empty for a file that is no PNG.
std::map<std::string, std::string> storedText(const std::string& file);
// The file's picture fitted into `pixels` × `pixels` (never enlarged); null when the file holds no
// picture Qt can read.
QImage thumbnail(const std::string& path, int pixels);

} // namespace sorvel::app::ThumbnailFiles
