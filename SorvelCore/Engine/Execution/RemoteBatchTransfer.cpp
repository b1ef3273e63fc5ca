// A batch carried between two providers (upload, download, server to server): the replaced item of a
// download set aside and put back, an upload's replacement written under a hidden name and swapped into
// place, the arrived items recorded, and the originals of a move removed as far as they arrived. Between
// two servers the batch goes through a private relay folder: a download into it, then the upload from it.
#include "SorvelCore/Engine/Execution/RemoteBatchTransfer.h"

#include <algorithm>
#include <sys/stat.h>

#include <QString>

#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Providers/RemoteTransferring.h"
#include "SorvelCore/Engine/Execution/OriginalRemoval.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelCore/Engine/Helpers/RelayFolder.h"
#include "SorvelCore/Engine/Model/OperationError.h"
#include "SorvelCore/Local/Removal/ArrivedOriginals.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Transfer/TransferContext.h"

namespace sorvel::core {

namespace {
// Texts that are canonically equivalent count as equal; letter case counts.
std::string canonical(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

bool atOrBelow(const std::string& path, const std::string& top)
{
    return path == top || path.rfind(top + "/", 0) == 0;
}

bool continuesOnError()
{
    auto context = TransferContext::current();
    return context && context->continueOnError();
}

bool concernsTheTransfer(const TransferIssue& issue)
{
    return issue.stage != TransferIssue::Stage::setAttributes && issue.stage != TransferIssue::Stage::removeSource;
}
} // namespace

std::optional<std::string> RemoteBatchTransfer::sourcePath(const TransferIssue& issue, const BatchItem& item,
                                                           const FileLocation& into)
{
    const auto src = FileOperationEngine::resolved(item.source).path();
    if (atOrBelow(canonical(issue.sourcePath), canonical(src))) {
        return issue.sourcePath;
    }
    if (!issue.destinationPath) {
        return std::nullopt;
    }
    const auto dst = canonical(FileOperationEngine::resolved(into.appending(item.name)).path());
    const auto given = canonical(*issue.destinationPath);
    if (!atOrBelow(given, dst)) {
        return std::nullopt;
    }
    return src + given.substr(dst.size());
}

void RemoteBatchTransfer::run(const std::vector<BatchItem>& items, const FileLocation& into, FileOperationKind kind,
                              ExecState& state, ProgressReporter& reporter, bool topLevel) const
{
    if (items.empty()) {
        return;
    }
    const auto& first = items.front();
    std::optional<std::int64_t> known = 0;
    std::int64_t count = 0;
    for (const auto& item : items) {
        known = known && item.bytes ? std::optional(*known + *item.bytes) : std::nullopt;
        count += item.items.value_or(1);
    }
    reporter.setFile(first.name);
    const auto unit = reporter.beginUnit();
    UnitClosing closing(reporter, unit, known, count);

    Pass pass{items, into, kind, topLevel, state, nullptr, std::nullopt, {}, {}, {}, {}};
    // A download replaces on the local disk, where the old item can wait in the Trash.
    if (into.isLocal() && first.replacing &&
        !engine_.attempt(state, TransferIssue::Stage::replaceExisting, first.source, *first.replacing,
                         first.items.value_or(1),
                         [&] { pass.aside = Replacement(engine_).setAside(*first.replacing, state); })) {
        run({items.begin() + 1, items.end()}, into, kind, state, reporter, topLevel);
        return;
    }

    const auto sent = hideReplacements(pass);
    pass.target = engine_.provider(into);
    snapshotOriginals(pass);
    const auto mark = state.reportedCount();
    bool done = false;
    try {
        done = engine_.attempt(state, TransferIssue::Stage::remote, first.source, into.appending(first.name), count,
                               [&] { send(sent, into, unit, reporter, state); });
    } catch (...) {
        dropHidden(pass);
        putBackFirst(pass);
        throw;
    }
    if (!done) {
        dropHidden(pass);
        putBackFirst(pass);
        return;
    }
    pass.issues = state.reportedSince(mark);
    placeHidden(pass);
    recordArrived(pass);
    putBackFirst(pass);
    if (kind == FileOperationKind::move) {
        removeOriginals(pass);
    }
}

void RemoteBatchTransfer::putBackFirst(Pass& pass) const
{
    if (pass.aside) {
        Replacement(engine_).putBack(*pass.aside, pass.state);
        pass.aside.reset();
    }
}

std::vector<BatchItem> RemoteBatchTransfer::hideReplacements(Pass& pass) const
{
    // On a server the transfer service would write over the old item; the new one travels under a hidden
    // name instead and takes the old one's place only once it is complete.
    std::vector<BatchItem> sent = pass.items;
    pass.hiddenNames.assign(pass.items.size(), std::nullopt);
    if (!pass.into.isLocal()) {
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (sent[i].replacing) {
                pass.hiddenNames[i] = Replacement::arrivingName();
                sent[i].name = *pass.hiddenNames[i];
                sent[i].replacing.reset();
            }
        }
    }
    return sent;
}

void RemoteBatchTransfer::dropHidden(const Pass& pass) const
{
    for (std::size_t i = 0; i < pass.hiddenNames.size(); ++i) {
        if (pass.hiddenNames[i]) {
            dropHidden(*pass.target, pass.into.appending(*pass.hiddenNames[i]),
                       pass.into.appending(pass.items[i].name), Copy::partial);
        }
    }
}

RemoteBatchTransfer::Dropped RemoteBatchTransfer::dropHidden(FileProvider& target, const FileLocation& hidden,
                                                             const FileLocation& destination,
                                                             Copy copy) noexcept
{
    std::optional<Dropped> dropped;
    try {
        target.cleaningUp([&] {
            if (Replacement::standsAt(target, hidden) == false) {
                dropped = Dropped::absent;
                return;
            }
            target.removeItem(hidden);
            dropped = Dropped::removed;
        });
    } catch (...) {
        // A hidden copy is ours, not the user's; it costs only space, and the folder's left-over scan
        // finds it by its name. It is not said to be gone.
    }
    if (dropped) {
        return *dropped;
    }
    try {
        Log::warning(LogCategory::fileOps, "Unfinished copy left under its hidden name",
                     LogParams{{"path", FileOperationEngine::logPath(hidden)},
                               {"whole", copy == Copy::partial ? "false" : "true"}});
        if (auto context = TransferContext::current()) {
            TransferIssue issue;
            issue.sourcePath = hidden.path();
            issue.destinationPath = destination.path();
            issue.sourceIsRemote = hidden.isRemote();
            issue.destinationIsRemote = destination.isRemote();
            issue.stage = TransferIssue::Stage::writeDestination;
            issue.domain = IssueDomain::sorvel;
            issue.code = static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover);
            switch (copy) {
            case Copy::partial:
                issue.message = "an unfinished item is left under a hidden name on the server";
                break;
            case Copy::whole:
                issue.facts[IssueFact::wholeCopy] = "true";
                issue.message = "the new item arrived whole and waits under a hidden name on the server";
                break;
            case Copy::placing:
                issue.facts[IssueFact::wholeCopy] = "true";
                issue.facts[IssueFact::moveUnconfirmed] = "true";
                issue.message = "the new item arrived whole, and the server did not answer its move into "
                                "place: it stands there, or waits under a hidden name";
                break;
            }
            context->report(issue);
        }
    } catch (...) {
        // Telling never fails the run; the folder's listing offers the item anyway.
    }
    return Dropped::left;
}

