// Putting a finished item in the place of the one that stands at its path on a server, the one way both
// uploaders do it: the old item is parked under a hidden name, the new one renamed in, and the old one put
// back when the new one could not go in. Until the park the old item stands untouched under its name.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace sorvel {
class ActionToken;
}

namespace sorvel::sftp {

class SFTPConnection;

namespace RemoteSwap {

// A rename into a free name. A refusal where something now stands at `to` names the target (code 4, as
// the server sent it); any other failure names the source.
void renameToFreeName(SFTPConnection& conn, const std::string& from, const std::string& to);

// An old item that could neither stay nor go back: it waits under `parkedPath`.
struct Stranded {
    std::string parkedPath;
    std::string remotePath;
    std::exception_ptr error;
};

struct Places {
    // The finished new item.
    std::string staged;
    // Where it goes; what stands there now is the old item.
    std::string target;
    // The free hidden name the old item waits under.
    std::string parked;
};

// Parks what stands at `target`, then renames `staged` to `target`; the old item is then under
// `parked`, for the caller to remove. With `stageParkErrors` a refused park is a failure of the stage
// `replaceExisting` (one item's, for a transfer that goes on after errors). `parking` is called with the parked path just before the park is
// sent, `settled` once it is known not to wait there (it went back, or the park failed). Throws the
// park's error with nothing moved, or the move-in's after the old item went back; when it could not go
// back (the connection is gone, the server refuses), `stranded` is called first and nothing is removed.
void swap(SFTPConnection& conn, const Places& places, ActionToken& token, bool stageParkErrors,
          const std::function<void(const std::string&)>& parking,
          const std::function<void(const std::string&)>& settled, const std::function<void(Stranded)>& stranded);

} // namespace RemoteSwap

} // namespace sorvel::sftp
