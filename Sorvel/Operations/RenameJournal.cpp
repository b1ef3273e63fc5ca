/*
 * Keeps pending batch renames in a JSON file and, after a failure or a restart, works out from the
 * names that exist how to bring each batch to one end. A change to the file reads it whole, edits
 * the entries and writes them back, all under mutex_; read and write expect their caller to hold
 * it. recover and rollBack hand each batch to settle, which records a change of phase before the
 * renames it allows. settle must be called without the lock, because setPhase and replaceBatch
 * take it themselves and the mutex is not recursive.
 */
#include "Sorvel/Operations/RenameJournal.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelCore/Engine/FileOperationEngine.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::app {

using Phase = RenameJournal::Phase;
using Entry = RenameJournal::Entry;

// The journal stores these words and phaseFromRaw compares against them, so changing one would
// make journals already on disk unreadable.
std::string_view rawValue(Phase phase)
{
    switch (phase) {
    case Phase::direct:
        return "direct";
    case Phase::hiding:
        return "hiding";
    case Phase::naming:
        return "naming";
    case Phase::unnaming:
        return "unnaming";
    }
    return "hiding";
}

namespace {

constexpr const char* listKey = "pendingRenames";

Phase phaseFromRaw(const std::string& raw)
{
    // The list must name each phase: one left out could be written but not read back, and the
    // error below would set the whole journal aside.
    for (auto phase : {Phase::direct, Phase::hiding, Phase::naming, Phase::unnaming}) {
        if (raw == rawValue(phase)) {
            return phase;
        }
    }
    throw DecodingError("Unknown phase of a rename: " + raw);
}

nlohmann::json encode(const std::vector<Entry>& entries)
{
    auto list = nlohmann::json::array();
    for (const auto& entry : entries) {
        nlohmann::json item{{"batch", uuidText(entry.batch)},
                            {"folder", entry.folder},
                            {"temporary", PathCoding::encode(entry.temporary)},
                            {"original", PathCoding::encode(entry.original)},
                            {"phase", std::string(rawValue(entry.phase))}};
        if (entry.target) {
            item["target"] = PathCoding::encode(*entry.target);
        }
        list.push_back(std::move(item));
    }
    return {{listKey, list}};
}

bool isTemporary(const std::string& name)
{
    return name.rfind(RenameJournal::temporaryPrefix, 0) == 0;
}

// One entry, checked: only our own hidden names are ever renamed, and only to and from plain names in
// that folder.
Entry decodeEntry(const nlohmann::json& item)
{
    const auto& object = JSONFields::object(item, "entry");
    Entry entry;
    entry.batch = JSONFields::uuid(object, "batch");
    entry.folder = JSONFields::member(object, "folder").get<FileLocation>();
    entry.temporary = PathCoding::decode(JSONFields::string(object, "temporary"));
    entry.original = PathCoding::decode(JSONFields::string(object, "original"));
    if (auto target = JSONFields::optionalString(object, "target")) {
        entry.target = PathCoding::decode(*target);
        FileNameValidator::validate(*entry.target);
    }
    if (auto phase = JSONFields::optionalString(object, "phase")) {
        entry.phase = phaseFromRaw(*phase);
    }
    FileNameValidator::validate(entry.original);
    if (entry.phase == Phase::direct) {
        if (!entry.temporary.empty() || !entry.target) {
            throw DecodingError("A direct rename names no hidden name, and a new one.");
        }
        return entry;
    }
    FileNameValidator::validate(entry.temporary);
    if (!isTemporary(entry.temporary)) {
        throw DecodingError("Not a temporary name of a rename: " + entry.temporary);
    }
    // settle dereferences the target in every phase but hiding without looking, and relies on this
    // check and the one for direct entries above.
    if (entry.phase != Phase::hiding && !entry.target) {
        throw DecodingError("A rename past its hiding phase names its new name.");
    }
    return entry;
}

struct Decoded {
    std::vector<Entry> entries;
    // The text ended before the document did; `entries` holds those it held whole.
    bool truncated = false;
};

Decoded decode(const std::string& text)
{
    // The entries as the parser completes them: a journal cut short still yields those it held whole.
    std::vector<nlohmann::json> whole;
    auto collect = [&whole](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        // The root object is at depth 0 and its list at 1, so an entry closes at 2, while objects
        // nested in an entry close deeper and are passed over. When the text breaks off inside the
        // third entry, the first two have been collected.
        if (event == nlohmann::json::parse_event_t::object_end && depth == 2) {
            whole.push_back(parsed);
        }
        return true;
    };
    // With exceptions off, text that does not parse gives a discarded value instead of a throw;
    // any syntax error therefore counts as truncated.
    const auto document = nlohmann::json::parse(text, collect, false);
    Decoded decoded;
    if (document.is_discarded()) {
        decoded.truncated = true;
    } else {
        const auto& list = JSONFields::member(JSONFields::object(document, "journal"), listKey);
        if (!list.is_array()) {
            throw DecodingError(std::string(listKey) + " is not a list.");
        }
        whole.assign(list.begin(), list.end());
    }
    for (const auto& item : whole) {
        decoded.entries.push_back(decodeEntry(item));
    }
    if (decoded.truncated && decoded.entries.empty()) {
        throw DecodingError("The journal is not JSON and holds no whole entry.");
    }
    return decoded;
}

// Tells a taken name from other failures. A SorvelError is judged by its kind alone; any other
// exception is judged by the POSIX code beneath it.
bool isAlreadyExists(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SorvelError& e) {
        return e.kind() == SorvelError::Kind::alreadyExists;
    } catch (...) {
    }
    return TransferIssue::underlyingPOSIX(error) == EEXIST;
}

