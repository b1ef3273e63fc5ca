// The ssh_config reader: parsing, Host blocks, Include, Match, tokens and expansions, case by case, and
// `resolve` against OpenSSH's own reading of the same files (`ssh -G`, and `ssh -v` for the expanded
// identity files) over a corpus of configurations, with the same home folder and environment.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "SorvelSSH/Config/SSHConfigFile.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::ssh {
namespace {

using Resolved = SSHConfigFile::Resolved;
using testing::ScratchDir;
using testing::writeFile;

// A home folder of its own with the files of a case below it ("cfg" paths are relative to the home).
class ConfigHome {
public:
    // The `.ssh` folder is there before any file is written, since the reader looks below it for
    // the default configuration and for relative `Include` patterns.
    ConfigHome() { ::mkdir((dir_ / ".ssh").c_str(), 0700); }
    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& relative) const { return dir_ / relative; }
    // Creates the folders on the way and then the file, replacing what an earlier call wrote
    // there. The path must be relative to the home folder.
    void write(const std::string& relative, const std::string& text) const
    {
        std::string path = file(relative);
        // The search starts behind the home path and its separator, so just the folders below the
        // home are made. For `.ssh/config.d/b` that is `.ssh` and then `.ssh/config.d`. A `mkdir`
        // on a folder that exists fails with `EEXIST`, which changes nothing, so its result is not
        // looked at.
        for (auto slash = path.find('/', dir_.path().size() + 1); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            ::mkdir(path.substr(0, slash).c_str(), 0700);
        }
        writeFile(path, text, 0600);
    }
    // The environment is empty unless a case hands one over, so a variable that happens to be set
    // where the tests run cannot change a result.
    SSHConfigFile load(const std::string& relative, std::map<std::string, std::string> environment = {}) const
    {
        return SSHConfigFile::load(file(relative), path(), std::move(environment));
    }
    // Goes through a real file, so that a case takes the same path as a user's configuration. The
    // file lies directly in the home folder, not in `.ssh`, and the next call overwrites it.
    SSHConfigFile parse(const std::string& text, std::map<std::string, std::string> environment = {}) const
    {
        write("case_config", text);
        return load("case_config", std::move(environment));
    }

private:
    ScratchDir dir_;
};

// Asks the reader itself for `%u`, so the expected values hold for whichever account runs the
// tests. The home folder given does not exist, so no configuration takes part.
std::string localUser()
{
    return SSHConfigFile::load(std::nullopt, "/nonexistent", {}).expandTokens("%u", "", "", std::nullopt);
}

// One configuration text, the alias looked up in it and the settings that must come out. `name`
// becomes the last part of the test's name, so it has to be unique in the table and made of
// letters, digits and underscores.
struct ResolveCase {
    const char* name;
    std::string config;
    std::string alias;
    // The expected settings; "<home>" in a path stands for the case's home folder.
    Resolved expected;
    // The default lets most rows of the table leave the environment out.
    std::map<std::string, std::string> environment = {};
};

// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// `ResolveCase`. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const ResolveCase& c, std::ostream* os)
{
    *os << c.name;
}

// Replaces each `<home>` in the text. `regex_replace` reads its last argument as a format in which
// `$` is special, so this relies on a home path without that character.
std::string withHome(const std::string& text, const std::string& home)
{
    return std::regex_replace(text, std::regex("<home>"), home);
}

class SSHConfigResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(SSHConfigResolve, GivesTheSettingsOfTheAlias)
{
    const auto& c = GetParam();
    ConfigHome home;
    // The parameter is shared and const, and the home folder exists only once the test runs, so
    // the placeholder is filled in on a copy.
    Resolved expected = c.expected;
    for (auto& file : expected.identityFiles) {
        file = withHome(file, home.path());
    }
    // An absent agent must stay absent: an empty string in its place would be a different
    // expectation.
    if (expected.identityAgent) {
        expected.identityAgent = withHome(*expected.identityAgent, home.path());
    }
    // The whole result is compared, so a setting that turns up although the configuration does not
    // give it fails the case too.
    EXPECT_EQ(home.parse(c.config, c.environment).resolve(c.alias), expected);
}

