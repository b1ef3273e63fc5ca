// The archive download against the local HTTPS server: whole files in blocks with bounded progress,
// servers that send or announce more than the manifest's size, one that stalls, and a cancellation.
#include <gtest/gtest.h>

#include <algorithm>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelBase/Errors/IsCancellation.h"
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
