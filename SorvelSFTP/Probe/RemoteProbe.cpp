/*
 * Asks the server for facts that help explain why it refused an operation: free space,
 * permissions, owner and group, and whether something stands in the way. facts() filters the
 * issue, derives the path to examine with target(), then starts a gathering on a kept task and
 * waits for it for a limited time. The gathering writes into a shared Found, so what was learned
 * before the time ran out still reaches the issue. Ownership, names and the user id are cached in
 * Shared between probes. Failures along the way cost facts and do not reach the caller.
 */
#include "SorvelSFTP/Probe/RemoteProbe.h"

#include <deque>
#include <mutex>
#include <sstream>
#include <utility>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Concurrency/KeptTask.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelSFTP/Types/SFTPExtensionName.h"
#include "SorvelSFTP/Types/SFTPLimits.h"
#include "SorvelSFTP/Wire/SFTPExtensionPayload.h"

namespace sorvel::sftp {

namespace {

constexpr std::int64_t sftpFailure = 4;

std::string decimal(std::uint64_t value)
{
    return std::to_string(value);
}

// Keeps a size within the signed 64-bit maximum. The division tests for overflow before
// multiplying, and a zero factor skips it: 4096 times 1000 gives 4096000, while 4096 times 2^60
// gives the cap.
std::uint64_t cappedProduct(std::uint64_t a, std::uint64_t b)
{
    constexpr std::uint64_t cap = 9'223'372'036'854'775'807ULL;
    if (a != 0 && b > cap / a) {
        return cap;
    }
    return std::min(a * b, cap);
}

std::vector<std::string> fieldsOf(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) {
        fields.push_back(field);
    }
    return fields;
}

// Inserts under a key and forgets the oldest key once the table holds more than the limit.
template <typename Key, typename Value>
void remember(std::map<Key, Value>& table, std::deque<Key>& order, const Key& key, Value value, std::size_t limit)
{
    // Only a new key joins the queue, so overwriting does not renew its age: with limit 2, storing
    // a, b, a, c drops a.
    auto [at, inserted] = table.insert_or_assign(key, std::move(value));
    (void)at;
    if (inserted) {
        order.push_back(key);
    }
    while (table.size() > limit && !order.empty()) {
        table.erase(order.front());
        order.pop_front();
    }
}

class Found {
public:
    void add(const RemoteProbe::Facts& facts)
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : facts) {
            facts_[key] = value;
        }
    }
    void add(const std::string& key, std::string value) { add(RemoteProbe::Facts{{key, std::move(value)}}); }
    RemoteProbe::Facts snapshot() const
    {
        std::lock_guard lock(mutex_);
        return facts_;
    }

private:
    mutable std::mutex mutex_;
    RemoteProbe::Facts facts_;
};

} // namespace

// Held by shared_ptr because a gathering can go on after facts() has returned. The mutex guards
// the caches and is released before each request, so a slow server does not hold up other probes
// at the lock; two gatherings may then ask the same thing, and the later answer is stored.
struct RemoteProbe::Shared {
    using UserID = std::optional<std::uint32_t>;

    std::shared_ptr<SFTPConnection> connection;
    bool canStatVFS = false;

    std::mutex mutex;
    // The outer optional says whether the id was looked up, the inner one whether the server gave
    // one.
    std::optional<UserID> userID;
    std::map<std::string, Facts> folders;
    std::deque<std::string> folderOrder;
    std::map<std::uint32_t, std::string> names;
    std::deque<std::uint32_t> nameOrder;

    void gather(const Target& target, std::int64_t code, Found& found);
    std::optional<SFTPStatVFS> statvfs(const std::string& path);
    Facts ownership(const std::string& path, bool reading);
    UserID lookUpUserID();
    std::pair<std::optional<std::string>, std::optional<std::string>> namesOf(const SFTPAttributes& attrs,
                                                                              const std::string& path);
    std::optional<std::string> listingLine(const std::string& path);
};

RemoteProbe::RemoteProbe(std::shared_ptr<SFTPConnection> connection, bool canStatVFS, std::chrono::milliseconds wait)
    : wait_(wait), shared_(std::make_shared<Shared>())
{
    shared_->connection = std::move(connection);
    shared_->canStatVFS = canStatVFS;
}

