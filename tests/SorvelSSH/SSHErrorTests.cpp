// SSHError texts and identities, connection options, credentials, host-key verdicts,
// negotiated names and the host-pattern matchers.
#include <gtest/gtest.h>

#include "SSHTestSupport.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Types/HostKeyStatus.h"
#include "SorvelSSH/Types/HostPattern.h"
#include "SorvelSSH/Types/NegotiatedAlgorithms.h"
#include "SorvelSSH/Types/SSHConnectionOptions.h"

using namespace sorvel;
using namespace sorvel::ssh;

TEST(SSHError, TextsOfEveryCase)
{
    EXPECT_EQ(SSHError::connectionFailed("refused").errorDescription(),
              "Could not connect to the server: refused");
    EXPECT_EQ(SSHError::timeout().errorDescription(), "The connection timed out.");
    EXPECT_EQ(SSHError::protocolError("truncated message").errorDescription(),
              "SSH protocol error: truncated message");
    EXPECT_EQ(SSHError::hostKeyRejected("SHA256:abc").errorDescription(),
              "The server\u2019s host key was rejected (SHA256:abc).");
    EXPECT_EQ(SSHError::noCommonAlgorithm("cipher").errorDescription(),
              "No algorithm in common with the server for cipher.");
    EXPECT_EQ(SSHError::channelOpenFailed("x").errorDescription(), "Could not open an SSH channel: x");
    EXPECT_EQ(SSHError::requestRefused("x").errorDescription(), "The server refused the request: x");
    EXPECT_EQ(SSHError::disconnected("x").errorDescription(), "Disconnected from the server: x");
    EXPECT_EQ(SSHError::unsupportedKeyFormat("x").errorDescription(), "Unsupported key format: x");
    EXPECT_EQ(SSHError::wrongPassphrase().errorDescription(), "Incorrect passphrase for the private key.");
    EXPECT_EQ(SSHError::agentUnavailable("x").errorDescription(), "The SSH agent is unavailable: x");
    EXPECT_EQ(SSHError::hostNotFound("x").errorDescription(), "The server could not be found: x");
    // The errno value isn't part of the sentence; it is carried as a fact of the issue identity,
    // as UnreachableCarriesTheErrnoFact checks.
    EXPECT_EQ(SSHError::unreachable(ENETUNREACH, "x").errorDescription(), "Could not reach the server: x");
    EXPECT_EQ(SSHError::connectionLost(ECONNRESET, "x").errorDescription(),
              "The connection to the server was lost: x");
    EXPECT_EQ(SSHError::serverDisconnected(11, "bye").errorDescription(),
              "The server closed the connection: bye");
    EXPECT_EQ(SSHError::cancelledByUser().errorDescription(), "Authentication was cancelled.");
    // what() returns the same sentence as errorDescription, as a C string, so the comparison is by
    // characters and not by pointer.
    EXPECT_STREQ(SSHError::timeout().what(), "The connection timed out.");
}

TEST(SSHError, IssueCodesFollowTheCases)
{
    // The numbers are pinned literally, so inserting or reordering cases in a way that shifts them
    // fails here.
    EXPECT_EQ(SSHError::connectionFailed("").issueIdentity().code, 1);
    EXPECT_EQ(SSHError::protocolError("").issueIdentity().code, 3);
    EXPECT_EQ(SSHError::cancelledByUser().issueIdentity().code, 17);
    EXPECT_EQ(SSHError::serverDisconnected(2, "").issueCode(), SSHIssueCode::serverDisconnected);
    auto identity = SSHError::protocolError("negative mpint").issueIdentity();
    EXPECT_EQ(identity.domain, IssueDomain::ssh);
    // The identity's message is the bare detail, without the sentence that errorDescription puts
    // around it.
    EXPECT_EQ(identity.message, "negative mpint");
    EXPECT_FALSE(identity.path.has_value());
    EXPECT_TRUE(identity.facts.empty());
    // A case without a detail has an empty message, not its English sentence.
    EXPECT_EQ(SSHError::timeout().issueIdentity().message, "");
    EXPECT_EQ(SSHError::hostKeyRejected("SHA256:abc").issueIdentity().message, "SHA256:abc");
}

