// A folder of this machine as a connected server: OpenSSH's sftp-server serves it to the program's
// own SFTP client and provider, as a connection does. "/a/b" on the server is root + "/a/b".
//
//     SFTPFolderServer server(dir.path());
//     installed.registry->markConnected(server.id(), server.provider());
//     pane->navigate(server.at("/f"));
#pragma once

#include <memory>
#include <string>

#include <QUuid>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "tests/Support/ChildSFTPServer.h"

namespace sorvel::testing {

class SFTPFolderServer {
public:
    explicit SFTPFolderServer(std::string root)
        : root_(std::move(root)), client_(std::make_shared<sftp::SFTPClient>(server_.channel(), 16)),
          provider_(std::make_shared<sftp::SFTPFileProvider>(id_, client_))
    {
    }
    ~SFTPFolderServer() { client_->shutdown(); }
    SFTPFolderServer(const SFTPFolderServer&) = delete;
    SFTPFolderServer& operator=(const SFTPFolderServer&) = delete;

    const QUuid& id() const { return id_; }
    FileLocation at(const std::string& path) const
    {
        return FileLocation::remote(id_, path == "/" ? root_ : root_ + path);
    }
    std::shared_ptr<FileProvider> provider() const { return provider_; }

private:
    QUuid id_ = QUuid::createUuid();
    std::string root_;
    ChildSFTPServer server_;
    std::shared_ptr<sftp::SFTPClient> client_;
    std::shared_ptr<sftp::SFTPFileProvider> provider_;
};

} // namespace sorvel::testing
