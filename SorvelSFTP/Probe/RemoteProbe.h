// Facts about an operation a server refused, for the explainer: free space and flags of the file
// system, the owner, group and permission bits of the folder that decides the operation, whether the
// account may write there, whether the target exists, how many entries a folder that would not go still
// holds. A few requests on the operation's own session, bounded by a 2-second wait; what was learned
// about a path, the account's user id and owner names is cached, within fixed bounds, for the probe's
// life (one probe per provider or transfer service of a connection).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelSFTP/Session/SFTPConnection.h"

namespace sorvel::sftp {

class RemoteProbe {
public:
    using Facts = std::map<std::string, std::string>;

    struct Target {
        enum class Kind { read, write, delete_, move };
        Kind kind = Kind::read;
        // The path the failed operation touched.
        std::string item;
        // The folder whose ownership and permissions decide it.
        std::string folder;

        bool operator==(const Target&) const = default;
    };

    // The most paths, and the most owner names, the caches hold; the oldest go first beyond that.
    static constexpr std::size_t cacheLimit = 1024;
    static constexpr std::chrono::milliseconds defaultWait{2000};

    // `canStatVFS`: the server offers "statvfs@openssh.com". `wait` bounds each call (2 s; tests shorten
    // it only to see what a bound does).
    RemoteProbe(std::shared_ptr<SFTPConnection> connection, bool canStatVFS,
                std::chrono::milliseconds wait = defaultWait);

    // Never throws and reports nothing itself. Empty for an issue that is no refusal by the server, on a
    // session that has already failed, or when nothing could be learned in time. When the wait ends
    // first, the gathering is cancelled and the facts complete by then are returned; a cancelled caller
    // still waits for one or the other.
    Facts facts(const TransferIssue& issue) noexcept;

    // A remote side, and a POSIX EPERM or EACCES, or an SFTP code 3, 4 or 5 not raised by the client.
    static bool isServerRefusal(const TransferIssue& issue);
    static std::optional<Target> target(const TransferIssue& issue);
    // "rwxr-xr-x" for 0o40755: the nine permission bits only.
    static std::string permissionString(std::uint32_t mode);
    // None when unknown; group membership is never looked up.
    static std::optional<bool> mayWrite(std::uint32_t mode, std::optional<std::uint32_t> owner,
                                        std::optional<std::uint32_t> user);

private:
    // What a gathering touches. A gathering cut off by the wait is cancelled but not awaited (a request
    // the server never answers may hold it up to its end), so it holds all of this itself.
    struct Shared;

    std::chrono::milliseconds wait_;
    std::shared_ptr<Shared> shared_;
};

} // namespace sorvel::sftp