// The batches of the entries, each in the order written, in the order their first entries were.
std::vector<std::vector<Entry>> batchesOf(const std::vector<Entry>& entries)
{
    std::vector<std::vector<Entry>> batches;
    std::unordered_map<QUuid, std::size_t> index;
    for (const auto& entry : entries) {
        // A new batch gets the size of the list before it grows as its index. Entries of batches
        // A, B, A give A index 0 and B index 1: one list with both of A's entries, then one with
        // B's.
        auto [found, added] = index.try_emplace(entry.batch, batches.size());
        if (added) {
            batches.emplace_back();
        }
        batches[found->second].push_back(entry);
    }
    return batches;
}

// The journal's view of the items of one batch: their providers, resolved once per folder.
class BatchNames {
public:
    BatchNames(const core::FileOperationEngine& engine, const ProviderResolver& resolve)
        : engine_(engine), resolve_(resolve)
    {
    }
    bool exists(const Entry& entry, const std::string& name)
    {
        return !name.empty() && provider(entry)->exists(entry.folder.appending(name));
    }
    // Never replaces: a name taken meanwhile fails with alreadyExists.
    void rename(const Entry& entry, const std::string& from, const std::string& to)
    {
        auto& owner = provider(entry);
        engine_.rename(owner->stat(entry.folder.appending(from)), to);
    }

private:
    std::shared_ptr<FileProvider>& provider(const Entry& entry)
    {
        // The slot exists before the provider is resolved, so if resolve_ throws, it stays null
        // and the next call for that folder tries again.
        auto& provider = providers_[entry.folder];
        if (!provider) {
            provider = resolve_(entry.folder);
        }
        return provider;
    }
    const core::FileOperationEngine& engine_;
    const ProviderResolver& resolve_;
    std::unordered_map<FileLocation, std::shared_ptr<FileProvider>> providers_;
};

} // namespace

RenameJournal::RenameJournal(std::string path) : path_(std::move(path)) {}

RenameJournal& RenameJournal::shared()
{
    // Made on first use and never deleted, so the reference stays valid while other statics are
    // destroyed at exit.
    static auto* journal = new RenameJournal(AppPaths::applicationSupport() + "/" + fileName);
    return *journal;
}

// The caller holds mutex_, since this may also move the file aside and rewrite it. A file that
// cannot be opened reads as an empty, undamaged journal, as when no batch is pending.
RenameJournal::Contents RenameJournal::read()
{
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        return {};
    }
    std::stringstream text;
    text << in.rdbuf();
    const auto aside = path_ + ".bad";
    try {
        auto decoded = decode(text.str());
        if (!decoded.truncated) {
            return {std::move(decoded.entries), false};
        }
        // Kept for whoever wants to look; the journal goes on with what it held whole.
        ::rename(path_.c_str(), aside.c_str());
        Log::warning(LogCategory::fileOps, "Damaged rename journal read in part",
                     LogParams{{"path", path_},
                               {"keptAs", aside},
                               {"entries", std::to_string(decoded.entries.size())}});
        try {
            // decode throws when no entry is whole, so the list is not empty here and this writes
            // a file rather than removing one. Once written, it reads as whole, and later reads no
            // longer report the damage.
            write(decoded.entries);
        } catch (const std::exception& error) {
            Log::warning(LogCategory::fileOps, "Rename journal not updated",
                         LogParams{{"path", path_}, {"error", error.what()}});
        }
        return {std::move(decoded.entries), true};
    } catch (const std::exception& error) {
        // An entry that names what is not ours makes the whole journal untrustworthy: it renames nothing.
        ::rename(path_.c_str(), aside.c_str());
        Log::warning(LogCategory::fileOps, "Unreadable rename journal set aside",
                     LogParams{{"path", path_}, {"keptAs", aside}, {"error", error.what()}});
        return {{}, true};
    }
}

