// A small driver of the operation centre's batch rename, for the tests that kill it part way: it runs
// in a process of its own, which the test ends with SIGKILL at a moment of its choosing, and then runs
// again to recover as the program's start does.
//
// Usage (the rename journal lives in SORVEL_APP_SUPPORT):
//     rename_harness rename FOLDER   renames every "f<N>" in FOLDER to "f<N+1>", in one batch
//     rename_harness recover         settles what an interrupted batch left, prints each notice
// Exits 0 once the batch or the recovery has ended, 1 when it did not end in time.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "Sorvel/Operations/Notifications.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationServices.h"
#include "SorvelBase/Providers/FileProvider.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

using namespace sorvel;
using namespace sorvel::app;

namespace {

class PrintedBanners : public ErrorBanners {
public:
    void push(const Banner& banner) override
    {
        std::printf("notice: %s | %s\n", banner.title.toStdString().c_str(), banner.message.toStdString().c_str());
        std::fflush(stdout);
    }
    void report(const std::exception_ptr&, const QString& title, TransferIssue::Operation,
                const std::optional<FileLocation>&, const std::optional<FileLocation>&, TransferIssue::Stage,
                const std::optional<QString>&) override
    {
        std::printf("error: %s\n", title.toStdString().c_str());
        std::fflush(stdout);
    }
};

template <typename Predicate> bool waitFor(Predicate done)
{
    QDeadlineTimer deadline(120000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The items "f<N>" of the folder, by N.
std::vector<FileItem> numberedItems(const std::string& folder)
{
    auto provider = operationServices().resolveProvider(FileLocation::local(folder));
    std::vector<std::pair<long, FileItem>> numbered;
    for (auto& item : provider->list(FileLocation::local(folder), true)) {
        if (item.name.size() > 1 && item.name[0] == 'f') {
            numbered.emplace_back(std::stol(item.name.substr(1)), std::move(item));
        }
    }
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FileItem> items;
    for (auto& [number, item] : numbered) {
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

int main(int argc, char** argv)
{
    sorvel::ProcessThreads::EndOfMain endOfMain; // no thread runs on past main
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: rename_harness rename FOLDER | recover\n");
        return 2;
    }
    PrintedBanners banners;
    operationServices().banners = &banners;
    auto& center = OperationCenter::shared();
    const std::string mode = argv[1];
    bool done = false;
    if (mode == "rename" && argc == 3) {
        auto items = numberedItems(argv[2]);
        std::vector<std::string> names;
        for (const auto& item : items) {
            names.push_back("f" + std::to_string(std::stol(item.name.substr(1)) + 1));
        }
        QObject::connect(&NotificationCenter::shared(), &NotificationCenter::posted,
                         [&done](const QString& name, const QVariant&, const QVariantMap&) {
                             done = done || name == sorvelDirectoriesChanged;
                         });
        center.renameMany(std::move(items), std::move(names), nullptr);
    } else if (mode == "recover") {
        center.recoverInterruptedRenames([&done] { done = true; });
    } else {
        std::fprintf(stderr, "usage: rename_harness rename FOLDER | recover\n");
        return 2;
    }
    return waitFor([&] { return done; }) ? 0 : 1;
}
