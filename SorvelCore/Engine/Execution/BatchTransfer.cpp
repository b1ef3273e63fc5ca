// The one road by which a list of items goes into a folder: it picks the path for the batch (item by
// item, runs onto a network volume, or a server's transfer service) and cuts the batch into the pieces
// that path takes, with a pause and cancellation point before each piece.
#include "SorvelCore/Engine/Execution/BatchTransfer.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/Execution/ItemTransfer.h"
#include "SorvelCore/Engine/Execution/RemoteBatchTransfer.h"
#include "SorvelCore/Engine/Execution/SMBBatch.h"
#include "SorvelCore/Engine/FileOperationEngine.h"

namespace sorvel::core {

namespace {
// The nearest ancestor that exists: a destination folder not made yet is judged by its parent.
std::string existingAncestor(std::string path)
{
    struct stat info {};
    while (path.size() > 1 && ::lstat(path.c_str(), &info) != 0) {
        auto slash = path.find_last_of('/');
        std::string parent = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        if (parent == path) {
            break;
        }
        path = parent;
    }
    return path;
}

// Linux has no local-volume flag; an SMB mount is known by its file-system type. A failing statfs
// counts as a local volume.
bool isSMBVolume(const std::string& path)
{
    struct statfs volume {};
    if (::statfs(existingAncestor(path).c_str(), &volume) != 0) {
        return false;
    }
    auto type = static_cast<unsigned long>(volume.f_type);
    return type == CIFS_SUPER_MAGIC || type == SMB2_SUPER_MAGIC;
}
} // namespace

void BatchTransfer::run(const std::vector<BatchItem>& items, const FileLocation& into, FileOperationKind kind,
                        ExecState& state, ProgressReporter& reporter, bool topLevel) const
{
    if (items.empty()) {
        return;
    }
    if (!items.front().source.sameProvider(into)) {
        if (!into.isLocal()) {
            RemoteBatchTransfer(engine_).run(items, into, kind, state, reporter, topLevel);
        } else {
            download(items, into, kind, state, reporter, topLevel);
        }
        return;
    }

    auto source = engine_.provider(items.front().source);
    const bool networkPath =
        items.size() >= 2 && source->providerID() == "local" && into.isLocal() && isSMBVolume(into.path());
    if (networkPath) {
        ontoNetworkVolume(items, into, kind, *source, state, reporter, topLevel);
        return;
    }
    const ItemTransfer transfer(engine_);
    for (const auto& item : items) {
        FileOperationEngine::checkpoint();
        transfer.run(item, into, kind, *source, state, reporter, topLevel);
    }
}

void BatchTransfer::download(const std::vector<BatchItem>& items, const FileLocation& into, FileOperationKind kind,
                             ExecState& state, ProgressReporter& reporter, bool topLevel) const
{
    const RemoteBatchTransfer remote(engine_);
    std::size_t start = 0;
    while (start < items.size()) {
        std::size_t end = start + 1;
        while (end < items.size() && !items[end].replacing) {
            ++end;
        }
        FileOperationEngine::checkpoint();
        if (start == 0 && end == items.size()) {
            remote.run(items, into, kind, state, reporter, topLevel);
        } else {
            remote.run({items.begin() + static_cast<std::ptrdiff_t>(start),
                        items.begin() + static_cast<std::ptrdiff_t>(end)},
                       into, kind, state, reporter, topLevel);
        }
        start = end;
    }
}

void BatchTransfer::ontoNetworkVolume(const std::vector<BatchItem>& items, const FileLocation& into,
                                      FileOperationKind kind, FileProvider& source, ExecState& state,
                                      ProgressReporter& reporter, bool topLevel) const
{
    const ItemTransfer transfer(engine_);
    auto runnable = [&](const BatchItem& item) {
        return !item.replacing && (kind != FileOperationKind::move ||
                                   FileOperationEngine::movesByCopy(item.source, into.appending(item.name)));
    };
    std::size_t i = 0;
    while (i < items.size()) {
        FileOperationEngine::checkpoint();
        if (!runnable(items[i])) {
            transfer.run(items[i], into, kind, source, state, reporter, topLevel);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < items.size() && runnable(items[end])) {
            ++end;
        }
        std::vector<BatchItem> run(items.begin() + static_cast<std::ptrdiff_t>(i),
                                   items.begin() + static_cast<std::ptrdiff_t>(end));
        if (run.size() < 2 || !SMBBatch(engine_).run(run, into, kind, source, state, reporter, topLevel)) {
            for (const auto& item : run) {
                if (&item != &run.front()) {
                    FileOperationEngine::checkpoint();
                }
                transfer.run(item, into, kind, source, state, reporter, topLevel);
            }
        }
        i = end;
    }
}

} // namespace sorvel::core
