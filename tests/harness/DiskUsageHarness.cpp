// The disk-usage window in a process of its own, to look at and drive under Xvfb: the live data
// source (or the preview's with --preview), mounts and unmounts from the volume monitor, Reveal through
// the desktop's file manager, and Open in Pane written to the standard output.
//
// Usage: diskusage_harness [--preview] [--show PATH | --select PATH | --folder PATH]
//
// It leaves when its standard input reaches its end or reads the line "quit"; the line "copy N" copies
// the path of outline row N as the row menu's Copy Path does, and prints "copied: N".
// Written to the standard output, one line each, for the tests that drive it: "phase: NAME" on every
// change of phase, "row: DEPTH BYTES NAME" for each outline row once a scan is done, and on leaving
// "volume: MOUNTPOINT" for each volume after every new list, then "volumes: N"; and on leaving
// "stall: N ms" for each time over 25 ms, and on leaving "longest stall: N ms", the longest time the UI thread did not come back to its event loop.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/OpenWith/OpenService.h"
#include "SorvelCore/OpenWith/OwnDesktopEntry.h"
#include "SorvelCore/Volumes/VolumeMonitor.h"
#include "SorvelDiskUsageUI/Model/DiskUsageViewModel.h"
#include "SorvelDiskUsageUI/Source/LiveDiskUsageDataSource.h"
#include "SorvelDiskUsageUI/Source/PreviewDiskUsageDataSource.h"
#include "SorvelDiskUsageUI/Views/DiskUsageView.h"
#include "SorvelDiskUsageUI/Views/DiskUsageWindow.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

using namespace sorvel;
using namespace sorvel::diskusage;

int main(int argc, char** argv)
{
    sorvel::ProcessThreads::EndOfMain endOfMain; // no thread runs on past main
    QApplication application(argc, argv);
    bool preview = false;
    std::optional<std::string> show;
    std::optional<std::string> select;
    std::optional<std::string> folder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--preview") {
            preview = true;
        } else if (argument == "--show" && i + 1 < argc) {
            show = argv[++i];
        } else if (argument == "--select" && i + 1 < argc) {
            select = argv[++i];
        } else if (argument == "--folder" && i + 1 < argc) {
            folder = argv[++i];
        }
    }
    std::shared_ptr<DiskUsageDataSource> source;
    if (preview) {
        source = std::make_shared<PreviewDiskUsageDataSource>(FullDiskAccess::Status::granted, 1.5);
    } else {
        source = std::make_shared<LiveDiskUsageDataSource>(std::nullopt, DiskScanner::Options::window());
    }
    auto reveal = [](const std::string& path) {
        submitToPool([path] { core::OpenService::reveal({path}, core::OwnDesktopEntry::desktopID); });
    };
    auto openInPane = [](const std::string& path) {
        std::printf("open in pane: %s\n", path.c_str());
        std::fflush(stdout);
    };
    DiskUsageViewModel model(source, show, std::nullopt, SettingsStore::standard(), reveal, openInPane);
    DiskUsageWindow window(model);
    window.placeAtDefault();
    window.show();
    auto observation = core::VolumeMonitor::shared().observe([&window](std::vector<core::VolumeInfo>) {
        QMetaObject::invokeMethod(&window, [&window] { window.view()->volumesMountedOrUnmounted(); },
                                  Qt::QueuedConnection);
    });
    QObject::connect(&model, &DiskUsageViewModel::phaseChanged, &model, [&model] {
        std::printf("phase: %s\n", model.phase().description().c_str());
        std::fflush(stdout);
        if (model.phase().kind == DiskUsageViewModel::Phase::Kind::done) {
            // The rows of the new result are built once the phase has changed.
            QTimer::singleShot(0, &model, [&model] {
                for (const auto& row : model.rows()) {
                    std::printf("row: %d %lld %s\n", row.depth, static_cast<long long>(row.bytes), row.name.c_str());
                }
                std::fflush(stdout);
            });
        }
    });
    QObject::connect(&model, &DiskUsageViewModel::volumeListChanged, &model, [&model] {
        for (const auto& volume : model.volumes()) {
            for (const auto& member : volume.members) {
                std::printf("volume: %s\n", member.mountPoint.c_str());
            }
        }
        std::printf("volumes: %zu\n", model.volumes().size());
        std::fflush(stdout);
    });
    // A timer due every 5 ms sees every time the event loop was held up.
    using Clock = std::chrono::steady_clock;
    auto lastTick = Clock::now();
    Clock::duration longestStall{};
    QTimer stallWatch;
    stallWatch.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stallWatch, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        if (now - lastTick > std::chrono::milliseconds(25)) {
            std::printf("stall: %lld ms\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - lastTick).count()));
            std::fflush(stdout);
        }
        longestStall = std::max(longestStall, now - lastTick);
        lastTick = now;
    });
    QTimer::singleShot(0, [&] {
        lastTick = Clock::now();
        stallWatch.start(5);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0) {
            pending.append(buffer, static_cast<std::size_t>(got));
        }
        // "copy N" puts the path of row N on the clipboard, as the row menu's Copy Path does.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.rfind("copy ", 0) == 0) {
                const auto index = static_cast<std::size_t>(std::stoul(line.substr(5)));
                if (index < model.rows().size()) {
                    model.copyPath(model.rows().id(index));
                    std::printf("copied: %zu\n", index);
                    std::fflush(stdout);
                }
            } else if (line == "quit") {
                got = 0;
            }
        }
        if (got <= 0) {
            input.setEnabled(false);
            QApplication::quit();
        }
    });
    if (show) {
        model.show(*show);
    } else if (select) {
        model.selectContaining(*select);
    } else if (folder) {
        model.chooseFolder(*folder);
    }
    const int status = application.exec();
    std::printf("longest stall: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(longestStall).count()));
    std::fflush(stdout);
    observation->cancel();
    waitForPoolIdle(std::chrono::seconds(5));
    return status;
}
