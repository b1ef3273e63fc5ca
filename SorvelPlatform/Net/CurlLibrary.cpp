// libcurl is loaded when the program first asks for it, not when the program starts: only the updater
// and the network browser's device names use it, both later and off the UI thread, and the library
// brings 26 others with it (its TLS, SSH, LDAP, Kerberos and IDN back ends), which the dynamic loader
// would otherwise map and relocate before main on every start.
//
// The functions of libcurl this project calls are defined here, each forwarding to the library's own,
// looked up on its first call. Nothing links libcurl itself; a curl function not defined here is an
// undefined reference at link time, and goes here too. Where the library cannot be loaded, every
// function answers as libcurl answers a failed initialisation (no handle, CURLE_FAILED_INIT), so the
// update check and the name lookups report an error, saying why the library did not load, and the rest
// of the program runs on.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <dlfcn.h>
#include <string>

namespace {

// The names Debian ships libcurl under, each with the same interface: OpenSSL's build (libcurl4, which
// scripts/install-deps installs), then GnuTLS's and NSS's, one of which a desktop often has instead.
constexpr const char* sonames[] = {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl-nss.so.4"};

struct Library {
    void* handle = nullptr;
    // The loader's own reason for each name that failed, when none loaded.
    std::string failure;
};

const Library& library()
{
    static const Library loaded = [] {
        Library result;
        std::string reasons;
        for (const char* soname : sonames) {
            if (void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
                result.handle = handle;
                return result;
            }
            const char* reason = ::dlerror();
            reasons += (reasons.empty() ? "" : "; ") + std::string(reason != nullptr ? reason : soname);
        }
        result.failure = "libcurl cannot be loaded (" + reasons + ")";
        return result;
    }();
    return loaded;
}

template <typename F> F resolved(const char* name)
{
    void* const handle = library().handle;
    return handle != nullptr ? reinterpret_cast<F>(::dlsym(handle, name)) : nullptr;
}

// The library's own function of this name, looked up once; null when the library or the name is missing.
#define SORVEL_CURL_FUNCTION(name)                                                                        \
    static const auto real = resolved<decltype(&::name)>(#name)

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    SORVEL_CURL_FUNCTION(curl_global_init);
    return real != nullptr ? real(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void)
{
    SORVEL_CURL_FUNCTION(curl_easy_init);
    return real != nullptr ? real() : nullptr;
}

// The one value after the option is a long, a pointer, a function pointer or a curl_off_t by the
// option's number, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    SORVEL_CURL_FUNCTION(curl_easy_setopt);
    if (real == nullptr) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(curl, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = real(curl, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = real(curl, option, va_arg(arguments, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = real(curl, option, va_arg(arguments, curl_off_t));
    } else {
        result = real(curl, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_perform(CURL* curl)
{
    SORVEL_CURL_FUNCTION(curl_easy_perform);
    return real != nullptr ? real(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl)
{
    SORVEL_CURL_FUNCTION(curl_easy_cleanup);
    if (real != nullptr) {
        real(curl);
    }
}

// Every piece of information is written through the one pointer after its name.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    SORVEL_CURL_FUNCTION(curl_easy_getinfo);
    if (real == nullptr) {
        return CURLE_FAILED_INIT;
    }
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = real(curl, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

const char* curl_easy_strerror(CURLcode code)
{
    SORVEL_CURL_FUNCTION(curl_easy_strerror);
    return real != nullptr ? real(code) : library().failure.c_str();
}

void curl_free(void* p)
{
    SORVEL_CURL_FUNCTION(curl_free);
    if (real != nullptr) {
        real(p);
    }
}

curl_slist* curl_slist_append(curl_slist* list, const char* data)
{
    SORVEL_CURL_FUNCTION(curl_slist_append);
    return real != nullptr ? real(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    SORVEL_CURL_FUNCTION(curl_slist_free_all);
    if (real != nullptr) {
        real(list);
    }
}

CURLM* curl_multi_init(void)
{
    SORVEL_CURL_FUNCTION(curl_multi_init);
    return real != nullptr ? real() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl)
{
    SORVEL_CURL_FUNCTION(curl_multi_add_handle);
    return real != nullptr ? real(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl)
{
    SORVEL_CURL_FUNCTION(curl_multi_remove_handle);
    return real != nullptr ? real(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    SORVEL_CURL_FUNCTION(curl_multi_perform);
    return real != nullptr ? real(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    SORVEL_CURL_FUNCTION(curl_multi_cleanup);
    return real != nullptr ? real(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued)
{
    SORVEL_CURL_FUNCTION(curl_multi_info_read);
    return real != nullptr ? real(multi, queued) : nullptr;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs, int* ready)
{
    SORVEL_CURL_FUNCTION(curl_multi_poll);
    return real != nullptr ? real(multi, extra, extraCount, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi)
{
    SORVEL_CURL_FUNCTION(curl_multi_wakeup);
    return real != nullptr ? real(multi) : CURLM_BAD_HANDLE;
}

CURLU* curl_url(void)
{
    SORVEL_CURL_FUNCTION(curl_url);
    return real != nullptr ? real() : nullptr;
}

void curl_url_cleanup(CURLU* handle)
{
    SORVEL_CURL_FUNCTION(curl_url_cleanup);
    if (real != nullptr) {
        real(handle);
    }
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags)
{
    SORVEL_CURL_FUNCTION(curl_url_get);
    return real != nullptr ? real(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags)
{
    SORVEL_CURL_FUNCTION(curl_url_set);
    return real != nullptr ? real(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

} // extern "C"
