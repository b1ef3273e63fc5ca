// The server provider on a fresh session of a real server, over pipes or over sshd, with a private
// folder for what a test puts on the server: what the provider tests share.
#pragma once

#include <memory>
#include <string>

#include <QUuid>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "tests/SorvelSFTP/SFTPPeer.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::sftp::test {

inline const QUuid providerServerID = QUuid::fromString(QStringLiteral("{6f1c2a4e-9b3d-4c5e-8f70-112233445566}"));

class ProviderFixture : public ::testing::TestWithParam<Transport> {
protected:
    struct Server {
        ServerVariant variant = ServerVariant::plain;
        // Over pipes only; the scratch folder and the home are opened to nobody.
        bool asNobody = false;
        std::int64_t maxInFlight = 16;
    };

    ProviderFixture() : ProviderFixture(Server{}) {}
    explicit ProviderFixture(Server server) : peer(GetParam())
    {
        if (server.asNobody) {
            ::chmod(dir.path().c_str(), 0755);
            ::chmod(home.path().c_str(), 0755);
            ::chown(home.path().c_str(), testing::nobody, testing::nobody);
        }
        client = std::make_shared<SFTPClient>(peer.open(server.variant, server.asNobody, home.path()),
                                              server.maxInFlight);
        provider = std::make_unique<SFTPFileProvider>(providerServerID, client);
    }
    ~ProviderFixture() override { client->shutdown(); }

    FileLocation at(const std::string& name) const { return FileLocation::remote(providerServerID, dir / name); }

    testing::ScratchDir dir;
    // The account's home, where a server over pipes starts: what it says of "." is whose account it is.
    testing::ScratchDir home;
    SFTPPeer peer;
    std::shared_ptr<SFTPClient> client;
    std::unique_ptr<SFTPFileProvider> provider;
};

} // namespace sorvel::sftp::test
