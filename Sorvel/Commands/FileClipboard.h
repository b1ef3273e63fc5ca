// The clipboard side of the file pasteboard: what Copy puts there and what Paste and Move Items Here
// take from it. Copy writes three forms at once: the program's own locations (which can name items on
// servers and the applications view), "text/uri-list" for any program, and
// "x-special/gnome-copied-files", the form GNOME and Xfce file managers exchange, so items copied or
// cut there paste here and the reverse. A paste always copies and Move Items Here always moves: a
// "cut" from another program never turns Paste into a move, since nothing here could honour its
// promise to remove the originals only once the copy is whole. Main thread, except resolve's work.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "SorvelBase/Model/FileItem.h"
#include "SorvelBase/Model/FileLocation.h"

class QClipboard;
class QMimeData;
class QObject;

namespace sorvel::app::FileClipboard {

inline constexpr const char* gnomeCopiedFilesType = "x-special/gnome-copied-files";

// What a paste takes from the clipboard. File promises have no form on Linux, so they are never one.
struct PasteSource {
    enum class Kind { fileURLs, ownLocations };
    Kind kind = Kind::fileURLs;
    // The local locations of the file URLs (fileURLs), standardised, in their order.
    std::vector<FileLocation> fileURLs;
};

// Writes the items' locations in the three forms; items on a server only in the program's own.
void write(const std::vector<FileItem>& items, QMimeData& data);
// The same onto the system clipboard; logs "Pasteboard write".
void write(const std::vector<FileItem>& items, QClipboard& clipboard);

// The body of "x-special/gnome-copied-files": "copy", then one file URL a line; and the local locations
// it names (the "copy" or "cut" line read and dropped).
QByteArray gnomeCopiedFiles(const std::vector<FileLocation>& locations);
std::vector<FileLocation> fromGnomeCopiedFiles(const QByteArray& body);

// The program's own locations when present, else the file URLs of either standard form.
std::vector<FileLocation> locations(const QMimeData& data);
// Logs "Paste source" with the chosen source and the clipboard's types.
PasteSource pasteSource(const QMimeData& data);
// Whether the clipboard offers files in any of the three forms (Paste's menu validation).
bool hasFiles(const QMimeData& data);

// One location that could not be turned back into an item.
struct Failure {
    FileLocation location;
    std::exception_ptr error;
};
struct Resolved {
    std::vector<FileItem> items;
    std::vector<Failure> failures;
};
// Examines the locations one after the other, off the main thread (a server may have to connect
// first), and hands both lists, in input order, to `done` on the main thread while `receiver` exists.
void resolve(std::vector<FileLocation> locations, QObject* receiver, std::function<void(Resolved)> done);
// Tells the user about locations that could not be found: one error banner naming the first of them,
// titled by the count.
void report(const std::vector<Failure>& failures, bool copy, const FileLocation& destination);
// The banner's title for those failures.
QString reportTitle(const std::vector<Failure>& failures, bool copy);

} // namespace sorvel::app::FileClipboard
