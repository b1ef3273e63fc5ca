// Addresses are taken apart by hand, not by a URL class: a DNS-SD service name ("Ann's Mac._smb._tcp.
// local") is no valid host name, and the scheme must be kept as it was written.
#include "SorvelCore/Network/NetworkMounter.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelBase/Text/SecretText.h"
#include "SorvelCore/Network/NetworkLinks.h"
#include "SorvelCore/Network/SMBMountInfo.h"
#include "SorvelCore/Network/ShareAddress.h"
#include "SorvelCore/Util/ErrorCaseIdentity.h"
#include "SorvelCore/Network/SMB2/SMB2NWTransport.h"
#include "SorvelCore/Volumes/VolumeMonitor.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "SorvelPlatform/Gio/GioMounts.h"

namespace sorvel::core {

// ---- Errors

NetworkMountError::NetworkMountError(Case kind, std::string text, std::int32_t code)
    : kind_(kind), text_(std::move(text)), code_(code), description_(errorDescription())
{
}

// The factories that take text pass it through SecretText::withoutPasswords before the object is
// built, so text(), what() and the description all work from the cleaned form.
NetworkMountError NetworkMountError::unsupportedScheme(std::string scheme)
{
    return {Case::unsupportedScheme, SecretText::withoutPasswords(scheme), 0};
}

NetworkMountError NetworkMountError::hostUnreachable(std::string host)
{
    return {Case::hostUnreachable, SecretText::withoutPasswords(host), 0};
}

NetworkMountError NetworkMountError::failed(std::int32_t code)
{
    return {Case::failed, {}, code};
}

NetworkMountError NetworkMountError::authenticationFailed()
{
    return {Case::authenticationFailed, {}, 0};
}

// The constructor calls this to fill description_, so it may read only kind_, text_ and code_.
// Those are declared before description_ and are therefore already initialised; moving
// description_ above them would read members not yet constructed.
std::string NetworkMountError::errorDescription() const
{
    switch (kind_) {
    case Case::unsupportedScheme:
        return L("Unsupported network protocol: %@", DisplayText::sanitized(text_));
    case Case::hostUnreachable:
        return L("The server “%@” cannot be reached.", DisplayText::sanitized(text_));
    case Case::failed:
        return L("The network volume could not be mounted (error %@).", std::to_string(code_));
    // Leaves the switch for the return after it, which also gives the function a value on every
    // path. With no default label, the compiler can warn when a new Case is not handled.
    case Case::authenticationFailed:
        break;
    }
    return L("Authentication failed. Check the user name and password.");
}

// The number is the position of the case in the enum, so reordering Case changes the identity of
// errors already known by it.
ErrorIdentity NetworkMountError::issueIdentity() const
{
    return errorCaseIdentity("SorvelCore.NetworkMountError", static_cast<std::int64_t>(kind_), errorDescription());
}

namespace NetworkMounter {

namespace {

// scheme "://" [userinfo "@"] host [":" port] rest, every part as written.
struct Address {
    std::string scheme;
    bool hasAuthority = false;
    std::string userinfo;
    bool hasUserinfo = false;
    std::string host;
    std::string port;
    // Everything from the first "/", "?" or "#" after the authority, with that character included,
    // so text() can append it without adding a separator.
    std::string rest;

