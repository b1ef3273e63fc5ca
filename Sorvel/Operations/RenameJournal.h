// The hidden names a batch rename gives its items between its two phases, written down before the
// first item takes one and struck out when the batch is over. When the program ends in between, the
// next start reads the journal and gives the items their names back, never replacing anything: an
// item whose name was taken meanwhile keeps its hidden name and is reported.
//
// The journal is "pending-renames.json" in the application-support folder:
//     {"pendingRenames":[{"batch":"<UUID>","folder":<FileLocation>,"temporary":".sorvel-rename-…",
//                         "original":"report.txt"}]}
// Names go through PathCoding, so that names that are not UTF-8 come back as the same bytes.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <QUuid>

#include "Sorvel/Operations/OperationServices.h"
#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::core {
class FileOperationEngine;
}

namespace sorvel::app {

class RenameJournal {
public:
    struct Entry {
        QUuid batch;
        FileLocation folder;
        std::string temporary;
        std::string original;
        bool operator==(const Entry&) const = default;
    };

    struct Recovery {
        // Given their names back.
        std::vector<Entry> restored;
        // Their name is taken: they keep the hidden name, and the journal forgets them.
        std::vector<Entry> keptHidden;
        // Could not be looked at or renamed now (a server that does not answer, a failed rename): the
        // journal keeps them for the next start.
        std::vector<Entry> deferred;
    };

    static constexpr const char* fileName = "pending-renames.json";

    explicit RenameJournal(std::string path);
    // The journal in the application-support folder.
    static RenameJournal& shared();

    const std::string& path() const { return path_; }

    // Any thread. Throws when the journal cannot be written: a batch must not give hidden names it
    // could not give back.
    void add(const std::vector<Entry>& entries);
    // Strikes out the batch's entries, except those whose item still has its hidden name.
    void finish(const QUuid& batch, const std::vector<Entry>& stillHidden = {});
    // The pending entries, in the order written. A journal that cannot be decoded is set aside
    // ("pending-renames.json.bad") and read as empty, with a warning in the log.
    std::vector<Entry> entries();

    // Gives every pending item its name back through the engine; blocking, off the main thread.
    Recovery recover(const core::FileOperationEngine& engine, const ProviderResolver& resolveProvider);

private:
    std::vector<Entry> read();
    void write(const std::vector<Entry>& entries);

    std::string path_;
    std::mutex mutex_;
};

} // namespace sorvel::app