void RenameJournal::write(const std::vector<Entry>& entries)
{
    if (entries.empty()) {
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
            Log::warning(LogCategory::fileOps, "Rename journal not cleared",
                         LogParams{{"path", path_}, {"errno", std::to_string(errno)}});
        }
        return;
    }
    platform::writeDocument(path_, encode(entries).dump(2) + "\n");
}

void RenameJournal::add(const std::vector<Entry>& entries)
{
    std::lock_guard lock(mutex_);
    auto all = read().entries;
    all.insert(all.end(), entries.begin(), entries.end());
    write(all);
}

// Changes all entries of the batch in one write, so that settle can take the first entry's phase
// for the whole batch.
void RenameJournal::setPhase(const QUuid& batch, Phase phase)
{
    std::lock_guard lock(mutex_);
    auto all = read().entries;
    for (auto& entry : all) {
        if (entry.batch == batch) {
            entry.phase = phase;
        }
    }
    write(all);
}

// The remaining entries go to the end of the list, after other batches. Unlike in add and
// setPhase, a failed write is logged, not thrown.
void RenameJournal::replaceBatch(const QUuid& batch, const std::vector<Entry>& remaining)
{
    std::lock_guard lock(mutex_);
    auto all = read().entries;
    std::erase_if(all, [&](const Entry& entry) { return entry.batch == batch; });
    all.insert(all.end(), remaining.begin(), remaining.end());
    try {
        write(all);
    } catch (const std::exception& error) {
        Log::warning(LogCategory::fileOps, "Rename journal not updated",
                     LogParams{{"path", path_}, {"error", error.what()}});
    }
}

void RenameJournal::finish(const QUuid& batch, const std::vector<Entry>& kept)
{
    replaceBatch(batch, kept);
}

std::vector<Entry> RenameJournal::entries()
{
    std::lock_guard lock(mutex_);
    return read().entries;
}

// Brings one batch, which must not be empty, to an end. With forward set, a batch in naming is
// completed; otherwise, or when a new name is taken, it is walked back through unnaming and hiding
// to the old names. Each rename first checks which names exist, so an interrupted pass can be run
// again from the phase the journal holds.
void RenameJournal::settle(std::vector<Entry> batch, bool forward, const core::FileOperationEngine& engine,
                           const ProviderResolver& resolveProvider, Recovery& recovery)
{
    const auto id = batch.front().batch;
    auto phase = batch.front().phase;
    auto enter = [&](Phase next) {
        // The file changes first: if setPhase throws, the local phase is still the earlier one and
        // no rename of the new phase has been made.
        setPhase(id, next);
        phase = next;
        for (auto& entry : batch) {
            entry.phase = next;
        }
    };
    BatchNames names(engine, resolveProvider);
    std::vector<Entry> keptHidden;
    bool completed = false;
    try {
        if (phase == Phase::naming && forward) {
            // Every item holds its hidden name: the batch can still end as the user asked.
            completed = true;
            for (const auto& entry : batch) {
                // An item not at its hidden name was renamed earlier or is gone; the tally at the
                // end tells which. If a swap of A and B was cut after the first item became B,
                // only the second is renamed here, to A.
                if (!names.exists(entry, entry.temporary)) {
                    continue;
                }
                try {
                    names.rename(entry, entry.temporary, *entry.target);
                } catch (...) {
                    if (!isAlreadyExists(std::current_exception())) {
                        throw;
                    }
                    // One taken new name turns the whole batch back, items already renamed in this
                    // loop included, so that it does not end half old and half new.
                    completed = false;
                    break;
                }
            }
        }
        if (!completed) {
            if (phase == Phase::naming) {
                enter(Phase::unnaming);
            }
            if (phase == Phase::unnaming) {
                for (auto entry = batch.rbegin(); entry != batch.rend(); ++entry) {
                    // Items go back to hidden names before any old name is given out, since one
                    // item's new name may be another's old one. In a swap, the item now called B
                    // must leave that name before the other can have it back.
                    if (!names.exists(*entry, entry->temporary) && names.exists(*entry, *entry->target)) {
                        names.rename(*entry, *entry->target, entry->temporary);
                    }
                }
                enter(Phase::hiding);
            }
            for (auto entry = batch.rbegin(); entry != batch.rend(); ++entry) {
                if (phase == Phase::direct) {
                    // An item moves back only when its old name is free and its new one is there,
                    // so one never renamed is left alone. A rename that fails here, even on a
                    // taken name, defers the whole batch.
                    if (!names.exists(*entry, entry->original) && names.exists(*entry, *entry->target)) {
                        names.rename(*entry, *entry->target, entry->original);
                    }
                    continue;
                }
                if (!names.exists(*entry, entry->temporary)) {
                    continue;
                }
                try {
                    if (names.exists(*entry, entry->original)) {
                        // Thrown to the handler just below, so that a name already taken and one
                        // taken between this check and the rename end alike: the item keeps its
                        // hidden name.
                        throw SorvelError::alreadyExists(entry->original);
                    }
                    names.rename(*entry, entry->temporary, entry->original);
                } catch (...) {
                    if (!isAlreadyExists(std::current_exception())) {
                        throw;
                    }
                    keptHidden.push_back(*entry);
                }
            }
        }
        // Collected from the last item to the first; turned round, c, a becomes a, c, the batch's
        // own order.
        std::reverse(keptHidden.begin(), keptHidden.end());
        for (const auto& entry : batch) {
            if (std::find(keptHidden.begin(), keptHidden.end(), entry) != keptHidden.end()) {
                recovery.keptHidden.push_back(entry);
            } else if (names.exists(entry, completed ? *entry.target : entry.original)) {
                (completed ? recovery.completed : recovery.restored).push_back(entry);
            } else {
                recovery.missing.push_back(entry);
            }
        }
    } catch (...) {
        // The journal holds the batch in the phase reached; the next start goes on from there.
        Log::warning(LogCategory::fileOps, "Interrupted rename not settled",
                     LogParams{{"folder", batch.front().folder.path()},
                               {"phase", std::string(rawValue(phase))},
                               {"items", std::to_string(batch.size())}},
                     std::current_exception());
        recovery.deferred.insert(recovery.deferred.end(), batch.begin(), batch.end());
        return;
    }
    // At start-up the batch is struck out whole, items kept hidden included. After rollBack those
    // items stay in the journal in the hiding phase, and the next recover tries their old names
    // again.
    replaceBatch(id, forward ? std::vector<Entry>{} : keptHidden);
}

