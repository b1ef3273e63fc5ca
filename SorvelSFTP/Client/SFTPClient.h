// The SFTP version 3 client of one server connection: it runs the session over a channel of the "sftp"
// subsystem, learns the server's extensions and limits, offers every file operation of the protocol and
// of the extensions the program uses, controls the in-flight request limit and keeps a smoothed round
// trip time. Its fields are fixed once it is built; any number of threads may call it at once, and their
// requests are pipelined by the session.
//
//     auto channel = sshClient->openSubsystem("sftp");
//     auto client = std::make_shared<sftp::SFTPClient>(channel, 16);   // throws when the handshake fails
//     auto home = client->homeDirectory();
//     ...
//     client->shutdown();
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelBase/Model/Bytes.h"
#include "SorvelBase/Providers/SSHChannels.h"
#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/Types/SFTPAttributes.h"
#include "SorvelSFTP/Types/SFTPHandle.h"
#include "SorvelSFTP/Types/SFTPLimits.h"

namespace sorvel::sftp {

class SFTPClient {
public:
    // Runs the version handshake (any version is accepted), asks "limits@openssh.com" when the server
    // lists it, and starts the session's threads, inside the logged action "sftp.connect". A failure
    // shuts the session down and is thrown.
    SFTPClient(std::shared_ptr<SSHDataChannel> channel, std::int64_t maxInFlight);
    // Releases the client only: the session ends with its last holder (see SFTPConnection).
    ~SFTPClient() = default;
    SFTPClient(const SFTPClient&) = delete;
    SFTPClient& operator=(const SFTPClient&) = delete;

    // The session, for the code of the module that sends its own requests.
    const std::shared_ptr<SFTPConnection>& connection() const { return connection_; }
    // Extension name to value, as the VERSION packet listed them (a later pair of a name wins).
    const std::map<std::string, std::string>& extensions() const { return serverExtensions_; }
    const SFTPLimits& limits() const { return serverLimits_; }
    std::uint32_t version() const { return serverVersion_; }
    bool supports(const std::string& extension) const { return serverExtensions_.contains(extension); }

    std::int64_t inFlightHighWaterMark() const { return connection_->limiter().highWaterMark(); }
    std::int64_t maxInFlight() const { return connection_->limiter().currentLimit(); }
    // Below 1 is 1; waiting requests that now fit go at once.
    void setMaxInFlight(std::int64_t limit);
    void resetInFlightHighWaterMark() { connection_->limiter().resetHighWaterMark(); }

    // The smoothed round trip in seconds (0.3 × sample + 0.7 × before); none before the first sample.
    std::optional<double> lastRTT() const { return rtt_.get(); }
    std::optional<double> cachedRTT() const { return rtt_.get(); }
    void recordRTT(double sample);

    std::string realpath(const std::string& path);
    SFTPAttributes stat(const std::string& path);
    SFTPAttributes lstat(const std::string& path);
    void setstat(const std::string& path, const SFTPAttributes& attributes);
    std::string readlink(const std::string& path);
    std::vector<SFTPDirectoryEntry> listDirectory(const std::string& path);
    void mkdir(const std::string& path, const SFTPAttributes& attributes = {});
    void rmdir(const std::string& path);
    void remove(const std::string& path);
    void rename(const std::string& from, const std::string& to, bool overwrite);
    // A code 4 refusal where an item stands at the link path is `alreadyExists`.
    void symlink(const std::string& target, const std::string& at);
    SFTPHandle open(const std::string& path, SFTPOpenFlags flags, const SFTPAttributes& attributes = {});
    // Possibly fewer bytes than asked, never more (a longer reply is a bad message); none at the end
    // of the file.
    std::optional<Bytes> read(const SFTPHandle& handle, std::uint64_t offset, std::uint32_t length);
    void write(const SFTPHandle& handle, std::uint64_t offset, Bytes data);
    SFTPAttributes fstat(const SFTPHandle& handle);
    void fsetstat(const SFTPHandle& handle, const SFTPAttributes& attributes);
    void close(const SFTPHandle& handle);
    // None, without a request, when the server lacks "statvfs@openssh.com".
    std::optional<SFTPStatVFS> statvfs(const std::string& path);
    // False, without a request, when the server lacks "fsync@openssh.com".
    bool fsync(const SFTPHandle& handle);
    // Code 8 "hardlink@openssh.com" when the server lacks the extension.
    void hardlink(const std::string& target, const std::string& at);
    // The server copies the bytes itself; code 8 "copy-data" when it lacks the extension.
    void copyData(const SFTPHandle& from, std::uint64_t readOffset, std::uint64_t length, const SFTPHandle& to,
                  std::uint64_t writeOffset);
    // "home-directory" when offered and answered with a name, else REALPATH ".".
    std::string homeDirectory();
    // One REALPATH "." timed on the uptime clock; records and returns the sample in seconds.
    double ping();
    // Fails every outstanding request with code 7 "SFTP session closed", closes the channel and stops
    // the session's threads; every later request fails with the session's recorded failure.
    void shutdown() noexcept;

private:
    template <typename Body>
    auto logged(const std::string& action, LogParams params, Body&& body);

    std::shared_ptr<SFTPConnection> connection_;
    std::uint32_t serverVersion_ = 0;
    std::map<std::string, std::string> serverExtensions_;
    SFTPLimits serverLimits_;
    Locked<std::optional<double>> rtt_;
};

} // namespace sorvel::sftp
