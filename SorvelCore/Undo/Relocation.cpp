// Relocation for the undo, over the providers' own calls; across providers a one-item move transfer.
#include "SorvelCore/Undo/Relocation.h"

#include <map>
#include <system_error>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/Helpers/NameKey.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Engine/Progress/ProgressReporter.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Trash/Trash.h"

namespace sorvel::core::Relocation {

namespace {

using Entries = std::map<std::string, FileItem>;

Entries entries(FileProvider& provider, const FileLocation& folder, bool ci)
{
    Entries keyed;
    for (auto& item : provider.list(folder, true)) {
        keyed.insert_or_assign(nameKey(item.name, ci), std::move(item));
    }
    return keyed;
}

bool collides(FileProvider& provider, const FileLocation& source, const FileLocation& destination, bool ci)
{
    auto existing = entries(provider, destination, ci);
    for (const auto& child : provider.list(source, true)) {
        auto match = existing.find(nameKey(child.name, ci));
        if (match == existing.end()) {
            continue;
        }
        if (child.kind != FileKind::directory || match->second.kind != FileKind::directory ||
            collides(provider, child.location, match->second.location, ci)) {
            return true;
        }
    }
    return false;
}

void moveContents(FileProvider& provider, const FileLocation& source, const FileLocation& destination, bool ci)
{
    auto existing = entries(provider, destination, ci);
    for (const auto& child : provider.list(source, true)) {
        checkCancellation();
        auto match = existing.find(nameKey(child.name, ci));
        if (match != existing.end()) {
            moveContents(provider, child.location, match->second.location, ci);
        } else {
            provider.move(child.location, destination.appending(child.name));
        }
    }
    if (provider.list(source, true).empty()) {
        provider.removeItem(source);
    }
}

bool differsOnlyInCase(const FileLocation& a, const FileLocation& b)
{
    return a.path() != b.path() && a.parent() == b.parent() && nameKey(a.name(), true) == nameKey(b.name(), true);
}

} // namespace

void ensureDirectory(const FileOperationEngine& engine, const FileLocation& location)
{
    auto provider = engine.provider(location);
    if (provider->exists(location)) {
        return;
    }
    if (auto parent = location.parent()) {
        ensureDirectory(engine, *parent);
    }
    provider->createDirectory(location);
}

bool mergeBack(const FileLocation& source, const FileLocation& destination, FileProvider& provider)
{
    if (provider.stat(source).kind != FileKind::directory || provider.stat(destination).kind != FileKind::directory) {
        return false;
    }
    const bool ci = FileOperationEngine::isCaseInsensitive(destination);
    if (collides(provider, source, destination, ci)) {
        return false;
    }
    moveContents(provider, source, destination, ci);
    Log::info(LogCategory::fileOps, "Moved contents put back into their folder",
              LogParams{{"from", FileOperationEngine::logPath(source)}, {"to", FileOperationEngine::logPath(destination)}});
    return true;
}

void relocate(const FileOperationEngine& engine, const FileLocation& from, const FileLocation& to,
              bool mergingIntoFolder)
{
    auto parent = to.parent();
    if (!parent) {
        throw OperationError::originalLocationOccupied(to.path());
    }
    ensureDirectory(engine, *parent);
    auto target = engine.provider(to);
    if (from.sameProvider(to)) {
        if (target->exists(to) && !differsOnlyInCase(from, to)) {
            if (mergingIntoFolder && mergeBack(from, to, *target)) {
                return;
            }
            throw OperationError::originalLocationOccupied(to.path());
        }
        target->move(from, to);
        return;
    }
    if (target->exists(to)) {
        throw OperationError::originalLocationOccupied(to.path());
    }
    ExecState state;
    ProgressReporter reporter(0, 1, std::nullopt, nullptr, nullptr);
    engine.transferBatch({BatchItem{from, to.name(), std::nullopt, std::nullopt, std::nullopt}}, *parent,
                         FileOperationKind::move, state, reporter, false);
}

void restoreFromTrash(const FileOperationEngine& engine, const FileLocation& inTrash, const FileLocation& original)
{
    if (!inTrash.isLocal() || !original.isLocal()) {
        relocate(engine, inTrash, original, false);
        return;
    }
    try {
        platform::Trash::itemInTrash(inTrash.path());
    } catch (const std::system_error&) {
        // Not in a freedesktop Trash (a provider's own Trash folder): an ordinary move back.
        relocate(engine, inTrash, original, false);
        return;
    }
    if (auto parent = original.parent()) {
        ensureDirectory(engine, *parent);
    }
    try {
        platform::Trash::restore(inTrash.path(), original.path());
    } catch (const std::system_error& error) {
        if (error.code().value() == EEXIST) {
            throw OperationError::originalLocationOccupied(original.path());
        }
        throw SorvelErrors::posix(error.code().value(), original.path());
    }
}

} // namespace sorvel::core::Relocation
