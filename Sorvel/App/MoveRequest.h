// The window-move request: the frame the front browser window is to take, written as four numbers
// (x, y, width and height, in the desktop's coordinates with the origin at the top left) into
// "$XDG_RUNTIME_DIR/sorvel-move.txt" by whoever then sends the "move" signal. The folder is the user's
// own, so another user cannot plant the file; a link, anything but a regular file of the user's, and a
// file over 4 KiB are not read.
#pragma once

#include <optional>
#include <string>

#include <QRect>

namespace sorvel::app::MoveRequest {

inline constexpr std::size_t maximumSize = 4096;

// "$XDG_RUNTIME_DIR/sorvel-move.txt"; none without an absolute XDG_RUNTIME_DIR.
std::optional<std::string> path();

// The frame the file asks for: exactly four numbers, pieces that are no numbers skipped. None for a
// file that cannot be read as the request, or that holds another count of numbers.
std::optional<QRect> read(const std::string& path);

} // namespace sorvel::app::MoveRequest
