// The one road by which a list of items goes into a folder: it picks the path for the batch (item by
// item, runs onto a network volume, or a server's transfer service) and cuts the batch into the pieces
// that path takes, with a pause and cancellation point before each piece.
#include "SorvelCore/Engine/FileOperationEngine.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "SorvelBase/Providers/FileProvider.h"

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

void FileOperationEngine::transferBatch(const std::vector<BatchItem>& items, const FileLocation& into,
                                        FileOperationKind kind, ExecState& state, ProgressReporter& reporter,
                                        bool topLevel) const
{
    if (items.empty()) {
        return;
    }
    if (!items.front().source.sameProvider(into)) {
        if (!into.isLocal()) {
            transferRemote(items, into, kind, state, reporter, topLevel);
            return;
        }
        // A download: every item that replaces something heads its own chunk, because the service
        // sets aside only the existing item of the first one.
        std::size_t start = 0;
        while (start < items.size()) {
            std::size_t end = start + 1;
            while (end < items.size() && !items[end].replacing) {
                ++end;
            }
            checkpoint();
            if (start == 0 && end == items.size()) {
                transferRemote(items, into, kind, state, reporter, topLevel);
            } else {
                transferRemote({items.begin() + static_cast<std::ptrdiff_t>(start),
                                items.begin() + static_cast<std::ptrdiff_t>(end)},
                               into, kind, state, reporter, topLevel);
            }
            start = end;
        }
        return;
    }

    auto source = provider(items.front().source);
    const bool networkPath =
        items.size() >= 2 && source->providerID() == "local" && into.isLocal() && isSMBVolume(into.path());
    if (!networkPath) {
        for (const auto& item : items) {
            checkpoint();
            transferItem(item, into, kind, *source, state, reporter, topLevel);
        }
        return;
    }

    auto runnable = [&](const BatchItem& item) {
        return !item.replacing &&
               (kind != FileOperationKind::move || movesByCopy(item.source, into.appending(item.name)));
    };
    std::size_t i = 0;
    while (i < items.size()) {
        checkpoint();
        if (!runnable(items[i])) {
            transferItem(items[i], into, kind, *source, state, reporter, topLevel);
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < items.size() && runnable(items[end])) {
            ++end;
        }
        std::vector<BatchItem> run(items.begin() + static_cast<std::ptrdiff_t>(i),
                                   items.begin() + static_cast<std::ptrdiff_t>(end));
        if (run.size() < 2 || !transferLocalSMBBatch(run, into, kind, *source, state, reporter, topLevel)) {
            for (const auto& item : run) {
                if (&item != &run.front()) {
                    checkpoint();
                }
                transferItem(item, into, kind, *source, state, reporter, topLevel);
            }
        }
        i = end;
    }
}

} // namespace sorvel::core
