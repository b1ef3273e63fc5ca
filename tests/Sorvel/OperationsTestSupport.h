// Helpers of the operation centre's tests: what the transfers window and the error banners were told
// and the questions the sheets would ask (all built later, on these interfaces), the services
// installed for one test and put back after it, and the state of a real tree as one digest.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationQuestions.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Operations/OperationServices.h"
#include "SorvelCore/Local/LocalFileProvider.h"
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

// A local item as the local provider reports it.
inline FileItem itemAt(const std::string& path)
{
    return core::LocalFileProvider::shared().stat(FileLocation::local(path));
}

// An item known by its location alone, as a pane may hold one it has not examined (a server's).
inline FileItem unlisted(const FileLocation& location)
{
    FileItem::Init init;
    init.location = location;
    return FileItem(std::move(init));
}

// The origin of a copy of one regular file, as a record keeps it for its retries.
inline core::RetryOrigin copyOrigin(const std::string& source, const std::string& destination)
{
    FileItem::Init init;
    init.location = FileLocation::local(source);
    init.kind = FileKind::regular;
    core::RetryOrigin origin;
    origin.kind = core::RetryOrigin::Kind::copy;
    origin.sources = {FileItem(std::move(init))};
    origin.destination = FileLocation::local(destination);
    return origin;
}

// The user, as the sheets and alerts would ask: every question is kept, and answered at once from
// the test's script (conflicts: none, manifests: accepted, alerts: the next scripted response, else
// the first button).
struct QuestionScript : app::OperationQuestions {
    Withdraw resolveConflicts(const std::vector<core::ConflictInfo>& asked, QObject*,
                              std::function<void(std::optional<Resolutions>)> answer) override
    {
        conflicts.push_back(asked);
        answer(conflictAnswer ? conflictAnswer(asked) : std::nullopt);
        return {};
    }
    Withdraw confirmManifest(const core::DataLossManifest& manifest, QObject*,
                             std::function<void(bool)> answer) override
    {
        manifests.push_back(manifest);
        answer(acceptManifest);
        return {};
    }
    void ask(const app::Alert& alert, QObject*, std::function<void(int)> answer) override
    {
        alerts.push_back(alert);
        int response = app::Alert::firstButton;
        if (!responses.empty()) {
            response = responses.front();
            responses.pop_front();
        }
        answer(response);
    }

    std::function<std::optional<Resolutions>(const std::vector<core::ConflictInfo>&)> conflictAnswer;
    bool acceptManifest = true;
    std::deque<int> responses;

    std::vector<std::vector<core::ConflictInfo>> conflicts;
    std::vector<core::DataLossManifest> manifests;
    std::vector<app::Alert> alerts;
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
        services.questions = &questions;
        services.playSound = [this](const QString& name) { sounds.push_back(name); };
    }
    ~OperationsTest() override { app::operationServices() = app::OperationServices::defaults(); }

    TransferWindowRecorder window;
    BannerRecorder banners;
    QuestionScript questions;
    std::vector<QString> sounds;
};

// The posted directories-changed notifications, decoded as the panes decode them.
class ChangeRecorder {
public:
    ChangeRecorder()
    {
        connection_ =
            QObject::connect(&app::NotificationCenter::shared(), &app::NotificationCenter::posted,
                             [this](const QString& name, const QVariant& object, const QVariantMap& info) {
                                 if (name == app::sorvelDirectoriesChanged) {
                                     raw.push_back(info);
                                     changes.push_back(app::DirectoriesChange::from(object, info));
                                 }
                             });
    }
    ~ChangeRecorder() { QObject::disconnect(connection_); }
    ChangeRecorder(const ChangeRecorder&) = delete;
    ChangeRecorder& operator=(const ChangeRecorder&) = delete;

    std::vector<std::optional<app::DirectoriesChange>> changes;
    std::vector<QVariantMap> raw;

private:
    QMetaObject::Connection connection_;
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
