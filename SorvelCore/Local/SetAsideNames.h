// The names that the items a replacement kept under hidden names had at their places, so that Restore
// gives each back as it was, in this run or a later one. A name is noted when a replacement keeps its
// item (on the local disks or on a server) and forgotten once the item is restored or removed. Kept in
// "set-aside-names.json" in the program's support folder:
//     {"version":1,"items":[{"location":<FileLocation>,"name":"report.txt"}]}
// Names go through PathCoding. The store is bounded in items and in bytes, the oldest notes going
// first; a file that cannot be read, is too large or is malformed is read as holding nothing, and a
// stored name that is no acceptable name is never given out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelPlatform/Write/StoreFile.h"

namespace sorvel::core {

class SetAsideNames {
public:
    static constexpr std::size_t maxItems = 1000;
    static constexpr std::size_t maxFileBytes = 1 << 20;

    explicit SetAsideNames(std::string file);
    // The store of the program's support folder as it is now.
    static std::shared_ptr<SetAsideNames> shared();

    // Any thread. A failure to write the file is logged; the note still serves this run.
    void note(const FileLocation& kept, const std::string& name) noexcept;
    void forget(const FileLocation& kept) noexcept;
    // The name the item now at `kept` had, when one was noted.
    std::optional<std::string> nameOf(const FileLocation& kept) const;

private:
    struct Kept {
        std::string name;
        std::uint64_t order = 0; // of noting: the oldest goes first when the store is full
    };

    // Under the lock, once: the file is read at the first use, whatever it holds.
    void load() const;
    // Under the lock: writes the file, first dropping the oldest notes it would not hold.
    void save();

    // Under the lock, but for its path.
    mutable platform::StoreFile file_;
    mutable std::mutex mutex_;
    mutable std::unordered_map<FileLocation, Kept> items_;
    mutable std::uint64_t nextOrder_ = 0;
    mutable bool loaded_ = false;
};

} // namespace sorvel::core