// A server's names are outside text: its control and bidirectional characters become visible, each name
// is cut to the protocol's 64 bytes and each list to its bounds, a last "…" marking the cut.
TEST(SSHError, TheServersOfferIsKeptVisibleAndBounded)
{
    // Holds a right-to-left override (U+202E) and an escape character. Each is replaced by U+FFFD,
    // while the printable rest of the escape sequence, "[2J", stays as ordinary text.
    const std::string hostile = "aes\u202Egcm\x1B[2J";
    // 200 names of 36 bytes are 7200 bytes, enough to make the list run into its bounds.
    const std::vector<std::string> many(200, "diffie-hellman-group-exchange-sha256");
    const std::string longName(300, 'x');
    // What a server offers, and what the error keeps of it.
    struct Case {
        std::vector<std::string> offered;
        std::vector<std::string> kept;
    };
    // The name of 300 bytes is cut to 64 and gets the ellipsis after the cut, so the kept text is
    // 67 bytes long in UTF-8. An empty offer stays empty and gets no mark.
    const std::vector<Case> cases{
        {{"curve25519-sha256", hostile}, {"curve25519-sha256", "aes\uFFFDgcm\uFFFD[2J"}},
        {{longName}, {std::string(64, 'x') + "\u2026"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // The client's list comes first in the pair, the server's second; the client's short list
        // must come through unchanged.
        auto error = SSHError::noCommonAlgorithm("cipher", {{"aes128-ctr"}, c.offered});
        EXPECT_EQ(error.offer()->server, c.kept);
        EXPECT_EQ(error.offer()->client, std::vector<std::string>{"aes128-ctr"});
    }
    // The same long list on both sides shows that the client's offer is bounded as well.
    auto cut = SSHError::noCommonAlgorithm("key exchange", {many, many});
    for (const auto& list : {cut.offer()->client, cut.offer()->server}) {
        // The extra one is the "…" entry, which is added after the names that were kept.
        EXPECT_LE(list.size(), SSHError::maxOfferedNames + 1);
        EXPECT_EQ(list.back(), "\u2026");
        std::size_t bytes = 0;
        for (const auto& name : list) {
            bytes += name.size();
        }
        // The mark is three bytes in UTF-8 and isn't counted in the bound.
        EXPECT_LE(bytes, SSHError::maxOfferedBytes + 3);
    }
    // The text and the equality stay those of the error without offers.
    EXPECT_EQ(cut, SSHError::noCommonAlgorithm("key exchange"));
    EXPECT_EQ(cut.errorDescription(), "No algorithm in common with the server for key exchange.");
    // Without an offer there is nothing to report, so no facts are added.
    EXPECT_TRUE(SSHError::noCommonAlgorithm("MAC").issueIdentity().facts.empty());
}

TEST(SSHError, AuthenticationFailedWithAndWithoutMethods)
{
    // An empty list has a sentence of its own, since the other one would show an empty pair of
    // brackets after "methods tried:".
    auto none = SSHError::authenticationFailed({});
    EXPECT_EQ(none.errorDescription(), "Authentication failed: no usable method.");
    EXPECT_EQ(none.issueIdentity().message, "");
    auto two = SSHError::authenticationFailed({"publickey", "password"});
    EXPECT_EQ(two.errorDescription(), "Authentication failed (methods tried: publickey, password).");
    // The names are joined with a comma and a space in the order given, the same way in the
    // message and in the sentence.
    EXPECT_EQ(two.issueIdentity().message, "publickey, password");
    EXPECT_EQ(two.issueIdentity().code, 6);
}

TEST(SSHError, ServerDisconnectedWithEmptyDescriptionShowsTheCode)
{
    // Without a description from the server, the sentence falls back to the reason number.
    auto error = SSHError::serverDisconnected(2, "");
    EXPECT_EQ(error.errorDescription(), "The server closed the connection (code 2).");
    auto identity = error.issueIdentity();
    // 16 is the number of this error case. The server's reason, 2, is kept apart as a fact, so the
    // code is the same whatever reason the server gave.
    EXPECT_EQ(identity.code, 16);
    EXPECT_EQ(identity.message, "");
    EXPECT_EQ(identity.facts.at(IssueFact::disconnectReason), "2");
    // With a description the reason is not shown, but stays a fact.
    auto described = SSHError::serverDisconnected(11, "shutting down");
    EXPECT_EQ(described.errorDescription().find("11"), std::string::npos);
    EXPECT_EQ(described.issueIdentity().facts.at(IssueFact::disconnectReason), "11");
}

TEST(SSHError, UnreachableCarriesTheErrnoFact)
{
    // A plain number is used here and comes back unchanged as decimal text. The ECONNRESET check
    // below builds its expected text from the constant, because errno values differ between
    // platforms.
    auto identity = SSHError::unreachable(61, "no route").issueIdentity();
    EXPECT_EQ(identity.code, 14);
    EXPECT_EQ(identity.message, "no route");
    EXPECT_EQ(identity.facts.at(IssueFact::errnoValue), "61");
    EXPECT_EQ(SSHError::connectionLost(ECONNRESET, "reset").issueIdentity().facts.at(IssueFact::errnoValue),
              std::to_string(ECONNRESET));
}

TEST(SSHError, EqualityComparesCaseAndPayloads)
{
    EXPECT_EQ(SSHError::protocolError("a"), SSHError::protocolError("a"));
    EXPECT_NE(SSHError::protocolError("a"), SSHError::protocolError("b"));
    // The same text in two different cases is still two different errors.
    EXPECT_NE(SSHError::protocolError("a"), SSHError::disconnected("a"));
    // The errno value takes part in the comparison although the sentence doesn't show it.
    EXPECT_NE(SSHError::unreachable(1, "a"), SSHError::unreachable(2, "a"));
    EXPECT_NE(SSHError::authenticationFailed({"a"}), SSHError::authenticationFailed({"b"}));
    EXPECT_EQ(SSHError::timeout(), SSHError::timeout());
}

TEST(SSHError, LocalisedThroughTheKeyWithPlaceholders)
{
    // The key keeps the placeholder %@ and not the value, so a single table entry serves any
    // detail.
    EXPECT_EQ(SSHError::protocolError("x").localizationKey(), "SSH protocol error: %@");
    // The form with an empty description is a separate sentence and so needs its own key.
    EXPECT_EQ(SSHError::serverDisconnected(9, "").localizationKey(),
              "The server closed the connection (code %@).");
    // A table passed as an argument is used for that call, so this part doesn't touch the table
    // shared by the program.
    std::map<std::string, std::string> table{{"SSH protocol error: %@", "Erreur du protocole SSH : %@"}};
    EXPECT_EQ(SSHError::protocolError("x").errorDescription(table), "Erreur du protocole SSH : x");
    // No entry: the English text with the values filled in.
    EXPECT_EQ(SSHError::disconnected("y").errorDescription(table), "Disconnected from the server: y");

    // This table is shared state: it takes effect for calls that pass no table, until it is
    // replaced.
    setLocalizationTable({{"The connection timed out.", "Zeitüberschreitung."}});
    EXPECT_EQ(SSHError::timeout().errorDescription(), "Zeitüberschreitung.");
    // Why the connection ended, when it is one of the program's own texts, is translated with the
    // sentence; a text from elsewhere (the system's) stays as it came.
    setLocalizationTable({{"Disconnected from the server: %@", "Déconnecté du serveur : %@"},
                          {"connection closed by server", "connexion fermée par le serveur"}});
    EXPECT_EQ(SSHError::disconnected("connection closed by server").errorDescription(),
              "Déconnecté du serveur : connexion fermée par le serveur");
    // "Broken pipe" has no entry in the table, so it is inserted untranslated into the translated
    // sentence.
    EXPECT_EQ(SSHError::disconnected("Broken pipe").errorDescription(),
              "Déconnecté du serveur : Broken pipe");
    // The shared table has to be emptied again, or later tests in the same process that expect
    // English texts could see the translations.
    setLocalizationTable({});
    EXPECT_EQ(SSHError::timeout().errorDescription(), "The connection timed out.");
}

TEST(SSHConnectionOptions, InitialiserDefaults)
{
    // Names just the required arguments, so the checks below pin the defaults. Times are in
    // seconds; the re-keying limits are 2^30 bytes and 2^28 packets, the window is 2^24 bytes and
    // the largest packet 2^17.
    SSHConnectionOptions options("example.org", 22, "alice", {SSHCredential::password("pw")});
    EXPECT_EQ(options.port, 22);
    EXPECT_EQ(options.connectTimeout, 15);
    EXPECT_EQ(options.keepAliveInterval, std::optional<double>(30));
    EXPECT_EQ(options.knownHosts, nullptr);
    EXPECT_EQ(options.rekeyBytesThreshold, 1'073'741'824ULL);
    EXPECT_EQ(options.rekeyPacketThreshold, 268'435'456ULL);
    EXPECT_EQ(options.localWindowSize, 16'777'216U);
    EXPECT_EQ(options.localMaxPacket, 131'072U);
    EXPECT_EQ(options.algorithms, AlgorithmPreferences());
    // The fifth argument is the connect timeout and the sixth the keep-alive interval, where
    // nullopt replaces the default of 30 with no interval at all.
    SSHConnectionOptions other("h", 2222, "bob", {}, 5, std::nullopt);
    EXPECT_EQ(other.port, 2222);
    EXPECT_FALSE(other.keepAliveInterval.has_value());
    EXPECT_EQ(other.connectTimeout, 5);
}

TEST(SSHCredential, CasesAndEquality)
{
    EXPECT_EQ(SSHCredential::password("a"), SSHCredential::password("a"));
    // The same string in another kind of credential isn't equal, because the variant compares
    // which alternative it holds first.
    EXPECT_NE(SSHCredential::password("a"), SSHCredential::agent("a"));
    auto key = SSHCredential::privateKey("/k", "secret");
    ASSERT_TRUE(std::holds_alternative<SSHCredential::PrivateKey>(key.value));
    EXPECT_EQ(std::get<SSHCredential::PrivateKey>(key.value).passphrase,
              std::optional<std::string>("secret"));
    // Pins the order of the variant's alternatives: a private key is at index 1 and an agent at
    // index 2.
    EXPECT_EQ(key.value.index(), 1U);
    EXPECT_EQ(SSHCredential::agent("/s").value.index(), 2U);
}

TEST(HostKeyStatus, Equality)
{
    // The two keys have the same type and differ in the last byte of the blob alone.
    SSHHostKey a{"ssh-ed25519", {1, 2}};
    SSHHostKey b{"ssh-ed25519", {1, 3}};
    EXPECT_EQ(HostKeyStatus::changed({a}), HostKeyStatus::changed({a}));
    EXPECT_NE(HostKeyStatus::changed({a}), HostKeyStatus::changed({b}));
    // A changed verdict with no keys listed is still not the same as a known host.
    EXPECT_NE(HostKeyStatus::changed({}), HostKeyStatus::known());
    EXPECT_EQ(HostKeyStatus::unknown(), HostKeyStatus::unknown());
    // Unequal keys may share a hash in principle; this checks that the blob enters the hash, since
    // these two differ in nothing else.
    EXPECT_NE(std::hash<SSHHostKey>{}(a), std::hash<SSHHostKey>{}(b));
}

TEST(NegotiatedAlgorithms, NoneHasSixEmptyNames)
{
    auto none = NegotiatedAlgorithms::none();
    EXPECT_TRUE(none.kex.empty() && none.hostKey.empty() && none.cipherClientToServer.empty() &&
                none.cipherServerToClient.empty() && none.macClientToServer.empty() &&
                none.macServerToClient.empty());
    // Six different values, so each field has its own content to compare.
    NegotiatedAlgorithms some{"a", "b", "c", "d", "e", "f"};
    EXPECT_NE(some, none);
    EXPECT_EQ(some, (NegotiatedAlgorithms{"a", "b", "c", "d", "e", "f"}));
}

TEST(WildcardMatch, StarAndQuestionMark)
{
    // A star also stands for no characters at all.
    EXPECT_TRUE(wildcardMatch("*", ""));
    EXPECT_TRUE(wildcardMatch("*", "anything.example.org"));
    EXPECT_TRUE(wildcardMatch("", ""));
    EXPECT_FALSE(wildcardMatch("", "a"));
    EXPECT_FALSE(wildcardMatch("?", ""));
    EXPECT_TRUE(wildcardMatch("?", "x"));
    // The pattern has to cover the whole text: one question mark takes the x and leaves the y
    // over.
    EXPECT_FALSE(wildcardMatch("?", "xy"));
    EXPECT_TRUE(wildcardMatch("host?.lan", "host1.lan"));
    EXPECT_TRUE(wildcardMatch("*.example.org", "www.example.org"));
    // The star may be empty, but the dot after it must still be found, so the bare domain doesn't
    // match.
    EXPECT_FALSE(wildcardMatch("*.example.org", "example.org"));
}

TEST(WildcardMatch, IgnoresCase)
{
    EXPECT_TRUE(wildcardMatch("Server.EXAMPLE.org", "server.example.ORG"));
    // Case is ignored beyond ASCII too: Ä and ä are two bytes each in UTF-8, so folding single
    // ASCII letters wouldn't be enough.
    EXPECT_TRUE(wildcardMatch("ÄRGER.*", "ärger.de"));
    EXPECT_TRUE(wildcardMatch("STRASSE", "strasse"));
}

TEST(WildcardMatch, TwoStarsAndTrailingLiteral)
{
    EXPECT_TRUE(wildcardMatch("a*b*c", "axxxbyyyc"));
    // The first star is empty and the second has to take "bbcbc" so that the last c ends the text.
    // Stopping at the first c found would leave "bcc" over, so the matcher must be able to go on
    // from there.
    EXPECT_TRUE(wildcardMatch("a*b*c", "abbbcbcc"));
    // The c is found, but the b after it isn't covered by the pattern.
    EXPECT_FALSE(wildcardMatch("a*c", "acb"));
    EXPECT_FALSE(wildcardMatch("*x", "xab"));
    EXPECT_TRUE(wildcardMatch("**", ""));
}

TEST(WildcardMatch, WildcardsInTheTextAreOrdinary)
{
    // Just the first argument is a pattern. A star or question mark in the text is a character
    // like any other, which ? in the pattern can match.
    EXPECT_FALSE(wildcardMatch("a", "*"));
    EXPECT_FALSE(wildcardMatch("a", "?"));
    EXPECT_TRUE(wildcardMatch("?", "*"));
}

TEST(WildcardMatch, CharactersAreGraphemeClusters)
{
    // "e" + COMBINING ACUTE ACCENT is one character, as is a flag of two regional indicators.
    EXPECT_TRUE(wildcardMatch("caf?", "cafe\u0301"));
    EXPECT_TRUE(wildcardMatch("?", "\U0001F1E9\U0001F1EA"));
    // The flag is two code points but one cluster, so the second question mark finds nothing left.
    EXPECT_FALSE(wildcardMatch("??", "\U0001F1E9\U0001F1EA"));
    // Canonically equivalent spellings are the same character.
    EXPECT_TRUE(wildcardMatch("caf\u00E9", "cafe\u0301"));
    // Needs case folding and canonical equivalence together: the capital, precomposed É meets a
    // small e with a combining accent.
    EXPECT_TRUE(wildcardMatch("\u00C9*", "e\u0301t\u00E9"));
}

TEST(PatternListMatches, NegationWinsAndNeverMatchesAlone)
{
    // With no pattern there is nothing that could match, so an empty list doesn't mean any host.
    EXPECT_FALSE(patternListMatches({}, "host"));
    EXPECT_TRUE(patternListMatches({"*"}, "host"));
    EXPECT_FALSE(patternListMatches({"*", "!host"}, "host"));
    // The negated pattern comes first here and "*" after it; the result is the same as in the
    // other order, so the search can't stop at the first positive match.
    EXPECT_FALSE(patternListMatches({"!host", "*"}, "host"));
    EXPECT_TRUE(patternListMatches({"*", "!host"}, "other"));
    // That a negated pattern does not apply isn't a match by itself; some positive pattern must
    // match as well.
    EXPECT_FALSE(patternListMatches({"!host"}, "other"));
    EXPECT_FALSE(patternListMatches({"!host"}, "host"));
    EXPECT_TRUE(patternListMatches({"a", "b*", "c"}, "bee"));
    // Both patterns fit this host, and the negated one decides. For pc.home.lan just the first
    // fits, so it matches.
    EXPECT_FALSE(patternListMatches({"*.lan", "!*.office.lan"}, "pc.office.lan"));
    EXPECT_TRUE(patternListMatches({"*.lan", "!*.office.lan"}, "pc.home.lan"));
}
