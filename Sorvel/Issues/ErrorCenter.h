// The one list of banners that every main window shows above its content: failures that no other view
// owns, explained at once from their own facts and then fully from the background, and plain notices.
// At most four banners stay; an info banner leaves by itself after six seconds. Main thread.
//
//     ErrorCenter::shared().report(error, L("Cannot eject “%@”", name), TransferIssue::Operation::eject,
//                                  FileLocation::local(path), std::nullopt, TransferIssue::Stage::delete_,
//                                  std::nullopt);
//     ErrorCenter::shared().notice(L("Items left behind"), message, {{L("Remove"), [] { … }}});
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QUuid>

#include "Sorvel/Operations/OperationServices.h"
#include "SorvelCore/Explainer/IssueExplanation.h"

namespace sorvel::app {

class ErrorCenter : public QObject, public ErrorBanners {
    Q_OBJECT

public:
    using Kind = app::Banner::Kind;

    static constexpr std::size_t maximumBanners = 4;
    static constexpr std::chrono::milliseconds infoLifetime{6000};

    struct BannerAction {
        QUuid id = QUuid::createUuid();
        QString title;
        // Runs on the main thread; the banner goes after it.
        std::function<void()> handler;
    };

    // A banner as the operation centre knows it, and the buttons of a banner without a problem.
    struct Banner : app::Banner {
        std::vector<BannerAction> actions;
    };

    // What waits for an info banner's time to pass: the main loop's monotonic timers, or a test's clock.
    class Clock {
    public:
        virtual ~Clock() = default;
        // Calls `done` on the main thread once `delay` has passed.
        virtual void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> done) = 0;
    };

    static ErrorCenter& shared();

    // Without a clock the main loop's timers decide.
    explicit ErrorCenter(std::shared_ptr<Clock> clock = nullptr, QObject* parent = nullptr);

    // Oldest first.
    const std::vector<Banner>& banners() const { return banners_; }

    // Adds a finished banner at the end; the oldest beyond four leave; an info banner is dismissed after
    // six seconds. Texts pass as they are, but for the password of a URL, which never shows.
    void push(Banner banner);
    void push(const app::Banner& banner) override;

    // A cancellation shows and logs nothing. Any other error becomes an issue with the server's facts,
    // is logged, and shows at once as an error banner with its quick explanation; the full one replaces
    // it in the same banner when it arrives.
    void report(const std::exception_ptr& error, const QString& title, TransferIssue::Operation operation,
                const std::optional<FileLocation>& location, const std::optional<FileLocation>& destination,
                TransferIssue::Stage stage, const std::optional<QString>& server) override;

    // A warning banner with these buttons, logged by its title; answers the banner's identifier.
    QUuid notice(const QString& title, const QString& message, std::vector<BannerAction> actions);

    // Removes the banner with this identifier; nothing happens when none has it.
    void dismiss(const QUuid& id);

    // The full explanation of an issue, with the facts of its connected server added first. The probes
    // run off the main thread; `done` runs on the main thread while `receiver` exists.
    static void explainFully(const TransferIssue& issue, const core::ExplainPresentation& presentation,
                             QObject* receiver, std::function<void(core::IssueExplanation)> done);

signals:
    // The list gained or lost banners.
    void bannersChanged();
    // A banner kept its place but changed: its full explanation arrived.
    void bannerChanged(const QUuid& id);

private:
    std::shared_ptr<Clock> clock_;
    std::vector<Banner> banners_;
};

} // namespace sorvel::app
