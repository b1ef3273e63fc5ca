/*
 * Turns configuration text into a flat, ordered list of entries, and later answers for one alias
 * from that list. Loading reads a file, cuts it into lines and tokens, and recurses into included
 * files at the place of their Include line, so the order of entries is the order of reading.
 * Resolving walks the list once and keeps the first value of each setting, except identity files,
 * which add up. Tokens and variables are expanded only then, because they depend on the alias.
 * Home folder and environment are stored first, since both stages use them.
 */
#include "SorvelSSH/Config/SSHConfigFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>

#include <glob.h>
#include <pwd.h>
#include <unistd.h>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Paths/AppPaths.h"
#include "SorvelBase/Text/UTF8.h"
#include "SorvelSSH/Types/HostPattern.h"
#include "SorvelSSH/Wire/RegularFile.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace sorvel::ssh {

namespace {

// The code point of the well-formed UTF-8 sequence of `length` bytes at `at`.
char32_t codePoint(std::string_view text, std::size_t at, std::size_t length)
{
    // The step through unsigned char matters where char is signed: a byte such as 0xC2 would
    // otherwise be widened to 0xFFFFFFC2.
    auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        // For the bytes C2 A0 this gives (0x02 << 6) | 0x20 = 0xA0, the no-break space.
        return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    }
}

// Compares code points, not bytes, because the last three breaks take two or three bytes in UTF-8.
bool isLineBreak(char32_t c)
{
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Tab and the space separators of Unicode (category Zs).
bool isHorizontalSpace(char32_t c)
{
    return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text's code points with their byte offsets; the text is valid UTF-8.
struct CodePoint {
    char32_t value;
    std::size_t offset;
    std::size_t length;
};

std::vector<CodePoint> codePoints(std::string_view text)
{
    std::vector<CodePoint> out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // At least one byte is taken per round, so the loop ends even if the length comes back as
        // 0.
        std::size_t length = std::max<std::size_t>(UTF8::sequenceLength(text, at), 1);
        out.push_back({codePoint(text, at, length), at, length});
        at += length;
    }
    return out;
}

// The lines of a text, split at every line break (CR LF counts as one); empty lines are left out.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    auto points = codePoints(text);
    for (const auto& point : points) {
        if (!isLineBreak(point.value)) {
            continue;
        }
        // This test drops empty lines and makes CR LF one break. In "a\r\nb" the CR at 1 yields
        // "a" and moves `start` to 2; the LF at 2 adds nothing and moves it to 3.
        if (point.offset > start) {
            out.push_back(text.substr(start, point.offset - start));
        }
        start = point.offset + point.length;
    }
    // The last line may have no break after it.
    if (start < text.size()) {
        out.push_back(text.substr(start));
    }
    return out;
}

std::string trimmedHorizontalSpace(const std::string& line)
{
    auto points = codePoints(line);
    std::size_t first = 0;
    while (first < points.size() && isHorizontalSpace(points[first].value)) {
        ++first;
    }
    std::size_t last = points.size();
    // The bound `first` stops the loop on a line of nothing but spaces, which then comes back
    // empty.
    while (last > first && isHorizontalSpace(points[last - 1].value)) {
        --last;
    }
    if (first == last) {
        return {};
    }
    std::size_t begin = points[first].offset;
    // The length of the last code point is added so that a character of several bytes is not cut.
    std::size_t end = points[last - 1].offset + points[last - 1].length;
    return line.substr(begin, end - begin);
}

