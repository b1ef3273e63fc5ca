// Helpers of the operation centre's tests: what the transfers window and the error banners were told
// (they are built later and implement these interfaces), the services installed for one test and put
// back after it, and the state of a real tree as one digest.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Operations/OperationServices.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {

struct TransferWindowRecorder : app::TransferWindowHooks {
    void show(bool activate) override { shown.push_back(activate); }
    void operationStarted(app::OperationRecord&, bool immediately) override
    {
        started.push_back(immediately);
    }
    void operationFinished(app::OperationRecord& record) override { finished.push_back(&record); }
    void problemReported(app::OperationRecord& record) override { problems.push_back(&record); }
    void requestCriticalAttention() override { ++attention; }

    std::vector<bool> shown;
    std::vector<bool> started;
    std::vector<app::OperationRecord*> finished;
    std::vector<app::OperationRecord*> problems;
    int attention = 0;
};

struct BannerRecorder : app::ErrorBanners {
    struct Report {
        std::exception_ptr error;
        QString title;
        TransferIssue::Operation operation;
        std::optional<FileLocation> location;
        TransferIssue::Stage stage;
    };
    void push(const app::Banner& banner) override { pushed.push_back(banner); }
    void report(const std::exception_ptr& error, const QString& title, TransferIssue::Operation operation,
                const std::optional<FileLocation>& location, const std::optional<FileLocation>&,
                TransferIssue::Stage stage, const std::optional<QString>&) override
    {
        reports.push_back({error, title, operation, location, stage});
    }

    std::vector<app::Banner> pushed;
    std::vector<Report> reports;
};

// Installs the recorders over the program's services for one test; the defaults come back after it.
class OperationsTest : public ::testing::Test {
protected:
    OperationsTest()
    {
        auto& services = app::operationServices();
        services = app::OperationServices::defaults();
        services.transferWindow = &window;
        services.banners = &banners;
    }
    ~OperationsTest() override { app::operationServices() = app::OperationServices::defaults(); }

    TransferWindowRecorder window;
    BannerRecorder banners;
};

// A digest of everything below `root`: paths, kinds, modes, file sizes and contents. Folder sizes are
// left out, as some file systems grow them with their entries.
inline std::string treeHash(const std::string& root)
{
    auto result =
        runTool({"sh", "-c",
                 "cd \"$1\" && { find . -type d -printf '%p d %m\\n' -o -type f -printf '%p f %s %m\\n' "
                 "-o -printf '%p %y %l\\n'; find . -type f -exec sha256sum {} +; } | LC_ALL=C sort | "
                 "sha256sum",
                 "sh", root});
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

} // namespace sorvel::testing
