// The user's OpenSSH client configuration (`~/.ssh/config` and the files its `Include` lines name), read
// only, and answered for one host alias: the real host name, the user, the port, the identity files and
// the identity agent. It understands `Host` blocks with wildcard and negated patterns, follows `Include`
// globs, skips `Match` blocks and expands the tokens %h %n %d %u %r %%, `${VAR}` and a leading "~". It
// never fails: what it cannot read or does not understand is skipped.
//
// Where it differs from OpenSSH on purpose: no defaults are added, HostName takes every token above, a
// backslash or a "#" inside a line is ordinary text, and a port outside 1 to 65535 is ignored like any
// other bad value.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::ssh {

struct SSHConfigFile {
    // The `Host` pattern lists that must all match for an entry to apply.
    using Conditions = std::vector<std::vector<std::string>>;

    // One settings line, with the conditions it stands under.
    struct Entry {
        Conditions conditions;
        std::string keyword; // lower-cased
        std::vector<std::string> values; // never empty
        bool operator==(const Entry&) const = default;
    };

    // What the configuration says about one alias.
    struct Resolved {
        std::string hostName;
        std::optional<std::string> user;
        std::optional<int> port;
        std::vector<std::string> identityFiles;
        std::optional<std::string> identityAgent;
        bool operator==(const Resolved&) const = default;
    };

    // Includes are followed this deep below the main file; the Include lines of a file read at this
    // depth are ignored, which also ends a file that includes itself.
    static constexpr int maxIncludeDepth = 16;

    std::vector<Entry> entries;
    // The `Host` patterns that name one host (no "*", no "?", no leading "!"), each once, in order.
    std::vector<std::string> concreteHosts;
    std::string home;
    std::map<std::string, std::string> environment;

    // Reads `file`, or `<home>/.ssh/config` when none is given, with the real user's home folder (the
    // user database, else $HOME) and the process environment. Relative Include paths are looked up in
    // `<home>/.ssh` whichever file is read.
    static SSHConfigFile load(const std::optional<std::string>& file = std::nullopt);
    // The same with the home folder and the environment given.
    static SSHConfigFile load(const std::optional<std::string>& file, std::string home,
                              std::map<std::string, std::string> environment);

    Resolved resolve(const std::string& alias) const;

    // The home folder of the real user id from the user database, else $HOME.
    static std::string userHome();
    // The process environment now.
    static std::map<std::string, std::string> processEnvironment();

    // Parses one file's text into the record: its entries stand under `outer` (the conditions of the
    // Host block that included it) and its relative includes are found in `base`.
    void parseText(const std::string& text, const Conditions& outer, const std::string& base, int depth);
    // A value split into tokens: runs of spaces and tabs separate, double quotes group and are dropped,
    // nothing escapes.
    static std::vector<std::string> tokenize(const std::string& value);
    // The paths a pattern names, sorted; none when nothing matches.
    static std::vector<std::string> glob(const std::string& pattern);
    // The percent tokens of `text`; an unknown one and a "%" at the very end stay as they are.
    std::string expandTokens(const std::string& text, const std::string& alias, const std::string& hostName,
                             const std::optional<std::string>& user) const;
    // The tokens, then the `${VAR}` references (each inserted value is taken as it stands), then a
    // leading "~" or "~/".
    std::string expandPath(const std::string& text, const std::string& alias, const std::string& hostName,
                           const std::optional<std::string>& user) const;
};

} // namespace sorvel::ssh
