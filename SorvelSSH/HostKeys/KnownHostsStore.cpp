/*
 * Decides whether a presented host key is known, different or new by matching the host fields of
 * known_hosts lines against a target built from host and port. Queries go through linesOfFile()
 * and parseLine(), which leave out whatever does not parse. Changes take another path: they edit
 * the raw text of the program's file, cut at line feeds, so that comments and malformed lines
 * survive. Each change takes the store's mutex first and the folder lock second, and holds both
 * from the read to the write, so that no edit made under the same locks is lost in between.
 */
#include "SorvelSSH/HostKeys/KnownHostsStore.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <QString>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Text/UTF8.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSSH/Crypto/PacketMAC.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Types/HostPattern.h"
#include "SorvelSSH/Wire/Base64.h"
#include "SorvelSSH/Wire/Joined.h"
#include "SorvelSSH/Wire/SSHReader.h"

namespace sorvel::ssh {

namespace {

using Marker = KnownHostsStore::Line::Marker;

[[noreturn]] void throwFileError(const std::string& path, int code)
{
    throw SorvelError::system(ErrorIdentity::posix(code, path));
}

// The whole file, or nothing when it is absent; `error` is set for any other failure to read it.
std::optional<std::string> readWhole(const std::string& path, int* error = nullptr)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error != nullptr) {
            *error = errno == ENOENT ? 0 : errno;
        }
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // EINTR only means that a signal interrupted the read, and the loop tries again. Any
            // other failure drops what was read so far, so that no caller takes part of a file for
            // the whole. errno is saved before close(), which may overwrite it.
            if (error != nullptr) {
                *error = errno;
            }
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    if (error != nullptr) {
        *error = 0;
    }
    return text;
}

// The program's file keeps the mode it has; a new one is private.
mode_t modeToKeep(const std::string& path)
{
    struct stat old{};
    // The mask strips the file type from st_mode and leaves the permission, set-ID and sticky
    // bits: 0100644 gives 0644.
    return ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
}

// An exclusive advisory lock on a folder for as long as it lives. Where the file system refuses folder
// locks the store's own mutex is the only serialisation.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ >= 0) {
            // Blocks until the other holder lets go. Only an interrupted wait is repeated; any
            // other error ends the loop with the descriptor open and no lock held.
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock()
    {
        if (fd_ >= 0) {
            ::close(fd_); // closing the descriptor releases the lock
        }
    }
    // A copy would close the same descriptor a second time, and the first close would already end
    // the lock.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

std::string folderOf(const std::string& path)
{
    auto parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent path, which cannot be opened as a folder; "." names the
    // same place.
    return parent.empty() ? std::string(".") : parent.string();
}

// The length of the line break at `at`, or 0: LF, VT, FF, CR, CR LF, NEL, LS and PS.
std::size_t lineBreakLength(std::string_view text, std::size_t at)
{
    // Read without a bounds check: `at` must be below text.size().
    auto c = static_cast<unsigned char>(text[at]);
    if (c == '\n' || c == '\v' || c == '\f') {
        return 1;
    }
    if (c == '\r') {
        // CR LF is one break of two bytes, so that it does not yield an extra empty line; a CR at
        // the end of the text counts alone.
        return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    }
    // Positions past the end read as 0, which is no continuation byte, so a sequence cut off by
    // the end of the text is not taken for a break.
    auto next = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
    if (c == 0xC2 && next(1) == 0x85) {
        return 2;
    }
    if (c == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
        return 3;
    }
    return 0;
}

// The length of a tab or space separator (Unicode category Zs) starting at `at`, or 0.
std::size_t blankLengthAt(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0; };
    unsigned char c = byte(0);
    if (c == '\t' || c == ' ') {
        return 1;
    }
    if (c == 0xC2 && byte(1) == 0xA0) {
        return 2; // U+00A0
    }
    if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) {
        return 3; // U+1680
    }
    if (c == 0xE2 && byte(1) == 0x80 && ((byte(2) >= 0x80 && byte(2) <= 0x8A) || byte(2) == 0xAF)) {
        return 3; // U+2000 to U+200A, U+202F
    }
    if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) {
        return 3; // U+205F
    }
    if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {
        return 3; // U+3000
    }
    return 0;
}

