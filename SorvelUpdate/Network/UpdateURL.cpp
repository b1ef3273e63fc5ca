/*
 * Takes the scheme and host out of an address with libcurl's URL parser, after a few tests on the
 * text itself. httpsHost builds on parseUpdateURL, and both report a refused address as an empty
 * optional.
 */
#include "SorvelUpdate/Network/UpdateURL.h"

#include <memory>

#include <curl/curl.h>

#include "SorvelUpdate/Manifest/UpdateText.h"

namespace sorvel::update {

namespace {

struct URLHandleFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which)
{
    char* raw = nullptr;
    if (curl_url_get(handle, which, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    // libcurl allocated the text, so it must go back through curl_free, even if making the string
    // throws.
    std::unique_ptr<char, CurlTextFree> owned(raw);
    return std::string(raw);
}

} // namespace

std::optional<UpdateURL> parseUpdateURL(std::string_view text)
{
    // The parser forgives a missing or empty authority ("https:/h", "https:///h"); an address must
    // name its host where everyone reads it.
    const auto separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0 || separator + 3 >= text.size() ||
        text[separator + 3] == '/' || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::unique_ptr<CURLU, URLHandleFree> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) {
        return std::nullopt;
    }
    return UpdateURL{UpdateText::lowercased(*scheme), UpdateText::lowercased(*host)};
}

std::optional<std::string> httpsHost(std::string_view text)
{
    auto parsed = parseUpdateURL(text);
    if (!parsed || parsed->scheme != "https") {
        return std::nullopt;
    }
    return parsed->host;
}

} // namespace sorvel::update
