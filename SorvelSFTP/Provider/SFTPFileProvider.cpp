/*
 * Answers file operations for one server by turning them into SFTP requests on the client's
 * connection. Most operations first resolve their location with remotePath, then do their work
 * inside mapped, many also inside a logged action. Listing and stat build their items through
 * makeItem, with links looked up by resolveSymlink. The left-over methods share unfinished_, a
 * record of cut uploads that may be absent: a file counts as an upload's remains only after its
 * size and sampled bytes were compared with the cut. Removal has two steps, a plan that holds a
 * listing and a run that uses it.
 */
#include "SorvelSFTP/Provider/SFTPFileProvider.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/Coding/UuidText.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Local/LocalTypes.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/LoggedAction.h"
#include "SorvelLog/Transfer/TransferContext.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSFTP/Concurrency/ConcurrentIteration.h"
#include "SorvelSFTP/Copy/RemoteCopier.h"
#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Removal/RemoteRemoval.h"
#include "SorvelSFTP/Tree/RemoteTree.h"
#include "SorvelSFTP/Types/SFTPExtensionName.h"
#include "SorvelSFTP/Upload/RemoteSwap.h"
#include "SorvelSFTP/Upload/SFTPUploader.h"
#include "SorvelSFTP/Wire/SFTPPacket.h"