// Strips tabs and space separators from both ends, a whole UTF-8 sequence at a time. The result is
// a view into the caller's text.
std::string_view trimmed(std::string_view line)
{
    for (std::size_t n; !line.empty() && (n = blankLengthAt(line, 0)) > 0;) {
        line.remove_prefix(n);
    }
    // Every separator ends in a byte that starts no other separator, so trying each length from the end
    // finds the last one.
    bool trimmedOne = true;
    while (!line.empty() && trimmedOne) {
        trimmedOne = false;
        for (std::size_t n = 1; n <= 3 && n <= line.size(); ++n) {
            if (blankLengthAt(line, line.size() - n) == n) {
                line.remove_suffix(n);
                trimmedOne = true;
                break;
            }
        }
    }
    return line;
}

// Cuts at each byte that is in `separators` and drops empty pieces: "a", two spaces and "b" give
// just "a" and "b". As no piece is empty, callers may use front() on a piece without a check. The
// pieces are views, so `text` must outlive them.
std::vector<std::string_view> splitOn(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find_first_of(separators, at);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > at) {
            pieces.push_back(text.substr(at, end - at));
        }
        at = end + 1;
    }
    return pieces;
}

// Goes through QString so that letters beyond ASCII are lowered too. The result can differ in
// length from the input.
std::string lowercased(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

// Reads an optional marker, then host field, key type and base64 blob; further fields, such as a
// comment, are ignored. Returns nothing for a blank line, a comment or a line that fails any
// check.
std::optional<KnownHostsStore::Line> parseLine(std::string_view raw)
{
    std::string_view line = trimmed(raw);
    if (line.empty() || line.front() == '#') {
        return std::nullopt;
    }
    auto fields = splitOn(line, " \t");
    std::optional<Marker> marker;
    if (!fields.empty() && fields.front().front() == '@') {
        if (fields.front() == "@revoked") {
            marker = Marker::revoked;
        } else if (fields.front() == "@cert-authority") {
            marker = Marker::certAuthority;
        } else {
            // A line with an unknown marker is dropped, not read as an unmarked one, which would
            // make its key count as an ordinary host key.
            return std::nullopt;
        }
        // With the marker gone, the positions are the same for marked and unmarked lines: 0 is the
        // host field, 1 the type, 2 the blob.
        fields.erase(fields.begin());
    }
    if (fields.size() < 3) {
        return std::nullopt;
    }
    auto blob = Base64::decode(fields[2]);
    if (!blob) {
        return std::nullopt;
    }
    std::string type;
    // The blob begins with its own type name. A blob too short to hold one makes the reader throw,
    // which here only means that the line is malformed.
    try {
        type = SSHReader(*blob).utf8();
    } catch (const SSHError&) {
        return std::nullopt;
    }
    // The type written in the line must be the one inside the blob, so `algorithm` of a parsed key
    // agrees with its bytes.
    if (type != fields[1]) {
        return std::nullopt;
    }
    return KnownHostsStore::Line{marker, std::string(fields[0]), SSHHostKey{std::move(type), std::move(*blob)}};
}

// A file that is absent, unreadable or not valid UTF-8 gives no lines and no error.
std::vector<KnownHostsStore::Line> linesOfFile(const std::string& path)
{
    auto text = readWhole(path);
    if (!text || !PathCoding::isValidUTF8(*text)) {
        return {};
    }
    return KnownHostsStore::parseLines(*text);
}

std::optional<Bytes> hmacSHA1(ByteView key, std::string_view data)
{
    // A SHA-1 digest is 20 bytes long.
    Bytes out(20);
    std::size_t length = 0;
    static const std::uint8_t none = 0;
    // An empty view may have a null data pointer, so an empty key is passed as a valid pointer
    // with length 0.
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.empty() ? &none : key.data(), key.size(),
                  reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), out.size(),
                  &length) == nullptr) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

} // namespace

