// What a batch rename is doing, written down before its first item changes name and struck out when
// the batch is over, so that a batch cut short (the program killed, the machine off) is brought to
// one whole state by the next start: every item under its old name, or every item under its new
// name when all of them had reached their hidden temporary names. Nothing is ever replaced, and only
// the names the journal holds are looked at or renamed.
//
// A batch moves through phases, each written before the renames it covers, and in each phase every
// item stands at one of two names, so its place can be told from the names alone:
// - direct: a batch whose new names pass between none of its items; each item at its old or new name;
// - hiding: the items take their hidden names; each at its old or hidden name;
// - naming: every item holds its hidden name, and they take their new names; each at its hidden or
//   new name;
// - unnaming: a batch going back from naming; each at its new or hidden name, until all are hidden
//   again and the batch is back in hiding.
//
// The journal is "pending-renames.json" in the application-support folder:
//     {"pendingRenames":[{"batch":"<UUID>","folder":<FileLocation>,"temporary":".sorvel-rename-…",
//                         "original":"report.txt","target":"Report 1.txt","phase":"naming"}]}
// Names go through PathCoding, so that names that are not UTF-8 come back as the same bytes. An entry
// without a target or phase (written by an earlier version) is in hiding; a direct entry has no
// temporary name.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QUuid>

#include "Sorvel/Operations/OperationServices.h"
#include "SorvelBase/Model/FileLocation.h"
#include "SorvelPlatform/Write/LocalWrite.h"

namespace sorvel::core {
class FileOperationEngine;
}

namespace sorvel::app {

class RenameJournal {
public:
    enum class Phase { direct, hiding, naming, unnaming };

    struct Entry {
        QUuid batch;
        FileLocation folder;
        // Empty in the direct phase.
        std::string temporary;
        std::string original;
        std::optional<std::string> target;
        Phase phase = Phase::hiding;
        bool operator==(const Entry&) const = default;
    };

    struct Recovery {
        // Given their old names back.
        std::vector<Entry> restored;
        // Given their new names: the batch had hidden every item before it ended.
        std::vector<Entry> completed;
        // Their old name is taken by an item outside the batch: they keep the hidden name, and the
        // journal forgets them.
        std::vector<Entry> keptHidden;
        // Neither under their old, hidden nor new name any more: someone moved or removed them.
        std::vector<Entry> missing;
        // Could not be looked at or renamed now (a server that does not answer, a failed rename): the
        // journal keeps their batch, in the phase reached, for the next start.
        std::vector<Entry> deferred;
        // Hidden names of ours in the journal's folders that a damaged journal no longer names; they are
        // left as they are.
        std::vector<FileLocation> unnamed;
        // The journal could not be read to its end; what it held whole was recovered.
        bool damaged = false;
    };

    static constexpr const char* fileName = "pending-renames.json";
    static constexpr std::string_view temporaryPrefix = platform::renamedPrefix;

    explicit RenameJournal(std::string path);
    // The journal in the application-support folder.
    static RenameJournal& shared();

    const std::string& path() const { return path_; }

    // Any thread. Throws when the journal cannot be written: a batch must not change names it could
    // not bring back.
    void add(const std::vector<Entry>& entries);
    // The batch enters a new phase; throws like add, before any rename of that phase is made.
    void setPhase(const QUuid& batch, Phase phase);
    // Strikes out the batch's entries, except those given.
    void finish(const QUuid& batch, const std::vector<Entry>& kept = {});
    // The pending entries, in the order written. A journal that cannot be trusted (entries that name
    // what is not ours) is set aside ("pending-renames.json.bad") and read as empty, with a warning in
    // the log; one cut short is set aside too, and the entries it held whole are read.
    std::vector<Entry> entries();

    // Brings the batch back to its old names, from whatever phase it reached: a batch that failed
    // while the program runs. Blocking, off the main thread. The outcome is added to `recovery`; the
    // journal then holds only what was deferred or kept hidden, in the phase reached.
    void rollBack(const QUuid& batch, const core::FileOperationEngine& engine,
                  const ProviderResolver& resolveProvider, Recovery& recovery);
    // At start-up: settles every pending batch, forwards when it had hidden all its items, else back;
    // blocking, off the main thread.
    Recovery recover(const core::FileOperationEngine& engine, const ProviderResolver& resolveProvider);

private:
    struct Contents {
        std::vector<Entry> entries;
        bool damaged = false;
    };
    Contents read();
    void write(const std::vector<Entry>& entries);
    void settle(std::vector<Entry> batch, bool forward, const core::FileOperationEngine& engine,
                const ProviderResolver& resolveProvider, Recovery& recovery);
    // Replaces the journal's entries of the batch with `remaining` (none strikes the batch out).
    void replaceBatch(const QUuid& batch, const std::vector<Entry>& remaining);

    std::string path_;
    std::mutex mutex_;
};

std::string_view rawValue(RenameJournal::Phase phase);

} // namespace sorvel::app