void RemoteBatchTransfer::snapshotOriginals(const Pass& pass) const
{
    if (pass.kind != FileOperationKind::move) {
        return;
    }
    for (const auto& item : pass.items) {
        if (item.source.isLocal()) {
            for (auto& object : offload([&] { return ArrivedOriginals::snapshot(item.source.path()); })) {
                pass.state.sentOriginals.insert_or_assign(object.source, std::move(object));
            }
        }
    }
}

bool RemoteBatchTransfer::partial(const Pass& pass, const BatchItem& item) const
{
    // What it replaced is all that holds the rest, so it is not deleted for good.
    return std::any_of(pass.issues.begin(), pass.issues.end(), [&](const TransferIssue& issue) {
        return concernsTheTransfer(issue) && sourcePath(issue, item, pass.into);
    });
}

void RemoteBatchTransfer::placeHidden(Pass& pass) const
{
    pass.missing.assign(pass.items.size(), false);
    for (std::size_t i = 0; i < pass.items.size(); ++i) {
        if (!pass.hiddenNames[i]) {
            continue;
        }
        try {
            placeOne(pass, i);
        } catch (...) {
            // Stopped while placing: this one's hidden copy is dealt with already, those placed before it
            // stand under their names, and the hidden copies not reached yet, whole, are ours alone.
            for (std::size_t next = i + 1; next < pass.items.size(); ++next) {
                if (pass.hiddenNames[next]) {
                    dropHidden(*pass.target, pass.into.appending(*pass.hiddenNames[next]),
                               pass.into.appending(pass.items[next].name), Copy::whole);
                }
            }
            throw;
        }
    }
}