KnownHostsStore::KnownHostsStore(std::optional<std::string> systemFile, std::string appFile)
    : systemFile_(std::move(systemFile)), appFile_(std::move(appFile))
{
}

std::string KnownHostsStore::defaultSystemFile()
{
    return RealHome::path() + "/.ssh/known_hosts";
}

std::string KnownHostsStore::defaultAppFile()
{
    return AppPaths::applicationSupport() + "/known_hosts";
}

std::vector<KnownHostsStore::Line> KnownHostsStore::parseLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        // The end of the text counts as a break of length 1. This gets a last line without a line
        // break parsed, and then moves `at` past text.size(), which ends the loop.
        std::size_t breakLength = at < text.size() ? lineBreakLength(text, at) : 1;
        if (breakLength == 0) {
            ++at;
            continue;
        }
        if (at > start) {
            if (auto line = parseLine(text.substr(start, at - start))) {
                lines.push_back(std::move(*line));
            }
        }
        at += breakLength;
        start = at;
    }
    return lines;
}

// Lookups and writes both build the host's name here, so they agree on its form: "Web" gives "web"
// for port 22 and "[web]:2222" for port 2222.
std::string KnownHostsStore::target(std::string_view host, int port)
{
    std::string lower = lowercased(host);
    if (port == 22) {
        return lower;
    }
    return "[" + lower + "]:" + std::to_string(port);
}

bool KnownHostsStore::hostFieldMatches(std::string_view hosts, std::string_view target)
{
    if (hosts.starts_with("|1|")) {
        auto pieces = splitOn(hosts, "|");
        // The empty piece before the first bar is dropped, so "|1|salt|hash" splits into exactly
        // three: "1", the salt and the hash.
        if (pieces.size() != 3 || pieces[0] != "1") {
            return false;
        }
        auto salt = Base64::decode(pieces[1]);
        auto hash = Base64::decode(pieces[2]);
        if (!salt || !hash) {
            return false;
        }
        // A hashed field does not tell its host. It can only be tested, by computing the HMAC of
        // the target with the stored salt as key and comparing the result.
        auto mac = hmacSHA1(*salt, target);
        return mac && constantTimeEqual(*mac, *hash);
    }
    std::vector<std::string> patterns;
    for (auto pattern : splitOn(hosts, ",")) {
        patterns.emplace_back(pattern);
    }
    return patternListMatches(patterns, target);
}

