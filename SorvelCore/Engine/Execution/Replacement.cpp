// Replacing an existing item without losing it: it is set aside under a hidden sibling name before the
// new item is written, put back when the new item does not arrive, and moved to the Trash (deleted where
// there is none) only once the new item stands, so that no crash leaves neither at the place.
#include "SorvelCore/Engine/Execution/Replacement.h"

#include "SorvelCore/Engine/FileOperationEngine.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Local/SetAsideNames.h"
#include "SorvelCore/Util/NameUtil.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelPlatform/Paths/PhysicalPath.h"
#include "SorvelPlatform/Trash/Trash.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {

namespace {
std::int64_t changeTime(const struct stat& st)
{
    return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

} // namespace

bool Replacement::inFreedesktopTrash(const FileLocation& location) noexcept
{
    if (!location.isLocal()) {
        return false;
    }
    try {
        return platform::Trash::itemInTrash(location.path()).trashedPath == location.path();
    } catch (...) {
        return false;
    }
}

TrashPair Replacement::trashPair(const FileLocation& original, const FileLocation& inTrash)
{
    TrashPair pair{original, inTrash, std::nullopt};
    if (!inFreedesktopTrash(inTrash)) {
        return pair;
    }
    struct stat st {};
    if (::lstat(inTrash.path().c_str(), &st) != 0) {
        return pair;
    }
    try {
        pair.entry = TrashEntryIdentity{platform::Trash::itemInTrash(inTrash.path()).deletionDate,
                                        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                        changeTime(st)};
    } catch (...) {
        // An entry without a readable .trashinfo is told apart by its places alone.
    }
    return pair;
}

bool Replacement::trashHoldsAnotherItem(const TrashPair& pair)
{
    if (!pair.original.isLocal() || !pair.inTrash.isLocal()) {
        return false;
    }
    platform::TrashedItem entry;
    try {
        entry = platform::Trash::itemInTrash(pair.inTrash.path());
    } catch (...) {
        return false;
    }
    if (pair.entry) {
        struct stat st {};
        if (entry.deletionDate != pair.entry->deletionDate || ::lstat(pair.inTrash.path().c_str(), &st) != 0 ||
            static_cast<std::uint64_t>(st.st_dev) != pair.entry->device ||
            static_cast<std::uint64_t>(st.st_ino) != pair.entry->inode || changeTime(st) != pair.entry->changed) {
            return true;
        }
    }
    return platform::physicalPath(entry.originalPath) != platform::physicalPath(pair.original.path());
}

std::string Replacement::replacedPermanentlyNote(const std::string& name)
{
    return L("\u201c%@\u201d was replaced permanently (no Trash on that volume).", name);
}

std::string Replacement::setAsideName(const FileLocation& folder)
{
    return folder.isRemote() ? platform::serverWorkingName(platform::ServerWorkingKind::parked)
                             : platform::workingName(platform::WorkingKind::replaced);
}

std::string Replacement::arrivingName()
{
    return platform::serverWorkingName(platform::ServerWorkingKind::upload);
}

bool Replacement::isNoTrash(const std::exception_ptr& error)
{
    // The freedesktop Trash layer reports a volume without a Trash as a plain system error, so the
    // identity is taken the general way rather than only from errors that describe themselves.
    auto identity = TransferIssue::identity(error);
    return identity.domain == IssueDomain::posix && (identity.code == ENOTSUP || identity.code == EOPNOTSUPP);
}

Replacement::SetAside Replacement::setAside(const FileLocation& existing, ExecState& state) const
{
    auto owner = engine_.provider(existing);
    auto parent = existing.parent().value_or(existing);
    const SetAside aside{parent.appending(setAsideName(parent)), existing};
    try {
        owner->move(existing, aside.staged);
    } catch (...) {
        // Nothing is said of the move before it is known what it did.
        const auto moved = standsAt(*owner, aside.staged);
        if (moved != false) {
            putBack(aside, *owner, state, moved.has_value());
        }
        throw;
    }
    return aside;
}

std::optional<bool> Replacement::standsAt(FileProvider& provider, const FileLocation& location) noexcept
{
    std::optional<bool> found;
    try {
        provider.cleaningUp([&] {
            try {
                provider.stat(location);
                found = true;
            } catch (const SorvelError& error) {
                if (error.kind() == SorvelError::Kind::notFound) {
                    found = false;
                }
            }
        });
    } catch (...) {
        // Unknown: the provider could not tell.
    }
    return found;
}

void Replacement::commit(const SetAside& aside, ExecState& state) const noexcept
{
    std::shared_ptr<FileProvider> owner;
    try {
        owner = engine_.provider(aside.staged);
    } catch (...) {
        keep(aside, state);
        return;
    }
    if (owner->capabilities().contains(ProviderCapabilities::trash)) {
        try {
            // The Trash lists it, and puts it back, under the name and place it had before it was set aside.
            if (auto inTrash = owner->moveToTrashAs(aside.staged, aside.original)) {
                state.trashed.push_back(trashPair(aside.original, *inTrash));
                return;
            }
        } catch (...) {
            if (!isNoTrash(std::current_exception())) {
                Log::warning(LogCategory::fileOps, "Replaced item could not go to the Trash",
                             LogParams{{"path", FileOperationEngine::logPath(aside.staged)}}, std::current_exception());
                keep(aside, state);
                return;
            }
        }
    }
    try {
        owner->removeItem(aside.staged);
        Log::notice(LogCategory::fileOps, "No Trash on the volume: replaced item deleted",
                    LogParams{{"path", FileOperationEngine::logPath(aside.original)}});
        state.notes.push_back(replacedPermanentlyNote(aside.original.name()));
    } catch (...) {
        Log::warning(LogCategory::fileOps, "Replaced item left under its hidden name",
                     LogParams{{"path", FileOperationEngine::logPath(aside.staged)}}, std::current_exception());
    }
}

void Replacement::keep(const SetAside& aside, ExecState& state, Kept why) const noexcept
{
    try {
        Log::warning(LogCategory::fileOps, "Replaced item left under its hidden name",
                     LogParams{{"path", FileOperationEngine::logPath(aside.staged)},
                               {"original", FileOperationEngine::logPath(aside.original)},
                               {"why", why == Kept::incomplete   ? "incomplete"
                                       : why == Kept::notPutBack ? "notPutBack"
                                                                 : "unconfirmed"}});
        SetAsideNames::shared()->note(aside.staged, aside.original.name());
        if (why != Kept::unconfirmed) {
            state.moved.push_back({aside.original, aside.staged});
        }
        auto context = TransferContext::current();
        if (!context) {
            return;
        }
        TransferIssue issue;
        issue.sourcePath = aside.staged.path();
        issue.destinationPath = aside.original.path();
        issue.sourceIsRemote = aside.staged.isRemote();
        issue.destinationIsRemote = aside.original.isRemote();
        issue.stage = TransferIssue::Stage::replaceExisting;
        issue.domain = IssueDomain::sorvel;
        issue.code = static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover);
        if (why != Kept::incomplete) {
            issue.facts[IssueFact::notPutBack] = "true";
        }
        switch (why) {
        case Kept::incomplete:
            issue.message = L("\u201c%@\u201d could not be replaced whole; the item that stood there is kept "
                              "as \u201c%@\u201d.",
                              aside.original.name(), aside.staged.name());
            break;
        case Kept::notPutBack:
            issue.message = L("The item that stood at \u201c%@\u201d could not be put back; it waits beside "
                              "its place as \u201c%@\u201d.",
                              aside.original.name(), aside.staged.name());
            break;
        case Kept::unconfirmed:
            issue.facts[IssueFact::moveUnconfirmed] = "true";
            issue.message = L("The move of \u201c%@\u201d aside was not confirmed: it is in its place, or "
                              "waits beside it as \u201c%@\u201d.",
                              aside.original.name(), aside.staged.name());
            break;
        }
        context->report(issue);
    } catch (...) {
        // Telling about the kept item must not undo the work around it; the log line above stands.
    }
}

