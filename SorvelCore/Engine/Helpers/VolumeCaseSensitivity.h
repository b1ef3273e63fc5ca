// Whether a local folder compares names without regard to letter case. Linux volumes say so through
// their file-system type (and ntfs3's mount option), and ext4 or f2fs per folder through the casefold
// flag; a FUSE volume (exFAT, NTFS) is asked by making a hidden name and looking up its case twin;
// everything else compares names as bytes.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sorvel::core::VolumeCaseSensitivity {

// True when names at the path compare without regard to case; true as well when the path cannot be
// examined, so that a clash is rather found than missed.
bool isCaseInsensitive(const std::string& path);

// For tests: a probe asked first; none from it falls through to the volume.
using Probe = std::function<std::optional<bool>(const std::string& path)>;
void setProbe(Probe probe);

} // namespace sorvel::core::VolumeCaseSensitivity
