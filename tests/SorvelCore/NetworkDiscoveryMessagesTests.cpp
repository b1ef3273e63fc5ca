// The pure pieces of network discovery: network hosts and their merged list, the local-network access
// vocabulary, the TXT record's pairs and the WS-Discovery messages and parsers. The message texts are
// checked by xmllint, the XML parser of another implementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "SorvelCore/Network/Discovery/DNSSDTXTRecord.h"
#include "SorvelCore/Network/Discovery/LocalNetworkAccess.h"
#include "SorvelCore/Network/Discovery/NetworkHost.h"
#include "SorvelCore/Network/Discovery/WSDiscovery.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::core;

namespace {

using Kind = NetworkHost::Kind;

// Copies each char as it stands, NUL and invalid UTF-8 included, and takes the length from the
// string. A literal with a leading NUL therefore has to come in as a std::string with an explicit
// count, as in the "not XML" case with its 9 bytes.
Bytes bytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

std::string text(const Bytes& data)
{
    return std::string(data.begin(), data.end());
}

// Flattens each host to "name|host|kind" in list order, so one vector comparison checks the
// content, the merge and the sort together, and a failure prints readable text.
std::vector<std::string> names(const std::vector<NetworkHost>& hosts)
{
    std::vector<std::string> result;
    for (const auto& host : hosts) {
        result.push_back(host.name + "|" + host.host + "|" + std::string(rawValue(host.kind)));
    }
    return result;
}

// A datagram of ProbeMatch elements, each given as its inner XML.
Bytes probeMatches(const std::vector<std::string>& matches)
{
    // The inner XML goes in unescaped. The hostile cases depend on that: an entity reference such
    // as "&l9;" has to reach the parser as markup, not as text.
    std::string body;
    for (const auto& match : matches) {
        body += "<wsd:ProbeMatch>" + match + "</wsd:ProbeMatch>";
    }
    return bytes("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                 "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
                 "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
                 "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
                 "<soap:Header><wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches"
                 "</wsa:Action></soap:Header><soap:Body><wsd:ProbeMatches>" +
                 body + "</wsd:ProbeMatches></soap:Body></soap:Envelope>");
}

// Builds the inner XML of one ProbeMatch. An empty address leaves out the whole EndpointReference,
// and the parsed Match then carries std::nullopt as its last field. Types and XAddrs are lists
// separated by white space, so one string can hold several entries.
std::string match(const std::string& types, const std::string& xaddrs, const std::string& address = "")
{
    std::string inner;
    if (!address.empty()) {
        inner += "<wsa:EndpointReference><wsa:Address>" + address + "</wsa:Address></wsa:EndpointReference>";
    }
    return inner + "<wsd:Types>" + types + "</wsd:Types><wsd:XAddrs>" + xaddrs + "</wsd:XAddrs>";
}

// A metadata reply with one Computer element, its text unescaped like that of probeMatches. The
// namespace prefix on Computer makes the parser find the element by its local name.
Bytes metadata(const std::string& computer)
{
    return bytes("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                 "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
                 "xmlns:pub=\"http://schemas.microsoft.com/windows/pub/2005/07\"><soap:Body><Host>"
                 "<pub:Computer>" +
                 computer + "</pub:Computer></Host></soap:Body></soap:Envelope>");
}

} // namespace

