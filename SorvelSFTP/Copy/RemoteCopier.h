// One item (a file, a link or a whole folder tree) copied from one path to another on the same server,
// over one session, with nothing written locally. Regular files are duplicated by the server itself
// ("copy-data", a range at a time) when it offers that, else streamed: eight reads in flight through
// one handle, their bytes written at the same offsets through another, writes awaited in batches.
// Folders are made owner-writable first and take their own permissions and times after their
// contents, deepest first. A file whose copy fails is removed, its handles closed, even while the copy
// is being cancelled; one whose removal the server did not confirm is named as left behind, and so is
// a file, link or root folder whose creation the server never answered.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "SorvelSFTP/Session/SFTPConnection.h"
#include "SorvelSFTP/Transfer/UnfinishedUploads.h"
#include "SorvelSFTP/Types/SFTPAttributes.h"
#include "SorvelSFTP/Types/SFTPHandle.h"

namespace sorvel::sftp {

class RemoteCopier {
public:
    // The running total of acknowledged bytes; called from the copy's threads and the session's reader,
    // possibly at once and out of order.
    using Progress = std::function<void(std::int64_t bytesCopied)>;

    // `chunk` is held between 1 and 4,294,967,295; files are copied `concurrency / 2` at a time, at least 1.
    RemoteCopier(std::shared_ptr<SFTPConnection> connection, bool serverSide, std::int64_t chunk,
                 std::int64_t concurrency, Progress progress = {});

    // Nothing may exist at `destination`. Returns the bytes copied. Errors pass unchanged; what was
    // copied before a failure stays, and a partial file only where its removal was not confirmed.
    std::int64_t copyTree(const std::string& source, const std::string& destination);

    // The partial files a failed or cancelled copy may have left: those whose removal the server did
    // not confirm (it failed, or no answer came within the clean-up's bound), and those whose creation
    // it never answered. Requests the copy had already sent may still be running at the server and
    // write to them. In the order they failed.
    std::vector<std::string> leftBehind() const;
    // What the copy knew of a file it left behind when it was cut, as an upload's cut is kept: what the
    // server acknowledged of what was written there (the bytes streamed, or the ranges it copied itself,
    // as the source held them right after), and the size the file was to have. None for a path it did
    // not leave.
    std::optional<UnfinishedUploads::Cut> cutOf(const std::string& path) const;

    // Streaming keeps this many reads out per file, and awaits its writes once this many are out.
    static constexpr std::size_t readWindow = 8;
    static constexpr std::size_t writeBatch = 33;
    // The server's own copy goes a range of this many bytes a request, this many requests out at once,
    // so that its progress shows and a cut knows how far it got.
    static constexpr std::int64_t copyRange = 16 << 20;
    static constexpr std::size_t copyWindow = 4;

private:
    // Shared with the completion callbacks of writes a failed stream leaves behind.
    struct Counter {
        std::mutex mutex;
        std::int64_t copied = 0;
        Progress progress;

        void add(std::int64_t bytes);
        std::int64_t total();
    };

    void copyLeaf(const std::string& source, const std::string& destination, const SFTPAttributes& attrs);
    // Opens `destination` as a new file of its own (create, exclusive): what stands at the name before is
    // never opened. When the open fails before its answer came (the copy is cancelled, the session ends),
    // the creation is settled before the failure passes on.
    SFTPHandle create(const std::string& destination, const SFTPAttributes& attrs);
    // What the copy does with an item (the root folder, a new file or link) whose creation it could not
    // settle: it names it as left behind.
    SFTPConnection::Unsettled unsettled(const std::string& path);
    void stream(const SFTPHandle& source, const SFTPHandle& destination, const std::string& path,
                const std::shared_ptr<SentBytes>& sent);
    // The server's own copy of the file ("copy-data"), each range it confirms counted and kept in `sent`
    // with the source's bytes there, read right after.
    void serverCopy(const SFTPHandle& source, const SFTPHandle& destination, const std::string& path,
                    std::int64_t size, SentBytes& sent);
    // Up to `length` bytes at `offset`; fewer at the end of the file or where the server refuses.
    Bytes readAt(const SFTPHandle& handle, std::int64_t offset, std::int64_t length, const std::string& path);
    // Sent and awaited; any failure, of the request or its reply, is ignored.
    void quietly(SFTPRequest request) noexcept;
    // The partial file at `path` removed after a failure; it is named as left behind unless the server
    // confirms that nothing stands there any more.
    void removePartial(const std::string& path) noexcept;
    // Names `path` among the partial files left behind.
    void leave(const std::string& path) noexcept;

    std::shared_ptr<SFTPConnection> connection_;
    bool serverSide_;
    std::int64_t chunk_;
    std::int64_t concurrency_;
    std::shared_ptr<Counter> counter_;
    mutable std::mutex leftMutex_;
    std::vector<std::string> left_;
    std::map<std::string, UnfinishedUploads::Cut> cuts_;
};

} // namespace sorvel::sftp
