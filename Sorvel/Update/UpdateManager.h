// The application's side of the updater: when a check runs (at launch, when due, and on request), how
// its outcome is told (log, alerts, the update window), and the installation of an offered update:
// the manifest verified again, the archive downloaded and verified on a worker while its progress
// reaches the window, unpacked beside the program's folder and checked, the swap script scheduled,
// and the program asked to quit. At launch it tells how the last update ended, installed or not.
//
// One per run (`shared()`), on the main thread; tests make their own over a configuration of theirs.
// The views install the alert, the window and the quit path; the manager itself holds no widget.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <QObject>
#include <QString>
#include <QTimer>

#include "SorvelUpdate/Check/UpdatePreferences.h"
#include "SorvelUpdate/Manifest/UpdateManifest.h"
#include "SorvelUpdate/Network/UpdateHTTPS.h"
#include "SorvelUpdate/Verify/UpdateVerifier.h"

namespace sorvel::app {

class UpdateManager : public QObject {
    Q_OBJECT

public:
    struct InstallPhase {
        enum class Kind { downloading, failed, idle, verifying, installing };
        Kind kind = Kind::idle;
        // From 0 to 1, for `downloading`.
        double progress = 0;
        // What the user is told, for `failed`.
        QString message;

        static InstallPhase idle() { return {}; }
        static InstallPhase downloading(double progress) { return {Kind::downloading, progress, {}}; }
        static InstallPhase verifying() { return {Kind::verifying, 0, {}}; }
        static InstallPhase installing() { return {Kind::installing, 0, {}}; }
        static InstallPhase failed(QString message) { return {Kind::failed, 0, std::move(message)}; }
        // While this runs, the installation can only be cancelled.
        bool isBusy() const
        {
            return kind == Kind::downloading || kind == Kind::verifying || kind == Kind::installing;
        }
        bool operator==(const InstallPhase&) const = default;
    };

    // What the manager works with. The program's own values come from `program()`; a test hands in
    // its server's certificate, its signing key, a program folder of its own and a stand-in pid.
    struct Configuration {
        // A variable of the process environment; none when it is absent.
        std::function<std::optional<std::string>(const char* name)> environment;
        // The build's manifest address (may be empty).
        std::string configuredManifestURL;
        // The running version and build as compiled in (either may be empty).
        std::string version;
        std::string build;
        std::function<const update::UpdateVerifier&()> verifier;
        // None: the standard sessions of checks and downloads.
        std::optional<update::UpdateSession> checkSession;
        std::optional<update::UpdateSession> downloadSession;
        // The program that runs, whose folder an update replaces.
        std::string executable;
        std::string dpkgQuery;
        // The exchange helper the swap script runs; the one beside the executable.
        std::string exchangeHelper;
        std::int32_t pid = 0;
        // How many copies, moves, deletions and moves to the Trash run.
        std::function<int()> runningTransfers;
        // The wait of the launch check, shortened when the environment names the manifest's address.
        std::chrono::milliseconds launchDelay{3000};
        std::chrono::milliseconds launchDelayWithOverride{500};

        static Configuration program();
    };

    // The least time between two automatic checks.
    static constexpr double checkIntervalSeconds = 86400;

    // Made at first use over the settings (in memory when SORVEL_APP_SUPPORT is present, even empty).
    static UpdateManager& shared();

    UpdateManager(std::shared_ptr<update::UpdatePreferencesStore> preferences, Configuration configuration,
                  QObject* parent = nullptr);
    ~UpdateManager() override;

    // ---- Observed
    // The manifest of the last check that found an update; never cleared.
    const std::optional<update::UpdateManifest>& availableManifest() const { return availableManifest_; }
    const InstallPhase& phase() const { return phase_; }
    // Why this copy cannot replace itself (a system package, Flatpak, not started from a Sorvel folder),
    // as found with the last available update; none when it can.
    const std::optional<QString>& replaceProblem() const { return replaceProblem_; }
    // What an interrupted installation may leave, where the program's volume cannot swap the folders
    // in one step (or the exchange helper is missing): the backup path it would be left at. None where
    // the swap is one step.
    const std::optional<QString>& installWarning() const { return installWarning_; }
    // Each notifies only when the value changes.
    void setPhase(InstallPhase phase);
    void setAvailableManifest(std::optional<update::UpdateManifest> manifest);