void RemoteBatchTransfer::placeOne(Pass& pass, std::size_t i) const
{
    const Replacement replacement(engine_);
    auto& target = *pass.target;
    const auto& item = pass.items[i];
    const auto hidden = pass.into.appending(*pass.hiddenNames[i]);
    const auto destination = pass.into.appending(item.name);
    if (!target.exists(hidden)) {
        pass.missing[i] = true;
        return;
    }
    // The old item, once it is set aside; a move aside that failed or went unanswered settles itself.
    std::optional<Replacement::SetAside> old;
    bool placed = false;
    bool movingIn = false;
    try {
        placed = engine_.attempt(pass.state, TransferIssue::Stage::replaceExisting, item.source, destination,
                                 item.items.value_or(1), [&] {
                                     if (!old && target.exists(destination)) {
                                         old = replacement.setAside(destination, pass.state);
                                     }
                                     movingIn = true;
                                     target.move(hidden, destination);
                                 });
    } catch (...) {
        settleStopped(pass, i, old, movingIn);
        throw;
    }
    if (!placed) {
        pass.missing[i] = true;
        if (old) {
            replacement.putBack(*old, pass.state);
        }
        dropHidden(target, hidden, destination, movingIn ? Copy::placing : Copy::whole);
    } else if (old && partial(pass, item)) {
        replacement.keep(*old, pass.state);
    } else if (old) {
        try {
            target.removeItem(old->staged);
        } catch (...) {
            Log::warning(LogCategory::fileOps, "Replaced item left under its hidden name",
                         LogParams{{"path", FileOperationEngine::logPath(old->staged)}},
                         std::current_exception());
        }
    }
}

void RemoteBatchTransfer::settleStopped(Pass& pass, std::size_t i,
                                        const std::optional<Replacement::SetAside>& old,
                                        bool movingIn) const noexcept
{
    // Perhaps stopped with the move in sent and never answered: the old item goes back where its place
    // is still free, and is kept and named where it is not or nothing can be told.
    auto& target = *pass.target;
    const auto& item = pass.items[i];
    const auto hidden = pass.into.appending(*pass.hiddenNames[i]);
    const auto destination = pass.into.appending(item.name);
    if (old) {
        Replacement(engine_).putBack(*old, pass.state);
    }
    if (dropHidden(target, hidden, destination, movingIn ? Copy::placing : Copy::whole) == Dropped::absent &&
        movingIn && Replacement::standsAt(target, destination) == true) {
        // The move in happened and only its answer was lost: the new item stands in its place, and the
        // run, stopped, leaves its original whole.
        try {
            pass.state.copied.push_back(destination);
            if (pass.topLevel) {
                pass.state.created.push_back(destination);
            }
        } catch (...) {
            // Not recorded: the folder shows it anyway.
        }
    }
}

void RemoteBatchTransfer::recordArrived(Pass& pass) const
{
    const Replacement replacement(engine_);
    const bool lenient = continuesOnError();
    const auto& first = pass.items.front();
    auto& state = pass.state;
    for (std::size_t i = 0; i < pass.items.size(); ++i) {
        const auto& item = pass.items[i];
        const auto destination = pass.into.appending(item.name);
        if (pass.missing[i] || (lenient && !pass.target->exists(destination))) {
            if (item.source == first.source) {
                putBackFirst(pass);
            }
            continue;
        }
        if (pass.aside && item.source == first.source) {
            if (partial(pass, item)) {
                replacement.keep(*pass.aside, state);
            } else {
                replacement.commit(*pass.aside, state);
            }
            pass.aside.reset();
        }
        if (pass.kind == FileOperationKind::move) {
            state.moved.push_back({item.source, destination});
        } else {
            state.copied.push_back(destination);
        }
        if (pass.topLevel) {
            state.created.push_back(destination);
        }
        if (item.replacing && !pass.into.isLocal()) {
            state.notes.push_back(Replacement::replacedPermanentlyNote(item.replacing->name()));
        }
        if (pass.topLevel) {
            std::vector<TransferIssue> problems;
            for (const auto& issue : pass.issues) {
                if (sourcePath(issue, item, pass.into)) {
                    problems.push_back(issue);
                }
            }
            state.addCompleted(item.bytes, item.items.value_or(1), problems);
        }
        pass.arrived.push_back(&item);
    }
}

void RemoteBatchTransfer::keptWhole(Pass& pass, std::size_t from, std::size_t to)
{
    // Every arrived item went down as moved. One whose original is left whole is a copy instead: undoing
    // it removes only the copy, where moving it back would find the original still in its place.
    for (auto i = from; i < to; ++i) {
        const auto destination = pass.into.appending(pass.arrived[i]->name);
        std::erase(pass.state.moved, MovePair{pass.arrived[i]->source, destination});
        pass.state.copied.push_back(destination);
    }
}