TEST(NetworkHost, IdentityURLAndRawValues)
{
    // The id is the host text in lower case, while the URL keeps the case and percent-encodes what
    // a URL host cannot hold: the space becomes %20, and Å, the UTF-8 bytes C3 85, becomes %C3%85.
    NetworkHost host{"Office Mac", "Office Mac._smb._tcp.local", Kind::mac};
    EXPECT_EQ(host.id(), "office mac._smb._tcp.local");
    EXPECT_EQ(host.url(), "smb://Office%20Mac._smb._tcp.local");
    EXPECT_EQ((NetworkHost{"pc", "192.0.2.7", Kind::windows}.url()), "smb://192.0.2.7");
    EXPECT_EQ((NetworkHost{"Åsa", "Åsa._smb._tcp.local", Kind::other}.url()),
              "smb://%C3%85sa._smb._tcp.local");
    EXPECT_EQ((NetworkHost{"none", "", Kind::other}.url()), std::nullopt);
    // One colon is read as a host with a port. The several colons of a bare IPv6 address give no
    // URL at all, and neither does an empty host.
    EXPECT_EQ((NetworkHost{"port", "box:445", Kind::other}.url()), "smb://box:445");
    EXPECT_EQ((NetworkHost{"v6", "fe80::1", Kind::windows}.url()), std::nullopt);
    // Equality and hashing take all three fields, text exactly.
    NetworkHost shouting = host;
    shouting.host = "OFFICE MAC._smb._tcp.local";
    EXPECT_NE(host, shouting);
    EXPECT_EQ(host.id(), shouting.id());
    // The set takes the repeated host once but keeps the one that differs in case, so two hosts
    // can share an id() and still be two elements. Code that looks for duplicates by id must not
    // rely on operator==.
    std::unordered_set<NetworkHost> set{host, shouting, host};
    EXPECT_EQ(set.size(), 2u);
    for (auto kind : {Kind::mac, Kind::windows, Kind::other}) {
        EXPECT_EQ(networkHostKind(rawValue(kind)), kind);
    }
    EXPECT_EQ(networkHostKind("Mac"), std::nullopt);
}

