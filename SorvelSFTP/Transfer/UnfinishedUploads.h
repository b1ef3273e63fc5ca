// The files uploads left short under their own names on one server: a new file is written at its final
// name, so when an upload of one fails and its removal fails too (the connection is gone), the partial
// file looks like any other. Kept per server across its connections, and across runs in a file of the
// program's own, so that the folder's next listing, in this run or a later one, can offer it as a
// left-over item. An item goes once the file is gone, made whole, or no longer the one first seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::sftp {

class UnfinishedUploads {
public:
    // The most a store keeps, and the most bytes its file may hold: a file beyond either is not read.
    static constexpr std::size_t maxItems = 1000;
    static constexpr std::size_t maxFileBytes = 1 << 20;

    // The attributes of the file when a listing first saw it after the upload ended: what tells it from
    // a file put in its place since. Absent the server's owner, group or mode, those are not compared.
    struct Seen {
        std::int64_t size = 0;
        std::int64_t modified = 0; // seconds since 1970, as the server gives them
        std::optional<std::uint32_t> owner;
        std::optional<std::uint32_t> group;
        std::optional<std::uint32_t> mode;
        bool operator==(const Seen&) const = default;
    };
    // What the upload knew of the file when it was cut: what tells the file it left from one put at
    // its path before any listing saw it.
    struct Cut {
        // The bytes the server acknowledged: a lower bound of what the file holds, from its start on.
        std::int64_t acknowledged = 0;
        std::int64_t at = 0; // when, in seconds since 1970
        // The local file it was copied from, and its size then.
        std::string source;
        std::int64_t sourceSize = 0;
        bool operator==(const Cut&) const = default;
    };
    struct Item {
        std::string path;
        // The size the file was to have; a file at the path that has reached it is no longer short.
        std::int64_t fullSize = 0;
        std::optional<Seen> seen;
        // None for a note of a store written before the cut was kept.
        std::optional<Cut> cut;
        bool operator==(const Item&) const = default;
    };

    // Kept for the run only.
    UnfinishedUploads() = default;
    // Kept in `file` as well: read at the first use (none there holds nothing; one that cannot be read,
    // is too large or is malformed is read as holding nothing, with an error logged) and written whole
    // through the local-write kit's atomic document write at every change.
    explicit UnfinishedUploads(std::string file);

    // Any thread. A note beyond maxItems drops the oldest note.
    void note(const std::string& path, std::int64_t fullSize, std::optional<Cut> cut = std::nullopt);
    void forget(const std::string& path);
    // What a listing found at the item's path, the first time it looks after the upload.
    void saw(const std::string& path, const Seen& seen);
    // Those directly in `folder`, in path order.
    std::vector<Item> in(const std::string& folder) const;

private:
    struct Kept {
        std::int64_t fullSize = 0;
        std::optional<Seen> seen;
        std::optional<Cut> cut;
        std::uint64_t order = 0; // of noting: the oldest goes first when the store is full
    };

    // Under the lock, once: the file is read at the first use, whatever it is.
    void load() const;
    // Under the lock: writes the file, first dropping the oldest notes it would not hold.
    void save();

    const std::optional<std::string> file_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Kept> items_;
    mutable std::uint64_t nextOrder_ = 0;
    mutable bool loaded_ = false;
};

} // namespace sorvel::sftp