std::optional<std::vector<std::string>> RemoteBatchTransfer::failedPaths(const Pass& pass) const
{
    std::vector<std::string> failed;
    for (const auto& issue : pass.issues) {
        if (!concernsTheTransfer(issue)) {
            continue;
        }
        std::vector<std::string> found;
        for (const auto& item : pass.items) {
            if (auto path = sourcePath(issue, item, pass.into)) {
                found.push_back(*path);
            }
        }
        if (found.empty()) {
            Log::notice(
                LogCategory::fileOps, "Originals kept: a problem concerns an unknown item",
                LogParams{{"source", issue.sourcePath}, {"destination", issue.destinationPath.value_or("")}});
            return std::nullopt;
        }
        failed.insert(failed.end(), found.begin(), found.end());
    }
    return failed;
}

void RemoteBatchTransfer::removeOriginals(Pass& pass) const
{
    const auto failed = failedPaths(pass);
    if (!failed) {
        keptWhole(pass, 0, pass.arrived.size());
        return;
    }
    const OriginalRemoval removal(engine_);
    std::size_t next = 0;
    bool inPart = false;
    try {
        for (; next < pass.arrived.size(); ++next) {
            inPart = false;
            FileOperationEngine::checkpoint();
            const auto* item = pass.arrived[next];
            const auto src = FileOperationEngine::resolved(item->source).path();
            std::vector<std::string> under;
            for (const auto& path : *failed) {
                if (atOrBelow(path, src)) {
                    under.push_back(path);
                }
            }
            if (std::find(under.begin(), under.end(), src) != under.end()) {
                keptWhole(pass, next, next + 1);
                continue;
            }
            // Every removal, whole or in part, goes through the walk that checks what arrived first. A
            // move that leaves only what failed behind stays a move, as within one provider.
            inPart = !under.empty();
            if (!removal.removeTransferred(item->source, pass.into.appending(item->name), under, pass.state) &&
                !inPart) {
                keptWhole(pass, next, next + 1);
            }
        }
    } catch (...) {
        // The removals end here: a whole removal that threw failed, and the originals not reached yet
        // stay whole.
        keptWhole(pass, inPart ? next + 1 : next, pass.arrived.size());
        throw;
    }
}

void RemoteBatchTransfer::send(const std::vector<BatchItem>& batch, const FileLocation& into,
                               const ProgressReporter::Unit& unit, ProgressReporter& reporter, ExecState& state) const
{
    if (batch.empty()) {
        return;
    }
    const auto& source = batch.front().source;
    auto service = [this](const FileLocation& side) {
        auto id = *side.serverID();
        auto found = engine_.transferService(id);
        if (!found) {
            throw OperationError::noTransfer(uuidText(id));
        }
        return found;
    };
    auto mapping = [&reporter, unit](double scale, std::int64_t offset) {
        return [&reporter, unit, scale, offset](const TransferProgress& p) {
            reporter.unitTransfer(unit, p, scale, offset);
        };
    };
    auto itemsFrom = [&](auto pathOf) {
        std::vector<TransferItem> items;
        for (const auto& item : batch) {
            items.emplace_back(pathOf(item), item.name,
                               item.replacing ? ConflictResolution::replace : ConflictResolution::merge);
        }
        return items;
    };
    auto ownPath = [](const BatchItem& item) { return FileOperationEngine::resolved(item.source).path(); };
    auto append = [&state](const TransferReport& report) {
        state.notes.insert(state.notes.end(), report.notes.begin(), report.notes.end());
    };

    if (source.isLocal() && into.isRemote()) {
        append(service(into)->upload(itemsFrom(ownPath), into.path(), mapping(1, 0)));
        return;
    }
    if (source.isRemote() && into.isLocal()) {
        append(service(source)->download(itemsFrom(ownPath), into.path(), mapping(1, 0)));
        return;
    }
    if (!source.isRemote() || !into.isRemote()) {
        throw SorvelError::unsupported("transfer " + FileOperationEngine::logPath(source) + " \u2192 " +
                                        FileOperationEngine::logPath(into));
    }

    std::int64_t known = 0;
    for (const auto& item : batch) {
        known += item.bytes.value_or(0);
    }
    RelayFolder relay(known);
    auto first = service(source)->download(itemsFrom(ownPath), relay.path(), mapping(0.5, 0));
    FileOperationEngine::checkpoint();
    std::vector<TransferItem> staged;
    for (const auto& item : batch) {
        auto path = relay.path() + "/" + item.name;
        // A link that arrived is relayed as the link itself, whatever it points to.
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0) {
            staged.emplace_back(path, item.name,
                                item.replacing ? ConflictResolution::replace : ConflictResolution::merge);
        }
    }
    if (staged.empty()) {
        append(first);
        return;
    }
    auto destination = service(into);
    auto second = destination->upload(staged, into.path(), mapping(0.5, first.bytes / 2));
    append(first);
    append(second);
}

} // namespace sorvel::core