namespace sorvel::sftp {

namespace {

// POSIX keeps the file type in the top four of the mode's 16 bits. A folder with mode 0o40755 is
// 0x41ED, and masked with 0xF000 it gives 0x4000, typeDirectory.
constexpr std::uint32_t typeMask = 0xF000;
constexpr std::uint32_t typeDirectory = 0x4000;
constexpr std::uint32_t typeSymlink = 0xA000;
constexpr std::uint32_t typeRegular = 0x8000;

// Gives 0 both when the server sent no permissions and when it sent only permission bits, such as
// 0o644. Callers that must tell the two apart look at attrs.permissions themselves.
std::uint32_t typeBits(const SFTPAttributes& attrs)
{
    return attrs.permissions ? (*attrs.permissions & typeMask) : 0;
}

// Without permissions from the server an entry is never taken for a link, so list and stat send no
// link requests for it.
bool isLink(const SFTPAttributes& attrs)
{
    return attrs.permissions && typeBits(attrs) == typeSymlink;
}

Date secondsDate(std::uint32_t seconds)
{
    return Date{std::chrono::seconds(seconds)};
}

// A name with no extension gets the generic data type at once and is not looked up by name. The
// extension decides only that; the lookup itself takes the full name.
core::LocalTypes::TypeInfo dataType(const std::string& name, const std::optional<std::string>& ext)
{
    if (!ext) {
        return core::LocalTypes::forMimeName(core::LocalTypes::dataType);
    }
    return core::LocalTypes::forFileName(name);
}

// Runs a provider body with its errors turned into the shared errors; cancellation passes unchanged.
template <typename Body> decltype(auto) mapped(Body&& body)
{
    // decltype(auto) hands on exactly what the body returns, void included, so one wrapper serves
    // every operation. Catching everything also covers thrown types that do not derive from
    // std::exception.
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        std::rethrow_exception(sorvelError(std::current_exception()));
    }
}

std::string lowerCased(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, and bytes of a UTF-8 name
    // above 0x7F are negative where char is signed. Taking each as unsigned char avoids that.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// The probe is built from client_, not from the parameter, which has been moved from by then. This
// relies on client_ being declared before probe_ in the class, since members are initialized in
// declaration order.
SFTPFileProvider::SFTPFileProvider(QUuid serverID, std::shared_ptr<SFTPClient> client,
                                   std::shared_ptr<SSHChannelOpening> opener)
    : serverID_(serverID), client_(std::move(client)), opener_(std::move(opener)),
      probe_(std::make_shared<RemoteProbe>(client_->connection(), client_->supports(SFTPExtensionName::statvfs)))
{
}

// Entries are lower case and have no dot, because makeItem lower-cases an extension before looking
// it up here. An entry with a capital letter would never match.
const std::unordered_set<std::string>& SFTPFileProvider::packageExtensions()
{
    static const std::unordered_set<std::string> extensions{
        "app",        "appex",         "bundle",  "framework",    "plugin",     "kext",          "xpc",
        "prefpane",   "qlgenerator",   "mdimporter", "saver",     "rtfd",       "pages",         "numbers",
        "key",        "xcodeproj",     "xcworkspace", "playground", "xcarchive", "dsym",         "photoslibrary",
        "fcpbundle",  "logicx",        "band",    "sparsebundle", "imovielibrary", "scptd",      "wdgt"};
    return extensions;
}

// Reads owner and group names from a listing line in the style of "ls -l". "-rw-r--r-- 1 web staff
// 120 May 3 10:15 a.txt" splits into nine fields, and fields 2 and 3 give "web" and "staff". A
// line with fewer than eight fields, or a first field shorter than ten characters, is not trusted
// to have these columns: the numeric ids are used instead, so uid 1000 becomes "1000", and a
// missing id gives none.
std::pair<std::optional<std::string>, std::optional<std::string>>
SFTPFileProvider::ownerGroup(const std::string& longname, const SFTPAttributes& attrs)
{
    std::istringstream fields(longname);
    std::vector<std::string> parts;
    for (std::string field; fields >> field;) {
        parts.push_back(field);
    }
    if (parts.size() >= 8 && parts[0].size() >= 10) {
        return {parts[2], parts[3]};
    }
    auto decimal = [](const std::optional<std::uint32_t>& id) -> std::optional<std::string> {
        return id ? std::optional<std::string>(std::to_string(*id)) : std::nullopt;
    };
    return {decimal(attrs.uid), decimal(attrs.gid)};
}

// Builds the shared item from one set of attributes without sending any request. What is known
// about a link's target must therefore be looked up by the caller and passed in.
FileItem SFTPFileProvider::makeItem(const std::string& path, const SFTPAttributes& attrs, const std::string& longname,
                                    const std::optional<std::string>& symlinkTarget,
                                    bool symlinkPointsToDirectory) const
{
    std::string name = RemotePath::lastComponent(path);
    auto ext = RemotePath::splitExtension(name).ext;
    if (ext) {
        // Only the copy used for the package lookup is lower-cased, so "Demo.APP" is found as a
        // package while the item keeps its name as the server wrote it.
        ext = lowerCased(*ext);
    }
    FileKind kind = FileKind::regular;
    core::LocalTypes::TypeInfo type;
    auto bits = typeBits(attrs);
    if (attrs.permissions && bits == typeDirectory) {
        // Package folders keep the folder type: the MIME database has no package types.
        kind = ext && packageExtensions().contains(*ext) ? FileKind::package : FileKind::directory;
        type = core::LocalTypes::forMimeName(core::LocalTypes::folderType);
    } else if (attrs.permissions && bits == typeSymlink) {
        kind = FileKind::symlink;
        // A link to a folder is described as a folder. Any other link, a broken one included, gets
        // its type from its own name, not from its target's.
        type = symlinkPointsToDirectory ? core::LocalTypes::forMimeName(core::LocalTypes::folderType)
                                        : dataType(name, ext);
    } else if (!attrs.permissions || bits == typeRegular || bits == 0) {
        // An item of unknown type counts as a regular file: either no permissions came, or they
        // had no type bits, as 0o644 & 0xF000 is 0.
        type = dataType(name, ext);
    } else {
        // Sockets, pipes and devices end up here, since their type bits are set but are none of
        // the three handled above.
        kind = FileKind::other;
        type = dataType(name, ext);
    }
    std::optional<std::int64_t> size;
    // The number a server reports for a folder or a link is not the size of a file's content, so
    // those kinds, packages included, carry no size.
    if (attrs.size && (kind == FileKind::regular || kind == FileKind::other)) {
        // The server's size is unsigned 64-bit and the item's is signed. Capping first keeps a
        // value such as 2^63 from turning negative; it becomes 2^63 - 1.
        size = static_cast<std::int64_t>(
            std::min<std::uint64_t>(*attrs.size, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    }
    auto [owner, group] = ownerGroup(longname, attrs);
    // True for every link, even one whose lookups failed; such a link simply has no target and
    // does not point to a directory. For any other kind, link facts that were passed in are
    // dropped.
    bool isResolvedLink = kind == FileKind::symlink;
    return FileItem(FileItem::Init{
        .location = FileLocation::remote(serverID_, path),
        .name = name,
        .kind = kind,
        .size = size,
        .modified = attrs.modificationTime ? std::optional<Date>(secondsDate(*attrs.modificationTime)) : std::nullopt,
        .accessed = attrs.accessTime ? std::optional<Date>(secondsDate(*attrs.accessTime)) : std::nullopt,
        .mode = attrs.permissions,
        .owner = owner,
        .group = group,
        .isHidden = !name.empty() && name.front() == '.',
        .symlinkTarget = isResolvedLink ? symlinkTarget : std::nullopt,
        .symlinkPointsToDirectory = isResolvedLink && symlinkPointsToDirectory,
        .typeIdentifier = type.identifier,
        .kindDescription = type.description,
    });
}

std::string SFTPFileProvider::providerID() const
{
    return uuidText(serverID_);
}

ProviderCapabilities SFTPFileProvider::capabilities() const
{
    return ProviderCapabilities::sftp();
}

// The gate that keeps a location of another server, or a local one, from being used as a path
// here. It throws an error of the shared kind, so callers can run it before entering mapped.
std::string SFTPFileProvider::remotePath(const FileLocation& location) const
{
    if (location.isRemote() && location.serverID() == serverID_) {
        return location.path();
    }
    throw SorvelError::unsupported("location not on server " + uuidText(serverID_));
}

// Twice the client's limit of requests in flight, so a limit of 16 gives 32. The floor of 1 keeps
// a limit of 0 from leaving the bounded loops without any concurrency to work with.
std::int64_t SFTPFileProvider::recursiveConcurrency() const
{
    return std::max<std::int64_t>(2 * client_->maxInFlight(), 1);
}

// Never fails because of a reply: a link that is broken or may not be read yields whatever could
// be learned, and the defaults for the rest. One bad link thus cannot spoil a whole listing.
SFTPFileProvider::LinkFacts SFTPFileProvider::resolveSymlink(const std::string& path) const
{
    auto& connection = *client_->connection();
    LinkFacts facts;
    std::shared_ptr<SFTPPending> readlink, stat;
    try {
        // Both requests are started before either is waited for, so a link costs about one round
        // trip, not two. If the second start throws, the first is still pending and its reply is
        // used below.
        readlink = connection.start(SFTPRequest::readlink(path));
        stat = connection.start(SFTPRequest::stat(path));
    } catch (...) {
    }
    try {
        if (readlink) {
            auto reply = readlink->value();
            // An error status is a different reply type, so the cast gives null and the target
            // stays unset. An empty name list is treated the same way.
            if (const auto* name = reply.as<SFTPResponse::Name>(); name && !name->entries.empty()) {
                facts.target = name->entries.front().filename;
            }
        }
    } catch (...) {
    }
    // Has its own try, so a failed readlink does not cost the answer about the target. SFTP's stat
    // follows links, so these attributes are the target's, not the link's.
    try {
        if (stat) {
            auto reply = stat->value();
            if (const auto* attrs = reply.as<SFTPResponse::Attrs>()) {
                facts.pointsToDirectory = attrs->attrs.permissions && typeBits(attrs->attrs) == typeDirectory;
            }
        }
    } catch (...) {
    }
    return facts;
}

std::vector<FileItem> SFTPFileProvider::list(const FileLocation& folder, bool includeHidden)
{
    auto path = remotePath(folder);
    auto& connection = *client_->connection();
    return mapped([&] {
        return withLoggedAction(
            "provider.list", LogCategory::sftp, {{"path", path}, {"hidden", includeHidden ? "true" : "false"}},
            connection.logger(), [&](ActionToken& token) {
                // The long names are kept because ownerGroup takes the owner and group names from
                // them; without them the items would show numeric ids.
                auto listed = connection.listDirectory(path, SFTPConnection::Longnames::keep);
                std::vector<SFTPDirectoryEntry> entries;
                entries.reserve(listed.size());
                for (auto& entry : listed) {
                    if (entry.filename == "." || entry.filename == "..") {
                        continue;
                    }
                    // A name that cannot be a path would name another item (or none) in every later
                    // request: it is left out, and said so.
                    if (!platform::isAcceptableName(entry.filename, platform::serverNameMax)) {
                        connection.logger().log(LogLevel::warning, LogCategory::sftp, "invalid name in listing",
                                                std::nullopt, std::nullopt,
                                                LogParams{{"path", path}, {"name", entry.filename}});
                        continue;
                    }
                    // Comes after the name check, so an unusable name is logged even when hidden
                    // items are left out. Items dropped here cost no link lookups.
                    if (!includeHidden && entry.filename.front() == '.') {
                        continue;
                    }
                    entries.push_back(std::move(entry));
                }
                std::vector<SFTPDirectoryEntry> links;
                for (const auto& entry : entries) {
                    if (isLink(entry.attrs)) {
                        links.push_back(entry);
                    }
                }
                // The lookups run concurrently and finish in no fixed order, so each result
                // carries its file name and is matched to its entry by that name below.
                Collector<std::tuple<std::string, std::optional<std::string>, bool>> resolved;
                auto resolveOne = [&](const SFTPDirectoryEntry& link) {
                    auto facts = resolveSymlink(RemoteTree::childPath(path, link.filename));
                    resolved.append(std::make_tuple(link.filename, facts.target, facts.pointsToDirectory));
                };
                forEachBounded(links, recursiveConcurrency(), resolveOne);
                std::map<std::string, LinkFacts> facts;
                for (auto& [name, target, pointsToDirectory] : resolved.snapshot()) {
                    // Should a listing hold the same name twice, the first result collected is
                    // used for both entries.
                    facts.try_emplace(name, LinkFacts{target, pointsToDirectory});
                }
                std::vector<FileItem> items;
                items.reserve(entries.size());
                // Walks the entries again, not the results, so the items keep the order in which
                // the server listed them, and an entry that is no link gets empty link facts.
                for (const auto& entry : entries) {
                    LinkFacts link;
                    if (auto found = facts.find(entry.filename); found != facts.end()) {
                        link = found->second;
                    }
                    items.push_back(makeItem(RemoteTree::childPath(path, entry.filename), entry.attrs,
                                             entry.longname, link.target, link.pointsToDirectory));
                }
                token.note("listed", LogLevel::info,
                           {{"count", std::to_string(items.size())}, {"symlinks", std::to_string(links.size())}});
                return items;
            });
    });
}

namespace {

// A server item as a left-over entry, described the way every listing and every check describes it.
core::StaleSetAsides::Entry leftoverEntry(const QUuid& serverID, const std::string& path, const SFTPAttributes& attrs)
{
    core::StaleSetAsides::Entry entry;
    entry.location = FileLocation::remote(serverID, path);
    entry.name = RemotePath::lastComponent(path);
    entry.isFolder = attrs.isDirectory();
    entry.isRegularFile = attrs.isRegularFile();
    // A size or time the server did not send becomes 0 or the epoch, while owner, group and mode
    // stay unset. The first two are thus indistinguishable from real zeros.
    entry.size = attrs.isRegularFile() ? static_cast<std::int64_t>(attrs.size.value_or(0)) : 0;
    entry.modified =
        std::chrono::system_clock::time_point(std::chrono::seconds(attrs.modificationTime.value_or(0)));
    entry.owner = attrs.uid;
    entry.group = attrs.gid;
    entry.mode = attrs.permissions;
    return entry;
}

// Whether the upload's local source still stands as the cut left it: a regular file of its size not
// changed since.
bool sourceUnchanged(const UnfinishedUploads::Cut& cut)
{
    // lstat does not follow links, so a link now standing at the source path counts as changed, as
    // do an empty path and a failed look. Times are compared in whole seconds: a last write at
    // second 1000 passes for a cut at 1000 or later.
    struct stat info {};
    return !cut.source.empty() && ::lstat(cut.source.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_size == cut.sourceSize && info.st_mtim.tv_sec <= cut.at;
}

// Up to `count` bytes from `offset` of the server file open as `handle`; fewer only at its end.
Bytes readRemote(SFTPClient& client, const SFTPHandle& handle, std::int64_t offset, std::int64_t count)
{
    Bytes bytes;
    while (static_cast<std::int64_t>(bytes.size()) < count) {
        // A server may answer with less than was asked, so each round asks only for the rest. For
        // 100 bytes of which 60 came, the next request is for 40 bytes at offset + 60. The
        // remainder travels as a 32-bit length, so count must fit one.
        const auto asked = static_cast<std::uint32_t>(count - static_cast<std::int64_t>(bytes.size()));
        auto data = client.read(handle, static_cast<std::uint64_t>(offset) + bytes.size(), asked);
        if (!data || data->empty()) {
            break;
        }
        bytes.insert(bytes.end(), data->begin(), data->end());
    }
    return bytes;
}

// Reduces an entry to the values noted for an unfinished upload at its last sighting, with the
// time in whole seconds, the resolution SFTP version 3 sends.
UnfinishedUploads::Seen seenIn(const core::StaleSetAsides::Entry& entry)
{
    return {entry.size,
            std::chrono::duration_cast<std::chrono::seconds>(entry.modified.time_since_epoch()).count(),
            entry.owner, entry.group, entry.mode};
}

} // namespace

// Gathers from two sources: items in the folder whose names mark them as working files, and
// uploads on record as cut short, whose files stand under their final names and cannot be told
// from the listing alone.
std::vector<core::StaleSetAsides::Entry> SFTPFileProvider::leftovers(const FileLocation& folder)
{
    using Entry = core::StaleSetAsides::Entry;
    auto path = remotePath(folder);
    auto& connection = *client_->connection();
    return mapped([&] {
        auto listed = connection.listDirectory(path);
        std::vector<Entry> entries;
        for (const auto& entry : listed) {
            // Gives nothing for a name that is not one of the working names, so ordinary files are
            // skipped. A parked item is one that was being replaced; the other kinds are partial
            // copies.
            const auto kind = platform::serverWorkingKindOf(entry.filename);
            if (!kind) {
                continue;
            }
            Entry found = leftoverEntry(serverID_, RemoteTree::childPath(path, entry.filename), entry.attrs);
            found.kind = *kind == platform::ServerWorkingKind::parked ? Entry::Kind::replacedItem
                                                                      : Entry::Kind::partialCopy;
            entries.push_back(std::move(found));
        }
        // The conditional yields a vector of its own, so forgetting records inside the loop does
        // not disturb the iteration. Without a record of uploads the loop runs over nothing.
        for (const auto& item : unfinished_ ? unfinished_->in(path) : std::vector<UnfinishedUploads::Item>{}) {
            // One under a working name (a replacement's copy on its way in) is offered by its name above.
            if (platform::serverWorkingKindOf(RemotePath::lastComponent(item.path))) {
                unfinished_->forget(item.path);
                continue;
            }
            auto now = leftShort(item, connection);
            if (!now) {
                // Reached only when the look gave an answer. A lost session throws out of
                // canBeLeftBy instead, so a broken connection does not cost the record there.
                unfinished_->forget(item.path);
                continue;
            }
            // Must come before the entry is moved into the result, since it reads the entry's
            // values.
            unfinished_->saw(item.path, seenIn(*now));
            entries.push_back(std::move(*now));
        }
        // Merges the two sources into one order by name.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        if (!entries.empty()) {
            connection.logger().log(LogLevel::notice, LogCategory::sftp, "left-over upload items found",
                                    std::nullopt, std::nullopt,
                                    LogParams{{"path", path}, {"count", std::to_string(entries.size())}});
        }
        return entries;
    });
}

// Judges whether a file of this size can be the upload's remains. With 600 bytes acknowledged of a
// 1000-byte source, only sizes from 600 to 999 qualify: a smaller file lacks bytes the server
// confirmed, a larger one is not short. Then every sample kept from what was sent must match the
// file's bytes at the same offset.
bool SFTPFileProvider::canBeLeftBy(const UnfinishedUploads::Cut& cut, const FileLocation& location,
                                   std::int64_t size)
{
    // Nothing the upload sent to compare with: nothing tells its file from another.
    if (cut.samples.empty() || size < cut.acknowledged || size >= cut.sourceSize) {
        return false;
    }
    const auto path = remotePath(location);
    auto& connection = *client_->connection();
    std::optional<SFTPHandle> handle;
    bool same = true;
    try {
        handle = connection.open(path, SFTPOpenFlags::read);
        for (const auto& sample : cut.samples) {
            // Each sample must lie wholly inside the file: at size 100, a 40-byte sample may start
            // at 60 at the latest, so one at 70 fails without a read. Subtracting from size, not
            // adding to the offset, keeps the comparison from overflowing.
            if (sample.offset > size - sample.length ||
                !SentBytes::holds(sample, readRemote(*client_, *handle, sample.offset, sample.length))) {
                same = false;
                break;
            }
        }
    } catch (...) {
        // A file that cannot be opened or read is not shown to be the upload's, so it counts as
        // different.
        same = false;
    }
    // Placed after the catch so that the handle is closed whether the samples matched, differed or
    // failed to read.
    if (handle) {
        connection.tidyUp(SFTPRequest::close(*handle));
    }
    // A failed session says nothing about the file. Returning false here would make leftovers
    // forget the upload, so the session's failure is thrown instead.
    if (auto failure = connection.sessionFailure()) {
        std::rethrow_exception(failure);
    }
    return same;
}

// The conditions run from cheap to costly, so the server file is read only when a cut is on record
// and the item is a regular file shorter than planned. A record without a cut never matches.
bool SFTPFileProvider::leftBy(const UnfinishedUploads::Item& item, const core::StaleSetAsides::Entry& now)
{
    return item.cut && now.isRegularFile && now.size < item.fullSize &&
           canBeLeftBy(*item.cut, now.location, now.size);
}

std::optional<core::StaleSetAsides::Entry> SFTPFileProvider::leftShort(const UnfinishedUploads::Item& item,
                                                                       SFTPConnection& connection)
{
    auto now = currentAt(item.path, connection);
    // Gone, made whole, or another file put there since (by the user, by another program): nothing of
    // the upload's is left there, and what stands there is never offered for it. What the upload left
    // may have grown since the cut (the server ran writes it had queued): it is still the upload's at
    // any length short of the planned size.
    if (!now || !leftBy(item, *now)) {
        if (now) {
            connection.logger().log(LogLevel::notice, LogCategory::sftp,
                                    "file at an unfinished upload's place cannot be shown to be what it left",
                                    std::nullopt, std::nullopt,
                                    LogParams{{"path", item.path}, {"size", std::to_string(now->size)}});
        }
        return std::nullopt;
    }
    // Entries found by a working name get no planned size in leftovers, so its presence marks an
    // entry as an unfinished upload; keepLeftover relies on that.
    now->plannedSize = item.fullSize;
    now->sourceUnchanged = sourceUnchanged(*item.cut);
    return now;
}

// Makes the same check for a cut the caller holds, with the source's size as the planned one. It
// neither needs nor changes the record in unfinished_.
std::optional<core::StaleSetAsides::Entry> SFTPFileProvider::leftShortAt(const FileLocation& location,
                                                                         const UnfinishedUploads::Cut& cut)
{
    auto path = remotePath(location);
    auto& connection = *client_->connection();
    return mapped([&] { return leftShort({path, cut.sourceSize, std::nullopt, cut}, connection); });
}

// Records are fetched by folder, so this searches those of the parent folder for the exact path.
std::optional<UnfinishedUploads::Item> SFTPFileProvider::unfinishedAt(const std::string& path) const
{
    if (unfinished_) {
        for (auto& item : unfinished_->in(RemotePath::parent(path))) {
            if (item.path == path) {
                return std::move(item);
            }
        }
    }
    return std::nullopt;
}

// Looks without following links, so a link put at the path is described as a link and does not
// pass for a regular file.
std::optional<core::StaleSetAsides::Entry> SFTPFileProvider::currentAt(const std::string& path,
                                                                         SFTPConnection& connection) const
{
    auto attrs = connection.lstatIfExists(path);
    if (!attrs) {
        return std::nullopt;
    }
    return leftoverEntry(serverID_, path, *attrs);
}

std::optional<core::StaleSetAsides::Entry> SFTPFileProvider::currentLeftover(const core::StaleSetAsides::Entry& offered)
{
    auto path = remotePath(offered.location);
    auto& connection = *client_->connection();
    return mapped([&]() -> std::optional<core::StaleSetAsides::Entry> {
        auto now = currentAt(path, connection);
        if (now) {
            // Kind, name and planned size cannot be read from the server's attributes, so they are
            // carried over from the offer. What remains to differ is what the server reports now.
            now->kind = offered.kind;
            now->name = offered.name;
            now->plannedSize = offered.plannedSize;
        }
        return now;
    });
}

// Moves the item to a hidden name first, checks it there, and only then deletes it or puts it
// back. Checking under the public name would leave a gap in which another program could put a
// different file there, which would then be deleted. Returns whether the item was deleted.
bool SFTPFileProvider::removeLeftover(const core::StaleSetAsides::Entry& offered,
                                      std::optional<UnfinishedUploads::Cut> cut,
                                      const std::function<void()>& removing)
{
    const auto path = remotePath(offered.location);
    auto& connection = *client_->connection();
    return mapped([&] {
        return withLoggedAction(
            "provider.removeLeftover", LogCategory::sftp, {{"path", path}}, connection.logger(),
            [&](ActionToken& token) {
                std::optional<UnfinishedUploads::Item> left;
                if (cut) {
                    // A cut given by the caller takes precedence over the record. Braced
                    // initializers are evaluated from left to right, so the source size is read
                    // before the cut is moved away.
                    left = UnfinishedUploads::Item{path, cut->sourceSize, std::nullopt, std::move(cut)};
                } else {
                    left = unfinishedAt(path);
                }
                const auto hidden = SFTPConnection::hiddenSibling(path, platform::ServerWorkingKind::parked);
                RemoteSwap::renameToFreeName(connection, path, hidden);
                // What was moved aside is checked where it now is, under a name nobody else uses.
                bool asOffered = false;
                try {
                    auto now = currentAt(hidden, connection);
                    // With neither a cut nor a record there is nothing to prove the item by, so
                    // asOffered stays false and the item goes back to its name.
                    if (now && left && leftBy(*left, *now)) {
                        // The item now has the hidden path and name, which would never equal the
                        // offer's. Putting the offer's own values back leaves the comparison to
                        // what the server reports.
                        now->location = offered.location;
                        now->name = offered.name;
                        now->kind = offered.kind;
                        now->plannedSize = offered.plannedSize;
                        asOffered = core::StaleSetAsides::stillAsOffered(offered, now);
                    }
                } catch (...) {
                    // Unchecked: it goes back to its name.
                }
                if (asOffered) {
                    // Told just before the delete request and only when one follows, so a caller
                    // never hears of a removal that ends in putting the item back.
                    if (removing) {
                        removing();
                    }
                    connection.ok(SFTPRequest::remove(hidden));
                } else {
                    token.note("not what was offered; put back", LogLevel::notice, {{"hidden", hidden}});
                    connection.tidyingUp([&] { RemoteSwap::renameToFreeName(connection, hidden, path); });
                }
                // The record goes both after a deletion and after the item was put back. An
                // exception from the steps above skips this and leaves it in place.
                if (unfinished_) {
                    unfinished_->forget(path);
                }
                return asOffered;
            });
    });
}

// Changes nothing on the server; it only ends the offer of an unfinished upload. An entry found by
// its working name has no planned size and no record to drop, so later listings offer it again.
void SFTPFileProvider::keepLeftover(const core::StaleSetAsides::Entry& entry)
{
    if (unfinished_ && entry.plannedSize) {
        unfinished_->forget(remotePath(entry.location));
    }
}

// Describes the item itself, so a link is reported as a link with its target looked up separately.
// There is no listing line here, which makes owner and group the numeric ids.
FileItem SFTPFileProvider::stat(const FileLocation& location)
{
    auto path = remotePath(location);
    auto& connection = *client_->connection();
    return mapped([&] {
        SFTPAttributes attrs;
        try {
            attrs = connection.lstat(path);
        } catch (const std::exception& error) {
            // Logged before the error leaves the body, so the log shows it as the connection
            // raised it, ahead of the conversion in mapped.
            connection.logger().log(LogLevel::debug, LogCategory::sftp, "stat failed", std::nullopt, std::nullopt,
                                    LogParams{{"path", path}, {"error", error.what()}});
            throw;
        }
        if (isLink(attrs)) {
            auto facts = resolveSymlink(path);
            return makeItem(path, attrs, "", facts.target, facts.pointsToDirectory);
        }
        return makeItem(path, attrs, "", std::nullopt, false);
    });
}

// False means "not seen", not "absent": another server's location and a failed request give it
// too. The location is checked here and not by remotePath, which throws.
bool SFTPFileProvider::exists(const FileLocation& location) noexcept
{
    if (!location.isRemote() || location.serverID() != serverID_) {
        return false;
    }
    try {
        return client_->connection()->lstatIfExists(location.path()).has_value();
    } catch (...) {
        return false;
    }
}

void SFTPFileProvider::createDirectory(const FileLocation& location)
{
    auto path = remotePath(location);
    auto& connection = *client_->connection();
    mapped([&] {
        // The empty attributes ask for no particular mode, which leaves the new folder's
        // permissions to the server.
        withLoggedAction("provider.mkdir", LogCategory::sftp, {{"path", path}}, connection.logger(),
                         [&](ActionToken&) { connection.mkdirDetectingExists(path, SFTPAttributes{}); });
    });
}

void SFTPFileProvider::move(const FileLocation& source, const FileLocation& destination)
{
    auto from = remotePath(source);
    auto to = remotePath(destination);
    auto& connection = *client_->connection();
    mapped([&] {
        withLoggedAction(
            "provider.move", LogCategory::sftp, {{"from", from}, {"to", to}}, connection.logger(), [&](ActionToken&) {
                // The look does not follow links, so even a broken link at the destination refuses
                // the move. Only the last component of the path goes into the error.
                if (connection.lstatIfExists(to)) {
                    throw SorvelError::alreadyExists(RemotePath::lastComponent(to));
                }
                // Another client may have put an item there since the look: that is the same refusal as
                // one found beforehand.
                RemoteSwap::renameToFreeName(connection, from, to);
            });
    });
}

// Takes the server's read limit up to a cap: a limit of 65536 is used as it is, one of 1048576
// becomes 261120. If the limits did not come from the server, or the read length is 0, the chunk
// is 32768.
std::int64_t SFTPFileProvider::copyChunk(const SFTPLimits& limits)
{
    if (limits.fromServer && limits.maxReadLength != 0) {
        return std::min<std::int64_t>(limits.maxReadLength, 261'120);
    }
    return 32'768;
}

void SFTPFileProvider::copy(const FileLocation& source, const FileLocation& destination, const CopyProgress& progress)
{
    auto from = remotePath(source);
    auto to = remotePath(destination);
    // With the copy-data extension the server can copy between two of its own open files, so the
    // bytes need not travel to the client and back.
    bool serverSide = client_->supports(SFTPExtensionName::copyData);
    const auto& connection = client_->connection();
    mapped([&] {
        withLoggedAction("provider.copy", LogCategory::sftp,
                         {{"from", from}, {"to", to}, {"serverSide", serverSide ? "true" : "false"}},
                         connection->logger(), [&](ActionToken& token) {
                             if (connection->lstatIfExists(to)) {
                                 throw SorvelError::alreadyExists(RemotePath::lastComponent(to));
                             }
                             // Declared outside the try so that the handler can still ask it what
                             // was left behind.
                             RemoteCopier copier(connection, serverSide, copyChunk(client_->limits()),
                                                 recursiveConcurrency(), progress);
                             std::int64_t bytes = 0;
                             try {
                                 bytes = copier.copyTree(from, to);
                             } catch (...) {
                                 // Reporting comes before the rethrow and cannot throw, so the
                                 // caller still receives the error that stopped the copy.
                                 reportLeftBehind(copier, token);
                                 throw;
                             }
                             token.note("copied", LogLevel::info, {{"bytes", std::to_string(bytes)}});
                         });
    });
}

void SFTPFileProvider::reportLeftBehind(const RemoteCopier& copier, ActionToken& token) const noexcept
{
    const auto context = TransferContext::current();
    // Each path has its own try, so a failure to report one leftover does not silence the others.
    for (const auto& path : copier.leftBehind()) {
        try {
            token.note("unfinished item left on the server", LogLevel::warning, {{"path", path}});
            // Kept as an upload's cut is, so that the folder's listings offer the file while it holds
            // what the copy sent there, in this run and the next.
            const auto cut = copier.cutOf(path);
            // Noted before the look at the context, so the file is recorded even when the copy
            // runs outside a transfer and no issue can be reported.
            if (cut && unfinished_) {
                unfinished_->note(path, cut->sourceSize, *cut);
            }
            if (!context) {
                continue;
            }
            TransferIssue issue(
                path, path, true, true, TransferIssue::Stage::writeDestination, IssueDomain::sorvel,
                static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover),
                "an unfinished copy is left under its own name on the server, whose removal it "
                "did not confirm; requests the copy had already sent may still be writing to it",
                false, 0, WallClock::now(),
                cut ? UnfinishedUploads::facts(*cut) : std::map<std::string, std::string>{}, std::nullopt);
            context->report(issue);
        } catch (...) {
            // Telling never fails the copy; the folder's listing shows the file anyway.
        }
    }
}

// Deletes the whole tree in one call, without the plan, the count and the callbacks that
// prepareRemoval and remove offer.
void SFTPFileProvider::removeItem(const FileLocation& location)
{
    auto path = remotePath(location);
    auto& connection = *client_->connection();
    mapped([&] {
        withLoggedAction("provider.remove", LogCategory::sftp, {{"path", path}}, connection.logger(),
                         [&](ActionToken&) {
                             RemoteTree::removeTree(connection, path, std::nullopt, recursiveConcurrency(),
                                                    connection.logger());
                         });
    });
}

// An empty result means the item is still where it was. No request is sent, and the location is
// not checked against this server.
std::optional<FileLocation> SFTPFileProvider::moveToTrash(const FileLocation& location)
{
    client_->connection()->logger().log(LogLevel::debug, LogCategory::sftp, "moveToTrash unsupported on SFTP",
                                        std::nullopt, std::nullopt, LogParams{{"path", location.path()}});
    return std::nullopt;
}

std::optional<SpaceInfo> SFTPFileProvider::spaceInfo(const FileLocation& location)
{
    auto path = remotePath(location);
    return mapped([&]() -> std::optional<SpaceInfo> {
        auto stats = client_->statvfs(path);
        if (!stats) {
            return std::nullopt;
        }
        return SpaceInfo{stats->totalBytes(), stats->availableBytes()};
    });
}

// Does not go through mapped, so an error that leaves the body arrives unconverted.
void SFTPFileProvider::cleaningUp(const std::function<void()>& body)
{
    client_->connection()->tidyingUp(body);
}

std::string SFTPFileProvider::homeDirectory()
{
    return mapped([&] { return client_->homeDirectory(); });
}

// Lists the tree but deletes nothing. The plan carries the listing, so remove can work from it
// without asking the server again.
RemovalPlan SFTPFileProvider::prepareRemoval(const FileLocation& location, const FoundHandler& found)
{
    auto path = remotePath(location);
    auto context = TransferContext::current();
    const auto& connection = client_->connection();
    return mapped([&] {
        return withLoggedAction(
            "provider.prepareRemoval", LogCategory::sftp,
            {{"path", path}, {"continueOnError", context && context->continueOnError() ? "true" : "false"}},
            connection->logger(), [&](ActionToken& token) {
                RemoteRemoval removal(connection, recursiveConcurrency(), context, token, probe_);
                auto tree = removal.prepare(path, found);
                // Taken before the tree is moved into the plan's payload, after which it could no
                // longer be counted on.
                auto count = tree.entryCount();
                // The payload's type must stay exactly shared_ptr<const Tree>, because the
                // any_cast in remove matches only that type. Copies of the plan share the one
                // listing.
                return RemovalPlan{location, count, std::make_shared<const RemoteRemoval::Tree>(std::move(tree))};
            });
    });
}

RemovalOutcome SFTPFileProvider::remove(const RemovalPlan& plan, const DeletedHandler& deleted)
{
    auto path = remotePath(plan.location);
    auto context = TransferContext::current();
    const auto& connection = client_->connection();
    return mapped([&] {
        return withLoggedAction(
            "provider.remove", LogCategory::sftp,
            {{"path", path},
             {"entries", std::to_string(plan.entryCount)},
             {"continueOnError", context && context->continueOnError() ? "true" : "false"}},
            connection->logger(), [&](ActionToken& token) {
                RemoteRemoval removal(connection, recursiveConcurrency(), context, token, probe_);
                // The pointer form of any_cast gives null for a payload of another type, where the
                // reference form would throw. The path is compared too, so a listing of one folder
                // is never applied to another.
                const auto* tree = std::any_cast<std::shared_ptr<const RemoteRemoval::Tree>>(&plan.payload);
                if (tree && *tree && (*tree)->path == path) {
                    return removal.run(**tree, deleted);
                }
                token.note("plan without a listing, listing again", LogLevel::info);
                // The fresh listing may differ from the plan's, so the number of items deleted
                // need not equal plan.entryCount.
                return removal.listAndRun(path, deleted);
            });
    });
}

// Uses the same probe the removals are given, so what either learns about a path is cached for
// both.
std::map<std::string, std::string> SFTPFileProvider::probeFacts(const TransferIssue& issue) noexcept
{
    return probe_->facts(issue);
}

} // namespace sorvel::sftp