// Builds an expected result in the member order of `Resolved`. What a case leaves out is expected
// to be unset, not to hold a default such as port 22. The host name has no default here because
// there is always one: the alias, if no `HostName` applies.
Resolved settings(std::string hostName, std::optional<std::string> user = std::nullopt,
                  std::optional<int> port = std::nullopt, std::vector<std::string> identityFiles = {},
                  std::optional<std::string> identityAgent = std::nullopt)
{
    return {std::move(hostName), std::move(user), port, std::move(identityFiles), std::move(identityAgent)};
}

// Two rules meet in many rows. For single settings the first usable value wins, and an unusable
// one leaves the place open: `Port 65536` followed by `Port 7` gives 7. Identity files add up
// instead: for `web`, the blocks before any `Host`, under `w*` and under `*` give three files in
// file order. In `EveryToken`, `%h` and `%n` are both `web` because no `HostName` is set, `%%`
// becomes one `%`, and the unknown `%q` and the lone `%` at the end stay as written.
INSTANTIATE_TEST_SUITE_P(
    , SSHConfigResolve,
    ::testing::Values(
        ResolveCase{"EmptyConfiguration", "", "box", settings("box")},
        ResolveCase{"FirstValueInFileOrderWins", "Host *\nUser a\nHost web\nUser b\n", "web", settings("web", "a")},
        ResolveCase{"OnlyTheFirstTokenCounts", "Port 22 # ssh\nUser bob alice\n", "x", settings("x", "bob", 22)},
        ResolveCase{"AValueThatIsNoNumberLeavesThePortOpen", "Port x\nPort 2222\n", "x", settings("x", std::nullopt, 2222)},
        ResolveCase{"APlusSignIsAllowed", "Port +2222\n", "x", settings("x", std::nullopt, 2222)},
        ResolveCase{"ANegativePortIsIgnored", "Port -5\nPort 2200\n", "x", settings("x", std::nullopt, 2200)},
        ResolveCase{"PortZeroIsIgnored", "Port 0\n", "x", settings("x")},
        ResolveCase{"TheHighestPortIsTaken", "Port 65535\n", "x", settings("x", std::nullopt, 65535)},
        ResolveCase{"APortAboveItIsIgnored", "Port 65536\nPort 7\n", "x", settings("x", std::nullopt, 7)},
        ResolveCase{"AHugeNumberIsIgnored", "Port 99999999999999999999\n", "x", settings("x")},
        ResolveCase{"NegatedHostHasNoPort", "Host * !db\nPort 2200\n", "db", settings("db")},
        ResolveCase{"NegationIgnoresCase", "Host * !db\nPort 2200\n", "DB", settings("DB")},
        ResolveCase{"OtherHostsGetIt", "Host * !db\nPort 2200\n", "web", settings("web", std::nullopt, 2200)},
        ResolveCase{"ANegationAloneMatchesNothing", "Host !db\nPort 2200\n", "web", settings("web")},
        ResolveCase{"EveryApplyingIdentityFile", "IdentityFile ~/a x\nHost w*\nIdentityFile /b\nHost *\nIdentityFile c\n",
                    "web", settings("web", std::nullopt, std::nullopt, {"<home>/a", "/b", "c"})},
        ResolveCase{"TokensInAQuotedIdentityFile", "User bob\nHostName h.lan\nIdentityFile \"~/my keys/id_%r_%h\"\n", "any",
                    settings("h.lan", "bob", std::nullopt, {"<home>/my keys/id_bob_h.lan"})},
        ResolveCase{"AliasTokenInTheHostName", "HostName %h.lan\n", "box", settings("box.lan")},
        ResolveCase{"EveryToken", "User bob\nIdentityFile %h_%n_%d_%r_%%_%q_%\n", "web",
                    settings("web", "bob", std::nullopt, {"web_web_<home>_bob_%_%q_%"})},
        ResolveCase{"TheLocalUserStandsInForAMissingUser", "IdentityFile /k_%r_%u\n", "web",
                    settings("web", std::nullopt, std::nullopt, {"/k_" + localUser() + "_" + localUser()})},
        ResolveCase{"AgentFromAnUnsetVariable", "IdentityAgent SSH_AUTH_SOCK\n", "x", settings("x")},
        ResolveCase{"AgentFromTheVariable", "IdentityAgent SSH_AUTH_SOCK\n", "x",
                    settings("x", std::nullopt, std::nullopt, {}, "/run/agent.sock"), {{"SSH_AUTH_SOCK", "/run/agent.sock"}}},
        ResolveCase{"AgentNone", "IdentityAgent None\n", "x", settings("x")},
        ResolveCase{"AgentBelowHome", "IdentityAgent ~/agent.sock\n", "x",
                    settings("x", std::nullopt, std::nullopt, {}, "<home>/agent.sock")},
        ResolveCase{"AnUnsetVariableIsEmpty", "IdentityFile ${NOPE}/x\n", "x", settings("x", std::nullopt, std::nullopt, {"/x"})},
        ResolveCase{"AReferenceWithoutItsBraceStays", "IdentityFile ${OPEN/x\n", "x",
                    settings("x", std::nullopt, std::nullopt, {"${OPEN/x"}), {{"OPEN/x", "no"}}},
        ResolveCase{"EveryReferenceOnce", "IdentityFile ${A}/${B}\n", "x", settings("x", std::nullopt, std::nullopt, {"a/b"}),
                    {{"A", "a"}, {"B", "b"}}},
        // An inserted value is taken as it stands: a variable that names itself ends, and one that names
        // another is not followed.
        ResolveCase{"AValueNamingItselfIsNotExpandedAgain", "IdentityFile ${LOOP}/k\n", "x",
                    settings("x", std::nullopt, std::nullopt, {"${LOOP}/k"}), {{"LOOP", "${LOOP}"}}},
        ResolveCase{"AValueNamingAnotherIsNotFollowed", "IdentityFile ${A}\n", "x",
                    settings("x", std::nullopt, std::nullopt, {"${B}"}), {{"A", "${B}"}, {"B", "b"}}},
        ResolveCase{"AValueCannotCompleteAReferenceBeforeIt", "IdentityFile $${A}\n", "x",
                    settings("x", std::nullopt, std::nullopt, {"${B}"}), {{"A", "{B}"}, {"B", "b"}}},
        ResolveCase{"MatchBlocksAreSkipped", "Match host x\nPort 1\nInclude /etc/passwd\nHost y\nUser u\n", "x", settings("x")},
        ResolveCase{"ALineWithoutAKeywordIsIgnored", "=Port 2\n = User u\nPort 3\n", "x", settings("x", std::nullopt, 3)},
        ResolveCase{"AHostNameWithoutValueIsIgnored", "HostName\nHostName =\nUser u\n", "x", settings("x", "u")},
        ResolveCase{"AHostLineWithoutPatternsAppliesToNothing", "Host =\nUser u\nHost *\nPort 5\n", "x",
                    settings("x", std::nullopt, 5)},
        ResolveCase{"KeywordsIgnoreCaseAndTakeEqualsSigns", "HOSTNAME=h\nuser = u\n\tPORT\t=\t22\nidentityfile==k\n", "x",
                    settings("h", "u", 22, {"=k"})},
        ResolveCase{"CRLFAndOtherLineBreaks", "User u\r\nPort 22\r\x0bHostName h\xc2\x85IdentityFile k\xe2\x80\xa8IdentityAgent a\n",
                    "x", settings("h", "u", 22, {"k"}, "a")},
        ResolveCase{"UnicodeSpacesAroundALine", "\xc2\xa0\tUser u\xe3\x80\x80\n", "x", settings("x", "u")},
        ResolveCase{"ABackslashAndAHashAreText", "User a\\b#c\n", "x", settings("x", "a\\b#c")}),
    [](const auto& info) { return std::string(info.param.name); });

