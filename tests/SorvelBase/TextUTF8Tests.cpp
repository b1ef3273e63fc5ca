// Text that need not be valid UTF-8: display text with U+FFFD, and every JSON form written whatever
// bytes its texts hold, with paths and raw attribute values kept losslessly.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Issues/TransferIssue.h"
#include "SorvelBase/Model/FileOrigin.h"
#include "SorvelBase/Model/FinderTag.h"
#include "SorvelBase/Servers/ServerConfig.h"
#include "SorvelBase/Text/UTF8.h"

using namespace sorvel;
using nlohmann::json;

namespace {
const std::string fffd = "\xEF\xBF\xBD";
const std::string latin1Name = "caf\xE9.txt";
const std::string shown = "caf" + fffd + ".txt";

template <typename T> T roundTrip(const T& value)
{
    std::string text;
    EXPECT_NO_THROW(text = json(value).dump());
    return json::parse(text).get<T>();
}
} // namespace

TEST(TextUTF8, EachMaximalIllFormedRunBecomesOneReplacement)
{
    struct Case {
        std::string bytes;
        std::string display;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"a\xFF" "b", "a" + fffd + "b"},
        {"\xE2\x82" "A", fffd + "A"},           // a cut-short sequence is one run
        {"\xED\xA0\x80", fffd + fffd + fffd}, // a surrogate: no byte begins a valid prefix after the lead
        {"\xC0\x80", fffd + fffd},            // overlong
        {"\xF0\x9F\x98", fffd},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UTF8::replacingInvalid(c.bytes), c.display) << json(UTF8::replacingInvalid(c.bytes)).dump();
        EXPECT_EQ(UTF8::isValid(c.bytes), c.bytes == c.display);
    }
}

TEST(TextUTF8, EveryJSONFormIsWrittenWhateverItsTextsHold)
{
    auto issue = TransferIssue::posix(EACCES, TransferIssue::Stage::readSource, "/home/me/" + latin1Name,
                                      "/backup/" + latin1Name);
    issue.message = "Cannot read " + latin1Name;
    issue.facts[IssueFact::stderrText] = "tar: " + latin1Name;
    auto issueBack = roundTrip(issue);
    EXPECT_EQ(issueBack.sourcePath, issue.sourcePath);
    EXPECT_EQ(issueBack.destinationPath, issue.destinationPath);
    EXPECT_EQ(issueBack.message, "Cannot read " + shown);
    EXPECT_EQ(issueBack.facts.at(IssueFact::stderrText), "tar: " + shown);

    ErrorIdentity identity{IssueDomain::posix, ENOENT, "gone: " + latin1Name, "/x/" + latin1Name, {}};
    auto identityBack = roundTrip(identity);
    EXPECT_EQ(identityBack.path, identity.path);
    EXPECT_EQ(identityBack.message, "gone: " + shown);

    FileOrigin origin{{"https://example.org/" + latin1Name}, "0083;66321a80;\xFF;", "Agent\xFE", std::nullopt};
    auto originBack = roundTrip(origin);
    EXPECT_EQ(originBack.quarantineRaw, origin.quarantineRaw) << "the attribute's bytes are restored as read";
    EXPECT_EQ(originBack.whereFroms, std::vector<std::string>{"https://example.org/" + shown});

    EXPECT_EQ(roundTrip(FinderTag{"Tag\xFF", TagColor::red}).name, "Tag" + fffd);

    ServerConfig server{QUuid::createUuid(), "NAS\xFF", "nas", 22, "me\xFE", SSHAuthMethod::password(), std::nullopt};
    auto serverBack = roundTrip(server);
    EXPECT_EQ(serverBack.name, "NAS" + fffd);
    EXPECT_EQ(serverBack.username, "me" + fffd);
}
