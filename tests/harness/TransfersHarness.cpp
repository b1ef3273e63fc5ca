// The transfers window's content with one running copy that holds many problems, for looking at the
// problem list and driving it under Xvfb. Usage: transfers_harness [problems [folders [kinds]]]
// (50,000 problems over 1,000 folders and 20 kinds by default): problem i is in folder i % folders,
// of kind (i / folders) % kinds. Every second, the longest the UI thread was held up in it is printed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QTimer>

#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/Operations/OperationRecord.h"
#include "Sorvel/Operations/OperationServices.h"
#include "Sorvel/Transfers/TransferWindowView.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"

int main(int argc, char** argv)
{
    sorvel::ProcessThreads::EndOfMain endOfMain; // no thread runs on past main
    using namespace sorvel;
    SettingsKey::registerDefaults(SettingsStore::standard());
    QApplication application(argc, argv);
    app::operationServices().explanations = nullptr;
    const int problems = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int folders = std::max(1, argc > 2 ? std::atoi(argv[2]) : 1000);
    const int kinds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 20);
    const int errors[] = {EACCES, EPERM,  ENOSPC, ENOENT, EEXIST, EIO,   EROFS,  ENAMETOOLONG, ELOOP, ENOTDIR,
                          EISDIR, EMLINK, ETXTBSY, EFBIG, EDQUOT, EBUSY, EXDEV, ENOTEMPTY,    EINVAL, EMFILE};

    app::OperationCenter center;
    auto* record = new app::OperationRecord(QStringLiteral("Copying items"), app::OperationRecord::Kind::copy,
                                            app::OperationRecord::SamplerClock::manual([] { return 0.0; }));
    center.insert(record);
    for (int i = 0; i < problems; ++i) {
        const int kind = errors[(i / folders) % std::min(kinds, static_cast<int>(std::size(errors)))];
        record->add(TransferIssue::posix(kind, TransferIssue::Stage::writeDestination,
                                         "/data/folder-" + std::to_string(i % folders) + "/file-" + std::to_string(i)));
    }

    // The longest gap between two runs of a timer that asks to run every 2 ms.
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    double longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count() - 2);
        last = now;
    });
    beat.start(2);
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        std::printf("longest stall %.1f ms\n", longest);
        std::fflush(stdout);
        longest = 0;
    });
    report.start(1000);

    app::TransferWindowView window(center);
    window.setObjectName(QStringLiteral("transfers"));
    window.resize(560, 900);
    window.show();
    return application.exec();
}
