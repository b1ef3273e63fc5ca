// The merge of a folder into an existing folder of the same name, level by level: folder pairs are
// merged in turn, every other child replaces its namesake or arrives new, and a moved folder that has
// been emptied is removed at the end of its level.
#include "SorvelCore/Engine/Execution/FolderMerge.h"

#include <cerrno>
#include <unordered_map>

#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Engine/Execution/BatchTransfer.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Helpers/NameKey.h"

namespace sorvel::core {

std::optional<std::vector<FileItem>> FolderMerge::listForMerge(FileProvider& owner, const FileLocation& folder,
                                                               TransferIssue::Stage stage, const FileLocation& source,
                                                               const FileLocation& into, ExecState& state) const
{
    std::optional<std::vector<FileItem>> items;
    if (!engine_.attempt(state, stage, source, into, 1, [&] { items = owner.list(folder, true); })) {
        return std::nullopt;
    }
    return items;
}

void FolderMerge::run(const FileLocation& source, const FileLocation& into, FileOperationKind kind, bool ci,
                      ExecState& state, ProgressReporter& reporter) const
{
    auto sourceProvider = engine_.provider(source);
    auto destinationProvider = engine_.provider(into);
    auto sourceItems =
        listForMerge(*sourceProvider, source, TransferIssue::Stage::scanSource, source, into, state);
    if (!sourceItems) {
        return;
    }
    auto destinationItems =
        listForMerge(*destinationProvider, into, TransferIssue::Stage::writeDestination, source, into, state);
    if (!destinationItems) {
        return;
    }
    // On a volume that tells letter cases apart names match as bytes: a decomposed name and its
    // precomposed twin are two different files there.
    std::unordered_map<std::string, FileItem> index;
    for (const auto& item : *destinationItems) {
        index.insert_or_assign(nameKey(item.name, ci), item);
    }

    std::vector<BatchItem> pending;
    std::unordered_map<std::string, std::string> claimed;
    for (const auto& child : *sourceItems) {
        FileOperationEngine::checkpoint();
        // Case twins meet one place where letter case does not tell names apart: the first one takes it,
        // the second stays where it is with an issue of its own, and never replaces the first's copy.
        const auto key = nameKey(child.name, ci);
        if (auto [first, isNew] = claimed.try_emplace(key, child.name); !isNew) {
            auto identity = ErrorIdentity::posix(EEXIST, into.appending(child.name).path());
            identity.message = L("\u201c%@\u201d and \u201c%@\u201d cannot both exist here.", first->second, child.name);
            engine_.absorb(std::make_exception_ptr(SorvelError::system(identity)), TransferIssue::Stage::writeDestination,
                   FileOperationEngine::resolved(child.location), into.appending(child.name), 1);
            continue;
        }
        auto match = index.find(key);
        const FileItem* namesake = match == index.end() ? nullptr : &match->second;
        if (namesake && child.kind == FileKind::directory && namesake->kind == FileKind::directory) {
            run(FileOperationEngine::resolved(child.location), FileOperationEngine::resolved(namesake->location), kind, ci,
                state, reporter);
            continue;
        }
        BatchItem item{FileOperationEngine::resolved(child.location), child.name, std::nullopt, std::nullopt, std::nullopt};
        if (namesake) {
            item.replacing = FileOperationEngine::resolved(namesake->location);
        }
        if (!isDirectoryLike(child.kind)) {
            item.bytes = child.size.value_or(0);
        }
        pending.push_back(std::move(item));
    }
    BatchTransfer(engine_).run(pending, into, kind, state, reporter, false);

    if (kind == FileOperationKind::move) {
        try {
            if (sourceProvider->list(source, true).empty()) {
                sourceProvider->removeItem(source);
            }
        } catch (...) {
            // The emptied folder stays; that loses nothing.
        }
    }
}

} // namespace sorvel::core
