/*
 * Runs one blocking GET over libcurl and hands the answer to the caller's handlers as it arrives.
 * get checks the address, sets up the handles and lets perform drive them on the calling thread.
 * From inside that loop libcurl calls headerCallback and writeCallback; both reach the request's
 * one Transfer, which feeds header lines to HTTPSHeadReader and calls the handlers. A handler's
 * exception is parked in Transfer, since it must not pass through libcurl's C frames, and get
 * throws it again once the loop has ended.
 */
#include "SorvelUpdate/Network/UpdateHTTPS.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Util/ErrorCaseIdentity.h"
#include "SorvelUpdate/Manifest/UpdateText.h"
#include "SorvelUpdate/Network/UpdateURL.h"

namespace sorvel::update {

namespace {

constexpr long maxRedirects = 10;
// How long one wait for the network may last before the loop looks at the clock again; a cancellation
// wakes it at once.
constexpr int pollMilliseconds = 1000;

struct EasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiFree {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// curl_global_init has to be complete before a handle is made. Requests that start together on
// several threads wait here for the one initialisation.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool hasControlCharacter(std::string_view text)
{
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be -61 and count as below 0x20;
        // the cast keeps it at 195.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

// Only the line is put in lower case, so the prefix must be passed in lower case already.
bool startsWithCaseless(std::string_view line, std::string_view prefix)
{
    return line.size() >= prefix.size() && UpdateText::lowercased(line.substr(0, prefix.size())) == prefix;
}

// One request's state as the callbacks see it.
struct Transfer {
    CURL* easy = nullptr;
    const UpdateHTTPS::ResponseHandler* onResponse = nullptr;
    const UpdateHTTPS::BodyHandler* onBody = nullptr;
    HTTPSHeadReader reader;
    std::exception_ptr failure;
    // When the last byte of a head or body arrived: the idle limit counts from here.
    UptimeClock::time_point lastActivity = UptimeClock::now();

    bool header(std::string_view line)
    {
        lastActivity = UptimeClock::now();
        return !reader.read(line) || endOfHead();
    }

    // Decides whether the head that just ended is the final one. A 301 with a Location is passed
    // over and the next status line clears the reader; a 301 without one, or a 304, goes to the
    // response handler. The status comes from libcurl because the reader does not parse it.
    bool endOfHead()
    {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        // Interim answers and redirects that libcurl follows are not the response.
        if ((code >= 100 && code < 200) || (code >= 300 && code < 400 && code != 304 && reader.hasLocation())) {
            return true;
        }
        reader.head().status = code;
        // From here read ignores every line, so trailers after the body can neither change the
        // head nor call the handler a second time.
        reader.finish();
        return run([&] { (*onResponse)(reader.head()); });
    }

    bool body(const char* data, std::size_t size)
    {
        lastActivity = UptimeClock::now();
        return run([&] {
            // Checked for each piece because one curl_multi_perform call may deliver several of
            // them before the loop in perform looks for a cancellation again.
            checkCancellation();
            (*onBody)(data, size);
        });
    }

    // Keeps C++ exceptions out of libcurl's C code: whatever the handler throws is stored and
    // becomes false, which the callbacks turn into a count that ends the transfer.
    template <typename F> bool run(F&& body)
    {
        try {
            body();
            return true;
        } catch (...) {
            failure = std::current_exception();
            return false;
        }
    }
};

// libcurl takes any count other than the one it passed as an error, so 0 for a non-empty line ends
// the transfer with CURLE_WRITE_ERROR. The same rule holds for writeCallback.
std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const auto length = size * count;
    return transfer->header(std::string_view(data, length)) ? length : 0;
}

std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const auto length = size * count;
    return transfer->body(data, length) ? length : 0;
}

UpdateNetworkError transportError(CURLcode code, const char* detail)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return UpdateNetworkError::timedOut();
    case CURLE_PEER_FAILED_VERIFICATION:
        return UpdateNetworkError::certificateRejected();
    case CURLE_UNSUPPORTED_PROTOCOL:
        // The first address was https: only a redirect leads elsewhere.
        return UpdateNetworkError::insecureRedirect();
    default:
        return UpdateNetworkError::connectionFailed(
            detail != nullptr && *detail != '\0' ? detail : curl_easy_strerror(code));
    }
}

