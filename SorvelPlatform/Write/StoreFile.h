// The program's store files (documents it reads once and rewrites on every change, such as the notes
// of set-aside names and of unfinished uploads): read back with one bounded read, a file that cannot be
// understood kept aside whole rather than written over by the next change, and written atomically.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace sorvel::platform {

// A store file that could not be read or understood. `keptAside` is where it was moved so that the next
// write loses nothing of it; none when even the move failed, and then the store must not be written over.
class StoreUnreadable : public std::runtime_error {
public:
    StoreUnreadable(const std::string& reason, std::optional<std::string> keptAside);
    const std::optional<std::string>& keptAside() const { return keptAside_; }

private:
    std::optional<std::string> keptAside_;
};

// Reads the store file `path` with one bounded read (readDocument: at most `limit` bytes, never through
// a link) and hands its content to `parse`, which throws what it does not understand. False where there
// is no file. Any other failure (a read error, more than `limit` bytes, a refusal of `parse`) moves the
// file aside, without replacing anything, to "<path>.unreadable-<seconds since 1970>" and throws
// StoreUnreadable.
bool readStore(const std::string& path, std::size_t limit,
               const std::function<void(const std::string&)>& parse);

// The shape every store file has, {"version": V, "items": [ … ]}, and its bounds.
struct StoreShape {
    // What the file holds, as its errors name it ("set-aside names").
    const char* what;
    int version;
    std::size_t maxItems;
    std::size_t maxBytes;
};
// Reads a store file of that shape with readStore and hands each item to `each`, which throws what it
// does not understand; another version, or "items" that is not a list of at most maxItems, is not
// understood either. False where there is no file.
bool readStoreItems(const std::string& path, const StoreShape& shape,
                    const std::function<void(const nlohmann::json& item)>& each);

// One store file of that shape, as its store reads it once and writes it at every change. Where what the
// file held could be neither understood nor kept aside, the file stays as it is for the rest of the
// object's life: losing what it held is never the price of a change.
class StoreFile {
public:
    StoreFile(std::string path, const StoreShape& shape);
    const std::string& path() const { return path_; }

    // readStoreItems of the file, throwing what it throws.
    bool readItems(const std::function<void(const nlohmann::json& item)>& each);
    // Keeps the file holding `items`, oldest first, within maxBytes: hands `dropOldest` how many of the
    // oldest must go (none, mostly), then, unless the file must stay as it is, writes the rest through
    // writeDocument, making its folder first. Throws what writeDocument throws; the file is then as it
    // was, and the oldest are dropped all the same.
    void saveItems(const std::vector<nlohmann::json>& items,
                   const std::function<void(std::size_t count)>& dropOldest);

private:
    const std::string path_;
    const StoreShape shape_;
    bool leftInPlace_ = false;
};

} // namespace sorvel::platform
