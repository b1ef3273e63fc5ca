// libcurl as the program reaches it: not a library the executable needs (so it costs nothing at start),
// loaded on the first call under whichever name Debian ships it, and every kind of value passed on to it
// unchanged, against a plain HTTP server on loopback; where it cannot be loaded, the loader's reasons.
#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <memory>
#include <optional>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

std::string commandOutput(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    char chunk[4096];
    while (pipe && std::fgets(chunk, sizeof chunk, pipe.get()) != nullptr) {
        output += chunk;
    }
    return output;
}

bool libcurlMapped()
{
    return readFile("/proc/self/maps").find("libcurl.so") != std::string::npos;
}

// Python's HTTP server on a free loopback port, serving one folder.
class LoopbackHTTPServer {
public:
    explicit LoopbackHTTPServer(const std::string& folder) : log_(scratch_ / "server.log")
    {
        const std::string script =
            "import functools, http.server\n"
            "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory='" + folder + "')\n"
            "server = http.server.HTTPServer(('127.0.0.1', 0), handler)\n"
            "print('READY', server.server_port, flush=True)\n"
            "server.serve_forever()\n";
        peer_.emplace(std::vector<std::string>{"/usr/bin/python3", "-c", script}, log_);
        port_ = peer_->readyPort(log_, "the HTTP server");
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    ScratchDir scratch_;
    std::string log_;
    std::optional<PeerProcess> peer_;
    int port_ = 0;
};

size_t collect(char* data, size_t size, size_t count, void* into)
{
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

TEST(CurlLibrary, IsNotNeededAtStartIsLoadedOnFirstUseAndPassesEveryKindOfValueOn)
{
    const std::string needed = commandOutput("readelf -d /proc/" + std::to_string(::getpid()) + "/exe");
    ASSERT_NE(needed.find("NEEDED"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libcurl"), std::string::npos) << needed;

    ScratchDir files;
    std::string body(1000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<char>('a' + i % 26);
    }
    writeFile(files / "body", body);
    LoopbackHTTPServer server(files.path());

    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    ASSERT_TRUE(curl);
    EXPECT_TRUE(libcurlMapped());

    // A string, a long, a function, a pointer and a 64-bit size, each as libcurl reads it: a limit one
    // byte short of the body refuses it; one above 2^32 whose low 32 bits are that short limit lets it
    // through, which the size cut to 32 bits on its way would not.
    auto fetch = [&](curl_off_t limit, std::string& received) {
        received.clear();
        curl_easy_setopt(curl.get(), CURLOPT_URL, server.url("/body").c_str());
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received);
        curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, limit);
        return curl_easy_perform(curl.get());
    };
    std::string received;
    const auto short1 = static_cast<curl_off_t>(body.size()) - 1;
    EXPECT_EQ(fetch(short1, received), CURLE_FILESIZE_EXCEEDED);
    ASSERT_EQ(fetch((curl_off_t{1} << 32) + short1, received), CURLE_OK);
    EXPECT_EQ(received, body);
    long status = 0;
    ASSERT_EQ(curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
    EXPECT_EQ(status, 200);
    EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");

    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    ASSERT_TRUE(url);
    ASSERT_EQ(curl_url_set(url.get(), CURLUPART_URL, "https://127.0.0.1:8443/a/b?c=d", 0), CURLUE_OK);
    char* host = nullptr;
    ASSERT_EQ(curl_url_get(url.get(), CURLUPART_HOST, &host, 0), CURLUE_OK);
    EXPECT_STREQ(host, "127.0.0.1");
    curl_free(host);
}

// Run by the next test in a process of its own, whose loader finds the library files it was given.
TEST(CurlLibrary, DISABLED_LoadInThisProcess)
{
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    std::printf("loaded: %s\nwhy not: %s\n", curl ? "yes" : "no", curl_easy_strerror(CURLE_FAILED_INIT));
}

// OpenSSL's build missing, GnuTLS's (this machine's libcurl under that name) is loaded; with none that
// loads, every name's own failure is said.
TEST(CurlLibrary, IsLoadedUnderEveryNameDebianShipsItUnderAndSaysWhyNoneLoaded)
{
    // Left loaded, as the program leaves it: a library that unloads may leave exit handlers behind.
    void* installed = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(installed, nullptr) << ::dlerror();
    link_map* map = nullptr;
    ASSERT_EQ(::dlinfo(installed, RTLD_DI_LINKMAP, &map), 0);
    const std::string installedPath = map->l_name;
    const char* sonames[] = {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl-nss.so.4"};

    struct Case {
        const char* what;
        bool gnutlsWorks;
        std::string expected;
    };
    const Case cases[] = {
        {"only GnuTLS's loads", true, "loaded: yes\nwhy not: Failed initialization\n"},
        {"none loads", false, "loaded: no\nwhy not: libcurl cannot be loaded (@/libcurl.so.4: file too short; "
                              "@/libcurl-gnutls.so.4: file too short; @/libcurl-nss.so.4: file too short)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir libraries;
        for (const char* soname : sonames) {
            writeFile(libraries / soname, "");
        }
        if (c.gnutlsWorks) {
            ASSERT_EQ(::unlink((libraries / "libcurl-gnutls.so.4").c_str()), 0);
            ASSERT_EQ(::symlink(installedPath.c_str(), (libraries / "libcurl-gnutls.so.4").c_str()), 0);
        }
        std::string expected = c.expected;
        for (auto at = expected.find('@'); at != std::string::npos; at = expected.find('@', at)) {
            expected.replace(at, 1, libraries.path());
        }
        const std::string log = libraries / "run.log";
        PeerProcess run({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                         "--gtest_filter=CurlLibrary.DISABLED_LoadInThisProcess"},
                        log, {{"LD_LIBRARY_PATH", libraries.path()}});
        for (int i = 0; i < 600 && run.running(); ++i) {
            ::usleep(50'000);
        }
        const std::string output = readFile(log);
        EXPECT_NE(output.find(expected), std::string::npos) << output;
    }
}

} // namespace
} // namespace sorvel::testing