TEST(NetworkHostList, MergesByHostTextAndSortsByName)
{
    struct Case {
        const char* what;
        std::vector<NetworkHost> bonjour;
        std::vector<NetworkHost> wsd;
        std::vector<std::string> expected;
    };
    // The key of the merge is the host text without regard to case. Within the DNS-SD list the
    // later entry replaces the earlier one, and any DNS-SD entry beats a WS-Discovery entry of the
    // same key. Names are then sorted without regard to case, and equal names fall back to the
    // host text: "Studio" at a._smb comes before "studio" at z._smb. Plain byte order would put
    // "Gamma" before "beta", which the last case rules out.
    const std::vector<Case> cases{
        {"nothing", {}, {}, {}},
        {"the later of two DNS-SD hosts that differ in case",
         {{"a", "A._smb._tcp.local", Kind::other}, {"b", "a._SMB._tcp.local", Kind::mac}},
         {},
         {"b|a._SMB._tcp.local|mac"}},
        {"a DNS-SD host over a WS-Discovery host of the same text",
         {{"Box", "BOX", Kind::mac}},
         {{"box", "box", Kind::windows}},
         {"Box|BOX|mac"}},
        {"names that differ in case by their host texts",
         {{"studio", "z._smb._tcp.local", Kind::other}, {"Studio", "a._smb._tcp.local", Kind::other}},
         {},
         {"Studio|a._smb._tcp.local|other", "studio|z._smb._tcp.local|other"}},
        {"the locale's order, letter case ignored",
         {{"beta", "b", Kind::other},
          {"Gamma", "g", Kind::other},
          {"Alpha", "a", Kind::other},
          {"delta", "d", Kind::other}},
         {{"192.0.2.9", "192.0.2.9", Kind::windows}},
         {"192.0.2.9|192.0.2.9|windows", "Alpha|a|other", "beta|b|other", "delta|d|other", "Gamma|g|other"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(NetworkHostList::merged(c.bonjour, c.wsd)), c.expected) << c.what;
    }
}

TEST(LocalNetworkAccess, StatesAndActions)
{
    using LocalNetworkAccess::State;
    // The first argument is an optional error code, the second a flag. Code -65570 means denied
    // even when the flag is true. Any other code tried here, and no code at all, leaves the answer
    // to the flag: true gives granted, false gives unknown.
    EXPECT_EQ(LocalNetworkAccess::state(-65570, true), State::denied);
    EXPECT_EQ(LocalNetworkAccess::state(-26, false), State::unknown);
    EXPECT_EQ(LocalNetworkAccess::state(-26, true), State::granted);
    EXPECT_EQ(LocalNetworkAccess::state(std::nullopt, true), State::granted);
    EXPECT_EQ(LocalNetworkAccess::state(std::nullopt, false), State::unknown);
    EXPECT_EQ(LocalNetworkAccess::action(State::unknown).kind,
              LocalNetworkAccess::Action::Kind::startBrowsing);
    EXPECT_EQ(LocalNetworkAccess::action(State::granted).kind, LocalNetworkAccess::Action::Kind::none);
    EXPECT_EQ(LocalNetworkAccess::action(State::denied),
              (LocalNetworkAccess::Action{LocalNetworkAccess::Action::Kind::openSystemSettings,
                                          std::string(LocalNetworkAccess::settingsURL)}));
    // Each state survives the trip through its raw value. The reading back is exact about case, so
    // "Denied" gives nothing.
    for (auto state : {State::unknown, State::granted, State::denied}) {
        EXPECT_EQ(LocalNetworkAccess::state(LocalNetworkAccess::rawValue(state)), state);
    }
    EXPECT_EQ(LocalNetworkAccess::state("Denied"), std::nullopt);
}

TEST(DNSSDTXTRecord, SplitsAtTheFirstEqualsAndKeepsTextPairs)
{
    // Nine strings leave four pairs. "note=a=b" splits at the first equals sign only and keeps
    // "a=b"; "flag" has no equals sign and gets an empty value; the first "model" wins over the
    // second. Dropped are the value and the key that are not valid UTF-8, the pair with an empty
    // key, and the empty string.
    const std::vector<std::string> strings{"model=MacPro7,1", "osxvers=21", "note=a=b",
                                           "bin=\xff\xfe",    "flag",       "=orphan",
                                           "model=Second",    "\xc3(=x",    ""};
    const std::map<std::string, std::string> expected{
        {"model", "MacPro7,1"}, {"osxvers", "21"}, {"note", "a=b"}, {"flag", ""}};
    EXPECT_EQ(DNSSDTXTRecord::pairs(strings), expected);
    EXPECT_TRUE(DNSSDTXTRecord::pairs({}).empty());
}

TEST(WSDiscovery, MessagesAreWellFormedAndOfTheirLength)
{
    const std::string id = "urn:uuid:0f5f0b1c-4d2a-4e0b-9a55-3b7c8e9d0a11";
    const auto probe = WSDiscovery::probeMessage(id);
    // The fixed text is 654 bytes and the id is 45 (9 for "urn:uuid:" and 36 for the UUID), so the
    // probe is 699 bytes, with the id at bytes 515 to 559. Any change to the template's wording or
    // spacing moves these numbers.
    EXPECT_EQ(probe.size(), 654 + id.size());
    EXPECT_EQ(text(probe).substr(515, id.size()), id);
    // One line feed, after the declaration, and no other white space between tags.
    const auto probeText = text(probe);
    EXPECT_EQ(std::count(probeText.begin(), probeText.end(), '\n'), 1);
    EXPECT_EQ(probeText.find('\n'), probeText.find("?>") + 2);
    EXPECT_EQ(probeText.find("> "), std::string::npos);

    const auto get =
        WSDiscovery::metadataRequest("http://192.0.2.7:5357/x", std::string("urn:uuid:a&b<c>"), id);
    // The size counts the escaped address, not the given one: "urn:uuid:a&b<c>" grows to 25 bytes,
    // so the request has 463 + 45 + 25 = 533.
    EXPECT_EQ(get.size(), 463 + id.size() + std::string("urn:uuid:a&amp;b&lt;c&gt;").size());
    EXPECT_NE(text(get).find("<wsa:To>urn:uuid:a&amp;b&lt;c&gt;</wsa:To>"), std::string::npos);
    // Without an endpoint address the URL itself becomes the To text. Escaping does not look for
    // text that is already escaped: "&amp;" becomes "&amp;amp;", and an XML parser reads back
    // exactly the URL that was passed in.
    const auto toURL = WSDiscovery::metadataRequest("http://192.0.2.7:5357/x?a=1&amp;b", std::nullopt, id);
    EXPECT_NE(text(toURL).find("<wsa:To>http://192.0.2.7:5357/x?a=1&amp;amp;b</wsa:To>"), std::string::npos);

    sorvel::testing::ScratchDir dir;
    for (const auto* message : {&probe, &get, &toURL}) {
        sorvel::testing::writeFile(dir / "message.xml", text(*message));
        // xmllint exits with a status other than 0 when the text is not well formed; --noout keeps
        // the document out of the output, and --nonet stops it from fetching anything over the
        // network.
        auto checked = sorvel::testing::runTool({"xmllint", "--noout", "--nonet", dir / "message.xml"});
        EXPECT_EQ(checked.status, 0) << checked.output << text(*message);
    }
    // xmllint reads back the texts it was given.
    sorvel::testing::writeFile(dir / "message.xml", text(probe));
    // local-name() finds the element whatever its prefix, so the query needs no namespace set up.
    // xmllint ends the printed string with a line feed, hence the "\n" in the expected texts.
    auto read = sorvel::testing::runTool(
        {"xmllint", "--xpath", "string(//*[local-name()='Types'])", dir / "message.xml"});
    EXPECT_EQ(read.output, "wsdp:Device pub:Computer\n");
    read = sorvel::testing::runTool(
        {"xmllint", "--xpath", "string(//*[local-name()='MessageID'])", dir / "message.xml"});
    EXPECT_EQ(read.output, id + "\n");
}

TEST(WSDiscovery, ProbeMatchesOfComputersOnTheirSendersAddress)
{
    using Match = WSDiscovery::Match;
    const std::string ep = "urn:uuid:11111111-2222-3333-4444-555555555555";
    struct Case {
        const char* what;
        Bytes datagram;
        // When the sender is known, the chosen XAddr must have exactly this host, and a match
        // without such an XAddr is dropped. With std::nullopt the choice goes by the form of the
        // host, a dotted one before an IPv6 literal.
        std::optional<std::string> sender;
        std::vector<Match> expected;
    };
    const std::vector<Case> cases{
        {"a Windows computer",
         probeMatches({match("wsdp:Device pub:Computer", "http://192.0.2.7:5357/" + ep.substr(9), ep)}),
         "192.0.2.7",
         {{{"wsdp:Device", "pub:Computer"}, "192.0.2.7", "http://192.0.2.7:5357/" + ep.substr(9), ep}}},
        {"only the device type", probeMatches({match("wsdp:Device", "http://192.0.2.7/")}), "192.0.2.7", {}},
        {"the bare word and any prefix",
         probeMatches({match("Computer", "http://192.0.2.7/a"), match("x:Computer", "https://192.0.2.7/b")}),
         "192.0.2.7",
         {{{"Computer"}, "192.0.2.7", "http://192.0.2.7/a", std::nullopt},
          {{"x:Computer"}, "192.0.2.7", "https://192.0.2.7/b", std::nullopt}}},
        {"a name instead of the sender's address",
         probeMatches({match("pub:Computer", "http://winbox.local/x")}),
         "192.0.2.7",
         {}},
        {"the sender's XAddr among others",
         probeMatches({match("pub:Computer", "http://elsewhere.example/ http://192.0.2.7/ok")}),
         "192.0.2.7",
         {{{"pub:Computer"}, "192.0.2.7", "http://192.0.2.7/ok", std::nullopt}}},
        {"a dotted host before an IPv6 literal",
         probeMatches({match("pub:Computer", "http://[fe80::1]:5357/a http://192.0.2.7:5357/b")}),
         std::nullopt,
         {{{"pub:Computer"}, "192.0.2.7", "http://192.0.2.7:5357/b", std::nullopt}}},
        {"an IPv6 literal alone",
         probeMatches({match("pub:Computer", "http://[fe80::1]:5357/a")}),
         std::nullopt,
         {{{"pub:Computer"}, "fe80::1", "http://[fe80::1]:5357/a", std::nullopt}}},
        {"a scheme in capitals, another scheme refused",
         probeMatches({match("pub:Computer", "ftp://192.0.2.7/ HTTP://192.0.2.7/up")}),
         "192.0.2.7",
         {{{"pub:Computer"}, "192.0.2.7", "http://192.0.2.7/up", std::nullopt}}},
        {"two matches in document order",
         probeMatches({match("pub:Computer", "http://192.0.2.7/1", "urn:uuid:1"),
                       match("pub:Computer", "http://192.0.2.7/2", "urn:uuid:2")}),
         "192.0.2.7",
         {{{"pub:Computer"}, "192.0.2.7", "http://192.0.2.7/1", "urn:uuid:1"},
          {{"pub:Computer"}, "192.0.2.7", "http://192.0.2.7/2", "urn:uuid:2"}}},
        {"a truncated datagram",
         [] {
             auto whole = probeMatches({match("pub:Computer", "http://192.0.2.7/")});
             // The last 20 bytes are "</soap:Envelope>" (16) and the end of "</soap:Body>" (4).
             // The ProbeMatch itself is still complete, so the empty result shows that matches
             // already read are thrown away when the document does not end properly.
             whole.resize(whole.size() - 20);
             return whole;
         }(),
         "192.0.2.7",
         {}},
        {"not XML", bytes(std::string("\x00\x01garbage", 9)), "192.0.2.7", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WSDiscovery::parseProbeMatches(c.datagram, c.sender), c.expected) << c.what;
    }
}

// Replies come from anyone on the network: a document type, deep nesting and masses of matches are
// refused or cut short before they cost anything.
TEST(WSDiscovery, HostileRepliesGiveNothingOrLittle)
{
    const auto good = match("pub:Computer", "http://192.0.2.7/");
    // Ten entities, each from l1 on being ten references to the one before. l9 would expand to
    // 10^9 copies of "ha", two billion bytes, from a text of well under a kilobyte per entity.
    std::string laughs = "<!DOCTYPE soap:Envelope [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) {
            laughs += "&l" + std::to_string(i - 1) + ";";
        }
        laughs += "\">";
    }
    laughs += "]>";
    auto withDoctype = [&](const std::string& doctype, const std::string& inner) {
        auto plain = text(probeMatches({inner}));
        // A document type has to stand between the XML declaration and the root element. Inserted
        // anywhere else it would be a plain syntax error, and the tests would no longer show that
        // the document type itself is refused.
        const auto afterDeclaration = plain.find("?>") + 2;
        return bytes(plain.insert(afterDeclaration, doctype));
    };
    EXPECT_TRUE(WSDiscovery::parseProbeMatches(
                    withDoctype(laughs, match("pub:Computer", "http://192.0.2.7/&l9;")), "192.0.2.7")
                    .empty());
    // Here the match is a good one and no entity is referenced, so the presence of a document type
    // alone is enough to refuse the datagram.
    EXPECT_TRUE(WSDiscovery::parseProbeMatches(withDoctype(laughs, good), "192.0.2.7").empty());
    EXPECT_TRUE(
        WSDiscovery::parseProbeMatches(withDoctype("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>",
                                                   match("pub:Computer", "http://192.0.2.7/&e;")),
                                       "192.0.2.7")
            .empty());
    // The metadata parser has to keep the same rule as the probe parser, so it gets the same
    // entities, this time referenced from the computer name.
    auto laughingName = text(metadata("&l9;"));
    laughingName.insert(laughingName.find("?>") + 2, laughs);
    EXPECT_EQ(WSDiscovery::parseComputerName(bytes(laughingName)), std::nullopt);

    // Only the first 64 of 100 ProbeMatch elements are read.
    std::vector<std::string> hundred;
    for (int i = 0; i < 100; ++i) {
        hundred.push_back(match("pub:Computer", "http://192.0.2.7/" + std::to_string(i)));
    }
    auto many = WSDiscovery::parseProbeMatches(probeMatches(hundred), "192.0.2.7");
    // The matches are numbered from 0, so the 64th ends in "/63". Reaching the limit keeps what
    // was read, unlike a malformed document, which gives nothing. The ASSERT also keeps back()
    // from running on an empty vector.
    ASSERT_EQ(many.size(), WSDiscovery::maxProbeMatches);
    EXPECT_EQ(many.back().metadataURL, "http://192.0.2.7/63");

    // 32 levels are read, 33 are not.
    auto nested = [](int depth) {
        std::string open, close;
        // Computer is itself one level, so only depth - 1 wrappers go around it: nested(32) has 31
        // <e> elements and the name at level 32.
        for (int i = 0; i < depth - 1; ++i) {
            open += "<e>";
            close = "</e>" + close;
        }
        return bytes(open + "<Computer>DEEP</Computer>" + close);
    };
    EXPECT_EQ(WSDiscovery::parseComputerName(nested(32)), "DEEP");
    EXPECT_EQ(WSDiscovery::parseComputerName(nested(33)), std::nullopt);

    // A reply over 1 MiB gives no name, whatever it holds.
    auto big = metadata("BIG");
    auto padded = text(big);
    // The comment comes after the root element, where XML allows one, so the document stays well
    // formed and its name readable. Its text alone is as long as the limit, which leaves the size
    // as the only reason for refusal.
    padded.insert(padded.size(), "<!--" + std::string(WSDiscovery::maxMetadataBytes, 'x') + "-->");
    EXPECT_EQ(WSDiscovery::parseComputerName(bytes(padded)), std::nullopt);
}

