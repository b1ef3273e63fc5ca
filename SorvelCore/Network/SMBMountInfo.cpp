#include "SorvelCore/Network/SMBMountInfo.h"

#include <charconv>
#include <sys/stat.h>

#include <QString>

#include "SorvelBase/Model/Coding/PathCoding.h"
#include "SorvelBase/Model/RemotePath.h"
#include "SorvelCore/Network/NetworkVolume.h"

namespace sorvel::core {

namespace {

// Percent escapes replaced; text that is not valid percent-encoding stays as it is.
std::string percentDecoded(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || PathCoding::hexValue(text[i + 1]) < 0 || PathCoding::hexValue(text[i + 2]) < 0) {
            return text;
        }
        out += static_cast<char>(PathCoding::hexValue(text[i + 1]) * 16 + PathCoding::hexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

std::string trimmedBlanks(const std::string& text)
{
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return {};
    }
    std::size_t end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

std::string lowered(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

std::optional<std::uint16_t> portValue(const std::string& text)
{
    std::string digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc{} || end != digits.data() + digits.size() || value > 65535 || (negative && value != 0)) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<std::string> presentUser(const std::string& name)
{
    if (name.empty() || lowered(name) == "guest") {
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> nonEmpty(const std::string& text)
{
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

std::optional<std::string> optionValue(const std::vector<std::string>& options, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        std::string prefix = std::string(key) + "=";
        for (const auto& option : options) {
            if (option.starts_with(prefix)) {
                return option.substr(prefix.size());
            }
        }
    }
    return std::nullopt;
}

std::string withoutTrailingSlash(std::string path)
{
    if (path.size() > 1 && path.ends_with("/")) {
        path.pop_back();
    }
    return path;
}

} // namespace

std::optional<SMBMountInfo> SMBMountInfo::parse(const std::string& mountPoint, const std::string& mountFrom,
                                                const std::string& fsType, const std::vector<std::string>& options)
{
    std::string type = lowered(fsType);
    if (type != "cifs" && type != "smb3") {
        return std::nullopt;
    }
    // The kernel prints cifs sources with backslashes when they were given so.
    std::string source = mountFrom;
    for (char& c : source) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (!source.starts_with("//")) {
        return std::nullopt;
    }
    std::string rest = source.substr(2);
    std::size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    std::string authority = rest.substr(0, slash);
    std::string path = rest.substr(slash + 1);

    SMBMountInfo info;
    std::size_t at = 0;
    while (at < path.size() && path[at] == '/') {
        ++at;
    }
    info.share = trimmedBlanks(percentDecoded(path.substr(at, path.find('/', at) - at)));
    if (info.share.empty()) {
        return std::nullopt;
    }

    std::string hostPart = authority;
    if (std::size_t login = authority.rfind('@'); login != std::string::npos) {
        std::string user = authority.substr(0, login);
        hostPart = authority.substr(login + 1);
        user = percentDecoded(user.substr(0, user.find(':')));
        if (std::size_t semicolon = user.find(';'); semicolon != std::string::npos) {
            info.domain = nonEmpty(user.substr(0, semicolon));
            info.username = presentUser(user.substr(semicolon + 1));
        } else {
            info.username = presentUser(user);
        }
    }

    std::string host = hostPart;
    if (hostPart.starts_with("[") && hostPart.find(']') != std::string::npos) {
        std::size_t close = hostPart.find(']');
        host = hostPart.substr(1, close - 1);
        std::string after = hostPart.substr(close + 1);
        if (after.starts_with(":")) {
            info.port = portValue(after.substr(1)).value_or(445);
        }
    } else if (std::size_t colon = hostPart.rfind(':'); colon != std::string::npos) {
        if (auto port = portValue(hostPart.substr(colon + 1))) {
            host = hostPart.substr(0, colon);
            info.port = *port;
        }
    }
    info.host = trimmedBlanks(percentDecoded(host));

    if (auto user = optionValue(options, {"username", "user"})) {
        info.username = presentUser(*user);
    }
    if (auto domain = optionValue(options, {"domain", "dom", "workgroup"})) {
        info.domain = nonEmpty(*domain);
    }
    if (auto port = optionValue(options, {"port"}); port && portValue(*port)) {
        info.port = *portValue(*port);
    }
    if (info.host.empty()) {
        info.host = optionValue(options, {"addr", "ip"}).value_or("");
    }
    if (info.host.empty()) {
        return std::nullopt;
    }
    info.bonjourService = bonjourServiceIn(info.host);
    info.mountPoint = withoutTrailingSlash(mountPoint);
    return info;
}

std::optional<SMBMountInfo> SMBMountInfo::parseGvfs(const std::string& gvfsRoot, const std::string& path)
{
    std::string root = withoutTrailingSlash(gvfsRoot);
    std::string prefix = root == "/" ? "/" : root + "/";
    if (root.empty() || !path.starts_with(prefix)) {
        return std::nullopt;
    }
    std::string folder = path.substr(prefix.size());
    folder = folder.substr(0, folder.find('/'));
    const std::string kind = "smb-share:";
    if (!folder.starts_with(kind)) {
        return std::nullopt;
    }
    std::vector<std::string> fields;
    std::string list = folder.substr(kind.size());
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) {
            comma = list.size();
        }
        fields.push_back(list.substr(at, comma - at));
        at = comma + 1;
    }
    auto field = [&](const char* key) {
        auto value = optionValue(fields, {key});
        return value ? std::optional<std::string>(trimmedBlanks(percentDecoded(*value))) : std::nullopt;
    };
    SMBMountInfo info;
    info.host = field("server").value_or("");
    info.share = field("share").value_or("");
    if (info.host.empty() || info.share.empty()) {
        return std::nullopt;
    }
    if (auto user = field("user")) {
        info.username = presentUser(*user);
    }
    if (auto domain = field("domain")) {
        info.domain = nonEmpty(*domain);
    }
    if (auto port = field("port")) {
        info.port = portValue(*port).value_or(445);
    }
    info.bonjourService = bonjourServiceIn(info.host);
    info.mountPoint = prefix + folder;
    return info;
}

std::optional<SMBMountInfo::BonjourService> SMBMountInfo::bonjourServiceIn(const std::string& host)
{
    std::string text = host;
    if (text.ends_with(".")) {
        text.pop_back();
    }
    const std::string marker = "._smb._tcp.";
    std::string lower = text;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::size_t match = lower.find(marker);
    if (match == std::string::npos) {
        return std::nullopt;
    }
    std::string name = text.substr(0, match);
    std::string domain = text.substr(match + marker.size());
    if (name.empty() || domain.empty()) {
        return std::nullopt;
    }
    if (!domain.ends_with(".")) {
        domain += ".";
    }
    return BonjourService{name, "_smb._tcp", domain};
}

std::optional<SMBMountInfo> SMBMountInfo::detect(const std::string& path)
{
    return detect(path, platform::MountTable::current());
}

std::optional<SMBMountInfo> SMBMountInfo::detect(const std::string& path,
                                                 const std::vector<platform::MountEntry>& mounts)
{
    std::string lookup = NetworkVolume::lookupPath(path);
    auto mount = platform::MountTable::mountFor(mounts, lookup);
    if (!mount) {
        return std::nullopt;
    }
    if (mount->fsType == "fuse.gvfsd-fuse") {
        return parseGvfs(mount->mountPoint, lookup);
    }
    // The login and address are file-system options; the per-mount ones come second so they never
    // override them.
    std::vector<std::string> options = mount->superOptions;
    options.insert(options.end(), mount->options.begin(), mount->options.end());
    return parse(mount->mountPoint, mount->source, mount->fsType, options);
}

std::string SMBMountInfo::existingAncestor(const std::string& path)
{
    std::string current = path;
    for (;;) {
        if (current.size() <= 1) {
            return current;
        }
        struct stat st{};
        if (::lstat(current.c_str(), &st) == 0) {
            return current;
        }
        std::string parent = RemotePath::parent(current);
        if (parent == current) {
            return current;
        }
        current = parent;
    }
}

std::optional<std::string> SMBMountInfo::relativeSMBPath(const std::string& path) const
{
    if (path == mountPoint) {
        return std::string{};
    }
    std::string prefix = mountPoint == "/" ? "/" : mountPoint + "/";
    if (!path.starts_with(prefix)) {
        return std::nullopt;
    }
    std::string out;
    std::string rest = path.substr(prefix.size());
    for (std::size_t at = 0; at <= rest.size();) {
        std::size_t slash = rest.find('/', at);
        if (slash == std::string::npos) {
            slash = rest.size();
        }
        if (slash > at) {
            if (!out.empty()) {
                out += '\\';
            }
            out += rest.substr(at, slash - at);
        }
        at = slash + 1;
    }
    return out;
}

SMBCredentialCache& SMBCredentialCache::shared()
{
    static SMBCredentialCache cache;
    return cache;
}

std::optional<SMBCredential> SMBCredentialCache::lookup(const SMBMountInfo& mount) const
{
    if (!mount.username) {
        return std::nullopt;
    }
    std::string user = lowered(*mount.username);
    std::string host = lowered(mount.host);
    std::optional<std::string> service;
    if (mount.bonjourService) {
        service = lowered(mount.bonjourService->name);
    }
    return entries_.withLock([&](const auto& entries) -> std::optional<SMBCredential> {
        if (auto it = entries.find({host, user}); it != entries.end()) {
            return it->second;
        }
        if (service) {
            if (auto it = entries.find({*service, user}); it != entries.end()) {
                return it->second;
            }
        }
        return std::nullopt;
    });
}

void SMBCredentialCache::store(const SMBCredential& credential, const std::string& host)
{
    std::pair<std::string, std::string> key{lowered(host), lowered(credential.username)};
    entries_.withLock([&](auto& entries) { entries[key] = credential; });
}

} // namespace sorvel::core
