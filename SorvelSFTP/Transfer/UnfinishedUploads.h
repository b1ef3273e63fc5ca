// The files uploads of this run left short under their own names on one server: a new file is written
// at its final name, so when an upload of one fails and its removal fails too (the connection is
// gone), the partial file looks like any other. Kept per server for the run, across its connections,
// so that the folder's next listing can offer it as a left-over item.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sorvel::sftp {

class UnfinishedUploads {
public:
    struct Item {
        std::string path;
        // The size the file was to have; a file at the path that has reached it is no longer short.
        std::int64_t fullSize = 0;
        bool operator==(const Item&) const = default;
    };

    // Any thread.
    void note(const std::string& path, std::int64_t fullSize);
    void forget(const std::string& path);
    // Those directly in `folder`, in path order.
    std::vector<Item> in(const std::string& folder) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::int64_t> items_;
};

} // namespace sorvel::sftp