bool RemoteProbe::isServerRefusal(const TransferIssue& issue)
{
    if (!issue.sourceIsRemote && !issue.destinationIsRemote) {
        return false;
    }
    switch (issue.domain) {
    case IssueDomain::posix:
        return issue.code == EPERM || issue.code == EACCES;
    case IssueDomain::sftp: {
        if (issue.code != 3 && issue.code != 4 && issue.code != 5) {
            return false;
        }
        auto origin = issue.facts.find(IssueFact::origin);
        return origin == issue.facts.end() || origin->second != "client";
    }
    default:
        return false;
    }
}

std::optional<RemoteProbe::Target> RemoteProbe::target(const TransferIssue& issue)
{
    using Stage = TransferIssue::Stage;
    std::optional<std::string> source = issue.sourceIsRemote ? std::optional(issue.sourcePath) : std::nullopt;
    std::optional<std::string> destination = issue.destinationIsRemote ? issue.destinationPath : std::nullopt;
    auto usable = [](const std::optional<std::string>& path) { return path && !path->empty(); };
    auto withParent = [](Target::Kind kind, const std::string& item) {
        return Target{kind, item, RemotePath::parent(item)};
    };
    switch (issue.stage) {
    case Stage::scanSource:
    case Stage::readSource:
        return usable(source) ? std::optional(withParent(Target::Kind::read, *source)) : std::nullopt;
    case Stage::writeDestination:
    case Stage::createFolder:
    case Stage::setAttributes:
    case Stage::replaceExisting:
        return usable(destination) ? std::optional(withParent(Target::Kind::write, *destination)) : std::nullopt;
    case Stage::removeSource:
    case Stage::delete_:
    case Stage::trash:
        return usable(source) ? std::optional(withParent(Target::Kind::delete_, *source)) : std::nullopt;
    // The new name is preferred, because gather checks whether something already stands there. The
    // source is used when the issue has no remote destination.
    case Stage::rename:
        if (source && destination) {
            return withParent(Target::Kind::move, *destination);
        }
        if (usable(destination)) {
            return withParent(Target::Kind::move, *destination);
        }
        if (usable(source)) {
            return withParent(Target::Kind::move, *source);
        }
        return std::nullopt;
    case Stage::remote:
        if (usable(destination)) {
            return withParent(Target::Kind::write, *destination);
        }
        return usable(source) ? std::optional(withParent(Target::Kind::read, *source)) : std::nullopt;
    // The scanned folder is itself the thing to examine, so item and folder are both the
    // destination rather than its parent.
    case Stage::scanDestination:
        return destination ? std::optional(Target{Target::Kind::read, *destination, *destination}) : std::nullopt;
    }
    return std::nullopt;
}

// Only the nine permission bits count: 0755 gives rwxr-xr-x, and 01777 gives rwxrwxrwx with the
// sticky bit unseen.
std::string RemoteProbe::permissionString(std::uint32_t mode)
{
    static constexpr std::uint32_t bits[] = {0400, 0200, 0100, 0040, 0020, 0010, 0004, 0002, 0001};
    static constexpr char letters[] = {'r', 'w', 'x', 'r', 'w', 'x', 'r', 'w', 'x'};
    std::string text(9, '-');
    for (std::size_t i = 0; i < 9; ++i) {
        if (mode & bits[i]) {
            text[i] = letters[i];
        }
    }
    return text;
}

// Judges by ids and mode bits alone, with nullopt when the user's groups would decide. For owner 0
// and user 1000, mode 0755 gives false, 0757 gives true and 0775 gives nullopt.
std::optional<bool> RemoteProbe::mayWrite(std::uint32_t mode, std::optional<std::uint32_t> owner,
                                          std::optional<std::uint32_t> user)
{
    if (user && *user == 0) {
        return true;
    }
    if ((mode & 0222) == 0) {
        return false;
    }
    // For the owner, the owner bit decides alone: 0577 gives false although group and others may
    // write.
    if (owner && user && *owner == *user) {
        return (mode & 0200) != 0;
    }
    if (mode & 0002) {
        return true;
    }
    if (owner && user && (mode & 0020) == 0) {
        return false;
    }
    return std::nullopt;
}