std::unique_ptr<curl_slist, ListFree> headerListOf(const std::vector<std::string>& headers)
{
    std::unique_ptr<curl_slist, ListFree> headerList;
    for (const auto& line : headers) {
        // A line break in a stored value (an edited settings file) would start a header of its own.
        if (hasControlCharacter(line)) {
            continue;
        }
        // curl_slist_append returns the head of the list, usually the very pointer already held
        // here. reset alone would free that list and then keep it, hence the release first. On
        // null the old list is untouched and still owned.
        auto* extended = curl_slist_append(headerList.get(), line.c_str());
        if (extended != nullptr) {
            (void)headerList.release();
            headerList.reset(extended);
        }
    }
    return headerList;
}

// HTTPS only, redirects included, with the peer's certificate and name verified; the head and body go
// to `transfer`.
void configure(CURL* h, const std::string& url, const std::string& userAgent, const UpdateSession& session,
               curl_slist* headerList, char* errorText, Transfer& transfer)
{
    // libcurl copies the strings set here but keeps bare pointers to the header list, the error
    // buffer and the transfer, so these three must stay alive until the transfer is over.
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (session.certificateAuthorities) {
        curl_easy_setopt(h, CURLOPT_CAINFO, session.certificateAuthorities->c_str());
        // Clearing the directory as well makes the given file the only source of authorities;
        // otherwise a default directory could still count beside it.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(session.idleTimeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(session.totalTimeout.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 65536L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, headerCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
}

struct Outcome {
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    bool idle = false; // the server sent nothing for the session's idle limit
};

// Runs the transfer added to `multi` until it ends, the task is cancelled or the server stays quiet.
Outcome perform(CURLM* multi, const Transfer& transfer, const UpdateSession& session)
{
    Outcome outcome;
    // Gone when this returns, before the caller frees the handles.
    CancellationHandler wake([multi] { curl_multi_wakeup(multi); });
    int running = 1;
    while (true) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            outcome.result = CURLE_OUT_OF_MEMORY;
            break;
        }
        // Tested before the finished state, so a cancellation seen now wins even over a transfer
        // that has just completed.
        if (isTaskCancelled()) {
            outcome.cancelled = true;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE) {
                    outcome.result = message->data.result;
                }
            }
            break;
        }
        // libcurl's own low-speed limit averages over seconds; a stalled server is judged by the time
        // since its last byte instead.
        const auto quiet =
            std::chrono::duration_cast<std::chrono::milliseconds>(UptimeClock::now() - transfer.lastActivity);
        if (quiet >= session.idleTimeout) {
            outcome.idle = true;
            break;
        }
        // With an idle limit of 15,000 ms and 14,600 ms of quiet, the wait is at most 400 ms, so
        // the limit is noticed on time; after 3,000 ms of quiet it is the full 1,000.
        const auto wait = std::min<std::int64_t>(pollMilliseconds, (session.idleTimeout - quiet).count());
        // A wakeup sent between the cancellation test above and this call is not lost: libcurl
        // remembers it and the poll returns at once.
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<std::int64_t>(wait, 1)), nullptr);
    }
    return outcome;
}

} // namespace

bool HTTPSHeadReader::read(std::string_view line)
{
    if (finished_) {
        return false;
    }
    // A new status line drops what an earlier head left, so a redirect's ETag or length cannot
    // pass for the final response's.
    if (line.starts_with("HTTP/")) {
        head_ = {};
        hasLocation_ = false;
        return false;
    }
    const auto value = [&](std::size_t nameLength) { return UpdateText::trimmed(line.substr(nameLength)); };
    if (startsWithCaseless(line, "etag:")) {
        const auto tag = value(5);
        // Tested after trimming, so the line's own break does not count as a control character. A
        // repeated header replaces the earlier value, even with none.
        head_.etag = tag.size() <= maxETagBytes && !hasControlCharacter(tag) && !tag.empty()
                         ? std::optional<std::string>(tag)
                         : std::nullopt;
    } else if (startsWithCaseless(line, "content-length:")) {
        const auto text = value(15);
        const auto length = UpdateText::decimalInteger(text);
        head_.contentLength = length && *length >= 0 && text.front() != '+' ? length : std::nullopt;
    } else if (startsWithCaseless(line, "location:")) {
        hasLocation_ = !value(9).empty();
    } else if (UpdateText::trimmed(line).empty()) {
        return true;
    }
    return false;
}