// Patterns with `*`, `?` or `!` name no single host and are left out. `web` is on two lines but
// listed once, at its first place; a quoted name with a blank stays one name; and the `Match`
// block contributes nothing while the `Host` line after it counts again.
TEST(SSHConfigFile, ConcreteHostsAreTheOnesThatNameOneHost)
{
    ConfigHome home;
    auto config = home.parse("Host=web\nHost web *.lan !db w?b\nHost \"my host\" db2\nMatch all\nHost last\n");
    EXPECT_EQ(config.concreteHosts, (std::vector<std::string>{"web", "my host", "db2", "last"}));
}

// An empty pair of quotes is a token, while empty text has none. A backslash does not escape: in
// `\"q\"` the first quote still opens and the second still closes, which leaves `\q\`.
TEST(SSHConfigFile, TokensSplitAtBlanksAndQuotesGroupAnywhere)
{
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"one  \t two", {"one", "two"}},
        {"\"open quote runs  on", {"open quote runs  on"}},
        {"back\\slash \\\"q\\\"", {"back\\slash", "\\q\\"}},
        {"", {}},
    };
    for (const auto& [text, tokens] : cases) {
        // The input is added to the message because the loop runs through many texts on one line
        // of code.
        EXPECT_EQ(SSHConfigFile::tokenize(text), tokens) << text;
    }
}

