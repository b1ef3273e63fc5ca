/*
 * Copies a file, link or folder tree between two paths of one server. The tree entry point looks
 * at the source once, makes the folders, runs the leaf copy over the remaining entries with
 * bounded concurrency, and then sets folder permissions and times. A regular file goes either
 * through a pipeline of reads and writes or through copy requests the server carries out. Both
 * paths add confirmed bytes to one shared counter and to a per-file record, and a failure uses
 * that record before the partial file is removed. Worker threads share the counter and, under one
 * mutex, the list of items left behind and their records.
 */
#include "SorvelSFTP/Copy/RemoteCopier.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelSFTP/Concurrency/ConcurrentIteration.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Tree/RemoteTree.h"
#include "SorvelSFTP/Types/SFTPExtensionName.h"
#include "SorvelSFTP/Wire/SFTPExtensionPayload.h"
#include "SorvelSFTP/Wire/SFTPPacket.h"

namespace sorvel::sftp {

namespace {

// The file type sits in the bits of the permissions field above the twelve mode bits: 0120777
// masked with 0170000 gives 0120000, a link.
constexpr std::uint32_t typeMask = 0170000;
constexpr std::uint32_t typeSymlink = 0120000;
constexpr std::uint32_t typeRegular = 0100000;

// Owner read, write and search always, so that the contents can be written; the rest from the source.
SFTPAttributes creationAttributes(const SFTPAttributes& source)
{
    SFTPAttributes attrs;
    // Example: a source mode of 0100555 becomes 0055 after the mask and 0755 after the owner bits
    // are added. The type bits are dropped by the same mask.
    attrs.permissions = source.permissions ? ((*source.permissions & 07077) | 0700) : 0755;
    return attrs;
}

// Permissions and times only: size, owner and group are never sent.
SFTPAttributes finalAttributes(const SFTPAttributes& source)
{
    SFTPAttributes attrs;
    // A mode the source did not report stays unset here, so the server is not asked to change it.
    if (source.permissions) {
        attrs.permissions = *source.permissions & 07777;
    }
    attrs.accessTime = source.accessTime;
    attrs.modificationTime = source.modificationTime;
    return attrs;
}

std::string destinationOf(const std::string& root, const std::string& relPath)
{
    // A root such as "/" already ends in a slash and gets no second one.
    return root.ends_with('/') ? root + relPath : root + "/" + relPath;
}

// The size the server gave, held to what a signed count holds.
std::int64_t sizeOf(const SFTPAttributes& attrs)
{
    return static_cast<std::int64_t>(std::min<std::uint64_t>(
        attrs.size.value_or(0), static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
}

void requireOK(const SFTPResponse& reply, const std::string& path)
{
    // A reply that is no status at all has no code, so it is refused just like a status other than
    // ok.
    auto code = reply.statusCode();
    if (!code || *code != SFTPStatusCode::ok) {
        throw SFTPConnection::error(reply, path);
    }
}

} // namespace

void RemoteCopier::Counter::add(std::int64_t bytes)
{
    std::int64_t now = 0;
    {
        std::lock_guard lock(mutex);
        // Comparing with the room that is left avoids overflow in the test itself; a sum that
        // would not fit stays at the maximum.
        copied = bytes > std::numeric_limits<std::int64_t>::max() - copied ? std::numeric_limits<std::int64_t>::max()
                                                                             : copied + bytes;
        now = copied;
    }
    // Called after the lock is released, so a slow report does not hold up other threads that
    // count. The price is that two totals may be reported in the wrong order.
    if (progress) {
        progress(now);
    }
}

std::int64_t RemoteCopier::Counter::total()
{
    std::lock_guard lock(mutex);
    return copied;
}

RemoteCopier::RemoteCopier(std::shared_ptr<SFTPConnection> connection, bool serverSide, std::int64_t chunk,
                           std::int64_t concurrency, Progress progress)
    : connection_(std::move(connection)), serverSide_(serverSide),
      chunk_(std::clamp<std::int64_t>(chunk, 1, std::numeric_limits<std::uint32_t>::max())),
      concurrency_(concurrency), counter_(std::make_shared<Counter>())
{
    // Set before a copy can start, because add() later reads it without the lock.
    counter_->progress = std::move(progress);
}

std::int64_t RemoteCopier::copyTree(const std::string& source, const std::string& destination)
{
    // lstat does not follow a link, so a link given as the source is copied as a link, even when
    // it points to a folder.
    auto attrs = connection_->lstat(source);
    if (!attrs.isDirectory()) {
        // The destination is not created beforehand here: the leaf copy makes the item itself.
        copyLeaf(source, destination, attrs);
        return counter_->total();
    }
    connection_->mkdirDetectingExists(destination, creationAttributes(attrs), unsettled(destination));
    auto entries = RemoteTree::walk(*connection_, source, concurrency_);
    std::vector<RemoteEntry> folders;
    std::vector<RemoteEntry> files;
    for (auto& entry : entries) {
        (entry.isDirectory() ? folders : files).push_back(std::move(entry));
    }
    // One request after another in the order of the walk, so a folder's parent has to come earlier
    // in that list. This must finish before the files start, as they are created inside these
    // folders.
    for (const auto& folder : folders) {
        connection_->ok(SFTPRequest::mkdir(destinationOf(destination, folder.relPath), creationAttributes(folder.attrs)));
    }
    // Example: a concurrency of 5 runs two files at once; 3 gives 1, which makes the loop below
    // copy them one by one with a cancellation check before each.
    std::int64_t limit = concurrency_ >= 2 ? concurrency_ / 2 : 1;
    forEachBounded(files, limit, [&](const RemoteEntry& file) {
        copyLeaf(file.path, destinationOf(destination, file.relPath), file.attrs);
    });
    // A folder's final mode may take away the owner's write or search right, after which items
    // below it could not be reached by path. Deeper folders therefore go first. The files must be
    // complete by now too, since creating an entry changes its folder's modification time.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const RemoteEntry& a, const RemoteEntry& b) { return a.depth > b.depth; });
    for (const auto& folder : folders) {
        connection_->ok(SFTPRequest::setstat(destinationOf(destination, folder.relPath), finalAttributes(folder.attrs)));
    }
    // The root comes last for the same reason: its final mode could bar the way to everything
    // below it.
    connection_->ok(SFTPRequest::setstat(destination, finalAttributes(attrs)));
    return counter_->total();
}

void RemoteCopier::copyLeaf(const std::string& source, const std::string& destination, const SFTPAttributes& attrs)
{
    // Without permissions the kind of the item is unknown, so it is passed over without an error
    // and counts no bytes.
    if (!attrs.permissions) {
        return;
    }
    auto type = *attrs.permissions & typeMask;
    if (type == typeSymlink) {
        // The target text is taken over as it stands, so a relative link resolves from its new
        // place.
        auto target = connection_->readlink(source);
        requireOK(connection_->create(SFTPRequest::symlink(target, destination),
                                      SFTPConnection::Creation::link, destination, unsettled(destination)),
                  destination);
        return;
    }
    // Devices, sockets and pipes are passed over silently.
    if (type != typeRegular) {
        return;
    }
    // Opened before the destination is created, so a source that cannot be read leaves nothing at
    // the new path.
    auto from = connection_->open(source, SFTPOpenFlags::read);
    SFTPHandle to;
    try {
        to = create(destination, attrs);
    } catch (...) {
        // Only the source handle is open at this point. The destination is not removed, because a
        // refused exclusive open means the item there may belong to someone else.
        quietly(SFTPRequest::close(from));
        throw;
    }
    // Shared ownership, because answers to streamed writes may still arrive and update the record
    // after the stream has thrown.
    const auto sent = std::make_shared<SentBytes>();
    try {
        if (serverSide_) {
            serverCopy(from, to, destination, sizeOf(attrs), *sent);
        } else {
            stream(from, to, destination, sent);
        }
        // Has to follow the last confirmed write, since a later write would move the modification
        // time again.
        connection_->ok(SFTPRequest::fsetstat(to, finalAttributes(attrs)));
        connection_->close(to, destination);
        connection_->close(from, source);
    } catch (...) {
        // Both handles are closed before the removal, as some servers refuse to delete a file that
        // is open.
        quietly(SFTPRequest::close(to));
        quietly(SFTPRequest::close(from));
        try {
            const auto at =
                std::chrono::duration_cast<std::chrono::seconds>(WallClock::now().time_since_epoch());
            std::lock_guard lock(leftMutex_);
            // Stored before the removal is tried, so the record is already there once the path is
            // named as left behind. The lock ends with this inner block, which matters because
            // leave() takes the same non-recursive mutex.
            cuts_[destination] = UnfinishedUploads::Cut{
                sent->acknowledgedBytes(), at.count(), {}, sizeOf(attrs), sent->samples()};
        } catch (...) {
            // Out of memory: the file is named without what it holds, and never offered for removal.
        }
        removePartial(destination);
        throw;
    }
}

SFTPHandle RemoteCopier::create(const std::string& destination, const SFTPAttributes& attrs)
{
    SFTPAttributes initial;
    // Reads the permissions without a check: the caller has already returned for an item that has
    // none.
    initial.permissions = *attrs.permissions & 07777;
    auto reply = connection_->create(
        SFTPRequest::open(destination,
                          SFTPOpenFlags::write | SFTPOpenFlags::create | SFTPOpenFlags::exclusive, initial),
        SFTPConnection::Creation::file, destination, unsettled(destination));
    if (auto* handle = reply.as<SFTPResponse::Handle>()) {
        return std::move(handle->handle);
    }
    // Refused: the exclusive open made nothing, and what stands there is not this copy's.
    throw SFTPConnection::error(reply, destination);
}

SFTPConnection::Unsettled RemoteCopier::unsettled(const std::string& path)
{
    // The path is copied into the callback but the copier is held by a bare pointer, so the copier
    // must outlive its use.
    return [this, path](auto) { leave(path); };
}

void RemoteCopier::stream(const SFTPHandle& source, const SFTPHandle& destination, const std::string& path,
                          const std::shared_ptr<SentBytes>& sent)
{
    struct Read {
        std::uint64_t offset;
        std::uint32_t length;
        std::shared_ptr<SFTPPending> pending;
    };
    const auto chunk = static_cast<std::uint32_t>(chunk_);
    std::deque<Read> reads;
    std::vector<std::shared_ptr<SFTPPending>> writes;
    std::uint64_t next = 0;
    bool endOfFile = false;
    auto read = [&](std::uint64_t offset, std::uint32_t length) {
        reads.push_back({offset, length, connection_->start(SFTPRequest::read(source, offset, length))});
    };
    auto awaitWrites = [&] {
        for (auto& write : writes) {
            requireOK(write->takeValue(), path);
        }
        writes.clear();
    };

    checkCancellation();
    for (;;) {
        // Keeps eight reads out until the end is seen. After that no new chunk is asked for, but
        // reads already queued are still taken, since one of them may be the missing rest of a
        // short reply.
        while (!endOfFile && reads.size() < readWindow) {
            read(next, chunk);
            next += chunk;
        }
        if (reads.empty()) {
            break;
        }
        auto oldest = std::move(reads.front());
        reads.pop_front();
        // Waits for the oldest read even if later ones were answered first. Each read carries its
        // own offset, so the order of writing does not affect the content.
        auto reply = oldest.pending->takeValue();
        if (auto code = reply.statusCode(); code && *code == SFTPStatusCode::eof) {
            endOfFile = true;
        } else if (auto* data = reply.as<SFTPResponse::Data>()) {
            auto received = data->data.size();
            // Asking again would get the same nothing for ever.
            if (received == 0) {
                throw SFTPError(SFTPStatusCode::badMessage, "empty data reply before end of file", path, false,
                                SFTPError::Origin::client);
            }
            // A reply longer than asked would be written over the bytes of the following chunk.
            SFTPConnection::refuseLongerData(received, oldest.length, path);
            auto bytes = static_cast<std::int64_t>(received);
            // Must be taken before the write below moves the data away.
            auto taken = std::make_shared<const SentBytes::Taken>(
                SentBytes::take(static_cast<std::int64_t>(oldest.offset), data->data));
            // The callback holds shared pointers and not the copier, since it may run after the
            // stream has given up. Bytes count only on an ok answer; a refused write adds nothing
            // here and is thrown when the batch is awaited.
            writes.push_back(
                connection_->start(SFTPRequest::write(destination, oldest.offset, std::move(data->data)),
                                   [counter = counter_, bytes, sent, taken](const SFTPOutcome& outcome) {
                                       const auto* written = outcome.response();
                                       auto status = written ? written->statusCode() : std::nullopt;
                                       if (status && *status == SFTPStatusCode::ok) {
                                           sent->acknowledged(*taken);
                                           counter->add(bytes);
                                       }
                                   }));
            // A short reply before the end would leave a gap: the rest is asked for at the back of the queue.
            if (received < oldest.length) {
                // Example: 20,000 bytes received of 32,768 asked at offset 0 leads to a read of
                // 12,768 bytes at offset 20,000.
                auto got = static_cast<std::uint32_t>(received);
                read(oldest.offset + got, oldest.length - got);
            }
        } else {
            throw SFTPConnection::error(reply, path);
        }
        // Waiting here bounds the writes outstanding and brings a refusal to light before the
        // whole file has been read.
        if (writes.size() >= writeBatch) {
            awaitWrites();
        }
        checkCancellation();
    }
    // The caller sets the times and closes the handle next, so the remaining writes must be
    // confirmed first.
    awaitWrites();
}

void RemoteCopier::serverCopy(const SFTPHandle& source, const SFTPHandle& destination,
                              const std::string& path, std::int64_t size, SentBytes& sent)
{
    struct Range {
        std::int64_t offset;
        std::int64_t length;
        std::shared_ptr<SFTPPending> pending;
    };
    std::deque<Range> ranges;
    std::int64_t next = 0;
    bool last = false;
    // No more out than the session lets out at once: a request waiting for a slot would keep the
    // answers already in from being counted.
    const auto window = static_cast<std::size_t>(std::clamp<std::int64_t>(
        connection_->limiter().currentLimit(), 1, static_cast<std::int64_t>(copyWindow)));
    checkCancellation();
    // While the last range is not yet sent, the inner loop adds at least one, as the window is
    // never below 1. The queue is therefore not empty when its front is taken.
    while (!last || !ranges.empty()) {
        while (!last && ranges.size() < window) {
            // The last range goes to the end of the source as it stands then, as a copy of the whole
            // file in one request would.
            last = size - next <= copyRange;
            // Example: 40 MiB goes as 16, 16 and a last range of 8 MiB, which is sent with length
            // 0, meaning up to the end. An empty file still sends one such request.
            const auto length = last ? size - next : copyRange;
            const auto offset = static_cast<std::uint64_t>(next);
            ranges.push_back({next, length,
                              connection_->start(SFTPRequest::extended(
                                  SFTPExtensionName::copyData,
                                  SFTPExtensionPayload::copyData(source, offset, last ? 0 : copyRange,
                                                                 destination, offset)))});
            next += length;
        }
        auto oldest = std::move(ranges.front());
        ranges.pop_front();
        requireOK(oldest.pending->takeValue(), path);
        // Runs in this thread once the range is confirmed, with no completion callback, which is
        // why the record can be passed by plain reference here.
        sent.acknowledged(
            SentBytes::take(oldest.offset, oldest.length, [&](std::int64_t offset, std::int64_t length) {
                return readAt(source, offset, length, path);
            }));
        counter_->add(oldest.length);
        checkCancellation();
    }
}

Bytes RemoteCopier::readAt(const SFTPHandle& handle, std::int64_t offset, std::int64_t length,
                           const std::string& path)
{
    Bytes bytes;
    while (static_cast<std::int64_t>(bytes.size()) < length) {
        // A server may answer with fewer bytes than asked, so each round asks for what is still
        // missing, starting right behind what has arrived.
        const auto asked = static_cast<std::uint32_t>(length - static_cast<std::int64_t>(bytes.size()));
        auto reply =
            connection_
                ->start(SFTPRequest::read(handle, static_cast<std::uint64_t>(offset) + bytes.size(), asked))
                ->takeValue();
        auto* data = reply.as<SFTPResponse::Data>();
        // The end of the file, or a refusal: what was read is what there is.
        if (!data || data->data.empty()) {
            break;
        }
        SFTPConnection::refuseLongerData(data->data.size(), asked, path);
        bytes.insert(bytes.end(), data->data.begin(), data->data.end());
    }
    return bytes;
}

void RemoteCopier::quietly(SFTPRequest request) noexcept
{
    // Whatever became of the task, and no longer than a server that still answers takes.
    connection_->tidyUp(std::move(request));
}

void RemoteCopier::removePartial(const std::string& path) noexcept
{
    // No reply leaves the code empty, which is treated like a refusal: the path is named as left
    // behind. A file that is already gone counts as removed.
    const auto reply = connection_->tidyUp(SFTPRequest::remove(path));
    const auto code = reply ? reply->statusCode() : std::nullopt;
    if (code && (*code == SFTPStatusCode::ok || *code == SFTPStatusCode::noSuchFile)) {
        return;
    }
    leave(path);
}

void RemoteCopier::leave(const std::string& path) noexcept
{
    try {
        // Leaf copies in several threads may fail at once, so the list is changed under the lock.
        std::lock_guard lock(leftMutex_);
        left_.push_back(path);
    } catch (...) {
        // Out of memory: the folder's listing still shows the file.
    }
}

std::vector<std::string> RemoteCopier::leftBehind() const
{
    std::lock_guard lock(leftMutex_);
    return left_;
}

std::optional<UnfinishedUploads::Cut> RemoteCopier::cutOf(const std::string& path) const
{
    std::lock_guard lock(leftMutex_);
    // Records are also kept for files whose removal then succeeded, so the list of left items
    // decides first. A link, a folder or a file whose creation was not settled can be in the list
    // without a record, which gives none as well.
    if (std::find(left_.begin(), left_.end(), path) == left_.end()) {
        return std::nullopt;
    }
    auto found = cuts_.find(path);
    return found == cuts_.end() ? std::nullopt : std::optional(found->second);
}

} // namespace sorvel::sftp