void RenameJournal::rollBack(const QUuid& batch, const core::FileOperationEngine& engine,
                             const ProviderResolver& resolveProvider, Recovery& recovery)
{
    auto pending = entries();
    // Filters a copy, not the journal. A batch the journal does not hold leaves nothing to settle,
    // and recovery stays as it was.
    std::erase_if(pending, [&](const Entry& entry) { return entry.batch != batch; });
    if (!pending.empty()) {
        settle(std::move(pending), false, engine, resolveProvider, recovery);
    }
}

RenameJournal::Recovery RenameJournal::recover(const core::FileOperationEngine& engine,
                                               const ProviderResolver& resolveProvider)
{
    Recovery recovery;
    Contents pending;
    {
        // Held for the read alone, since settle locks for itself. entries would not do here,
        // because it drops the damaged flag.
        std::lock_guard lock(mutex_);
        pending = read();
    }
    recovery.damaged = pending.damaged;
    for (auto& batch : batchesOf(pending.entries)) {
        settle(std::move(batch), true, engine, resolveProvider, recovery);
    }
    if (!pending.damaged) {
        return recovery;
    }
    // A journal cut short may have named more than it still holds: hidden names of ours that it does not
    // name are only reported, never renamed, for nothing says what their names were.
    std::unordered_set<std::string> named;
    std::vector<FileLocation> folders;
    for (const auto& entry : pending.entries) {
        // Taken from the entries as first read, so an item that settle left under its hidden name
        // is not reported a second time as unnamed.
        named.insert(entry.temporary);
        if (std::find(folders.begin(), folders.end(), entry.folder) == folders.end()) {
            folders.push_back(entry.folder);
        }
    }
    // The folders come from the entries read, so a journal set aside whole gives none and nothing
    // is listed. A folder that cannot be listed is logged, and the rest are still looked at.
    for (const auto& folder : folders) {
        try {
            for (const auto& item : resolveProvider(folder)->list(folder, true)) {
                if (isTemporary(item.name) && !named.contains(item.name)) {
                    recovery.unnamed.push_back(item.location);
                }
            }
        } catch (...) {
            Log::warning(LogCategory::fileOps, "Folder of an interrupted rename not listed",
                         LogParams{{"folder", folder.path()}}, std::current_exception());
        }
    }
    return recovery;
}

} // namespace sorvel::app