// Waits for the gathering at most wait_ and lets no exception out: a failure here, even one while
// logging, gives no facts.
RemoteProbe::Facts RemoteProbe::facts(const TransferIssue& issue) noexcept
{
    try {
        if (!isServerRefusal(issue) || shared_->connection->sessionFailure()) {
            return {};
        }
        auto aim = target(issue);
        if (!aim) {
            return {};
        }
        // Shared with the task, since after a timeout it may still add facts when this call is
        // gone.
        auto found = std::make_shared<Found>();
        Facts result = withoutCancellation([&] {
            // Kept by the process: a gathering the issue stops waiting for ends with the connection,
            // at the latest with the connections at the end of main.
            auto gathering = spawnKept(ProcessThreads::Stage::connections, "SorvelSFTP.probe",
                                       [shared = shared_, aim = *aim, code = issue.code, found] {
                                           try {
                                               shared->gather(aim, code, *found);
                                           } catch (...) {
                                           }
                                       });
            try {
                gathering.get(std::chrono::nanoseconds(wait_));
            } catch (const TimeoutError&) {
                // What the server has not answered in time is of no use to this issue; the gathering
                // stops at its next request instead of asking on (the handle's end cancels it).
            }
            return found->snapshot();
        });
        if (!result.empty()) {
            std::string text;
            for (const auto& [key, value] : result) {
                text += (text.empty() ? "" : " ") + key + "=" + value;
            }
            shared_->connection->logger().log(LogLevel::info, LogCategory::sftp, "refusal looked into", std::nullopt,
                                              std::nullopt, LogParams{{"path", aim->item}, {"facts", text}});
        }
        return result;
    } catch (...) {
        return {};
    }
}

// Each answer is added as soon as it is complete, in the order space, ownership, then the item
// itself, so a timeout loses only the later ones. The cancellation checks between them stop
// further requests.
void RemoteProbe::Shared::gather(const Target& target, std::int64_t code, Found& found)
{
    if (canStatVFS) {
        if (auto stats = statvfs(target.folder)) {
            Facts space{{IssueFact::remoteFreeBytes, decimal(cappedProduct(stats->fragmentSize, stats->availableBlocks))},
                        {IssueFact::remoteTotalBytes, decimal(cappedProduct(stats->fragmentSize, stats->blocks))},
                        {IssueFact::remoteNameMax, decimal(stats->maxNameLength)}};
            // With a total of 0 files the free count would look like a full file table, so it is
            // left out.
            if (stats->files != 0) {
                space[IssueFact::remoteFreeFiles] = decimal(stats->availableFiles);
            }
            if (stats->flags & 1) {
                space[IssueFact::remoteReadOnly] = "1";
            }
            found.add(space);
        }
    }
    checkCancellation();
    bool reading = target.kind == Target::Kind::read;
    // Reading depends on the item's own permissions. Writing, moving and deleting change entries
    // in the containing folder, so its permissions are the ones reported.
    found.add(ownership(reading ? target.item : target.folder, reading));
    checkCancellation();
    // Only status 4 leads on to the item itself; other codes, and reads under any code, end here.
    if (code != sftpFailure || reading) {
        return;
    }
    try {
        auto attrs = connection->lstatIfExists(target.item);
        if (!attrs) {
            return;
        }
        // An existing item can explain a failed write or move. With reads gone above, the other
        // branch is left for deletes, where a folder that still has entries can explain the
        // failure.
        if (target.kind == Target::Kind::write || target.kind == Target::Kind::move) {
            found.add(IssueFact::remoteTargetExists, "1");
        } else if (attrs->isDirectory()) {
            checkCancellation();
            std::size_t count = 0;
            for (const auto& entry : connection->listDirectory(target.item)) {
                count += entry.filename != "." && entry.filename != "..";
            }
            if (count > 0) {
                found.add(IssueFact::remoteFolderItems, decimal(count));
            }
        }
    } catch (...) {
    }
}

