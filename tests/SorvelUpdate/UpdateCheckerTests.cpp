// Checks against the local HTTPS server: available, up to date and skipped; entity tags on automatic
// checks only, and never kept for a manifest that fails; statuses, redirects, certificates and the
// size bound of a manifest.
#include <gtest/gtest.h>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelUpdate/Check/UpdateChecker.h"
#include "tests/SorvelUpdate/UpdateTestSupport.h"

using namespace sorvel;
using namespace sorvel::update;
using namespace std::chrono_literals;
using sorvel::testing::LocalUpdateServer;
using sorvel::testing::ScratchDir;
using sorvel::testing::thrownBy;
using sorvel::testing::UpdateSigningKey;

namespace {

class UpdateCheckerServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new LocalUpdateServer();
        keys = new ScratchDir();
        key = new UpdateSigningKey(keys->path());
        const auto archive = keys->path() + "/Sorvel-2.5.0.zip";
        sorvel::testing::writeFile(archive, "archive bytes");
        goodManifest = key->sign(archive, "2.5.0", 130, server->url("/files/Sorvel-2.5.0.zip"));
        server->put("good.json", goodManifest);
        auto tampered = nlohmann::json::parse(goodManifest);
        tampered["build"] = 131;
        server->put("tampered.json", tampered.dump());
        server->put("garbage.json", "{\"version\": ");
        server->put("big.json", std::string(UpdateManifest::maxBytes + 10, ' '));
    }
    static void TearDownTestSuite()
    {
        delete key;
        delete keys;
        delete server;
    }
    void SetUp() override { server->forgetRequests(); }

    UpdateChecker checker(const std::string& path, const std::string& version = "2.4.0",
                          std::optional<UpdateSession> session = std::nullopt, std::int64_t build = 120) const
    {
        return UpdateChecker{
            server->url(path), version, build,
            key->verifier(),   policy,  session ? session : std::optional(server->session())};
    }

    std::vector<std::optional<std::string>> sentTags() const
    {
        std::vector<std::optional<std::string>> tags;
        for (const auto& request : server->requests()) {
            tags.push_back(request["if-none-match"].is_null()
                               ? std::nullopt
                               : std::optional(request["if-none-match"].get<std::string>()));
        }
        return tags;
    }

    static inline LocalUpdateServer* server = nullptr;
    static inline ScratchDir* keys = nullptr;
    static inline UpdateSigningKey* key = nullptr;
    static inline std::string goodManifest;

    ScratchDir scratch;
    SettingsStore settings{scratch / "Sorvel.conf"};
    std::shared_ptr<UpdatePreferencesStore> preferences =
        std::make_shared<UserDefaultsUpdatePreferences>(settings, true);
    UpdateCheckPolicy policy{preferences, 86400};
    Date now = std::chrono::system_clock::now();
};

} // namespace