    // ---- Values
    // SORVEL_UPDATE_URL when it holds an address, else the build's; none without either.
    std::optional<std::string> manifestURL() const;
    std::string currentVersion() const;
    std::int64_t currentBuild() const;
    // The interface language chosen in the settings, else the user's first, else "en".
    std::string preferredNotesLanguage() const;
    update::UpdatePreferencesStore& preferences() const { return *preferences_; }

    // ---- Operations
    // Once per run: the automatic check, after the launch delay, unless a test variable is present
    // and the environment names no address. The check policy decides whether it is due.
    void checkAtLaunchIfDue();
    // The check of the menu's "Check for Updates…" and the settings' "Check Now"; tells every outcome.
    void checkManually();
    // Refused while transfers run; else the installation of `availableManifest`, in place of any running one.
    void installAvailableUpdate();
    // Ends a running installation (its staging folder removed) and goes back to idle.
    void cancelInstall();
    // At launch: clears what the last update left beside the program's folder, and tells how its swap
    // ended, or that it is still being installed. Off the main thread; the alert comes back to it.
    void settlePreviousUpdate();

    // ---- Installed by the views and the shell
    // A modal alert with one "OK" button; `dismissed` runs once it is closed.
    std::function<void(const QString& title, const QString& message, std::function<void()> dismissed)>
        showAlert;
    // Opens or fronts the update window on a manifest.
    std::function<void(const update::UpdateManifest& manifest)> showWindow;
    // The program's own quit path, taken once the swap is scheduled.
    std::function<void()> terminate;
    // The staging root of the swap this run scheduled, whose script waits for the program to end; none
    // before.
    const std::optional<std::string>& scheduledSwap() const { return scheduledSwap_; }

signals:
    void availableManifestChanged();
    void phaseChanged();
    void installWarningChanged();
    // A check has told its outcome (after its alert was dismissed, when it showed one).
    void checkFinished(bool manual);

private:
    struct CheckReport;
    struct Staged;

    void performCheck(bool manual);
    void reportCheck(bool manual, CheckReport report);
    void runInstall(const update::UpdateManifest& manifest);
    void finishInstall(std::uint64_t attempt, const update::UpdateManifest& manifest, Staged staged);
    void failInstall(std::uint64_t attempt, std::exception_ptr error);
    void alert(const QString& title, const QString& message, std::function<void()> dismissed);
    bool isCurrentAttempt(std::uint64_t attempt) const;
    // A new staging root for the next attempt, and the warning that names its backup path.
    void planStagingRoot();
    void armLaunchTimer();

    std::shared_ptr<update::UpdatePreferencesStore> preferences_;
    Configuration configuration_;
    std::optional<update::UpdateManifest> availableManifest_;
    InstallPhase phase_;
    std::optional<QString> replaceProblem_;
    std::optional<QString> installWarning_;
    // Found with the last available update: the program's folder, whether its volume refuses the
    // exchange, and the staging root the next attempt uses (which the warning names).
    std::optional<std::string> programFolder_;
    bool exchangeRefused_ = false;
    std::string plannedRoot_;
    // The pending launch check: its timer and when it is due on the continuous clock, in ns.
    QTimer launchTimer_;
    std::int64_t launchDueAt_ = 0;
    // The running installation: its number (results of an earlier one are dropped) and its cancellation.
    std::uint64_t attempt_ = 0;
    std::optional<std::stop_source> install_;
    // The settling of the last update at launch, which may wait for a swap under way.
    std::shared_ptr<std::stop_source> settling_;
    std::optional<std::string> scheduledSwap_;
};

} // namespace sorvel::app