// Any failure or other kind of reply gives nullopt. That includes a cancellation, which the check
// after the call in gather picks up again.
std::optional<SFTPStatVFS> RemoteProbe::Shared::statvfs(const std::string& path)
{
    try {
        auto reply =
            connection->send(SFTPRequest::extended(SFTPExtensionName::statvfs, SFTPExtensionPayload::path(path)));
        if (const auto* extended = reply.as<SFTPResponse::ExtendedReply>()) {
            return SFTPExtensionPayload::decodeStatVFS(extended->data);
        }
    } catch (...) {
    }
    return std::nullopt;
}

// Cached by path. Empty results from a failed lstat or missing permissions are returned before the
// cache is filled, so a later probe asks again.
RemoteProbe::Facts RemoteProbe::Shared::ownership(const std::string& path, bool reading)
{
    {
        std::lock_guard lock(mutex);
        if (auto cached = folders.find(path); cached != folders.end()) {
            return cached->second;
        }
    }
    SFTPAttributes attrs;
    try {
        attrs = connection->lstat(path);
    } catch (...) {
        return {};
    }
    if (!attrs.permissions) {
        return {};
    }
    Facts facts{{IssueFact::remotePath, path}, {IssueFact::remotePermissions, permissionString(*attrs.permissions)}};
    auto user = lookUpUserID();
    auto [owner, group] = namesOf(attrs, path);
    if (owner) {
        facts[IssueFact::remoteOwner] = *owner;
    }
    if (group) {
        facts[IssueFact::remoteGroup] = *group;
    }
    if (!reading) {
        if (auto writable = mayWrite(*attrs.permissions, attrs.uid, user)) {
            facts[IssueFact::remoteFolderWritable] = *writable ? "1" : "0";
        }
    }
    // A gathering cut off half-way has no complete facts to keep.
    checkCancellation();
    std::lock_guard lock(mutex);
    remember(folders, folderOrder, path, facts, cacheLimit);
    return facts;
}

// Takes the owner of the directory that "." resolves to as the session's user id; later calls use
// the stored answer.
RemoteProbe::Shared::UserID RemoteProbe::Shared::lookUpUserID()
{
    {
        std::lock_guard lock(mutex);
        if (userID) {
            return *userID;
        }
    }
    UserID found;
    try {
        found = connection->lstat(connection->realpath(".")).uid;
    } catch (const CancellationError&) {
        // Not learned, not failed: a later probe asks again.
        throw;
    } catch (...) {
    }
    std::lock_guard lock(mutex);
    // Stored even when empty, so a server that gives no id is not asked again.
    userID = found;
    return found;
}

std::pair<std::optional<std::string>, std::optional<std::string>>
RemoteProbe::Shared::namesOf(const SFTPAttributes& attrs, const std::string& path)
{
    // The fallback is the name remembered for this uid or, when none is remembered, its number,
    // such as 1000. The lock ends before the listing request below.
    std::optional<std::string> fallback;
    if (attrs.uid) {
        std::lock_guard lock(mutex);
        auto known = names.find(*attrs.uid);
        fallback = known != names.end() ? known->second : decimal(*attrs.uid);
    }
    if (path == "/") {
        return {fallback, std::nullopt};
    }
    auto line = listingLine(path);
    auto fields = line ? fieldsOf(*line) : std::vector<std::string>{};
    // The line's layout is up to the server, so it is used only if it resembles drwxr-xr-x 2 root
    // wheel 4096 Jan 1 12:00 docs: at least eight fields, with ten or more characters in the
    // first. That one gives owner root and group wheel.
    if (fields.size() >= 8 && fields[0].size() >= 10) {
        if (attrs.uid) {
            std::lock_guard lock(mutex);
            remember(names, nameOrder, *attrs.uid, fields[2], cacheLimit);
        }
        return {fields[2], fields[3]};
    }
    return {fallback, std::nullopt};
}

// The attributes hold only numeric ids, while names come with the long lines of a listing, so the
// parent is listed and searched. A failure or an absent entry gives nullopt, and namesOf then uses
// its fallback.
std::optional<std::string> RemoteProbe::Shared::listingLine(const std::string& path)
{
    auto name = RemotePath::lastComponent(path);
    try {
        for (auto& entry : connection->listDirectory(RemotePath::parent(path), SFTPConnection::Longnames::keep)) {
            if (entry.filename == name) {
                return std::move(entry.longname);
            }
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace sorvel::sftp