    // Puts the parts together again, so a caller can replace one field, such as the scheme or
    // host, and leave the others as they were. An empty port is written without its colon.
    std::string text() const
    {
        std::string out = scheme + ":";
        if (hasAuthority) {
            out += "//";
            if (hasUserinfo) {
                out += userinfo + "@";
            }
            out += host;
            if (!port.empty()) {
                out += ":" + port;
            }
        }
        return out + rest;
    }
};

bool isSchemeText(std::string_view text)
{
    // The cast matters because std::isalpha is undefined for negative values, which the bytes of
    // non-ASCII text are where char is signed.
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

std::optional<Address> parseAddress(const std::string& text)
{
    const auto colon = text.find(':');
    if (colon == std::string::npos || !isSchemeText(std::string_view(text).substr(0, colon))) {
        return std::nullopt;
    }
    Address address;
    address.scheme = text.substr(0, colon);
    std::string rest = text.substr(colon + 1);
    if (!rest.starts_with("//")) {
        address.rest = rest;
        return address;
    }
    address.hasAuthority = true;
    rest = rest.substr(2);
    // The authority is cut off before the search for "@" and ":", so those characters in a path
    // are not taken for a login or a port. With no path, end is npos and the whole remainder is
    // the authority.
    const auto end = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, end);
    address.rest = end == std::string::npos ? std::string() : rest.substr(end);
    // The last "@" is the separator, so an unescaped one in the password stays there:
    // "ann:p@ss@nas" gives the login "ann:p@ss" and the host "nas".
    if (auto at = authority.rfind('@'); at != std::string::npos) {
        address.hasUserinfo = true;
        address.userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
    }
    // The colons inside an IPv6 literal must not be read as the port separator, so the host runs
    // to the closing bracket and keeps both brackets. After it only a colon and port, or nothing,
    // is accepted: "[::1]:445" gives port "445", "[::1]x" gives none.
    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        if (close == std::string::npos) {
            return std::nullopt;
        }
        address.host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                return std::nullopt;
            }
            address.port = authority.substr(close + 2);
        }
    } else if (auto portColon = authority.rfind(':'); portColon != std::string::npos) {
        address.host = authority.substr(0, portColon);
        address.port = authority.substr(portColon + 1);
    } else {
        address.host = authority;
    }
    return address;
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string decoded(const std::string& text)
{
    // Works on bytes, so UTF-8 sequences written as escapes come out whole. A plus sign stays a
    // plus sign.
    return QByteArray::fromPercentEncoding(QByteArray::fromStdString(text)).toStdString();
}

// The host without the brackets of an IPv6 address, percent escapes decoded.
std::string plainHost(const Address& address)
{
    std::string host = address.host;
    // The brackets go before the decoding, so only brackets written as such are removed, not ones
    // that an escape turns into.
    if (host.starts_with("[") && host.ends_with("]")) {
        host = host.substr(1, host.size() - 2);
    }
    return decoded(host);
}

// The first segment of the path: the share of an SMB address.
std::string firstSegment(const std::string& rest)
{
    std::size_t start = 0;
    while (start < rest.size() && rest[start] == '/') {
        ++start;
    }
    const auto end = rest.find_first_of("/?#", start);
    // Cut first, decoded second, so an escaped slash stays part of the name: "/a%2Fb/c" gives
    // "a/b". For "/" the start equals the size and the result is empty, which mount() takes as an
    // address without a share.
    return decoded(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

bool isSMBScheme(const std::string& scheme)
{
    const auto lower = lowered(scheme);
    return lower == "smb" || lower == "cifs";
}

} // namespace

// The list is built once, on first use, and lives until the program ends, so the reference stays
// valid. Entries must be in lower case, because normalize() looks up the lowered scheme.
const std::vector<std::string>& supportedSchemes()
{
    static const std::vector<std::string> schemes{"smb", "cifs", "nfs", "afp", "ftp", "http", "https", "webdav", "webdavs"};
    return schemes;
}

std::string withoutPassword(const std::string& url)
{
    return SecretText::withoutPasswords(url);
}

std::string normalize(const std::string& url)
{
    auto address = parseAddress(url);
    if (!address) {
        throw NetworkMountError::unsupportedScheme(url);
    }
    const auto lower = lowered(address->scheme);
    const auto& schemes = supportedSchemes();
    if (std::find(schemes.begin(), schemes.end(), lower) == schemes.end()) {
        throw NetworkMountError::unsupportedScheme(address->scheme);
    }
    if (!address->hasAuthority || address->host.empty()) {
        throw NetworkMountError::hostUnreachable(url);
    }
    if (lower == "webdav" || lower == "webdavs") {
        address->scheme = lower == "webdav" ? "http" : "https";
        return address->text();
    }
    return url;
}

std::string gvfsAddress(const std::string& normalized)
{
    // The password is taken off before the parsing, so neither return path can carry it on.
    auto address = parseAddress(withoutPassword(normalized));
    if (!address) {
        return withoutPassword(normalized);
    }
    const auto lower = lowered(address->scheme);
    address->scheme = lower == "cifs" ? "smb" : lower == "http" ? "dav" : lower == "https" ? "davs" : lower;
    return address->text();
}

std::optional<std::string> addressURL(const std::string& mountFrom, const std::string& server)
{
    if (!mountFrom.starts_with("//")) {
        return std::nullopt;
    }
    // Only the port and the share of the result are used, so the mount point given here has no
    // effect on the address.
    auto parsed = SMBMountInfo::parse("/", mountFrom, "cifs");
    if (!parsed) {
        return std::nullopt;
    }
    // For "//ann@nas:445/docs" the next slash is at 13, so 11 characters from position 2 give
    // "ann@nas:445". The login taken from it keeps its "@", and the host is dropped in favour of
    // the server's address.
    const std::string authority = mountFrom.substr(2, mountFrom.find('/', 2) - 2);
    const auto at = authority.rfind('@');
    const std::string login = at == std::string::npos ? std::string() : authority.substr(0, at + 1);
    return ShareAddress::smb(login, server, parsed->port, parsed->share);
}

// Asked for /mnt/c, with /mnt/a on the same server and /mnt/b on another, the candidates are
// /mnt/c and then /mnt/a. The plan is empty when the path is not in the map or its server address
// is unknown.
RemountPlan remountPlan(const std::string& path, const std::map<std::string, MountSource>& mounts)
{
    auto given = mounts.find(path);
    if (given == mounts.end() || !given->second.server) {
        return {};
    }
    const std::string server = *given->second.server;
    std::vector<std::string> candidates{path};
    for (const auto& [other, source] : mounts) {
        // An optional without a value equals no string, so mounts whose server address is unknown
        // are left out.
        if (other != path && source.server == server) {
            candidates.push_back(other); // the map's order is ascending by path
        }
    }
    RemountPlan plan;
    for (const auto& candidate : candidates) {
        // A candidate whose source gives no address is dropped silently, and that can be the
        // requested path itself. Callers cannot rely on the first entry being that path.
        if (auto url = addressURL(mounts.at(candidate).mountFrom, server)) {
            plan.push_back({candidate, *url});
        }
    }
    return plan;
}

RemountPlan ethernetRemountPlan(const std::string& path, const std::vector<std::string>& among)
{
    std::vector<std::string> candidates{path};
    for (const auto& other : among) {
        // The requested path may also be in the list; each path is examined once, which matters
        // because detection and address lookup may block.
        if (std::find(candidates.begin(), candidates.end(), other) == candidates.end()) {
            candidates.push_back(other);
        }
    }
    std::map<std::string, MountSource> mounts;
    for (const auto& candidate : candidates) {
        auto info = SMBMountInfo::detect(candidate);
        // Only a path that is itself a mount point counts; a folder inside a mount is passed over.
        // If that happens to the requested path, it is missing from the map and remountPlan()
        // returns an empty plan.
        if (!info || info->mountPoint != candidate) {
            continue;
        }
        // The login is escaped because addressURL() takes it apart as text again: "ann@home"
        // becomes "ann%40home", leaving one real "@" before the host. The semicolon after the
        // domain is added unescaped, as a separator.
        auto encode = [](const std::string& text) {
            return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
        };
        std::string login;
        if (info->username) {
            login = (info->domain ? encode(*info->domain) + ";" : std::string()) + encode(*info->username) + "@";
        }
        // A colon in the host can only come from an IPv6 address here, and the brackets keep its
        // colons apart from the port. The default SMB port 445 is left out, so user ann, host nas,
        // port 1445 and share docs give "//ann@nas:1445/docs".
        const bool v6 = info->host.find(':') != std::string::npos;
        const std::string source = "//" + login + (v6 ? "[" + info->host + "]" : info->host) +
                                   (info->port == 445 ? "" : ":" + std::to_string(info->port)) + "/" + info->share;
        mounts[candidate] = {source, NetworkLinks::serverIPAddress(candidate)};
    }
    return remountPlan(path, mounts);
}

std::optional<std::string> bonjourAddressURL(const std::string& url, const std::string& server)
{
    // Only the host is replaced; login, port and path stay as written. None is returned for
    // another scheme, a missing authority or a host that is no service name, and
    // preferringAddress() then keeps its input.
    auto address = parseAddress(url);
    if (!address || !isSMBScheme(address->scheme) || !address->hasAuthority) {
        return std::nullopt;
    }
    const std::string host = plainHost(*address);
    if (host.empty() || !SMBMountInfo::bonjourServiceIn(host)) {
        return std::nullopt;
    }
    address->host = server.find(':') != std::string::npos ? "[" + server + "]" : server;
    return address->text();
}

// The checks run from cheap to slow: parsing, then the link query, then resolving the service.
// Whatever fails on the way, the caller gets the original address back, so a mount can still be
// tried with it.
std::string preferringAddress(const std::string& url)
{
    auto address = parseAddress(url);
    if (!address || !address->hasAuthority) {
        return url;
    }
    auto service = SMBMountInfo::bonjourServiceIn(plainHost(*address));
    if (!service) {
        return url;
    }
    const auto kinds = NetworkLinks::currentKinds(std::chrono::milliseconds(500));
    // With no links reported none_of is true, so an empty answer counts as having no wired link.
    if (std::none_of(kinds.begin(), kinds.end(),
                     [](const auto& entry) { return entry.second == NetworkLinks::LinkKind::wired; })) {
        return url;
    }
    auto server = SMB2NWTransport::resolve(*service);
    if (!server) {
        return url;
    }
    return bonjourAddressURL(url, *server).value_or(url);
}

namespace {

// The mount path of the volume that holds the same share of the host; host alone only when no volume
// has the share.
std::optional<std::string> mountedShare(const std::string& host, const std::string& share)
{
    // Remembers the first volume on the host while the search goes on for the exact share, so a
    // match found later still wins.
    std::optional<std::string> sameHost;
    for (const auto& volume : VolumeMonitor::shared().volumes()) {
        if (!volume.remountURL) {
            continue;
        }
        auto address = parseAddress(*volume.remountURL);
        // Hosts and shares are compared without regard to case; login and port play no part.
        if (!address || !address->hasAuthority || address->host.empty() || lowered(address->host) != lowered(host)) {
            continue;
        }
        if (lowered(firstSegment(address->rest)) == lowered(share)) {
            return volume.mountPath;
        }
        if (!sameHost) {
            sameHost = volume.mountPath;
        }
    }
    return sameHost;
}

bool messageNames(const std::string& message, std::initializer_list<int> errnos)
{
    // The match is on strerror's wording in this process, so a message phrased differently falls
    // through to the general failure in mapError().
    return std::any_of(errnos.begin(), errnos.end(), [&](int value) {
        return message.find(std::strerror(value)) != std::string::npos;
    });
}

} // namespace

std::exception_ptr mapError(const platform::GioError& failure, const std::string& host, const std::string& url)
{
    namespace Code = platform::GioErrorCode;
    // Error codes are numbers within a domain, so each comparison below also requires the I/O
    // domain. The same number from another domain would mean something else.
    const int code = failure.code();
    const bool io = failure.isIOError();
    // GIO reports "failed handled" when the user has already been told of the failure, so it ends
    // quietly as a cancellation instead of raising a second message.
    if (io && (code == Code::cancelled() || code == Code::failedHandled())) {
        return std::make_exception_ptr(SorvelError::cancelled());
    }
    if (io && code == Code::alreadyMounted()) {
        // The error names the mount path of the same share if a volume has it, else one on the
        // same host, else the address without its password.
        auto address = parseAddress(url);
        auto path = address ? mountedShare(address->host, firstSegment(address->rest)) : std::nullopt;
        return std::make_exception_ptr(SorvelError::alreadyExists(path.value_or(withoutPassword(url))));
    }
    if (io && code == Code::permissionDenied()) {
        return std::make_exception_ptr(NetworkMountError::authenticationFailed());
    }
    if (io && (code == Code::notFound() || code == Code::hostNotFound() || code == Code::hostUnreachable() ||
               code == Code::networkUnreachable() || code == Code::timedOut() || code == Code::connectionRefused())) {
        return std::make_exception_ptr(NetworkMountError::hostUnreachable(host));
    }
    // Backends that report only the errno's text in a general failure.
    if (messageNames(failure.message(), {EACCES, EPERM})) {
        return std::make_exception_ptr(NetworkMountError::authenticationFailed());
    }
    if (messageNames(failure.message(), {ENETUNREACH, ETIMEDOUT, ECONNREFUSED, EHOSTDOWN, EHOSTUNREACH})) {
        return std::make_exception_ptr(NetworkMountError::hostUnreachable(host));
    }
    return std::make_exception_ptr(NetworkMountError::failed(code));
}

namespace {

// The login answers of one mount, shared by the daemon's requests and the dialogs that answer them.
struct LoginState {
    // Guards all fields below. The dialog may answer from any thread, while the daemon's requests
    // and mountOnce() read the same state.
    std::mutex lock;
    std::optional<MountInteraction::Login> given;
    bool givenUsed = false;
    // Set only by a real answer. A closed dialog sets userCancelled instead, so the two outcomes
    // stay apart when the mount fails.
    bool dialogAnswered = false;
    // The user closed the dialog: GVfs then fails the mount with a plain error.
    bool userCancelled = false;
    bool refused = false;
    // The login last handed to the daemon. mountOnce() reads it to recognise a login that got no
    // response, and mount() stores it for the host after success.
    std::optional<MountInteraction::Login> used;
};

// The login given to the mount, from the arguments or else from the address; a user name written
// "domain;name" names its domain. None without both a user and a password.
std::optional<MountInteraction::Login> givenLogin(const std::string& url, const std::optional<std::string>& user,
                                                  const std::optional<std::string>& password)
{
    auto parsed = parseAddress(url);
    std::optional<std::string> effectiveUser = user;
    std::optional<std::string> effectivePassword = password;
    if (parsed && parsed->hasUserinfo) {
        // Split before decoding, so an escaped colon stays inside the name or password. "ann" has
        // no colon and gives no password, while "ann:" gives an empty one, which counts as given.
        const auto colon = parsed->userinfo.find(':');
        if (!effectiveUser) {
            effectiveUser = decoded(parsed->userinfo.substr(0, colon));
        }
        if (!effectivePassword && colon != std::string::npos) {
            effectivePassword = decoded(parsed->userinfo.substr(colon + 1));
        }
    }
    if (!effectiveUser || !effectivePassword) {
        return std::nullopt;
    }
    std::string domain;
    std::string name = *effectiveUser;
    // "DOM;ann" becomes domain "DOM" and name "ann"; without a semicolon the domain stays empty.
    if (auto semicolon = name.find(';'); semicolon != std::string::npos) {
        domain = name.substr(0, semicolon);
        name = name.substr(semicolon + 1);
    }
    return MountInteraction::Login{name, domain, *effectivePassword, false};
}

// Answers the daemon's login requests: the given login first, then the user's answer in the dialog;
// a request after that answer means the daemon refused it.
platform::GioMounts::LoginHandler loginHandler(std::shared_ptr<LoginState> state, MountInteraction* interaction,
                                               std::string server)
{
    // The handler shares ownership of the state, but holds the interaction as a plain pointer,
    // which must outlive the mount.
    return [state, interaction, server](const platform::GioMounts::LoginRequest& request,
                                        std::function<void(std::optional<platform::GioMounts::LoginAnswer>)> reply) {
        auto toAnswer = [](const MountInteraction::Login& login) {
            return platform::GioMounts::LoginAnswer{login.user, login.domain, login.password, login.anonymous};
        };
        {
            std::lock_guard guard(state->lock);
            // The given login is sent once. A further request goes on to the dialog, since
            // repeating the same answer could not get a different result.
            if (state->given && !state->givenUsed) {
                state->givenUsed = true;
                state->used = state->given;
                reply(toAnswer(*state->given));
                return;
            }
            // Without an interaction nobody can be asked, so this too counts as refused and
            // mountOnce() reports a failed authentication.
            if (state->dialogAnswered || interaction == nullptr) {
                state->refused = true;
                reply(std::nullopt);
                return;
            }
        }
        MountInteraction::LoginRequest asked{server, request.message, request.defaultUser, request.defaultDomain,
                                             request.anonymousSupported};
        // Called after the lock is released: the dialog may answer at once on this thread, and its
        // callback takes the same mutex, which is not recursive.
        interaction->askLogin(asked, [state, reply, toAnswer](std::optional<MountInteraction::Login> login) {
            {
                std::lock_guard guard(state->lock);
                state->dialogAnswered = login.has_value();
                state->userCancelled = !login.has_value();
                state->used = login;
            }
            reply(login ? std::optional(toAnswer(*login)) : std::nullopt);
        });
    };
}

// One mount request to GVfs; its failure is logged and thrown as the user's cancellation, a refused
// login or the mapped error.
void mountOnce(const std::string& what, const platform::GioMounts::LoginHandler& askLogin, LoginState& state,
               ActionToken& token, const std::string& host, const std::string& normalized)
{
    try {
        platform::GioMounts::mountEnclosing(what, askLogin);
    } catch (const platform::GioError& failure) {
        token.note("gvfs failure", LogLevel::warning,
                   {{"domain", failure.domain()}, {"code", std::to_string(failure.code())},
                    {"message", failure.message()}});
        // A unique_lock, so it can be released before mapError(), which may go through all mounted
        // volumes.
        std::unique_lock guard(state.lock);
        // Tested first, because the daemon's error after a closed dialog says nothing of the
        // user's choice and would otherwise be shown as a failure.
        if (state.userCancelled) {
            throw SorvelError::cancelled();
        }
        const bool refused = state.refused;
        // A login the daemon neither took nor asked about again: refused.
        const bool answered = state.used.has_value();
        // A timeout or cancellation counts as a refused login only if a login was sent and the
        // task itself was not cancelled. A real cancellation goes on to mapError() and ends as
        // one.
        const bool stalled = failure.isIOError() &&
                             (failure.code() == platform::GioErrorCode::timedOut() ||
                              failure.code() == platform::GioErrorCode::cancelled()) &&
                             !isTaskCancelled();
        guard.unlock();
        if (refused || (answered && stalled)) {
            throw NetworkMountError::authenticationFailed();
        }
        std::rethrow_exception(mapError(failure, host, normalized));
    }
}

// An SMB address that names no share: the server is mounted, its shares are listed and the user picks
// one; answers the address of the chosen share.
std::string chosenShareAddress(const std::string& target, const std::string& server, MountInteraction* interaction,
                               const std::function<void(const std::string&)>& mountServer)
{
    // Dereferenced without a test, so the target must be an address that parses. mount() ensures
    // this by calling only when its normalised address was parsed.
    auto serverAddress = parseAddress(target);
    serverAddress->rest = "/";
    // The server has to be mounted before its children can be listed. A failure here throws out of
    // the function before the user is asked anything.
    mountServer(serverAddress->text());
    auto shares = platform::GioMounts::childNames(serverAddress->text(), 1000);
    if (interaction == nullptr || shares.empty()) {
        throw NetworkMountError::failed(platform::GioErrorCode::notFound());
    }
    Promise<std::optional<std::string>> chosen;
    auto future = chosen.future();
    interaction->chooseShare(server, shares, [chosen](std::optional<std::string> share) mutable {
        chosen.setValue(std::move(share));
    });
    // Blocks until the interaction's callback sets the value, so the dialog must run on another
    // thread or answer within chooseShare().
    auto share = future.get();
    if (!share) {
        throw SorvelError::cancelled();
    }
    // Escaped so that a space or slash in the share's name stays within one path segment: "My
    // Files" becomes "/My%20Files".
    serverAddress->rest = "/" + QUrl::toPercentEncoding(QString::fromStdString(*share)).toStdString();
    return serverAddress->text();
}

// The local folder of a mounted address. GVfs's FUSE folder shows the share a moment after the mount:
// the caller opens it at once, so it is waited for.
std::vector<std::string> mountPointsOf(const std::string& target)
{
    std::vector<std::string> mountPoints;
    if (auto path = platform::GioMounts::mountPath(target)) {
        struct stat st{};
        // Up to 100 tries with 50 ms between them, so about 5 seconds of waiting. The path is
        // returned even if the folder has not appeared by then; an address without a local path
        // gives an empty list.
        for (int i = 0; i < 100 && ::lstat(path->c_str(), &st) != 0; ++i) {
            sleepFor(std::chrono::milliseconds(50));
        }
        mountPoints.push_back(*path);
    }
    return mountPoints;
}

} // namespace

std::vector<std::string> mount(const std::string& url, const std::optional<std::string>& user,
                               const std::optional<std::string>& password, MountInteraction* interaction)
{
    // Begun before the try block, so a failure in any later step, normalising included, is
    // recorded on this token.
    auto token = SorvelLogger::shared().begin("network.mount", LogCategory::volumes,
                                              {{"url", withoutPassword(url)}, {"hasUser", user ? "true" : "false"}});
    try {
        // The login in the address answers GVfs; the address itself goes on without its password.
        auto state = std::make_shared<LoginState>();
        state->given = givenLogin(url, user, password);
        const std::string normalized = normalize(withoutPassword(url));
        const auto address = parseAddress(normalized);
        const std::string host = address ? address->host : std::string();
        std::string target = gvfsAddress(normalized);
        const std::string server = address ? plainHost(*address) : std::string();
        const auto askLogin = loginHandler(state, interaction, server);
        // Both mounts of an address without a share, the server's and then the chosen share's, go
        // through here with one login state. An answer given for the first is therefore remembered
        // during the second.
        auto mountAddress = [&](const std::string& what) {
            mountOnce(what, askLogin, *state, *token, host, normalized);
        };

        if (address && lowered(address->scheme) != "nfs" && isSMBScheme(address->scheme) &&
            firstSegment(address->rest).empty()) {
            target = chosenShareAddress(target, server, interaction, mountAddress);
        }
        mountAddress(target);
        const auto mountPoints = mountPointsOf(target);

        std::optional<MountInteraction::Login> used;
        {
            std::lock_guard guard(state->lock);
            used = state->used;
        }
        // Reached only after a successful mount, since a failed one throws. Anonymous logins and
        // those without a user name are not stored; the key is the host as the address writes it,
        // not the decoded server name.
        if (address && isSMBScheme(address->scheme) && used && !used->anonymous && !used->user.empty() &&
            !host.empty()) {
            SMBCredentialCache::shared().store(SMBCredential{used->domain, used->user, used->password}, host);
        }
        std::string joined;
        for (const auto& point : mountPoints) {
            joined += (joined.empty() ? "" : ",") + point;
        }
        token->succeed({{"mountPoints", joined}});
        return mountPoints;
    } catch (...) {
        token->fail(std::current_exception());
        // Rethrows the same exception, so callers can still tell NetworkMountError from a
        // cancellation or an existing mount.
        throw;
    }
}

} // namespace NetworkMounter

} // namespace sorvel::core
