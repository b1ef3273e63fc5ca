// Explanation values: action titles, equality of presentations, and the JSON forms with their decoding
// errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SorvelCore/Explainer/IssueExplanation.h"

using namespace sorvel::core;
using nlohmann::json;

namespace {

std::vector<IssueAction> everyAction()
{
    return {IssueAction::unlock("/a"),
            IssueAction::quitApplication(42, "Editor"),
            IssueAction::openFullDiskAccessSettings(),
            IssueAction::grantFolderAccess("/a"),
            IssueAction::openStorageSettings(),
            IssueAction::showDiskUsage("/a"),
            IssueAction::openDiskUtility(),
            IssueAction::reconnectServer(),
            IssueAction::deletePermanently("/a"),
            IssueAction::downloadFromCloud("/a"),
            IssueAction::rename("/a"),
            IssueAction::diagnose({"/a", WriteOperation::rename}),
            IssueAction::reveal("/a"),
            IssueAction::copyDetails()};
}

std::string decodingFailure(const json& value)
{
    try {
        (void)value.get<IssueAction>();
    } catch (const ExplanationDecodingError& error) {
        return error.description() + " @" + error.codingPath();
    }
    return "decoded";
}

} // namespace

TEST(ExplainerModel, OnlyUnlockQuitAndDownloadOfferAnImmediateRetry)
{
    for (const auto& action : everyAction()) {
        bool expected = action.kind == IssueAction::Kind::unlock ||
                        action.kind == IssueAction::Kind::quitApplication ||
                        action.kind == IssueAction::Kind::downloadFromCloud;
        EXPECT_EQ(action.allowsImmediateRetry(), expected) << caseName(action.kind);
        EXPECT_FALSE(action.localizedTitle().empty());
    }
}

TEST(ExplainerModel, QuitTitlesQuoteTheNameEvenWhenEmpty)
{
    EXPECT_EQ(IssueAction::quitApplication(7, "").localizedTitle(), "Quit “”");
    EXPECT_EQ(IssueAction::quitApplication(7, "").localizedRetryTitle(), "Quit “” and Retry");
    EXPECT_EQ(IssueAction::quitApplication(7, "Editor").localizedTitle(), "Quit “Editor”");
    EXPECT_EQ(IssueAction::rename("/a").localizedTitle(), "Rename…");
}

TEST(ExplainerModel, PresentationsDifferByCaseAndFlag)
{
    EXPECT_NE(ExplainPresentation::asking(true), ExplainPresentation::asking(false));
    EXPECT_NE(ExplainPresentation::listed(), ExplainPresentation::asking(false));
    EXPECT_NE(ExplainPresentation::listed(), ExplainPresentation::listedWithRetryButton());
    EXPECT_EQ(std::hash<ExplainPresentation>{}(ExplainPresentation::asking(true)),
              std::hash<ExplainPresentation>{}(ExplainPresentation::asking(true)));
}

TEST(ExplainerModel, EveryActionRoundTripsThroughJSON)
{
    auto actions = everyAction();
    actions.push_back(IssueAction::quitApplication(-5, "Viewer", 123456789ULL));
    actions.push_back(IssueAction::deletePermanently(
        sorvel::FileLocation::remote(QUuid("{6f1c0a52-3b1e-4c4e-9a57-0d2b8f7e4c11}"), "/srv/a")));
    actions.push_back(IssueAction::deletePermanently(sorvel::FileLocation::remote(QUuid(), "/srv/a")));
    for (const auto& action : actions) {
        json encoded = action;
        ASSERT_EQ(encoded.size(), 1u);
        EXPECT_TRUE(encoded.contains(std::string(caseName(action.kind))));
        EXPECT_EQ(encoded.get<IssueAction>(), action) << encoded.dump();
        EXPECT_EQ(std::hash<IssueAction>{}(encoded.get<IssueAction>()), std::hash<IssueAction>{}(action));
    }
}