// Changes A to Z only, whatever the locale, so the bytes of longer UTF-8 sequences stay intact.
std::string lowerASCII(std::string text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Narrower than `isHorizontalSpace`: a no-break space is trimmed at the ends of a line but does
// not separate tokens within it.
bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// A file's text: nothing when it cannot be read, is not a regular file or is not UTF-8.
std::optional<std::string> readText(const std::string& path)
{
    auto file = RegularFile::open(path);
    if (!file) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(file->fd(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A failed read gives up the whole file; the part read so far is not used.
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    // Checked on the whole text, since a sequence may be split between two reads. `codePoint`
    // relies on this check, as it reads the following bytes without testing them.
    if (!UTF8::isValid(text)) {
        return std::nullopt;
    }
    return text;
}

// "~" alone is the home folder, "~/…" a path below it; every other text stays.
std::string expandingHome(const std::string& path, const std::string& home)
{
    if (path == "~") {
        return home;
    }
    if (path.starts_with("~/")) {
        // Only the "~" is cut, so the slash stays: "~/k" with the home "/home/u" becomes
        // "/home/u/k". A form such as "~other/k" is not expanded.
        return home + path.substr(1);
    }
    return path;
}

// A port: a decimal number with an optional sign and nothing else, from 1 to 65535.
std::optional<int> portNumber(const std::string& text)
{
    std::string_view digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        // The sign is taken off by hand because `from_chars` does not accept a "+". "+22" gives
        // 22, while "-22" becomes negative below and fails the range check.
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    long long value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A run of digits too long for the type ends here as an error and does not wrap round.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    if (text[0] == '-') {
        value = -value;
    }
    if (value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

std::string localUserName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 with `found` still null, so both are tested. The name points
    // into `buffer` and is copied into the returned string before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    const char* name = std::getenv("USER");
    return name != nullptr ? name : "";
}

} // namespace

std::string SSHConfigFile::userHome()
{
    const char* environmentHome = std::getenv("HOME");
    return RealHome::resolve(environmentHome != nullptr ? environmentHome : "",
                             POSIXText::homeDirectory(static_cast<std::uint32_t>(::getuid())));
}

std::map<std::string, std::string> SSHConfigFile::processEnvironment()
{
    std::map<std::string, std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            // Splits at the first "=", so "A=b=c" gives A the value "b=c". If a name occurs twice,
            // `emplace` keeps the first.
            out.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    return out;
}

SSHConfigFile SSHConfigFile::load(const std::optional<std::string>& file)
{
    return load(file, userHome(), processEnvironment());
}

SSHConfigFile SSHConfigFile::load(const std::optional<std::string>& file, std::string home,
                                  std::map<std::string, std::string> environment)
{
    SSHConfigFile config;
    config.home = std::move(home);
    config.environment = std::move(environment);
    // Uses `config.home`, because the parameter `home` has been moved from.
    std::string base = config.home + "/.ssh";
    // A file that cannot be read counts as empty text. The record then has no entries, and every
    // alias resolves to itself.
    std::string text = readText(file ? *file : base + "/config").value_or("");
    config.parseText(text, {}, base, 0);
    return config;
}

// Appends to `entries` and `concreteHosts` and calls itself for included files. `current` is local
// to each call, so a Host or Match line in an included file does not change the block of the file
// that included it.
void SSHConfigFile::parseText(const std::string& text, const Conditions& outer, const std::string& base,
                              int depth)
{
    // Nothing while the lines are inside a Match block.
    std::optional<Conditions> current = outer;
    for (const auto& rawLine : lines(text)) {
        std::string line = trimmedHorizontalSpace(rawLine);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // A line without a separator, or one that starts with its value, has no keyword.
        auto split = line.find_first_of(" \t=");
        if (split == std::string::npos || split == 0) {
            continue;
        }
        std::string keyword = lowerASCII(line.substr(0, split));
        std::size_t at = split;
        while (at < line.size() && isSpaceOrTab(line[at])) {
            ++at;
        }
        // One "=" with spaces around it is skipped: "Port = 22" and "Port 22" both leave "22". A
        // second "=" would belong to the value.
        if (at < line.size() && line[at] == '=') {
            ++at;
            while (at < line.size() && isSpaceOrTab(line[at])) {
                ++at;
            }
        }
        std::vector<std::string> tokens = tokenize(line.substr(at));

        if (keyword == "host") {
            // Starts again from `outer`, so Host blocks of one file replace each other, and a
            // Match block ends here too. In a file included under "Host a*", the line "Host *b"
            // requires both lists to match, as "ab" does. The tokens are copied because the loop
            // below still reads them.
            current = outer;
            current->push_back(tokens);
            for (const auto& token : tokens) {
                bool concrete = token.find_first_of("*?") == std::string::npos && !token.starts_with("!");
                if (concrete && std::find(concreteHosts.begin(), concreteHosts.end(), token) == concreteHosts.end()) {
                    concreteHosts.push_back(token);
                }
            }
        } else if (keyword == "match") {
            current.reset();
        } else if (keyword == "include") {
            if (!current || depth >= maxIncludeDepth) {
                continue;
            }
            for (const auto& token : tokens) {
                std::string path = expandingHome(token, home);
                if (!path.starts_with("/")) {
                    path = base + "/" + path;
                }
                for (const auto& match : glob(path)) {
                    if (auto included = readText(match)) {
                        // Parsed at once, before the next line of this file, so that included
                        // entries come ahead of the later ones. `resolve` depends on that order,
                        // as the first value wins.
                        parseText(*included, *current, base, depth + 1);
                    }
                }
            }
        } else if (current && !tokens.empty()) {
            // Lines without a value are left out, which lets `resolve` take `values.front()`
            // without a check.
            entries.push_back({*current, keyword, std::move(tokens)});
        }
    }
}

// `hasToken` is kept apart from the text so that "" in quotes yields an empty token. The value a
// "b c"d gives the tokens a and b cd. A quote left open runs to the end of the value.
std::vector<std::string> SSHConfigFile::tokenize(const std::string& value)
{
    std::vector<std::string> tokens;
    std::string token;
    bool inQuotes = false;
    bool hasToken = false;
    for (char c : value) {
        if (c == '"') {
            inQuotes = !inQuotes;
            hasToken = true;
        } else if (!inQuotes && isSpaceOrTab(c)) {
            if (hasToken) {
                tokens.push_back(std::move(token));
                // A moved-from string has no certain content, so it is cleared before the next
                // token.
                token.clear();
                hasToken = false;
            }
        } else {
            token += c;
            hasToken = true;
        }
    }
    if (hasToken) {
        tokens.push_back(std::move(token));
    }
    return tokens;
}

std::vector<std::string> SSHConfigFile::glob(const std::string& pattern)
{
    glob_t found{};
    std::vector<std::string> paths;
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            paths.emplace_back(found.gl_pathv[i]);
        }
    }
    ::globfree(&found);
    // Plain byte order replaces the order of `::glob`, which follows the locale, so the precedence
    // of included files does not change with it.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Makes one pass and does not scan inserted text again: "%%h" gives "%h", and a "%" inside the
// home folder or the host name stays.
std::string SSHConfigFile::expandTokens(const std::string& text, const std::string& alias,
                                        const std::string& hostName, const std::optional<std::string>& user) const
{
    if (text.find('%') == std::string::npos) {
        return text;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char token = text[++i];
        switch (token) {
        case 'h':
            out += hostName;
            break;
        case 'n':
            out += alias;
            break;
        case 'd':
            out += home;
            break;
        case 'u':
            out += localUserName();
            break;
        case 'r':
            // %r is the configured user and falls back to the local name; %u above is the local
            // name in any case.
            out += user ? *user : localUserName();
            break;
        case '%':
            out += '%';
            break;
        default:
            out += '%';
            out += token;
            break;
        }
    }
    return out;
}

std::string SSHConfigFile::expandPath(const std::string& text, const std::string& alias,
                                      const std::string& hostName, const std::optional<std::string>& user) const
{
    std::string out = expandTokens(text, alias, hostName, user);
    // Each reference is replaced once and the search goes on after the inserted value, so a value that
    // holds "${…}" itself, or names its own variable, is taken as it stands.
    std::size_t from = 0;
    for (;;) {
        auto open = out.find("${", from);
        if (open == std::string::npos) {
            break;
        }
        auto close = out.find('}', open + 2);
        // A reference without its closing brace ends the search and stays in the text.
        if (close == std::string::npos) {
            break;
        }
        auto variable = environment.find(out.substr(open + 2, close - open - 2));
        // A variable that is not set is replaced by nothing.
        std::string value = variable != environment.end() ? variable->second : std::string();
        out.replace(open, close - open + 1, value);
        // With A set to "/srv", "${A}/x" becomes "/srv/x" and the search goes on at 4, behind the
        // value.
        from = open + value.size();
    }
    // Comes last, so a "~/" that a variable brought to the front is expanded as well.
    return expandingHome(out, home);
}

// Collects raw values first and expands them after the walk, because a path may use the host name
// or user of a later entry.
SSHConfigFile::Resolved SSHConfigFile::resolve(const std::string& alias) const
{
    std::optional<std::string> hostName;
    std::optional<std::string> user;
    std::optional<int> port;
    std::optional<std::string> agent;
    std::vector<std::string> identityFiles;
    for (const auto& entry : entries) {
        // Without conditions this is true, so lines before the first Host block apply to every
        // alias.
        bool applies = std::all_of(entry.conditions.begin(), entry.conditions.end(),
                                   [&](const auto& patterns) { return patternListMatches(patterns, alias); });
        if (!applies) {
            continue;
        }
        const std::string& value = entry.values.front();
        if (entry.keyword == "hostname" && !hostName) {
            hostName = value;
        } else if (entry.keyword == "user" && !user) {
            user = value;
        } else if (entry.keyword == "port" && !port) {
            // A bad number leaves `port` empty, so a later line can still set it: "Port 70000"
            // followed by "Port 22" gives 22.
            port = portNumber(value);
        } else if (entry.keyword == "identityfile") {
            identityFiles.push_back(value);
        } else if (entry.keyword == "identityagent" && !agent) {
            agent = value;
        }
    }

    Resolved resolved;
    // Within HostName, %h can only mean the alias, so the alias is passed twice: "%h.lan" for
    // "web" gives "web.lan". The paths below need this result for their own %h.
    resolved.hostName = hostName ? expandTokens(*hostName, alias, alias, user) : alias;
    resolved.user = user;
    resolved.port = port;
    // The value "none", in any case of letters, means no agent. Being the first value found, it
    // also keeps later IdentityAgent lines from counting.
    if (agent && lowerASCII(*agent) != "none") {
        // This exact word names the variable to look up and is not a path. If the variable is not
        // set, no agent is reported.
        if (*agent == "SSH_AUTH_SOCK") {
            auto socket = environment.find("SSH_AUTH_SOCK");
            if (socket != environment.end()) {
                resolved.identityAgent = socket->second;
            }
        } else {
            resolved.identityAgent = expandPath(*agent, alias, resolved.hostName, user);
        }
    }
    for (const auto& file : identityFiles) {
        // The files keep the order of their lines, and repeated ones are not removed.
        resolved.identityFiles.push_back(expandPath(file, alias, resolved.hostName, user));
    }
    return resolved;
}

} // namespace sorvel::ssh
