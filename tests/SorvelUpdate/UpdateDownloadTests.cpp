// The archive download against the local HTTPS server: whole files in blocks with bounded progress,
// servers that send or announce more than the manifest's size, manifests that announce more than any
// release, a volume without room for it, one that stalls, and a cancellation.
#include <gtest/gtest.h>

#include <algorithm>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include <climits>
#include <sys/statvfs.h>

#include <nlohmann/json.hpp>

#include "SorvelBase/Settings/Settings.h"
#include "SorvelUpdate/Check/UpdateChecker.h"
#include "SorvelUpdate/Install/UpdateInstaller.h"
#include "SorvelUpdate/Network/UpdateDownload.h"
#include "tests/SorvelUpdate/UpdateTestSupport.h"

using namespace sorvel;
using namespace sorvel::update;
using namespace std::chrono_literals;
using sorvel::testing::LocalUpdateServer;
using sorvel::testing::ScratchDir;

namespace {

class UpdateDownloadServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new LocalUpdateServer();
        content = new std::string(3 * 1024 * 1024 + 12345, '\0');
        for (std::size_t i = 0; i < content->size(); ++i) {
            (*content)[i] = static_cast<char>(i * 131 + (i >> 12));
        }
        server->put("archive.zip", *content);
        server->put("small.zip", "tiny");
    }
    static void TearDownTestSuite()
    {
        delete content;
        delete server;
    }

    std::string destination() const { return scratch / "Sorvel-2.5.0.zip"; }

    static inline LocalUpdateServer* server = nullptr;
    static inline std::string* content = nullptr;
    ScratchDir scratch;
};

template <typename F> std::exception_ptr failureOf(F&& body)
{
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

UpdateNetworkError networkError(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const UpdateNetworkError& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << other.what();
    }
    return UpdateNetworkError::connectionFailed("none");
}

} // namespace

TEST_F(UpdateDownloadServer, WritesTheWholeFileAndReportsBoundedProgress)
{
    std::vector<double> reports;
    UpdateDownload::download(server->url("/files/archive.zip"), destination(),
                             static_cast<std::int64_t>(content->size()), "Sorvel/2.4.0", server->session(),
                             [&](double p) { reports.push_back(p); });
    EXPECT_EQ(sorvel::testing::readFile(destination()), *content);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    // Reported at most every 80 ms, after whole blocks: far fewer reports than 16 KiB pieces.
    EXPECT_LT(reports.size(), content->size() / 65536 + 2);
    EXPECT_EQ(server->requests().back()["user-agent"], "Sorvel/2.4.0");

    // A body shorter than one block: no intermediate report, just the end; an existing file is replaced.
    reports.clear();
    UpdateDownload::download(server->url("/files/small.zip"), destination(), 4, "Sorvel/2.4.0",
                             server->session(), [&](double p) { reports.push_back(p); });
    EXPECT_EQ(sorvel::testing::readFile(destination()), "tiny");
    EXPECT_EQ(reports, std::vector<double>{1.0});
}