TEST(ExplainerModel, ActionJSONShapes)
{
    EXPECT_EQ(json(IssueAction::openDiskUtility()), json::parse(R"({"openDiskUtility":{}})"));
    EXPECT_EQ(json(IssueAction::diagnose({"/a/b", WriteOperation::createInside})),
              json::parse(R"({"diagnose":{"_0":{"path":"/a/b","operation":"createInside"}}})"));
    EXPECT_EQ(json(IssueAction::quitApplication(12, "Editor")),
              json::parse(R"({"quitApplication":{"pid":12,"name":"Editor"}})"));
    EXPECT_EQ(json(IssueAction::quitApplication(12, "Editor", 99)),
              json::parse(R"({"quitApplication":{"pid":12,"name":"Editor","startTime":99}})"));
}

// A permanent deletion names the server its path lies on; stored actions without the key stay local,
// and a server identifier that is not a UUID keeps the item on an unknown server, never on this disk.
TEST(ExplainerModel, PermanentDeletionCarriesItsServer)
{
    const QUuid server("{6f1c0a52-3b1e-4c4e-9a57-0d2b8f7e4c11}");
    EXPECT_EQ(json(IssueAction::deletePermanently(sorvel::FileLocation::remote(server, "/srv/a"))),
              json::parse(R"({"deletePermanently":{"path":"/srv/a","serverID":"6F1C0A52-3B1E-4C4E-9A57-0D2B8F7E4C11"}})"));
    EXPECT_EQ(json(IssueAction::deletePermanently("/a")), json::parse(R"({"deletePermanently":{"path":"/a"}})"));
    struct Case {
        const char* input;
        sorvel::FileLocation location;
    };
    const Case cases[] = {
        {R"({"deletePermanently":{"path":"/a"}})", sorvel::FileLocation::local("/a")},
        {R"({"deletePermanently":{"path":"/a","serverID":null}})", sorvel::FileLocation::local("/a")},
        {R"({"deletePermanently":{"path":"/a","serverID":"6f1c0a52-3b1e-4c4e-9a57-0d2b8f7e4c11"}})",
         sorvel::FileLocation::remote(server, "/a")},
        {R"({"deletePermanently":{"path":"/a","serverID":"my-server"}})", sorvel::FileLocation::remote(QUuid(), "/a")},
        {R"({"deletePermanently":{"path":"/a","serverID":""}})", sorvel::FileLocation::remote(QUuid(), "/a")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::parse(c.input).get<IssueAction>().location(), c.location) << c.input;
    }
    EXPECT_EQ(decodingFailure(json::parse(R"({"deletePermanently":{"path":"/a","serverID":7}})")),
              "Expected to decode a string but found a number instead. @deletePermanently.serverID");
    // Only a permanent deletion reads the key.
    EXPECT_EQ(json::parse(R"({"reveal":{"path":"/a","serverID":"6f1c0a52-3b1e-4c4e-9a57-0d2b8f7e4c11"}})")
                  .get<IssueAction>(),
              IssueAction::reveal("/a"));
}

TEST(ExplainerModel, ActionDecodingIgnoresWhatIsNotACase)
{
    EXPECT_EQ(json::parse(R"({"unlock":{"path":"/x"},"colour":1})").get<IssueAction>(),
              IssueAction::unlock("/x"));
    EXPECT_EQ(json::parse(R"({"openDiskUtility":{"path":"/x"}})").get<IssueAction>(),
              IssueAction::openDiskUtility());
    EXPECT_EQ(json::parse(R"({"quitApplication":{"pid":3,"name":"A"}})").get<IssueAction>().startTime,
              std::nullopt);
}

