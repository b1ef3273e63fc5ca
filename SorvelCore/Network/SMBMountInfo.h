// The server, share and login behind a mounted SMB share: kernel cifs/smb3 mounts and GVfs shares,
// so a copy can talk to the same server directly and reuse the login the mount was made with.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelPlatform/Mounts/MountTable.h"

namespace sorvel::core {

struct SMBMountInfo {
    struct BonjourService {
        std::string name;
        std::string type; // always "_smb._tcp"
        std::string domain; // ends in "."
        bool operator==(const BonjourService&) const = default;
    };

    std::string mountPoint; // without a trailing "/"; for GVfs, the share's own folder
    std::string host;
    std::uint16_t port = 445;
    std::optional<BonjourService> bonjourService;
    std::string share;
    std::optional<std::string> domain;
    std::optional<std::string> username;

    bool operator==(const SMBMountInfo&) const = default;

    // A kernel mount: type "cifs" or "smb3", source "//[domain;user@]host[:port]/share[/…]", with the
    // file-system options "user="/"username=", "domain="/"dom=", "port=" and "addr=" filling in or
    // overriding what the source leaves out. Absent for anything else or a source that does not parse.
    static std::optional<SMBMountInfo> parse(const std::string& mountPoint, const std::string& mountFrom,
                                             const std::string& fsType,
                                             const std::vector<std::string>& options = {});
    // A GVfs share: `gvfsRoot` is the GVfs FUSE folder ("$XDG_RUNTIME_DIR/gvfs") and `path` lies in a
    // folder named "smb-share:server=…,share=…[,user=…][,domain=…][,port=…]" directly below it.
    static std::optional<SMBMountInfo> parseGvfs(const std::string& gvfsRoot, const std::string& path);
    static std::optional<BonjourService> bonjourServiceIn(const std::string& host);
    // The SMB mount that holds `path` (its nearest existing ancestor, links resolved) in the process's
    // mount table: a cifs/smb3 mount or a share folder of the GVfs FUSE mount. Absent for any other
    // file system, an unreadable table or a mount that does not parse; never an error.
    static std::optional<SMBMountInfo> detect(const std::string& path);
    static std::optional<SMBMountInfo> detect(const std::string& path, const std::vector<platform::MountEntry>& mounts);
    // The path itself when lstat succeeds on it (a dangling link counts), else its nearest ancestor that
    // does, or the point where the walk stops ("/", or a relative single name).
    static std::string existingAncestor(const std::string& path);

    // The item's path inside the share with "\" separators; empty for the mount point itself, absent
    // outside the mount. Compared as bytes, as Linux names are.
    std::optional<std::string> relativeSMBPath(const std::string& path) const;
};

struct SMBCredential {
    std::string domain;
    std::string username;
    std::string password;
    bool operator==(const SMBCredential&) const = default;
};

// The logins of SMB mounts, kept in memory for the process's life and never written anywhere.
class SMBCredentialCache {
public:
    static SMBCredentialCache& shared();

    std::optional<SMBCredential> lookup(const SMBMountInfo& mount) const;
    void store(const SMBCredential& credential, const std::string& host);

    SMBCredentialCache() = default;
    SMBCredentialCache(const SMBCredentialCache&) = delete;
    SMBCredentialCache& operator=(const SMBCredentialCache&) = delete;

private:
    // Keys are (host, user name), both lower-cased.
    Locked<std::map<std::pair<std::string, std::string>, SMBCredential>> entries_;
};

} // namespace sorvel::core
