// Mounting network shares through GVfs (as "gio mount" does), with the daemon's login request answered
// by the program's own dialog and never saved, and the planning of a remount of SMB shares by their
// server's address. A password typed into an address never reaches a log, a notice or GVfs's address:
// it only answers the daemon's request, from memory.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::platform {
class GioError;
}

namespace sorvel::core {

class NetworkMountError : public std::exception, public IssueDescribing {
public:
    enum class Case { unsupportedScheme, hostUnreachable, failed, authenticationFailed };

    static NetworkMountError unsupportedScheme(std::string scheme);
    static NetworkMountError hostUnreachable(std::string host);
    static NetworkMountError failed(std::int32_t code);
    static NetworkMountError authenticationFailed();

    Case kind() const { return kind_; }
    const std::string& text() const { return text_; }
    std::int32_t code() const { return code_; }

    std::string errorDescription() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const NetworkMountError& other) const
    {
        return kind_ == other.kind_ && text_ == other.text_ && code_ == other.code_;
    }

private:
    NetworkMountError(Case kind, std::string text, std::int32_t code);
    Case kind_;
    std::string text_;
    std::int32_t code_ = 0;
    std::string description_;
};

// What a mount asks the user, through the program's own dialogs. Each answer is given once, from any
// thread, now or later; none means the user cancelled.
class MountInteraction {
public:
    struct LoginRequest {
        // The server's host as the address names it.
        std::string server;
        // The daemon's own words ("Password required for share public on 127.0.0.1").
        std::string message;
        std::string defaultUser;
        std::string defaultDomain;
        bool anonymousAllowed = false;
    };
    struct Login {
        std::string user;
        std::string domain;
        std::string password;
        bool anonymous = false;
    };

    virtual ~MountInteraction() = default;
    virtual void askLogin(const LoginRequest& request, std::function<void(std::optional<Login>)> answer) = 0;
    // The shares of a server whose address names none, sorted; the answer is one of them.
    virtual void chooseShare(const std::string& server, const std::vector<std::string>& shares,
                             std::function<void(std::optional<std::string>)> answer) = 0;
};

namespace NetworkMounter {

// "smb", "cifs", "nfs", "afp", "ftp", "http", "https", "webdav", "webdavs", compared in lower case.
const std::vector<std::string>& supportedSchemes();

// The address without the password of its login, else unchanged.
std::string withoutPassword(const std::string& url);

// Checks the scheme and the host and turns the WebDAV schemes into HTTP ones; throws NetworkMountError.
std::string normalize(const std::string& url);

// The address GVfs mounts for a normalised one: cifs as smb, http(s) as dav(s), without a password.
std::string gvfsAddress(const std::string& normalized);

// The "smb" address of the share of a mount source ("//[login@]host[:port]/share"), with the server's
// address as host.
std::optional<std::string> addressURL(const std::string& mountFrom, const std::string& server);

struct RemountEntry {
    std::string path;
    std::string url;
    bool operator==(const RemountEntry&) const = default;
};
using RemountPlan = std::vector<RemountEntry>;
struct MountSource {
    std::string mountFrom;
    std::optional<std::string> server;
};

// The given mount, then every other mount with the same server address by path, each with its address.
RemountPlan remountPlan(const std::string& path, const std::map<std::string, MountSource>& mounts);
// The same over the SMB mounts among the paths, with their sources and server addresses read now.
// Blocking.
RemountPlan ethernetRemountPlan(const std::string& path, const std::vector<std::string>& among);

// The "smb"/"cifs" address with its DNS-SD service host replaced by the server's address.
std::optional<std::string> bonjourAddressURL(const std::string& url, const std::string& server);
// The address with a DNS-SD service host resolved when a wired link is up, else unchanged. Blocking.
std::string preferringAddress(const std::string& url);

// Mounts the address through GVfs and answers its mount points (GVfs's FUSE folders). A login in the
// address, or the user and password given, answer the daemon's first request; later ones go to the
// interaction's dialog; a request after the dialog's answer means the login failed. Blocking; the
// current task's cancellation cancels it. Throws NetworkMountError, SorvelError::alreadyExists (with the
// mount path of the share mounted already) or SorvelError::cancelled.
std::vector<std::string> mount(const std::string& url, const std::optional<std::string>& user,
                               const std::optional<std::string>& password, MountInteraction* interaction);

// The error a failed GVfs mount is reported as.
std::exception_ptr mapError(const platform::GioError& failure, const std::string& host, const std::string& url);

} // namespace NetworkMounter

} // namespace sorvel::core