TEST(SSHConfigFile, IncludesAreFoundBelowTheUsersSSHFolderInSortedOrder)
{
    ConfigHome home;
    // The including file lies outside `.ssh` on purpose, so that "beside the including file" and
    // "below `.ssh`" are different folders.
    home.write("elsewhere/config", "Include config.d/*\nHost *\nUser last\n");
    home.write(".ssh/config.d/b", "User b\nPort 2\n");
    home.write(".ssh/config.d/a", "User a\n");
    // Neither readable as text nor a regular file: skipped, and the FIFO does not hold the reader.
    home.write(".ssh/config.d/c", "User \xff\n");
    // Opening a FIFO for reading normally waits until a writer comes, and here none does. A reader
    // that opened it like a file would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(home.file(".ssh/config.d/d").c_str(), 0600), 0);
    // This is the file a pattern taken relative to the including file would find. Its user would
    // then be the first value and win.
    home.write("elsewhere/config.d/a", "User wrong\n");
    auto resolved = home.load("elsewhere/config").resolve("x");
    // `a` is read before `b`, although `b` was written first, so its user wins; the port comes
    // from `b`, since `a` gives none. `User last` comes too late.
    EXPECT_EQ(resolved.user, "a");
    EXPECT_EQ(resolved.port, 2);
    // Four settings stand in the files that may be read: `User a`, `User b`, `Port 2` and `User
    // last`. A higher count would mean that a skipped file had added something.
    EXPECT_EQ(home.load("elsewhere/config").entries.size(), 4u);
}

// The file is read once as the main file and then through sixteen nested includes, where the
// recursion stops without an error. Each reading adds one `IdentityFile k`, and as repeated files
// are kept, their number counts the readings.
TEST(SSHConfigFile, AFileThatIncludesItselfIsReadSeventeenTimes)
{
    ConfigHome home;
    home.write(".ssh/config", "IdentityFile k\nInclude ~/.ssh/config\n");
    // Without a path the reader takes `.ssh/config` below the home folder it is given.
    auto config = SSHConfigFile::load(std::nullopt, home.path(), {});
    EXPECT_EQ(config.resolve("x").identityFiles.size(), 17u);
}

