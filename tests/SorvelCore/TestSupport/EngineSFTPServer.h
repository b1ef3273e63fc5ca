// A server for the engine's tests: OpenSSH's sftp-server as a child over pipes, behind the tests' relay
// (tests/peers/sftp_relay.py) so that a test can make it refuse to open or remove chosen paths while it
// runs, reached through the program's own SFTP client, provider and transfer service. The transfer
// service is watched: every call is recorded, and a test may act just before one goes to the server.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QUuid>

#include "SorvelBase/Providers/RemoteTransferring.h"
#include "SorvelBase/Transfer/TransferTypes.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "SorvelSFTP/Transfer/SFTPTransferService.h"
#include "tests/Support/ChildSFTPServer.h"

namespace sorvel::testing {

// The real transfer service with each call recorded as "upload|download n" and announced to `before`
// with the call's items and its local or server folder.
class WatchedTransfer final : public RemoteTransferring {
public:
    using Before = std::function<void(const std::vector<TransferItem>& items, const std::string& folder)>;

    explicit WatchedTransfer(std::shared_ptr<RemoteTransferring> real) : real_(std::move(real)) {}

    TransferReport upload(const std::vector<TransferItem>& items, const std::string& remoteDirectory,
                          const ProgressHandler& progress) override
    {
        note("upload", items, remoteDirectory);
        return real_->upload(items, remoteDirectory, progress);
    }
    TransferReport download(const std::vector<TransferItem>& items, const std::string& localDirectory,
                            const ProgressHandler& progress) override
    {
        note("download", items, localDirectory);
        return real_->download(items, localDirectory, progress);
    }

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    Before beforeUpload;
    Before beforeDownload;

private:
    void note(const char* kind, const std::vector<TransferItem>& items, const std::string& folder)
    {
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(std::string(kind) + " " + std::to_string(items.size()));
        }
        const auto& before = std::string(kind) == "upload" ? beforeUpload : beforeDownload;
        if (before) {
            before(items, folder);
        }
    }

    std::shared_ptr<RemoteTransferring> real_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class EngineSFTPServer {
public:
    // `refusals` is the relay's file of refusals, kept beside the test's tree.
    explicit EngineSFTPServer(const std::string& refusals)
        : refusals_(refusals), child_(options(refusals)),
          client_(std::make_shared<sftp::SFTPClient>(child_.channel(), 16)),
          provider_(std::make_shared<sftp::SFTPFileProvider>(id_, client_)),
          transfer_(std::make_shared<WatchedTransfer>(
              std::make_shared<sftp::SFTPTransferService>(client_, nullptr, TransferSettings{})))
    {
    }
    ~EngineSFTPServer() { client_->shutdown(); }
    EngineSFTPServer(const EngineSFTPServer&) = delete;
    EngineSFTPServer& operator=(const EngineSFTPServer&) = delete;

    const QUuid& id() const { return id_; }
    const std::shared_ptr<sftp::SFTPFileProvider>& provider() const { return provider_; }
    const std::shared_ptr<WatchedTransfer>& transfer() const { return transfer_; }

    // From now on the server refuses to open (`verb` "open") or remove ("remove") every path holding
    // `text`, until refuseNothing.
    void refuse(const std::string& verb, const std::string& text) const
    {
        std::ofstream(refusals_, std::ios::app) << verb << ' ' << text << '\n';
    }
    void refuseNothing() const { std::filesystem::remove(refusals_); }

private:
    static ChildSFTPServer::Options options(const std::string& refusals)
    {
        ChildSFTPServer::Options options;
        options.wrapper = {"python3", std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py", "--refusals", refusals, "--"};
        return options;
    }

    QUuid id_ = QUuid::createUuid();
    std::string refusals_;
    ChildSFTPServer child_;
    std::shared_ptr<sftp::SFTPClient> client_;
    std::shared_ptr<sftp::SFTPFileProvider> provider_;
    std::shared_ptr<WatchedTransfer> transfer_;
};

} // namespace sorvel::testing
