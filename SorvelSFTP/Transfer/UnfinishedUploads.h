// The files uploads left short under their own names on one server: a new file is written at its final
// name, so when an upload of one fails and its removal fails too (the connection is gone), the partial
// file looks like any other. Kept per server across its connections, and across runs in a file of the
// program's own, so that the folder's next listing, in this run or a later one, can offer it as a
// left-over item. An item goes once the file is gone, made whole, or no longer the one first seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/Bytes.h"
#include "SorvelBase/Transfer/SentBytes.h"
#include "SorvelPlatform/Write/StoreFile.h"

namespace sorvel::sftp {

class UnfinishedUploads {
public:
    // The most a store keeps, and the most bytes its file may hold: a file beyond either is not read.
    static constexpr std::size_t maxItems = 1000;
    static constexpr std::size_t maxFileBytes = 1 << 20;

    // The attributes of the file when a listing last offered it after the upload ended.
    struct Seen {
        std::int64_t size = 0;
        std::int64_t modified = 0; // seconds since 1970, as the server gives them
        std::optional<std::uint32_t> owner;
        std::optional<std::uint32_t> group;
        std::optional<std::uint32_t> mode;
        bool operator==(const Seen&) const = default;
    };
    // The ranges of what the upload sent and the server acknowledged, as SentBytes keeps them.
    static constexpr std::int64_t sampleBytes = SentBytes::sampleBytes;
    static constexpr std::size_t maxSamples = SentBytes::maxSamples;
    using Sample = SentBytes::Sample;
    // What the upload knew of the file when it was cut: what tells the file it left from one put at
    // its path since.
    struct Cut {
        // The bytes the server acknowledged: the file holds at least this many.
        std::int64_t acknowledged = 0;
        std::int64_t at = 0; // when, in seconds since 1970
        // The local file it was copied from (none for a copy within the server), and its size then.
        std::string source;
        std::int64_t sourceSize = 0;
        // Digests of a few ranges within what the server acknowledged, taken from the bytes as they were
        // sent: the file is the upload's only while it still holds them. None where nothing was
        // acknowledged, and in a note of an older store: such a file is never taken for the upload's.
        std::vector<Sample> samples;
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

    // Whether the issue names a file a transfer left short under its own name on a server.
    static bool namesFileLeftShort(const TransferIssue& issue);
    // A cut as the facts of the issue that names its file ("bytesDoneInFile", "fileSize", "localSource",
    // "sentSamples"), and back: none when they do not hold one whole (a fact of the wrong form, or more
    // samples than a cut keeps). The issue's date is the cut's.
    static std::map<std::string, std::string> facts(const Cut& cut);
    static std::optional<Cut> cutOf(const TransferIssue& issue);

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

    // Under the lock.
    mutable std::optional<platform::StoreFile> file_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, Kept> items_;
    mutable std::uint64_t nextOrder_ = 0;
    mutable bool loaded_ = false;
};

} // namespace sorvel::sftp