TEST(WSDiscovery, ComputerNames)
{
    struct Case {
        std::string computer;
        std::optional<std::string> expected;
    };
    // The name is the first part between slashes that is not empty, trimmed. " /NAME" becomes
    // "/NAME", whose first part is empty, so "NAME" is taken. Text with no such part gives
    // nothing, and neither does a name of 256 characters.
    const std::vector<Case> cases{
        {"WINBOX/Workgroup:WORKGROUP", "WINBOX"},
        {"/AFTER", "AFTER"},
        {"  SPACED  /Domain:corp", "SPACED"},
        {"   ", std::nullopt},
        {"//", std::nullopt},
        // The element's text is trimmed before it is split.
        {" /NAME", "NAME"},
        {std::string(256, 'n'), std::nullopt},
        {"ÅSA/Workgroup:W", "ÅSA"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WSDiscovery::parseComputerName(metadata(c.computer)), c.expected) << c.computer;
    }
    EXPECT_EQ(WSDiscovery::parseComputerName(bytes("<a><b>no computer</b></a>")), std::nullopt);
    // The name is complete, but <a> is never closed. As with the probe matches, a document that
    // breaks off gives no result, even for what came before the break.
    EXPECT_EQ(WSDiscovery::parseComputerName(bytes("<a><Computer>X</Computer>")), std::nullopt);
}

