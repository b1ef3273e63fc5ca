// GVfs's mounts as GIO shows them: the network shares, FTP and WebDAV folders and the like that the
// user's GVfs daemon mounted, their change signals, unmounting one, and mounting an address with its
// login request answered by the caller (the daemon's own prompts never show, and nothing is saved).
// Everything runs on the GIO thread; the blocking calls wait for it.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::platform {

// A GIO failure: its error domain and code (a GIOErrorEnum value in the "g-io-error-quark" domain) and
// the daemon's message.
class GioError : public std::exception {
public:
    GioError(std::string domain, int code, std::string message);
    const std::string& domain() const { return domain_; }
    int code() const { return code_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    bool isIOError() const { return domain_ == ioErrorDomain; }

    static constexpr const char* ioErrorDomain = "g-io-error-quark";

private:
    std::string domain_;
    int code_;
    std::string message_;
};

// The GIO error codes by name, as the callers match them.
namespace GioErrorCode {
int failed();
int notFound();
int permissionDenied();
int cancelled();
int failedHandled();
int alreadyMounted();
int notMounted();
int busy();
int timedOut();
int hostNotFound();
int hostUnreachable();
int networkUnreachable();
int connectionRefused();
int notSupported();
} // namespace GioErrorCode

struct GioMount {
    std::string name;
    // The root's address, without a password ("smb://ann@server/share/").
    std::string uri;
    // The root's folder under GVfs's FUSE folder; empty when GVfs shows none.
    std::string path;
    bool canEject = false;
    bool canUnmount = false;
    bool operator==(const GioMount&) const = default;
};

namespace GioMounts {

// Whether a session bus can be reached, without which GVfs mounts nothing.
bool sessionBusAvailable();

// The mount points of the kernel's mount table that the desktop shows (as "gio mount -l" lists them):
// user media, mounts in the home folder, and those the table marks to be shown.
std::vector<std::string> shownUnixMountPoints();

// Whether UDisks runs on the system bus with udev beside it, so that its tools can unmount and eject.
bool udisksRunning();

// The mounts of the volume monitor that are not local folders, in its order.
std::vector<GioMount> current();

// Calls `changed` (on the GIO thread) with the signal's name after every mount added, removed or
// changed, until the token goes.
std::shared_ptr<void> observe(std::function<void(const std::string& signal)> changed);

// Unmounts the mount whose FUSE folder or address is `pathOrURI`, without any prompt; waits at most
// `limit`. Throws GioError (notMounted when no mount has it, timedOut past the limit).
void unmount(const std::string& pathOrURI, std::chrono::milliseconds limit);

// The daemon's request for a login.
struct LoginRequest {
    std::string message;
    std::string defaultUser;
    std::string defaultDomain;
    bool needsUser = false;
    bool needsDomain = false;
    bool needsPassword = false;
    bool anonymousSupported = false;
};
struct LoginAnswer {
    std::string user;
    std::string domain;
    std::string password;
    bool anonymous = false;
};
// Gets a request and a reply to call exactly once, from any thread, now or later: an answer, or none
// to give up.
using LoginHandler =
    std::function<void(const LoginRequest&, std::function<void(std::optional<LoginAnswer>)> reply)>;

// How long a mount may go on after the last login answer (or its start) before it is cancelled.
inline constexpr std::chrono::seconds mountAnswerLimit{60};

// Mounts the volume that holds `uri`, answering each login request through `askLogin`. Blocks until the
// daemon answers; cancelling the current task cancels the mount. Throws GioError (cancelled past
// mountAnswerLimit, timedOut when the daemon does not end the mount even then).
void mountEnclosing(const std::string& uri, const LoginHandler& askLogin);

// The FUSE folder of the mount that holds `uri` (its root's), when mounted and shown through FUSE.
std::optional<std::string> mountPath(const std::string& uri);

// The names of the entries of a mounted folder address (the shares of an "smb://server/"), sorted.
// Blocking; throws GioError.
std::vector<std::string> childNames(const std::string& uri, std::size_t limit);

} // namespace GioMounts

} // namespace sorvel::platform
