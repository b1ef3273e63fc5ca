// A file provider over a folder of the local disk, for the engine's tests: it serves either local
// paths as they are, or the locations of one made-up server whose paths live below a root folder. Any
// operation can be made to fail through a hook, and a Trash folder can be given or withheld.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

#include "SorvelBase/Providers/FileProvider.h"
#include "tests/SorvelCore/TestSupport/CallHooks.h"

namespace sorvel::testing {

class TestFileProvider : public FileProvider {
public:
    // Called before every operation with its name ("list", "stat", "copy", "move", "remove", "trash",
    // "mkdir") and the location it works on; it may throw to make the operation fail.
    using Hook = CallHooks::Hook;

    // Local paths as they are; items replaced go to `trashFolder` when one is given.
    static std::shared_ptr<TestFileProvider> local(std::optional<std::string> trashFolder = std::nullopt);
    // Server paths "/x" live at root + "/x".
    static std::shared_ptr<TestFileProvider> server(QUuid serverID, std::string root,
                                                    std::optional<std::string> trashFolder = std::nullopt);

    void setHook(Hook hook);
    // Every operation as "name path", in call order.
    std::vector<std::string> calls() const;
    // The disk path of a location this provider serves.
    std::string diskPath(const FileLocation& location) const;
    FileLocation locationOf(const std::string& providerPath) const;

    std::string providerID() const override;
    ProviderCapabilities capabilities() const override;
    std::vector<FileItem> list(const FileLocation& folder, bool includeHidden) override;
    FileItem stat(const FileLocation& location) override;
    bool exists(const FileLocation& location) noexcept override;
    void createDirectory(const FileLocation& location) override;
    void move(const FileLocation& source, const FileLocation& destination) override;
    void copy(const FileLocation& source, const FileLocation& destination,
              const CopyProgress& progress) override;
    void removeItem(const FileLocation& location) override;
    std::optional<FileLocation> moveToTrash(const FileLocation& location) override;
    std::optional<SpaceInfo> spaceInfo(const FileLocation& location) override;

    TestFileProvider(std::optional<QUuid> serverID, std::string root, std::optional<std::string> trashFolder);

protected:
    void enter(const std::string& operation, const FileLocation& location);

private:
    FileItem itemAt(const FileLocation& location) const;

    std::optional<QUuid> serverID_;
    std::string root_;
    std::optional<std::string> trashFolder_;
    CallHooks hooks_;
};

} // namespace sorvel::testing
