#include "SorvelCore/Network/Discovery/MetadataFetch.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "SorvelBase/Concurrency/Cancellation.h"

namespace sorvel::core::MetadataFetch {

namespace {

struct Reply {
    Bytes body;
    std::size_t maxBytes = 0;
};

std::size_t received(char* data, std::size_t size, std::size_t count, void* userdata)
{
    auto* reply = static_cast<Reply*>(userdata);
    const std::size_t length = size * count;
    if (length > reply->maxBytes - reply->body.size()) {
        // A short count ends the transfer with an error.
        return 0;
    }
    reply->body.insert(reply->body.end(), data, data + length);
    return length;
}

int progressed(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return isTaskCancelled() ? 1 : 0;
}

} // namespace

std::optional<Bytes> post(const std::string& url, const Bytes& body, const std::string& userAgent,
                          std::chrono::milliseconds timeout, std::size_t maxBytes)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        return std::nullopt;
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
    for (const char* header : {"Content-Type: application/soap+xml", "Expect:"}) {
        if (auto* appended = curl_slist_append(headers.get(), header)) {
            headers.release();
            headers.reset(appended);
        }
    }
    Reply reply;
    reply.maxBytes = maxBytes;
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy switches off the proxies of the environment as well.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(timeout.count()));
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body.data()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &received);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &progressed);
    if (curl_easy_perform(handle) != CURLE_OK) {
        return std::nullopt;
    }
    return std::move(reply.body);
}

} // namespace sorvel::core::MetadataFetch