// A setting in the included file needs both its own `Host` line and the block around the `Include`
// to match. `ab` matches `a*` and `*b` and gets port 2; `a` gets just the user; `xb` matches `*b`
// but not `a*` and gets neither. The `Host *` after the `Include` applies to all three, so the
// inner `Host` line does not reach beyond its file.
TEST(SSHConfigFile, AnIncludedFileStandsUnderTheHostBlockThatIncludesIt)
{
    ConfigHome home;
    home.write(".ssh/extra", "User u\nHost *b\nPort 2\n");
    home.write(".ssh/config", "Host a*\nInclude extra\nHost *\nHostName h\n");
    auto config = SSHConfigFile::load(std::nullopt, home.path(), {});
    EXPECT_EQ(config.resolve("a"), settings("h", "u"));
    EXPECT_EQ(config.resolve("ab"), settings("h", "u", 2));
    EXPECT_EQ(config.resolve("xb"), settings("h"));
}

// Byte `c3` opens a two-byte UTF-8 sequence, but `28` cannot continue one. The file is then
// dropped as a whole, and resolving still works and gives the alias back as host name.
TEST(SSHConfigFile, AMissingOrNonUTF8MainFileIsEmpty)
{
    ConfigHome home;
    EXPECT_TRUE(SSHConfigFile::load(std::nullopt, home.path(), {}).entries.empty());
    home.write(".ssh/config", "User \xc3\x28\n");
    auto config = SSHConfigFile::load(std::nullopt, home.path(), {});
    EXPECT_TRUE(config.entries.empty());
    EXPECT_EQ(config.resolve("x"), settings("x"));
}

// OpenSSH as the oracle. Both read the same files with the same home folder (OpenSSH takes it from the
// user database, so it runs with a private copy that names the case's folder) and environment, and are
// compared on the settings the configuration gives; OpenSSH prints its defaults for the others.
struct OracleCase {
    const char* name;
    std::map<std::string, std::string> files; // relative to the home folder; "cfg" is the one given
    // Both sides are asked for this name, and it is also the host name expected where the files
    // set none.
    std::string alias;
    // A listed setting must equal OpenSSH's; one that is not listed must be unset in our result.
    // The host name is compared whether it is listed or not.
    std::vector<std::string> keys; // hostname, user, port, identityfile, identityagent
    std::map<std::string, std::string> environment = {};
};

void PrintTo(const OracleCase& c, std::ostream* os)
{
    *os << c.name;
}

class SSHConfigAgainstOpenSSH : public ::testing::TestWithParam<OracleCase> {};

// Runs `ssh` twice and returns its settings by lower-case keyword, with the values in the order
// printed. A keyword that was not printed has no entry.
std::map<std::string, std::vector<std::string>> openSSHSettings(const ConfigHome& home, const OracleCase& c)
{
    // Puts the wrapper script and the home folder in front of the command, so that both runs see
    // the case's folder as home.
    auto run = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"bash", std::string(SORVEL_PEERS_DIR) + "/with_home.sh", home.path()});
        return testing::runTool(argv, c.environment);
    };
    // `-G` prints the settings for the alias and exits without connecting.
    auto dump = run({"ssh", "-G", "-F", home.file("cfg"), c.alias});
    if (dump.status != 0) {
        // The function returns a value, so the fatal `ASSERT_` macros, which return nothing,
        // cannot be used here.
        ADD_FAILURE() << "ssh -G failed: " << dump.output;
    }
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream lines(dump.output);
    for (std::string line; std::getline(lines, line);) {
        // Just the first blank separates keyword and value, so blanks inside a value survive. For
        // a line without one, `find` gives `npos`: the whole line is the keyword and no value is
        // stored.
        auto space = line.find(' ');
        std::string key = line.substr(0, space);
        for (auto& ch : key) {
            // `tolower` is undefined for negative values, which a plain `char` may have, hence the
            // cast.
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
        if (space != std::string::npos && key != "identityfile") {
            out[key].push_back(line.substr(space + 1));
        }
    }
    // ssh -G shows identity files unexpanded; the client's own debug output shows them as it reads them.
    // The proxy command that exits at once keeps the attempt on this machine.
    auto verbose = run({"ssh", "-v", "-F", home.file("cfg"), "-o", "ProxyCommand=true", "-o", "BatchMode=yes",
                        c.alias, "true"});
    // Matches lines such as `debug1: identity file /abs type -1`, where the number is negative if
    // no key was loaded. The path may contain blanks. The exit status of this run is not checked,
    // as a connection through a proxy that ends at once cannot succeed.
    std::regex identity("^debug1: identity file (.*) type -?[0-9]+$");
    std::istringstream debug(verbose.output);
    for (std::string line; std::getline(debug, line);) {
        // A carriage return left at the end would keep the pattern from matching, since it
        // requires the digits to be last.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::smatch match;
        if (std::regex_match(line, match, identity)) {
            std::string path = match[1];
            auto& files = out["identityfile"];
            // Each file is followed by its certificate's name.
            if (!files.empty() && path == files.back() + "-cert") {
                // After `/abs` comes a line for `/abs-cert`, which no `IdentityFile` line asked
                // for; kept, it would make the lists differ.
                continue;
            }
            files.push_back(path);
        }
    }
    return out;
}

