// The request operations of the session: each accepts one kind of reply and turns any other into an
// SFTPError with `error`, so callers branch on the code, `alreadyExists`, the origin and the path.
#include "SorvelSFTP/Session/SFTPConnection.h"

#include <QUuid>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Types/SFTPExtensionName.h"
#include "SorvelSFTP/Wire/SFTPExtensionPayload.h"

namespace sorvel::sftp {

namespace {

// False for a reply that is not a status too, so a caller can test a code without first checking
// the kind of reply.
bool isStatus(const SFTPResponse& reply, SFTPStatusCode code)
{
    auto status = reply.statusCode();
    return status && *status == code;
}

// The reply must be a status: the pointer is used unchecked, so callers test isStatus first. The
// reference lives as long as the reply.
const std::string& statusMessage(const SFTPResponse& reply)
{
    return reply.as<SFTPResponse::Status>()->message;
}

// The filename of the first entry of a NAME reply with at least one entry.
std::optional<std::string> firstName(const SFTPResponse& reply)
{
    const auto* name = reply.as<SFTPResponse::Name>();
    // A NAME reply without entries counts as no name, since front() on an empty list is undefined;
    // realpath and readlink then throw it as an unexpected response.
    if (!name || name->entries.empty()) {
        return std::nullopt;
    }
    return name->entries.front().filename;
}

// What an entry of a NAME reply took on the wire: its two strings and its attribute block.
std::size_t listingBytes(const SFTPDirectoryEntry& entry)
{
    const auto& attrs = entry.attrs;
    // The three fours are the length prefixes of the two strings and the flags word of the
    // attribute block. A 5-byte name with an empty longname and with size, owner, permissions and
    // times set comes to 17 + 8 + 8 + 4 + 8 = 45 bytes.
    std::size_t bytes = 4 + entry.filename.size() + 4 + entry.longname.size() + 4;
    bytes += attrs.size ? 8 : 0;
    // The owner and group share one flag and travel as a pair, so either one present means both
    // were sent; the two times below work the same way.
    bytes += attrs.uid || attrs.gid ? 8 : 0;
    bytes += attrs.permissions ? 4 : 0;
    bytes += attrs.accessTime || attrs.modificationTime ? 8 : 0;
    if (!attrs.extended.empty()) {
        // A count of the pairs, then for each pair two length prefixes (8 bytes) and the two
        // strings.
        bytes += 4;
        for (const auto& pair : attrs.extended) {
            bytes += 8 + pair.name.size() + pair.data.size();
        }
    }
    return bytes;
}

} // namespace

std::string SFTPConnection::hiddenSibling(const std::string& path, platform::ServerWorkingKind kind)
{
    return RemotePath::join(RemotePath::parent(path), platform::serverWorkingName(kind));
}

SFTPError SFTPConnection::error(const SFTPResponse& reply, const std::optional<std::string>& path)
{
    if (const auto* status = reply.as<SFTPResponse::Status>()) {
        // The `false` is `alreadyExists`: one reply cannot show it, so mkdirDetectingExists and
        // rename look at the path and build their own error.
        return {status->code, status->message, path, false, SFTPError::Origin::server};
    }
    return SFTPError::badMessage("unexpected response " + std::string(caseName(reply.packetType())));
}

SFTPResponse SFTPConnection::send(SFTPRequest request)
{
    // A refusal by the server comes back as an ordinary reply; what is thrown here is the caller's
    // cancellation or the session's failure. The pending is dropped at once, so its reply can be
    // moved out.
    return start(std::move(request))->takeValue();
}

std::string SFTPConnection::realpath(const std::string& path)
{
    auto reply = send(SFTPRequest::realpath(path));
    if (auto name = firstName(reply)) {
        return *name;
    }
    throw error(reply, path);
}

std::string SFTPConnection::readlink(const std::string& path)
{
    auto reply = send(SFTPRequest::readlink(path));
    if (auto name = firstName(reply)) {
        return *name;
    }
    throw error(reply, path);
}

SFTPAttributes SFTPConnection::stat(const std::string& path)
{
    auto reply = send(SFTPRequest::stat(path));
    if (auto* attrs = reply.as<SFTPResponse::Attrs>()) {
        return std::move(attrs->attrs);
    }
    throw error(reply, path);
}

SFTPAttributes SFTPConnection::lstat(const std::string& path)
{
    auto reply = send(SFTPRequest::lstat(path));
    if (auto* attrs = reply.as<SFTPResponse::Attrs>()) {
        return std::move(attrs->attrs);
    }
    throw error(reply, path);
}

std::optional<SFTPAttributes> SFTPConnection::lstatIfExists(const std::string& path)
{
    auto reply = send(SFTPRequest::lstat(path));
    if (auto* attrs = reply.as<SFTPResponse::Attrs>()) {
        return std::move(attrs->attrs);
    }
    // Just this code means absent. A refusal such as a denied permission still throws, so none
    // never hides an item that could not be looked at. As lstat does not follow links, a link
    // whose target is gone counts as existing.
    if (isStatus(reply, SFTPStatusCode::noSuchFile)) {
        return std::nullopt;
    }
    throw error(reply, path);
}

void SFTPConnection::ok(SFTPRequest request)
{
    // Read before the request is moved into `send`, because the error below still needs it.
    auto path = request.namedPath();
    auto reply = send(std::move(request));
    if (!isStatus(reply, SFTPStatusCode::ok)) {
        throw error(reply, path);
    }
}

SFTPHandle SFTPConnection::open(const std::string& path, SFTPOpenFlags flags, const SFTPAttributes& attributes)
{
    auto reply = send(SFTPRequest::open(path, flags, attributes));
    if (auto* handle = reply.as<SFTPResponse::Handle>()) {
        return std::move(handle->handle);
    }
    throw error(reply, path);
}

void SFTPConnection::close(const SFTPHandle& handle, const std::optional<std::string>& path)
{
    auto reply = send(SFTPRequest::close(handle));
    if (!isStatus(reply, SFTPStatusCode::ok)) {
        throw error(reply, path);
    }
}

// Both caps are checked per reply, before its entries are appended. Everything that fails between
// the open and the EOF goes through the one catch block, which closes the handle.
std::vector<SFTPDirectoryEntry> SFTPConnection::listDirectory(const std::string& path, Longnames longnames,
                                                              std::size_t maxEntries, std::size_t maxBytes)
{
    auto opened = send(SFTPRequest::opendir(path));
    auto* handleReply = opened.as<SFTPResponse::Handle>();
    if (!handleReply) {
        throw error(opened, path);
    }
    const SFTPHandle handle = std::move(handleReply->handle);
    std::vector<SFTPDirectoryEntry> entries;
    std::size_t bytes = 0;
    try {
        for (;;) {
            auto reply = send(SFTPRequest::readdir(handle));
            if (auto* name = reply.as<SFTPResponse::Name>()) {
                // With the default cap, 3,999,950 entries held and 100 more arriving make
                // 4,000,050, which fails; exactly 4,000,000 passes.
                if (entries.size() + name->entries.size() > maxEntries) {
                    throw SFTPError(SFTPStatusCode::badMessage,
                                    "folder listing longer than " + std::to_string(maxEntries) + " entries",
                                    path, false, SFTPError::Origin::client);
                }
                for (auto& entry : name->entries) {
                    // Counted before the longname is dropped, so the byte cap measures what the
                    // server sent and gives the same result for both kinds of listing.
                    bytes += listingBytes(entry);
                    if (longnames == Longnames::drop) {
                        // Swapping with an empty string gives the buffer back at once; clear()
                        // would normally keep its capacity for every entry of the listing.
                        std::string().swap(entry.longname);
                    }
                }
                if (bytes > maxBytes) {
                    throw SFTPError(SFTPStatusCode::badMessage,
                                    "folder listing longer than " + std::to_string(maxBytes) + " bytes", path,
                                    false, SFTPError::Origin::client);
                }
                entries.insert(entries.end(), std::make_move_iterator(name->entries.begin()),
                               std::make_move_iterator(name->entries.end()));
                continue;
            }
            if (isStatus(reply, SFTPStatusCode::eof)) {
                break;
            }
            throw error(reply, path);
        }
    } catch (...) {
        // The handle is closed whatever ended the listing, the caller's cancellation included.
        tidyUp(SFTPRequest::close(handle));
        throw;
    }
    // Outside the try block, so a failure here does not send a second close. The listing is
    // complete by now, so a status that refuses the close is only logged.
    auto closed = send(SFTPRequest::close(handle));
    if (auto code = closed.statusCode(); code && *code != SFTPStatusCode::ok) {
        logEvent(LogLevel::warning, "close after readdir failed", {{"path", path}, {"code", code->description()}});
    }
    return entries;
}

void SFTPConnection::refuseLongerData(std::size_t received, std::uint32_t asked,
                                      const std::optional<std::string>& path)
{
    // A shorter or equal count passes, since a server may answer a READ with less: of 32768 asked,
    // 32768 is accepted and 32769 refused.
    if (received > asked) {
        throw SFTPError(SFTPStatusCode::badMessage, "received more data than asked for", path, false,
                        SFTPError::Origin::client);
    }
}

SFTPResponse SFTPConnection::create(SFTPRequest request, Creation made, const std::string& path,
                                    const Unsettled& unsettled)
{
    const auto sent = std::chrono::steady_clock::now();
    // Outside the try block: when `start` throws there is no pending to settle, and its failure
    // passes straight on.
    auto pending = start(std::move(request));
    try {
        return pending->takeValue();
    } catch (...) {
        // Reached by a cancelled wait or a failed session, not by a refusal, which is returned as
        // a reply. Settling comes first in the condition, so it happens even when no `unsettled`
        // was given.
        if (!settleCreation(pending, made, path) && unsettled) {
            unsettled(std::chrono::steady_clock::now() - sent);
        }
        throw;
    }
}

bool SFTPConnection::settleCreation(const std::shared_ptr<SFTPPending>& creation, Creation made,
                                    const std::string& path) noexcept
{
    const auto reply = tidyUp(creation);
    if (!reply) {
        return false;
    }
    if (made == Creation::file) {
        const auto* handle = reply->as<SFTPResponse::Handle>();
        if (!handle) {
            // Refused: an exclusive open makes nothing, and what stands there is not the caller's.
            return true;
        }
        // The handle is closed before the removal. Its result is ignored, because the removal
        // alone decides what is returned.
        tidyUp(SFTPRequest::close(handle->handle));
    } else if (!isStatus(*reply, SFTPStatusCode::ok)) {
        return true;
    }
    const auto removed =
        tidyUp(made == Creation::folder ? SFTPRequest::rmdir(path) : SFTPRequest::remove(path));
    // An item that is already gone counts as removed, since nothing stands at the path either way.
    // No reply, or any other code, leaves it open and gives false.
    return removed &&
           (isStatus(*removed, SFTPStatusCode::ok) || isStatus(*removed, SFTPStatusCode::noSuchFile));
}

void SFTPConnection::mkdirDetectingExists(const std::string& path, const SFTPAttributes& attributes,
                                          const Unsettled& unsettled)
{
    auto reply = create(SFTPRequest::mkdir(path, attributes), Creation::folder, path, unsettled);
    if (isStatus(reply, SFTPStatusCode::ok)) {
        return;
    }
    // Code 4 is the general failure, which alone does not say whether something is in the way, so
    // only it leads to the lookup below. Other codes already name their reason.
    if (!isStatus(reply, SFTPStatusCode::failure)) {
        throw error(reply, path);
    }
    bool exists = false;
    try {
        exists = lstatIfExists(path).has_value();
    } catch (...) {
        // The follow-up only tells the two refusals apart; its own failure is not the caller's.
    }
    throw SFTPError(SFTPStatusCode::failure, statusMessage(reply), path, exists, SFTPError::Origin::server);
}

// Tries the cheapest way first. Without posix-rename a plain rename is sent even for an overwrite,
// and the target is looked at only after a code 4. Overwriting an existing file "b" with "a" thus
// runs: rename refused with code 4, lstat finds "b", then replaceByParking.
void SFTPConnection::rename(const std::string& from, const std::string& to, bool overwrite, bool posixRename,
                            ActionToken* token)
{
    if (overwrite && posixRename) {
        if (token) {
            token->note("using posix-rename@openssh.com", LogLevel::debug);
        }
        auto reply = send(SFTPRequest::extended(SFTPExtensionName::posixRename,
                                                SFTPExtensionPayload::twoPaths(from, to)));
        if (!isStatus(reply, SFTPStatusCode::ok)) {
            throw error(reply, from);
        }
        return;
    }
    auto reply = send(SFTPRequest::rename(from, to));
    if (isStatus(reply, SFTPStatusCode::ok)) {
        return;
    }
    if (!isStatus(reply, SFTPStatusCode::failure)) {
        throw error(reply, from);
    }
    std::optional<SFTPAttributes> existing;
    try {
        existing = lstatIfExists(to);
    } catch (...) {
    }
    // Covers both a target that is absent and a lookup that failed. In either case the target is
    // not known to be the cause, so the first refusal is reported against `from` and nothing is
    // removed.
    if (!existing) {
        throw error(reply, from);
    }
    if (!overwrite) {
        // Names `to`, unlike the errors above, because the item standing there is what blocks the
        // rename.
        throw SFTPError(SFTPStatusCode::failure, statusMessage(reply), to, true, SFTPError::Origin::server);
    }
    if (token) {
        token->note("destination exists, removing before rename (no posix-rename)", LogLevel::info);
    }
    if (existing->isDirectory()) {
        // Only an empty folder can be removed, so nothing but the folder itself is lost if the rename
        // then fails.
        ok(SFTPRequest::rmdir(to));
        ok(SFTPRequest::rename(from, to));
        return;
    }
    replaceByParking(from, to, token);
}

void SFTPConnection::replaceByParking(const std::string& from, const std::string& to, ActionToken* token)
{
    // Where an overwritten file or link waits until the rename that replaces it has succeeded.
    const std::string parked = hiddenSibling(to, platform::ServerWorkingKind::parked);
    // The sequence runs to its end whatever happens to the caller: a wait given up after the target was
    // parked would leave it under its hidden name.
    withoutCancellation([&] {
        // If this first step is refused nothing has moved yet, and its error goes to the caller as
        // it is. Once it succeeds, nothing stands at `to` until the next rename.
        ok(SFTPRequest::rename(to, parked));
        try {
            ok(SFTPRequest::rename(from, to));
        } catch (...) {
            // Puts the old item back. Should that fail as well, it stays under its hidden name,
            // and the log entry records both paths so that it can be found.
            try {
                ok(SFTPRequest::rename(parked, to));
            } catch (...) {
                logEvent(LogLevel::error, "could not restore the item set aside for a rename",
                         {{"path", to}, {"parked", parked}}, std::current_exception());
            }
            // The inner handler has ended, so this rethrows the failure of the rename itself, not
            // that of the restore.
            throw;
        }
        // The new item is in place by now, so a leftover parked item does not fail the rename; it
        // is noted on the token if there is one.
        try {
            ok(SFTPRequest::remove(parked));
        } catch (...) {
            if (token) {
                token->note("replaced item not removed", LogLevel::warning, {{"parked", parked}});
            }
        }
    });
}

} // namespace sorvel::sftp