TEST_F(UpdateCheckerServer, FindsANewerVersionThenGetsNotModifiedOnTheNextAutomaticCheck)
{
    const auto first = checker("/files/good.json").check(false, now);
    ASSERT_EQ(first.kind, UpdateCheckOutcome::Kind::available);
    EXPECT_EQ(*first.manifest, UpdateManifest::decode(goodManifest));
    ASSERT_TRUE(preferences->lastCheckETag());
    const auto tag = *preferences->lastCheckETag();
    EXPECT_EQ(preferences->lastCheckDate(), now);

    // Announced once: the manager marks it; the next automatic check sends the tag and gets 304.
    policy.markNotified("2.5.0");
    const auto later = now + 86400s;
    EXPECT_EQ(checker("/files/good.json").check(false, later), UpdateCheckOutcome::upToDate());
    EXPECT_EQ(preferences->lastCheckDate(), later);
    EXPECT_EQ(preferences->lastCheckETag(), tag);
    // A manual check never sends the tag and offers the version again.
    EXPECT_EQ(checker("/files/good.json").check(true, later).kind, UpdateCheckOutcome::Kind::available);
    EXPECT_EQ(sentTags(), (std::vector<std::optional<std::string>>{std::nullopt, tag, std::nullopt}));
    EXPECT_EQ(server->requests().front()["user-agent"], "Sorvel/2.4.0");

    // Fetched in full without a tag, the announced version is skipped on an automatic check.
    preferences->setLastCheckETag(std::nullopt);
    EXPECT_EQ(checker("/files/good.json").check(false, later + 86400s), UpdateCheckOutcome::skipped());
    // The same version is newer only with a higher build.
    EXPECT_EQ(checker("/files/good.json", "2.5.0", std::nullopt, 130).check(true, later),
              UpdateCheckOutcome::upToDate());
    EXPECT_EQ(checker("/files/good.json", "2.5", std::nullopt, 129).check(true, later).kind,
              UpdateCheckOutcome::Kind::available);

    // A stored tag holding a line break (an edited settings file) is not sent: it would start a header.
    preferences->setLastCheckETag("\"x\"\r\nX-Injected: 1");
    server->forgetRequests();
    EXPECT_EQ(checker("/files/good.json").check(false, later + 3 * 86400s), UpdateCheckOutcome::skipped());
    EXPECT_EQ(sentTags(), (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(UpdateCheckerServer, KeepsNoTagOfAManifestThatFailsSoTheNextCheckFailsAgain)
{
    preferences->setLastCheckETag("W/\"old\"");
    const auto error =
        thrownBy<UpdateVerificationError>([&] { checker("/files/tampered.json").check(false, now); });
    EXPECT_EQ(error, UpdateVerificationError::invalidSignature());
    EXPECT_EQ(preferences->lastCheckDate(), now);
    EXPECT_EQ(preferences->lastCheckETag(), "W/\"old\"");
    // The next automatic check sends the old tag, so the server answers in full and the failure shows.
    EXPECT_THROW(checker("/files/tampered.json").check(false, now + 86400s), UpdateVerificationError);
    EXPECT_EQ(sentTags(), (std::vector<std::optional<std::string>>{"W/\"old\"", "W/\"old\""}));

    EXPECT_THROW(checker("/files/garbage.json").check(true, now), DecodingError);
    EXPECT_EQ(preferences->lastCheckETag(), "W/\"old\"");
    // A 200 without a tag leaves the stored one.
    EXPECT_EQ(checker("/noetag/good.json").check(true, now).kind, UpdateCheckOutcome::Kind::available);
    EXPECT_EQ(preferences->lastCheckETag(), "W/\"old\"");
}

TEST_F(UpdateCheckerServer, SkipsWithoutTrafficWhenNotDueOrOff)
{
    policy.recordCheck(now - 86399s, std::nullopt);
    EXPECT_EQ(checker("/files/good.json").check(false, now), UpdateCheckOutcome::skipped());
    policy.recordCheck(now - 86400s, std::nullopt);
    preferences->setCheckAutomatically(false);
    EXPECT_EQ(checker("/files/good.json").check(false, now), UpdateCheckOutcome::skipped());
    EXPECT_TRUE(server->requests().empty());
    // A manual check ignores both.
    EXPECT_EQ(checker("/files/good.json").check(true, now).kind, UpdateCheckOutcome::Kind::available);
}

TEST_F(UpdateCheckerServer, RefusesAddressesStatusesAndServersItCannotTrust)
{
    const auto before = preferences->lastCheckDate();
    for (const auto* address :
         {"http://127.0.0.1/manifest.json", "file:///tmp/manifest.json", "manifest.json"}) {
        SCOPED_TRACE(address);
        // Tested before the policy, so even an automatic check that is not due fails.
        policy.recordCheck(now, std::nullopt);
        UpdateChecker bad{address, "2.4.0", 120, key->verifier(), policy, server->session()};
        EXPECT_EQ(thrownBy<UpdateNetworkError>([&] { bad.check(false, now); }),
                  UpdateNetworkError::invalidManifestURL());
    }
    preferences->setLastCheckDate(before);
    UpdateChecker capitals{"HTTPS://127.0.0.1:" + std::to_string(server->port()) + "/files/good.json",
                           "2.4.0",
                           120,
                           key->verifier(),
                           policy,
                           server->session()};
    EXPECT_EQ(capitals.check(true, now).kind, UpdateCheckOutcome::Kind::available);

    preferences->setLastCheckDate(std::nullopt);
    for (const int status : {404, 500, 503}) {
        SCOPED_TRACE(status);
        const auto error = thrownBy<UpdateNetworkError>(
            [&] { checker("/status/" + std::to_string(status)).check(true, now); });
        EXPECT_EQ(error, UpdateNetworkError::httpStatus(status));
        EXPECT_EQ(error.errorDescription(), "Update server returned HTTP " + std::to_string(status) + ".");
    }
    EXPECT_EQ(preferences->lastCheckDate(), std::nullopt);

    // Redirects are followed within https only.
    EXPECT_EQ(checker("/redirect/files/good.json").check(true, now).kind,
              UpdateCheckOutcome::Kind::available);
    EXPECT_EQ(
        thrownBy<UpdateNetworkError>([&] { checker("/redirect-http/files/good.json").check(true, now); }),
        UpdateNetworkError::insecureRedirect());
    // A session that does not trust the server's certificate gets nothing from it.
    EXPECT_EQ(thrownBy<UpdateNetworkError>(
                  [&] { checker("/files/good.json", "2.4.0", UpdateSession::forChecks()).check(true, now); }),
              UpdateNetworkError::certificateRejected());
    // A manifest over 1 MiB is refused as it arrives.
    EXPECT_THROW(checker("/files/big.json").check(true, now), DecodingError);
}