TEST(ExplainerModel, ActionDecodingFailures)
{
    struct Case {
        const char* input;
        const char* failure;
    };
    const Case cases[] = {
        {R"({"unlock":{"path":"/x"},"reveal":{"path":"/y"}})",
         "Invalid number of keys found, expected one. @"},
        {R"({})", "Invalid number of keys found, expected one. @"},
        {R"({"colour":{}})", "Invalid number of keys found, expected one. @"},
        {R"([])", "Expected to decode an object but found an array instead. @"},
        {R"({"unlock":{}})", "No value associated with key \"path\". @unlock"},
        {R"({"unlock":{"path":5}})", "Expected to decode a string but found a number instead. @unlock.path"},
        {R"({"unlock":"x"})", "Expected to decode an object but found a string instead. @unlock"},
        {R"({"quitApplication":{"pid":2147483648,"name":"A"}})",
         "Parsed JSON number <2147483648> does not fit in a signed 32-bit integer. @quitApplication.pid"},
        {R"({"quitApplication":{"pid":-2147483649,"name":"A"}})",
         "Parsed JSON number <-2147483649> does not fit in a signed 32-bit integer. @quitApplication.pid"},
        {R"({"quitApplication":{"pid":1.5,"name":"A"}})",
         "Expected to decode an integer but found a number instead. @quitApplication.pid"},
        {R"({"quitApplication":{"pid":1}})", "No value associated with key \"name\". @quitApplication"},
        {R"({"diagnose":{"_0":{"path":"/a","operation":"append"}}})",
         "Cannot initialize WriteOperation from invalid String value \"append\". @diagnose._0.operation"},
        {R"({"diagnose":{"path":"/a","operation":"write"}})",
         "No value associated with key \"_0\". @diagnose"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodingFailure(json::parse(c.input)), c.failure) << c.input;
    }
    EXPECT_EQ(decodingFailure(json::parse(R"({"quitApplication":{"pid":-2147483648,"name":"A"}})")),
              "decoded");
}

TEST(ExplainerModel, ExplanationWithoutOptionalsEncodesFiveKeysAndDecodesBack)
{
    IssueExplanation explanation{"diskFull",          "Disk full", "The disk is full.", std::nullopt,
                                 "POSIX 28 (ENOSPC)", {},          std::nullopt};
    json encoded = explanation;
    std::vector<std::string> keys;
    for (auto it = encoded.begin(); it != encoded.end(); ++it) {
        keys.push_back(it.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"actions", "explanation", "problem", "technical", "title"}));
    EXPECT_EQ(encoded.get<IssueExplanation>(), explanation);

    IssueExplanation full = explanation;
    full.suggestion = "Free up space.";
    full.actions = everyAction();
    full.diagnose = DiagnoseTarget{"/v", WriteOperation::delete_};
    EXPECT_EQ(json(full).get<IssueExplanation>(), full);
    EXPECT_EQ(full.diagnosePath(), "/v");
    EXPECT_NE(std::hash<IssueExplanation>{}(full), std::hash<IssueExplanation>{}(explanation));
}

TEST(ExplainerModel, ExplanationDecoding)
{
    const json base = json::parse(R"({"problem":"anything at all","title":"T","explanation":"E",
                                      "technical":"X","actions":[],"suggestion":null,"diagnose":null,"extra":true})");
    auto decoded = base.get<IssueExplanation>();
    EXPECT_EQ(decoded.problem, "anything at all");
    EXPECT_EQ(decoded.suggestion, std::nullopt);
    EXPECT_EQ(decoded.diagnose, std::nullopt);

    auto failure = [](json value) {
        try {
            (void)value.get<IssueExplanation>();
        } catch (const ExplanationDecodingError& error) {
            return error.description() + " @" + error.codingPath();
        }
        return std::string("decoded");
    };
    json noActions = base;
    noActions.erase("actions");
    EXPECT_EQ(failure(noActions), "No value associated with key \"actions\". @");
    json badTitle = base;
    badTitle["title"] = 3;
    EXPECT_EQ(failure(badTitle), "Expected to decode a string but found a number instead. @title");
    json badAction = base;
    badAction["actions"] =
        json::parse(R"([{"reveal":{"path":"/a"}},{"unlock":{"path":"/a"},"reveal":{"path":"/b"}}])");
    EXPECT_EQ(failure(badAction), "Invalid number of keys found, expected one. @actions.1");
    json badTarget = base;
    badTarget["diagnose"] = json::parse(R"({"path":"/a"})");
    EXPECT_EQ(failure(badTarget), "No value associated with key \"operation\". @diagnose");
}
