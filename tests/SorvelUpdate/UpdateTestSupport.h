// What the updater's tests share (the engine's and the update manager's): program folders and their
// archives, a process a swap waits for, a signing key of their own with the verifier for it, manifests
// signed by the project's signing tool, and the local HTTPS server they talk to, with a certificate
// of its own that only their sessions trust.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelUpdate/Install/UpdateInstaller.h"
#include "SorvelUpdate/Network/UpdateHTTPS.h"
#include "SorvelUpdate/Verify/UpdateVerifier.h"
#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::update::UpdateInstaller {
// How a failed expectation shows the next launch's account of an update.
inline void PrintTo(const SwapOutcome& outcome, std::ostream* os)
{
    *os << (outcome.installed ? "installed " + outcome.version : "not installed: " + outcome.description());
}
inline void PrintTo(const ProgramPlace& place, std::ostream* os)
{
    *os << place.folder << " (" << place.executable << ")"
        << (place.stagingRoot ? " in " + *place.stagingRoot : "");
}
} // namespace sorvel::update::UpdateInstaller

namespace sorvel::testing {

inline std::string trimmedOutput(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// The error of type `Error` that `body` throws; a test failure when it throws another or none.
template <typename Error> Error thrownBy(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "another error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::logic_error("nothing thrown");
}

// A program folder: its version file and a launcher that notes which version started.
inline void makeProgramFolder(const std::string& folder, const std::string& version,
                              const std::string& id = update::UpdateInstaller::expectedBundleIdentifier)
{
    ::mkdir(folder.c_str(), 0755);
    writeFile(folder + "/version.json", nlohmann::json{{"id", id}, {"version", version}}.dump());
    writeFile(folder + "/sorvel", "#!/bin/sh\necho " + version + " > \"$(dirname \"$0\")/../launched\"\n",
              0755);
}

inline std::string zipOf(const ScratchDir& scratch, const std::string& name,
                         const std::vector<std::string>& items)
{
    const auto archive = scratch / name;
    std::vector<std::string> argv{
        "/bin/sh", "-c",           "cd \"$1\" && shift && exec zip -qry --symlinks \"$@\"",
        "zip",     scratch.path(), archive};
    argv.insert(argv.end(), items.begin(), items.end());
    const auto made = runTool(argv);
    if (made.status != 0) {
        throw std::runtime_error("zip: " + made.output);
    }
    return archive;
}

// A process the swap must wait for: it ends when released, and is reaped at once so that it does not
// linger as a zombie that `kill -0` would still find.
class Blocker {
public:
    Blocker()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Nothing of the test's stays open in it: a staging root's lock among them would be held
            // for as long as it runs.
            const auto reader = static_cast<unsigned>(fds[0]);
            if (reader > 3) {
                ::close_range(3, reader - 1, 0);
            }
            ::close_range(reader + 1, ~0U, 0);
            char c;
            while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(fds[0]);
        release_ = fds[1];
        reaper_ = std::thread([pid = pid_] {
            int status = 0;
            ::waitpid(pid, &status, 0);
        });
    }
    ~Blocker()
    {
        release();
        reaper_.join();
    }
    pid_t pid() const { return pid_; }
    void release()
    {
        if (release_ >= 0) {
            ::close(release_);
            release_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    std::thread reaper_;
};

// An Ed25519 key made by openssl; the public half as the program reads it, through the signing tool.
class UpdateSigningKey {
public:
    explicit UpdateSigningKey(const std::string& folder) : path_(folder + "/signing-key.pem")
    {
        if (runTool({"openssl", "genpkey", "-algorithm", "ed25519", "-out", path_}).status != 0) {
            throw std::runtime_error("openssl genpkey failed");
        }
        const auto printed = runTool({tool(), "--key", path_, "--print-public-key"});
        if (printed.status != 0) {
            throw std::runtime_error("printing the public key failed: " + printed.output);
        }
        publicKeyBase64_ = trimmedOutput(printed.output);
    }

    static std::string tool() { return std::string(SORVEL_SOURCE_DIR) + "/scripts/sign-update-manifest"; }

    const std::string& path() const { return path_; }
    const std::string& publicKeyBase64() const { return publicKeyBase64_; }
    update::UpdateVerifier verifier() const
    {
        return *update::UpdateVerifier::fromPublicKeyBase64(publicKeyBase64_);
    }

    // The manifest the tool writes for `archive`.
    std::string sign(const std::string& archive, const std::string& version, std::int64_t build,
                     const std::string& url, const std::string& minimumSystem = "2.0",
                     const std::string& notesEnglish = "Fixes.",
                     const std::string& notesFrench = "Corrections.") const
    {
        const auto result =
            runTool({tool(), "--key", path_, "--archive", archive, "--version", version, "--build",
                     std::to_string(build), "--min-glibc", minimumSystem, "--url", url, "--notes-en",
                     notesEnglish, "--notes-fr", notesFrench, "--published-at", "2025-06-01T12:00:00Z"});
        if (result.status != 0) {
            throw std::runtime_error("signing failed: " + result.output);
        }
        return result.output;
    }

private:
    std::string path_;
    std::string publicKeyBase64_;
};

// The peer: tests/peers/update_server.py under Debian's python3, on a free port of 127.0.0.1,
// serving the files of `folder()`.
class LocalUpdateServer {
public:
    LocalUpdateServer()
        : files_(scratch_ / "files"), log_(scratch_ / "server.log"), requests_(scratch_ / "requests")
    {
        ::mkdir(files_.c_str(), 0755);
        const auto cert = scratch_ / "cert.pem";
        const auto key = scratch_ / "key.pem";
        const auto made =
            runTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                     "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                     "-addext", "subjectAltName=IP:127.0.0.1"});
        if (made.status != 0) {
            throw std::runtime_error("certificate: " + made.output);
        }
        certificate_ = cert;
        peer_.emplace(std::vector<std::string>{"/usr/bin/python3",
                                               std::string(SORVEL_PEERS_DIR) + "/update_server.py", files_,
                                               cert, key, requests_},
                      log_);
        port_ = peer_->readyPort(log_, "the update server");
    }

    const std::string& folder() const { return files_; }
    const std::string& certificate() const { return certificate_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }

    // A session that trusts this server, with the given limits.
    update::UpdateSession session(std::chrono::milliseconds idle = std::chrono::seconds(15),
                                  std::chrono::milliseconds total = std::chrono::seconds(30)) const
    {
        return update::UpdateSession{idle, total, certificate_};
    }

    void put(const std::string& name, const std::string& content) const
    {
        writeFile(files_ + "/" + name, content);
    }

    // The requests so far, oldest first.
    std::vector<nlohmann::json> requests() const
    {
        std::vector<nlohmann::json> entries;
        std::istringstream lines(readFile(requests_));
        std::string line;
        while (std::getline(lines, line)) {
            entries.push_back(nlohmann::json::parse(line));
        }
        return entries;
    }
    void forgetRequests() const { ::unlink(requests_.c_str()); }

private:
    ScratchDir scratch_;
    std::string files_;
    std::string log_;
    std::string requests_;
    std::string certificate_;
    std::optional<PeerProcess> peer_;
    int port_ = 0;
};

} // namespace sorvel::testing