void Replacement::putBack(const SetAside& aside, ExecState& state) const noexcept
{
    std::shared_ptr<FileProvider> owner;
    try {
        // A cancelled run still finds the provider of the place.
        owner = withoutCancellation([&] { return engine_.provider(aside.original); });
    } catch (...) {
        // No provider serves the place any more: the item waits where it is, and is told.
        keep(aside, state, Kept::notPutBack);
        return;
    }
    putBack(aside, *owner, state, true);
}

void Replacement::putBack(const SetAside& aside, FileProvider& owner, ExecState& state,
                          bool confirmed) const noexcept
{
    bool back = false;
    try {
        owner.cleaningUp([&] {
            // Something took the place meanwhile (the new item, whose move in was never answered, among
            // them), or nothing can be told: the old item stays where it waits.
            if (standsAt(owner, aside.original).value_or(true)) {
                return;
            }
            owner.move(aside.staged, aside.original);
            back = true;
        });
    } catch (...) {
        Log::warning(LogCategory::fileOps, "Replaced item not put back",
                     LogParams{{"path", FileOperationEngine::logPath(aside.original)}},
                     std::current_exception());
    }
    if (!back) {
        keep(aside, state, confirmed ? Kept::notPutBack : Kept::unconfirmed);
        return;
    }
    Log::info(LogCategory::fileOps, "Replaced item put back",
              LogParams{{"path", FileOperationEngine::logPath(aside.original)}});
}

} // namespace sorvel::core