TEST(WSDiscovery, ElementReaderTextsGroupsAndLocalNames)
{
    WSDiscovery::ElementReader reader(
        bytes("<r><g><Address>one</Address><x:Address>ignored</x:Address><![CDATA[cdata]]><!--c--></g>"
              "<g><Address>two</Address>tail<i/>after</g><Address>  </Address></r>"));
    // The group name must be set before run(). Each <g> then becomes one map in collected(), keyed
    // by local name, and the first text for a name wins within it: "one" stays although x:Address
    // follows.
    reader.groupName = "g";
    reader.run();
    ASSERT_EQ(reader.collected().size(), 2u);
    EXPECT_EQ(reader.collected()[0].at("Address"), "one");
    EXPECT_FALSE(reader.collected()[0].contains("g"));
    EXPECT_EQ(reader.collected()[1].at("Address"), "two");
    // An element's text is what follows its last child.
    EXPECT_EQ(reader.collected()[1].at("g"), "after");
    // firsts() covers the whole document, not one group, so the first group's Address is the
    // answer. The root has no text after its last child and therefore no entry.
    EXPECT_EQ(reader.firsts().at("Address"), "one");
    EXPECT_EQ(reader.firstText("r"), std::nullopt);
    // The local name is the last part between colons that is not empty, or the whole text when
    // there is none: "x:" gives "x" and ":" stays ":".
    for (auto [qualified, local] : std::vector<std::pair<std::string, std::string>>{
             {"wsd:Types", "Types"}, {"Types", "Types"}, {"a:b:c", "c"}, {"x:", "x"}, {":", ":"}, {"", ""}}) {
        EXPECT_EQ(WSDiscovery::ElementReader::local(qualified), local) << qualified;
    }
}