TEST_P(SSHConfigAgainstOpenSSH, ResolvesWhatOpenSSHResolves)
{
    ASSERT_EQ(::getuid(), 0u) << "the comparison runs OpenSSH over a private user database, which needs root";
    const auto& c = GetParam();
    ConfigHome home;
    for (const auto& [path, text] : c.files) {
        home.write(path, text);
    }
    // Our reader sees nothing but the map it is given, so the process's variables are passed on,
    // with the case's own replacing those of the same name.
    auto environment = SSHConfigFile::processEnvironment();
    for (const auto& [key, value] : c.environment) {
        environment[key] = value;
    }
    auto ours = home.load("cfg", environment).resolve(c.alias);
    auto theirs = openSSHSettings(home, c);
    auto has = [&](const std::string& key) { return std::find(c.keys.begin(), c.keys.end(), key) != c.keys.end(); };

    // `at` throws if OpenSSH printed no such setting, and GoogleTest reports that as a failure of
    // this case.
    EXPECT_EQ(ours.hostName, theirs["hostname"].at(0));
    if (has("user")) {
        EXPECT_EQ(ours.user, theirs["user"].at(0));
    } else {
        // OpenSSH prints the local user here, which says nothing about the configuration, so there
        // is nothing to compare with.
        EXPECT_EQ(ours.user, std::nullopt);
    }
    if (has("port")) {
        EXPECT_EQ(ours.port, std::stoi(theirs["port"].at(0)));
    } else {
        EXPECT_EQ(ours.port, std::nullopt);
    }
    if (has("identityfile")) {
        // Number and order count too, as the files are tried in turn.
        EXPECT_EQ(ours.identityFiles, theirs["identityfile"]);
    } else {
        EXPECT_TRUE(ours.identityFiles.empty());
    }
    if (has("identityagent")) {
        // Has to stop the test: the next line reads the first element, which an empty list does
        // not have.
        ASSERT_EQ(theirs["identityagent"].size(), 1u);
        EXPECT_EQ(ours.identityAgent, theirs["identityagent"][0]);
    } else {
        EXPECT_EQ(ours.identityAgent, std::nullopt);
    }
}

