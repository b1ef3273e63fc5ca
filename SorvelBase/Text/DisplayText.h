// Outside text made safe to show: names and paths that a server, an archive or another program chose,
// server messages, tool output and process names all pass this one cleaner before they reach a
// sentence, a technical line or a log of what the user sees. Only the shown text changes; the stored
// bytes of a path never do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvel::DisplayText {

// The longest name or message shown, in characters (code points).
inline constexpr std::size_t maxCharacters = 200;

// Bytes read as UTF-8 for showing: each byte that begins no well-formed sequence becomes U+FFFD.
std::string lossyUTF8(std::string_view bytes);

// lossyUTF8, then without control characters (Cc), line and paragraph separators (Zl, Zp) and the
// invisible format characters (Cf: bidirectional controls, zero-width spaces, tags…) except U+200C and
// U+200D, which Persian names and emoji sequences need. Tabs and line breaks become a blank, so that
// words a tool put on separate lines stay apart. Nothing is cut.
std::string cleaned(std::string_view text);

// cleaned, and cut to maxCharacters with "…" as the last character when it was longer.
std::string sanitized(std::string_view text);

// cleaned, and cut to maxCharacters with "…" in the middle when it was longer, so that both the
// start of a path and its last components stay in view.
std::string shortenedPath(std::string_view path);

// A name as a view shows it on its own (a row, a tile, a title): lossyUTF8, with each control character
// (Cc) and each bidirectional embedding, override, isolate and mark (U+202A to U+202E, U+2066 to U+2069,
// U+200E, U+200F) shown as U+FFFD, so that no name can reorder its own letters to pass for another.
// Nothing else changes and nothing is cut; an ordinary name comes back byte for byte. Only the shown
// text: the name operated on, copied or dragged keeps its bytes.
std::string visibleName(std::string_view name);

// A name as sentences show it: sanitized, inside the localised quotation marks "“%@”".
std::string quoted(std::string_view name);

} // namespace sorvel::DisplayText