TEST_F(UpdateDownloadServer, EndsAsSoonAsMoreThanTheSizeArrivesOrIsAnnounced)
{
    const auto size = static_cast<std::int64_t>(content->size());
    // Bytes without end after the file: ended within a block of the size, and nothing kept.
    std::int64_t largestReported = 0;
    auto failure = failureOf([&] {
        UpdateDownload::download(server->url("/oversized/archive.zip"), destination(), size, "Sorvel/2.4.0",
                                 server->session(), [&](double p) {
                                     largestReported =
                                         std::max(largestReported, static_cast<std::int64_t>(p * size));
                                 });
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(networkError(failure), UpdateNetworkError::tooLarge());
    EXPECT_LE(largestReported, size);
    EXPECT_FALSE(sorvel::testing::exists(destination()));

    // A length announced beyond the size ends it before the body.
    failure = failureOf([&] {
        UpdateDownload::download(server->url("/announced/archive.zip"), destination(), size, "Sorvel/2.4.0",
                                 server->session(), {});
    });
    EXPECT_EQ(networkError(failure), UpdateNetworkError::tooLarge());
    EXPECT_FALSE(sorvel::testing::exists(destination()));
    // A manifest whose size is one byte short of the file.
    failure = failureOf([&] {
        UpdateDownload::download(server->url("/files/archive.zip"), destination(), size - 1, "Sorvel/2.4.0",
                                 server->session(), {});
    });
    EXPECT_EQ(networkError(failure), UpdateNetworkError::tooLarge());

    failure = failureOf([&] {
        UpdateDownload::download(server->url("/status/404"), destination(), size, "Sorvel/2.4.0",
                                 server->session(), {});
    });
    EXPECT_EQ(networkError(failure), UpdateNetworkError::httpStatus(404));
    EXPECT_FALSE(sorvel::testing::exists(destination()));
}

TEST_F(UpdateDownloadServer, AStalledServerIsEndedByTheIdleLimitAndACancelEndsItAtOnce)
{
    const auto size = static_cast<std::int64_t>(content->size());
    auto failure = failureOf([&] {
        UpdateDownload::download(server->url("/stall/archive.zip"), destination(), size, "Sorvel/2.4.0",
                                 server->session(1s, 600s), {});
    });
    EXPECT_EQ(networkError(failure), UpdateNetworkError::timedOut());
    EXPECT_FALSE(sorvel::testing::exists(destination()));

    // The stall lasts a minute and the limits are long: only the cancellation ends this one.
    auto task = spawn([&] {
        UpdateDownload::download(server->url("/stall/archive.zip"), destination(), size, "Sorvel/2.4.0",
                                 server->session(600s, 600s), {});
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (server->requests().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    task.cancel();
    failure = failureOf([&] { task.get(); });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(isCancellation(failure));
    EXPECT_FALSE(sorvel::testing::exists(destination()));
}

// The size is not signed: a manifest that announces more than any release can be is not offered, and
// one at the ceiling still is.
TEST_F(UpdateDownloadServer, AManifestThatAnnouncesMoreThanTheCeilingIsNotOffered)
{
    const sorvel::testing::UpdateSigningKey key(scratch.path());
    const auto signedManifest = nlohmann::json::parse(
        key.sign(server->folder() + "/archive.zip", "2.5.0", 130, server->url("/files/archive.zip")));
    SettingsStore settings{scratch / "Sorvel.conf"};
    const UpdateCheckPolicy policy{std::make_shared<UserDefaultsUpdatePreferences>(settings, true), 86400};
    const UpdateChecker checker{
        server->url("/files/manifest.json"), "2.4.0", 120, key.verifier(), policy, server->session()};
    struct Row {
        std::int64_t size;
        bool offered;
    };
    for (const auto& row :
         {Row{1'000'000'000'000'000, false}, Row{UpdateManifest::maxArchiveBytes + 1, false},
          Row{UpdateManifest::maxArchiveBytes, true}}) {
        SCOPED_TRACE(row.size);
        auto manifest = signedManifest;
        manifest["size"] = row.size;
        server->put("manifest.json", manifest.dump());
        if (row.offered) {
            EXPECT_EQ(checker.check(true, std::chrono::system_clock::now()).kind,
                      UpdateCheckOutcome::Kind::available);
        } else {
            EXPECT_EQ(sorvel::testing::thrownBy<UpdateVerificationError>(
                          [&] { checker.check(true, std::chrono::system_clock::now()); }),
                      UpdateVerificationError::invalidManifest());
        }
    }
}

// The program's folder and its staging root on a small tmpfs, in a private mount namespace (the test
// program runs itself again under `unshare -m`).
TEST(UpdateDownloadFreeSpace, IsCheckedBeforeTheDownloadAndKeptWhileItRuns)
{
    char self[PATH_MAX];
    const auto n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const auto run = sorvel::testing::runTool(
        {"unshare", "-m", "--propagation", "private", self, "--gtest_also_run_disabled_tests",
         "--gtest_filter=UpdateDownloadFreeSpace.DISABLED_OnASmallTmpfs"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(UpdateDownloadFreeSpace, DISABLED_OnASmallTmpfs)
{
    LocalUpdateServer server;
    std::string content(8 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 131 + (i >> 12));
    }
    server.put("archive.zip", content);
    const auto size = static_cast<std::int64_t>(content.size());

    ScratchDir scratch;
    const auto volume = scratch / "volume";
    ::mkdir(volume.c_str(), 0755);
    // The reserve and 12 MiB: room for the 8 MiB archive, not for 16 MiB.
    const auto tmpfsBytes = UpdateDownload::freeSpaceReserve + (12 << 20);
    ASSERT_EQ(sorvel::testing::runTool(
                  {"mount", "-t", "tmpfs", "-o", "size=" + std::to_string(tmpfsBytes), "tmpfs", volume})
                  .status,
              0);
    sorvel::testing::makeProgramFolder(volume + "/Sorvel", "2.4.0");
    const auto root = UpdateInstaller::stagingRootFor(volume + "/Sorvel");
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    const auto destination = root + "/Sorvel-2.5.0.zip";
    const auto freeBytes = [&] {
        struct statvfs info {};
        ::statvfs(volume.c_str(), &info);
        return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
    };
    const auto spaceError = [](const std::function<void()>& body) {
        return sorvel::testing::thrownBy<UpdateDownloadError>(body);
    };

    // A size the volume cannot hold beside the reserve: refused before any request.
    server.forgetRequests();
    const auto before = freeBytes();
    auto error = spaceError([&] {
        UpdateDownload::download(server.url("/files/archive.zip"), destination, 2 * size, "Sorvel/2.4.0",
                                 server.session(), {});
    });
    EXPECT_EQ(error,
              UpdateDownloadError::notEnoughSpace(2 * size + UpdateDownload::freeSpaceReserve, before));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(UpdateDownloadError::notEnoughSpace(300'000'000, 12'500'000).errorDescription(),
              "Not enough free space to download the update (300 MB needed, 12.5 MB free).");

    // Room at the start; another writer fills the volume once the first block is down, and the download
    // stops at the next one, leaving nothing.
    bool filled = false;
    error = spaceError([&] {
        UpdateDownload::download(server.url("/files/archive.zip"), destination, size, "Sorvel/2.4.0",
                                 server.session(), [&](double) {
                                     if (!filled) {
                                         filled = true;
                                         sorvel::testing::writeFile(volume + "/filler",
                                                                    std::string(8 << 20, 'f'));
                                     }
                                 });
    });
    EXPECT_TRUE(filled);
    EXPECT_EQ(error.kind(), UpdateDownloadError::Case::notEnoughSpace);
    EXPECT_LT(error.available(), UpdateDownload::freeSpaceReserve);
    EXPECT_EQ(sorvel::testing::runTool({"ls", "-A", root}).output, "");

    // With the filler gone the same download goes through.
    ::unlink((volume + "/filler").c_str());
    UpdateDownload::download(server.url("/files/archive.zip"), destination, size, "Sorvel/2.4.0",
                             server.session(), {});
    EXPECT_EQ(sorvel::testing::readFile(destination), content);
    EXPECT_EQ(sorvel::testing::runTool({"umount", volume}).status, 0);
}

// A download lies under no name until it is whole: a failure leaves nothing, success replaces what
// stood at the destination.
TEST_F(UpdateDownloadServer, HasItsNameOnlyOnceWhole)
{
    sorvel::testing::writeFile(destination(), "an earlier attempt");
    bool sawPartial = false;
    const auto size = static_cast<std::int64_t>(content->size());
    UpdateDownload::download(server->url("/files/archive.zip"), destination(), size, "Sorvel/2.4.0",
                             server->session(), [&](double p) {
                                 if (p < 1.0 &&
                                     sorvel::testing::readFile(destination()) != "an earlier attempt") {
                                     sawPartial = true;
                                 }
                             });
    EXPECT_FALSE(sawPartial);
    EXPECT_EQ(sorvel::testing::readFile(destination()), *content);
    EXPECT_EQ(sorvel::testing::runTool({"ls", "-A", scratch.path()}).output, "Sorvel-2.5.0.zip\n");
}