UpdateSession UpdateSession::forChecks()
{
    return UpdateSession{std::chrono::seconds(15), std::chrono::seconds(30), std::nullopt};
}

UpdateSession UpdateSession::forDownloads()
{
    return UpdateSession{std::chrono::seconds(30), std::chrono::seconds(600), std::nullopt};
}

// errorDescription reads the other three members, so description_ must stay declared after them.
// The text is stored because what() returns a pointer into the object.
UpdateNetworkError::UpdateNetworkError(Case kind, std::int64_t status, std::string detail)
    : kind_(kind), status_(status), detail_(std::move(detail)), description_(errorDescription())
{
}

UpdateNetworkError UpdateNetworkError::httpStatus(std::int64_t status)
{
    return UpdateNetworkError(Case::httpStatus, status, {});
}

UpdateNetworkError UpdateNetworkError::connectionFailed(std::string detail)
{
    return UpdateNetworkError(Case::connectionFailed, 0, std::move(detail));
}

std::string UpdateNetworkError::errorDescription() const
{
    switch (kind_) {
    case Case::httpStatus:
        return L("Update server returned HTTP %@.", std::to_string(status_));
    case Case::invalidManifestURL:
        return L("Invalid update server address.");
    case Case::timedOut:
        return L("The update server did not answer in time.");
    case Case::certificateRejected:
        return L("The update server\u2019s certificate could not be verified.");
    case Case::insecureRedirect:
        return L("The update server sent the request on to an address that is not HTTPS.");
    case Case::connectionFailed:
        return L("The connection to the update server failed: %@", DisplayText::sanitized(detail_));
    case Case::tooLarge:
        return L("The update server sent more data than the update manifest announces.");
    }
    return {};
}

// The enumerator's number is passed on, so reordering Case changes it: httpStatus is 0 and
// tooLarge is 6.
ErrorIdentity UpdateNetworkError::issueIdentity() const
{
    return core::errorCaseIdentity("SorvelUpdate.UpdateNetworkError", static_cast<std::int64_t>(kind_),
                                   errorDescription());
}

HTTPSResponse UpdateHTTPS::get(const std::string& url, const std::vector<std::string>& headers,
                               const std::string& userAgent, const UpdateSession& session,
                               const ResponseHandler& onResponse, const BodyHandler& onBody)
{
    if (!httpsHost(url)) {
        throw UpdateNetworkError::invalidManifestURL();
    }
    checkCancellation();
    initialiseOnce();
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
    if (!easy || !multi) {
        throw UpdateNetworkError::connectionFailed(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    }
    const auto headerList = headerListOf(headers);

    Transfer transfer;
    transfer.easy = easy.get();
    transfer.onResponse = &onResponse;
    transfer.onBody = &onBody;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    configure(h, url, userAgent, session, headerList.get(), errorText, transfer);

    curl_multi_add_handle(multi.get(), h);
    const auto outcome = perform(multi.get(), transfer, session);
    // The easy handle has to leave the multi handle before either is freed, so the outcome is
    // turned into exceptions only after this.
    curl_multi_remove_handle(multi.get(), h);

    // The order matters. A callback that stopped the transfer also leaves a libcurl error, so the
    // stored exception must be looked at before outcome.result, or the caller would get
    // connectionFailed in its place.
    if (outcome.cancelled) {
        throw CancellationError();
    }
    if (transfer.failure) {
        std::rethrow_exception(transfer.failure);
    }
    if (outcome.idle) {
        throw UpdateNetworkError::timedOut();
    }
    if (outcome.result != CURLE_OK) {
        throw transportError(outcome.result, errorText);
    }
    if (!transfer.reader.finished()) {
        // A body without a head does not happen over HTTP; without one there is no status to trust.
        throw UpdateNetworkError::httpStatus(0);
    }
    // A status such as 404 is returned like any other and is the caller's to judge.
    return transfer.reader.head();
}

} // namespace sorvel::update
