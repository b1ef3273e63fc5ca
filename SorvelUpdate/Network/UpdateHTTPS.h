// The updater's HTTPS requests over libcurl, run blocking on the calling worker thread: https only,
// redirects included; the server's certificate and name verified; an idle and a total time limit;
// ended at once when the calling task is cancelled.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::update {

// How requests run. The program uses the two standard sessions; tests shorten the limits and trust
// their own server's certificate.
struct UpdateSession {
    // No byte for this long (connecting included) ends the request.
    std::chrono::milliseconds idleTimeout{15000};
    // The whole request, body included, ends after this long.
    std::chrono::milliseconds totalTimeout{30000};
    // A PEM file of the certificate authorities trusted in place of the system's.
    std::optional<std::string> certificateAuthorities;

    // The manifest check: 15 s idle, 30 s in all.
    static UpdateSession forChecks();
    // The archive download: 30 s idle, 600 s in all.
    static UpdateSession forDownloads();
};

class UpdateNetworkError : public std::exception, public IssueDescribing {
public:
    enum class Case {
        httpStatus,
        invalidManifestURL,
        timedOut,
        certificateRejected,
        insecureRedirect,
        connectionFailed,
        tooLarge,
    };

    static UpdateNetworkError httpStatus(std::int64_t status);
    static UpdateNetworkError invalidManifestURL()
    {
        return UpdateNetworkError(Case::invalidManifestURL, 0, {});
    }
    static UpdateNetworkError timedOut() { return UpdateNetworkError(Case::timedOut, 0, {}); }
    static UpdateNetworkError certificateRejected()
    {
        return UpdateNetworkError(Case::certificateRejected, 0, {});
    }
    static UpdateNetworkError insecureRedirect() { return UpdateNetworkError(Case::insecureRedirect, 0, {}); }
    // `detail` is the transport's own account (libcurl's English words).
    static UpdateNetworkError connectionFailed(std::string detail);
    // The server announced or sent more bytes than the manifest's size.
    static UpdateNetworkError tooLarge() { return UpdateNetworkError(Case::tooLarge, 0, {}); }

    Case kind() const { return kind_; }
    std::int64_t status() const { return status_; }
    const std::string& detail() const { return detail_; }
    std::string errorDescription() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const UpdateNetworkError& other) const
    {
        return kind_ == other.kind_ && status_ == other.status_ && detail_ == other.detail_;
    }

private:
    UpdateNetworkError(Case kind, std::int64_t status, std::string detail);
    Case kind_;
    std::int64_t status_;
    std::string detail_;
    std::string description_;
};

// The head of the final response (after redirects).
struct HTTPSResponse {
    std::int64_t status = 0;
    // The "ETag" header, trimmed; none when absent, longer than 1,024 bytes or holding control characters.
    std::optional<std::string> etag;
    // The announced "Content-Length"; none when the server announces none.
    std::optional<std::int64_t> contentLength;
};

// Reads the heads of a response line by line as the transport hands them over, each line with its
// line break: the headers the updater uses, and the blank line that ends a head. A status line starts
// a head afresh (interim answers and redirects come before the final one); the caller says, at each
// head's end, whether that head was the final one, and the lines after it (a chunked body's trailers)
// change nothing.
class HTTPSHeadReader {
public:
    // True at the blank line that ends a head (of an interim answer, a redirect or the final response).
    bool read(std::string_view line);
    // The final head: no line read after this changes it.
    void finish() { finished_ = true; }
    bool finished() const { return finished_; }

    // The head read so far; its status is the caller's to fill in from the status line.
    HTTPSResponse& head() { return head_; }
    const HTTPSResponse& head() const { return head_; }
    // Whether the head being read names a non-empty "Location".
    bool hasLocation() const { return hasLocation_; }

    static constexpr std::size_t maxETagBytes = 1024;

private:
    HTTPSResponse head_;
    bool hasLocation_ = false;
    bool finished_ = false;
};

namespace UpdateHTTPS {

// Called once with the final response's head, before any byte of its body; throwing ends the request
// with that error.
using ResponseHandler = std::function<void(const HTTPSResponse&)>;
// Called with each piece of the body in order; throwing ends the request with that error.
using BodyHandler = std::function<void(const char* data, std::size_t size)>;

// A GET of an https address. `headers` are whole header lines ("If-None-Match: W/\"a\""); one that holds
// a control character is left out. Throws
// UpdateNetworkError (invalidManifestURL for an address that is not https), the handlers' errors, or
// CancellationError when the calling task is cancelled.
HTTPSResponse get(const std::string& url, const std::vector<std::string>& headers,
                  const std::string& userAgent, const UpdateSession& session,
                  const ResponseHandler& onResponse, const BodyHandler& onBody);

} // namespace UpdateHTTPS

} // namespace sorvel::update
