// The addresses that mount a share again: "smb://[login@]host[:port]/share", from the parts a mount
// record holds, with the share percent-encoded as a path segment and an IPv6 host in brackets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "SorvelPlatform/Mounts/MountTable.h"

namespace sorvel::core::ShareAddress {

// `login` is written as it stands, "@" included ("WORKGROUP;ann@"), or empty. None when the parts make
// no valid address.
std::optional<std::string> smb(const std::string& login, const std::string& host, std::uint16_t port,
                               const std::string& share);

// The address of a kernel network mount: an SMB share or an NFS export ("nfs://host/path"); none for
// other mounts and sources that do not parse.
std::optional<std::string> ofMount(const platform::MountEntry& mount);

} // namespace sorvel::core::ShareAddress
