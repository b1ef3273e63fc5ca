// The process's umask, and what a mode that came from elsewhere (a server, an archive) may be on a
// local item.
#pragma once

#include <cstdint>

#include <sys/types.h>

namespace sorvel::platform {

// Read from /proc without changing it: umask(2) would change it for every thread at once, and files
// another thread creates meanwhile would get the wrong mode. 022 when /proc does not tell.
mode_t processUmask();

// A mode from outside as a local item gets it: its permission bits less the umask, never a set-id or
// sticky bit, as a file this user creates gets it.
std::uint32_t localModeFrom(std::uint32_t foreignMode);

} // namespace sorvel::platform