// The three cases around `Include sub` share the same files and differ in the alias: `ab` gets
// user and port, `a` the user, `xb` just the host name. In the glob case `a.conf` comes before
// `b.conf`, so the user is `a` and the port 2002, while `skipped.txt` does not match the pattern.
// In `Tokens`, `%h` in the identity file is the resolved `web.lan`, whereas `%n` remains `web`.
INSTANTIATE_TEST_SUITE_P(
    , SSHConfigAgainstOpenSSH,
    ::testing::Values(
        OracleCase{"HostBlock",
                   {{"cfg", "# servers\n\nHost web\n  HostName web.example\n  User bob\n  Port 2222\n"
                            "  IdentityFile ~/.ssh/id_web\n  IdentityAgent ~/agent.sock\n"}},
                   "web", {"hostname", "user", "port", "identityfile", "identityagent"}},
        OracleCase{"FirstValueWins", {{"cfg", "Host *\n User a\nHost web\n User b\n Port 1\n Port 2\n"}}, "web", {"user", "port"}},
        OracleCase{"NegatedPatternRejects", {{"cfg", "Host * !db\n User u\nHost db\n User d\n"}}, "db", {"user"}},
        OracleCase{"NegatedPatternLetsOthersIn", {{"cfg", "Host * !db\n User u\nHost db\n User d\n"}}, "web", {"user"}},
        OracleCase{"WildcardsAndSeveralPatterns", {{"cfg", "Host nope w?b\n Port 2022\nHost *.lan web*\n User star\n"}}, "web",
                   {"user", "port"}},
        OracleCase{"QuotedNames",
                   {{"cfg", "Host \"my host\" web\n IdentityFile \"~/my keys/id 1\"\n User \"bob\"\n"}}, "web",
                   {"user", "identityfile"}},
        OracleCase{"EqualsSignsAndTabs",
                   {{"cfg", "Host=web\nHostName=h.lan\nUser = bob\n\tPort\t2200\nIdentityFile\t=\t~/k\nIdentityAgent= /run/a\n"}},
                   "web", {"hostname", "user", "port", "identityfile", "identityagent"}},
        OracleCase{"Tokens",
                   {{"cfg", "Host web\n HostName %h.lan\n User bob\n IdentityFile ~/id_%r_%h_%n_%u_%%\n"
                            " IdentityFile %d/second\n IdentityAgent %d/agent-%r-%n.sock\n"}},
                   "web", {"hostname", "user", "identityfile", "identityagent"}},
        OracleCase{"TokensWithoutAUser", {{"cfg", "Host web\n IdentityFile ~/id_%r\n"}}, "web", {"identityfile"}},
        OracleCase{"EnvironmentReferences",
                   {{"cfg", "Host web\n IdentityFile ${SORVEL_CFG_DIR}/id_${SORVEL_CFG_NAME}\n IdentityAgent ${SORVEL_CFG_DIR}/sock\n"}},
                   "web", {"identityfile", "identityagent"}, {{"SORVEL_CFG_DIR", "/opt/keys"}, {"SORVEL_CFG_NAME", "n"}}},
        OracleCase{"IncludeGlobRelativeToTheSSHFolder",
                   {{"cfg", "Include inc.d/*.conf\nHost web\n User last\n"},
                    {".ssh/inc.d/b.conf", "Host web\n User b\n Port 2002\n"},
                    {".ssh/inc.d/a.conf", "Host web\n User a\n"},
                    {".ssh/inc.d/skipped.txt", "Host web\n Port 1\n"}},
                   "web", {"user", "port"}},
        OracleCase{"IncludeBelowHomeAndAbsolute",
                   {{"cfg", "Include ~/.ssh/extra\nHost web\n IdentityFile /abs\n"},
                    {".ssh/extra", "Host web\n HostName extra.lan\n IdentityFile first\n"}},
                   "web", {"hostname", "identityfile"}},
        OracleCase{"IncludeInsideAHostBlock",
                   {{"cfg", "Host a*\n Include sub\nHost *\n HostName h\n"}, {".ssh/sub", "User u\nHost *b\n Port 2\n"}},
                   "ab", {"hostname", "user", "port"}},
        OracleCase{"IncludeInsideAHostBlockForOneOfTheTwo",
                   {{"cfg", "Host a*\n Include sub\nHost *\n HostName h\n"}, {".ssh/sub", "User u\nHost *b\n Port 2\n"}},
                   "a", {"hostname", "user"}},
        OracleCase{"IncludeInsideAHostBlockThatDoesNotApply",
                   {{"cfg", "Host a*\n Include sub\nHost *\n HostName h\n"}, {".ssh/sub", "User u\nHost *b\n Port 2\n"}},
                   "xb", {"hostname"}},
        OracleCase{"NestedIncludes",
                   {{"cfg", "Include one\n"}, {".ssh/one", "Include two\nUser one\n"}, {".ssh/two", "User two\nPort 22\n"}},
                   "x", {"user", "port"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace sorvel::ssh
