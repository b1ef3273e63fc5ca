// Progress reports on their way from an operation's workers to its record: a worker may report
// thousands of times a second, the record needs the newest report only, and at most 30 a second.
// Reports are taken from any thread; the newest one waits, replacing older ones, until the main
// thread delivers it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QObject>
#include <QPointer>

#include "SorvelBase/Transfer/TransferProgress.h"

namespace sorvel::app {

class ProgressCoalescer : public std::enable_shared_from_this<ProgressCoalescer> {
public:
    using Deliver = std::function<void(const TransferProgress&)>;
    // Seconds on a steady clock.
    using Clock = std::function<double()>;

    static constexpr double shortestInterval = 1.0 / 30;

    // `deliver` runs on the main thread while `receiver` exists. The program measures with system uptime.
    static std::shared_ptr<ProgressCoalescer> make(QObject* receiver, Deliver deliver, Clock clock = {});

    // Any thread.
    void post(const TransferProgress& progress);

    struct Passkey {
    private:
        Passkey() = default;
        friend class ProgressCoalescer;
    };
    ProgressCoalescer(Passkey, QObject* receiver, Deliver deliver, Clock clock);

private:
    void schedule();
    void deliverWaiting();

    QPointer<QObject> receiver_;
    Deliver deliver_;
    Clock clock_;
    std::mutex mutex_;
    std::optional<TransferProgress> waiting_;
    bool scheduled_ = false;
    // Main thread only.
    std::optional<double> lastDelivery_;
};

} // namespace sorvel::app
