// Whole-file replacement that a reader never sees half done: the program's own stored documents (the
// state file and the like) are written through here.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace sorvel::AtomicFile {

// Writes `bytes` as the new content of `path`: into a fresh hidden temporary file beside it
// (".sorvel-tmp-<name>-XXXXXX", created with `mode`), synced to disk, then renamed over `path`, and the
// folder synced so the rename survives a crash. The file on disk is always the old document or the
// whole new one. Throws SorvelError (a POSIX identity naming the path) on failure, after removing the
// temporary file; `path` is then unchanged.
// A file that can be made again (a cache's) is written `unsynced`: still whole or absent for a reader,
// but without waiting for the disk, which would dominate writing thousands of small files.
enum class Durability { synced, unsynced };
void write(const std::string& path, std::string_view bytes, mode_t mode = 0600,
           Durability durability = Durability::synced);

} // namespace sorvel::AtomicFile