std::pair<std::string, std::size_t> KnownHostsStore::withoutHost(std::string_view text, std::string_view target)
{
    std::vector<std::string> kept;
    std::size_t count = 0;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = text.find('\n', at);
        // Text that ends in a line feed yields a last empty line. It is kept like any blank line,
        // and joining the lines then restores the final line feed.
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        auto fields = splitOn(line, " \t");
        bool marked = !fields.empty() && fields.front().front() == '@';
        // A marker pushes the host field from position 0 to 1.
        std::size_t hostIndex = marked ? 1 : 0;
        // These lines stay untouched. The order of the tests matters: the empty check comes before
        // front(), and the size check before fields[hostIndex].
        if (fields.empty() || fields.front().front() == '#' || fields.size() <= hostIndex ||
            // A revoked key stays refused whatever host is forgotten.
            (marked && fields.front() == "@revoked") ||
            !hostFieldMatches(fields[hostIndex], target)) {
            kept.emplace_back(line);
        } else if (fields[hostIndex].starts_with("|1|")) {
            // A hashed field stands for a single host, so the whole line goes.
            ++count;
        } else {
            auto patterns = splitOn(fields[hostIndex], ",");
            std::vector<std::string_view> remaining;
            for (auto pattern : patterns) {
                // The target's host is in lower case, so the pattern is lowered before comparing.
                // Taking "web" out of "Web,db" leaves "db", and the line stays for that host.
                if (lowercased(pattern) != target) {
                    remaining.push_back(pattern);
                }
            }
            if (remaining.size() == patterns.size()) {
                // The host matched only through a wildcard: the line names other hosts too and stays.
                kept.emplace_back(line);
            } else if (!remaining.empty()) {
                // `fields` holds views, so this string has to live until the line is joined below.
                std::string hosts = joined(remaining, ",");
                fields[hostIndex] = hosts;
                // A rewritten line gets single spaces between its fields, whatever separated them
                // before.
                kept.push_back(joined(fields, " "));
                ++count;
            } else {
                ++count;
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        out += kept[i];
    }
    return {out, count};
}

// The user's file comes first. This order carries over to the previous keys of status() and to the
// types of knownKeyTypes().
std::vector<KnownHostsStore::Line> KnownHostsStore::allLines() const
{
    std::vector<Line> lines;
    if (systemFile_) {
        lines = linesOfFile(*systemFile_);
    }
    auto own = linesOfFile(appFile_);
    lines.insert(lines.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
    return lines;
}

HostKeyStatus KnownHostsStore::status(std::string_view host, int port, const SSHHostKey& key) const
{
    auto lines = allLines();
    // Revocation is checked over all lines before any host is matched; otherwise an unmarked line
    // with the same key could answer `known` first.
    for (const auto& line : lines) {
        if (line.marker == Marker::revoked && line.key == key) {
            return HostKeyStatus::changed({});
        }
    }
    std::string wanted = target(host, port);
    std::vector<SSHHostKey> previous;
    for (const auto& line : lines) {
        // Marked lines never vouch for a host's own key: revoked ones were dealt with above, and a
        // "@cert-authority" key is not a host key.
        if (line.marker || !hostFieldMatches(line.hosts, wanted)) {
            continue;
        }
        // One equal key is enough, even after lines with other keys. A host recorded with two keys
        // is known by either of them.
        if (line.key == key) {
            return HostKeyStatus::known();
        }
        if (std::find(previous.begin(), previous.end(), line.key) == previous.end()) {
            previous.push_back(line.key);
        }
    }
    // `changed` from here carries at least one previous key, which sets it apart from the empty
    // list given for a revoked key.
    return previous.empty() ? HostKeyStatus::unknown() : HostKeyStatus::changed(std::move(previous));
}

bool KnownHostsStore::isRevoked(const SSHHostKey& key) const
{
    for (const auto& line : allLines()) {
        if (line.marker == Marker::revoked && line.key == key) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> KnownHostsStore::knownKeyTypes(std::string_view host, int port) const
{
    std::string wanted = target(host, port);
    std::vector<std::string> types;
    for (const auto& line : allLines()) {
        // The same lines count here as in status(): unmarked ones whose host field matches.
        if (line.marker || !hostFieldMatches(line.hosts, wanted)) {
            continue;
        }
        if (std::find(types.begin(), types.end(), line.key.algorithm) == types.end()) {
            types.push_back(line.key.algorithm);
        }
    }
    return types;
}

bool KnownHostsStore::recordsAsItself(std::string_view host, int port)
{
    if (host.empty() || !UTF8::isValid(host)) {
        return false;
    }
    const QString text = QString::fromUtf8(host.data(), static_cast<qsizetype>(host.size()));
    for (QChar c : text) {
        // The reader splits lines and fields at every kind of space and line break.
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph || QStringLiteral(",*?!").contains(c)) {
            return false;
        }
    }
    std::string written = target(host, port);
    // Tested on the written form, because the port changes how it begins: "#a" is refused for port
    // 22, but for port 2222 it is written as "[#a]:2222", which starts no comment.
    if (written.front() == '#' || written.front() == '@' || written.starts_with("|1|")) {
        return false;
    }
    // Last, the written field is run through the matcher that lookups use, and has to match
    // itself.
    return hostFieldMatches(written, written);
}

void KnownHostsStore::add(std::string_view host, int port, const SSHHostKey& key)
{
    // Comes before any lock or folder is touched, so a refused host leaves nothing behind.
    if (!recordsAsItself(host, port)) {
        throw SorvelError::invalidName(std::string(host));
    }
    std::string wanted = target(host, port);
    {
        std::lock_guard guard(writeLock_);
        std::string folder = folderOf(appFile_);
        // Cleared first, so that a value left by an earlier call is not reported as the reason for
        // this failure.
        errno = 0;
        if (!AppPaths::makeDirectories(folder)) {
            // An existing non-folder leaves errno untouched.
            throwFileError(folder, errno != 0 ? errno : ENOTDIR);
        }
        // The folder has to exist by now, since the lock is taken on its descriptor. The file is
        // read only after this, so the text edited below is current among all who take this lock.
        FolderLock folderLock(folder);
        int error = 0;
        auto text = readWhole(appFile_, &error);
        if (error != 0) {
            // Never replace a file that exists but cannot be read: its lines would be lost.
            throwFileError(appFile_, error);
        }
        // An absent file counts as empty text. The host's earlier lines go before the new one is
        // appended, all in one text, so the file is written once.
        auto [content, replaced] = withoutHost(text.value_or(std::string()), wanted);
        // Without this, the new entry would run on from a last line that has no line feed.
        if (!content.empty() && content.back() != '\n') {
            content += '\n';
        }
        content += wanted + " " + key.algorithm + " " + Base64::encode(key.blob) + "\n";
        platform::writeDocument(appFile_, content, modeToKeep(appFile_));
    }
    // Reached only when the write succeeded, since a failure throws, and placed after the block so
    // that both locks are already released.
    Log::info(LogCategory::ssh, "known host added",
              LogParams{{"host", std::string(host)},
                        {"port", std::to_string(port)},
                        {"type", key.algorithm},
                        {"fingerprint", key.fingerprintSHA256()}});
}

std::pair<std::string, std::size_t> KnownHostsStore::withoutHostField(std::string_view text, std::string_view hosts)
{
    std::vector<std::string_view> kept;
    std::size_t count = 0;
    std::size_t at = 0;
    for (;;) {
        std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        auto fields = splitOn(line, " \t");
        // The host field is compared byte for byte, without lowering or wildcards. The first field
        // of a marked line is its marker, so "@" is ruled out even if `hosts` looks like one. A
        // line that does not parse stays, as entries() would not list it either.
        if (!fields.empty() && fields.front() == hosts && fields.front().front() != '@' && parseLine(line)) {
            ++count;
        } else {
            kept.push_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        at = end + 1;
    }
    return {joined(kept, "\n"), count};
}

std::size_t KnownHostsStore::rewrite(const std::function<std::pair<std::string, std::size_t>(std::string_view)>& edit)
{
    std::lock_guard guard(writeLock_);
    FolderLock folderLock(folderOf(appFile_));
    auto text = readWhole(appFile_);
    // With no file there is nothing to forget, and none is created.
    if (!text) {
        return 0;
    }
    auto [content, count] = edit(*text);
    // When the edit took nothing out, the file is not written at all.
    if (count > 0) {
        platform::writeDocument(appFile_, content, modeToKeep(appFile_));
    }
    return count;
}

std::size_t KnownHostsStore::remove(std::string_view host, int port)
{
    const std::string wanted = target(host, port);
    // The edit runs inside rewrite(), under both locks, on the text just read.
    std::size_t count = rewrite([&](std::string_view text) { return withoutHost(text, wanted); });
    Log::info(LogCategory::ssh, "known host removed",
              LogParams{{"host", std::string(host)}, {"port", std::to_string(port)}, {"entries", std::to_string(count)}});
    return count;
}

std::size_t KnownHostsStore::removeHostField(std::string_view hosts)
{
    std::size_t count = rewrite([&](std::string_view text) { return withoutHostField(text, hosts); });
    Log::info(LogCategory::ssh, "known host removed",
              LogParams{{"host", std::string(hosts)}, {"entries", std::to_string(count)}});
    return count;
}

// Lists only the program's file, the one that removeHostField() can change; a `host` from here can
// be passed to it as it stands.
std::vector<KnownHostsStore::Entry> KnownHostsStore::entries() const
{
    std::vector<Entry> out;
    for (auto& line : linesOfFile(appFile_)) {
        if (!line.marker) {
            out.push_back({std::move(line.hosts), std::move(line.key)});
        }
    }
    return out;
}

} // namespace sorvel::ssh
