/*
 * Looks for a newer version and, when the user asks, downloads, verifies and unpacks it and
 * schedules the swap with the running program. State is changed on the main thread; workers get
 * copies and answer through an Outcome or a posted phase. A check that finds a version stores what
 * an installation needs later: the manifest, the program's folder and the planned staging root.
 * Each installation carries a number and a stop source, by which late results of a cancelled or
 * replaced one are told apart and dropped. settlePreviousUpdate reports how an earlier swap ended.
 */
#include "Sorvel/Update/UpdateManager.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <QPointer>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/State/Localization.h"
#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Clocks.h"
#include "SorvelBase/Concurrency/ProcessThreads.h"
#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelUpdate/Check/UpdateBuildSettings.h"
#include "SorvelUpdate/Check/UpdateChecker.h"
#include "SorvelUpdate/Install/UpdateInstaller.h"
#include "SorvelUpdate/Manifest/UpdateText.h"
#include "SorvelUpdate/Network/UpdateDownload.h"
#include "SorvelUpdate/Network/UpdateURL.h"

#ifndef SORVEL_VERSION
#define SORVEL_VERSION ""
#endif
#ifndef SORVEL_BUILD
#define SORVEL_BUILD ""
#endif

namespace sorvel::app {

using namespace sorvel::update;

namespace {

// Any of these, present even empty, keeps the launch check from running, unless the environment
// names the manifest's address.
constexpr const char* testVariables[] = {"SORVEL_APP_SUPPORT", "SORVEL_UI_TOUR", "SORVEL_FUNC_TEST",
                                         "SORVEL_TOOLBAR_TEST", "SORVEL_MARKETING_SHOTS"};
// A usable address in this variable takes the place of the configured one, and a non-empty value
// also lets the launch check run under the test variables.
constexpr const char* addressOverride = "SORVEL_UPDATE_URL";
// The launch check's timer looks at the continuous clock at least this often, so that a wait through
// a suspend ends when the continuous clock says, not later.
constexpr std::chrono::milliseconds launchTimerSlice{250};

// Tells a variable that is set but empty from one that is not set, which the launch check relies
// on. The value is copied because a later change to the environment may invalidate the pointer
// getenv returns.
std::optional<std::string> fromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The text an error shows the user, unchanged: every error of the updater and the file services
// carries it as what().
QString describe(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        // Something thrown that is not a std::exception has no text to show, so the result is a
        // null string.
        return {};
    }
}

// Why a copy cannot replace itself; none when it can. Runs tools: a worker's work.
std::optional<QString> replaceProblemOf(const std::string& executable, const std::string& dpkgQuery)
{
    // checkReplaceable refuses by throwing, while a missing program folder is only an empty
    // result; throwing for it too brings both to the one catch. Errors of other types are not
    // caught here and fail the whole check.
    try {
        UpdateInstaller::checkReplaceable(executable, dpkgQuery);
        if (!UpdateInstaller::programFolder(executable)) {
            throw UpdateInstallError::make(UpdateInstallError::Case::notAProgramFolder);
        }
    } catch (const UpdateInstallError& refusal) {
        return QString::fromStdString(refusal.what());
    }
    return std::nullopt;
}

// The root is removed under its lock, which goes with it.
void removeStagingOffMainThread(std::shared_ptr<UpdateInstaller::StagingRoot> root)
{
    // The task owns a share of the root, so the root lives until the removal has run, even if the
    // caller has let go of its own.
    submitToPool([root = std::move(root)] { root->remove(); });
}

} // namespace

// Filled by the check's worker and read on the main thread. The fields after the outcome are
// worked out only when a version is available, and exchangeRefused only when this copy can also be
// replaced; otherwise they keep their empty values.
struct UpdateManager::CheckReport {
    UpdateCheckOutcome outcome;
    std::optional<QString> replaceProblem;
    std::optional<std::string> programFolder;
    bool exchangeRefused = false;
};

// An update unpacked, checked and ready for the swap.
struct UpdateManager::Staged {
    // Held from its making until the swap script holds it too, or it is removed.
    std::shared_ptr<UpdateInstaller::StagingRoot> root;
    // The unpacked new program inside the staging root, and below it the folder of the running
    // program that it is to replace.
    std::string app;
    std::string target;
};

UpdateManager::Configuration UpdateManager::Configuration::program()
{
    Configuration configuration;
    configuration.environment = fromEnvironment;
    configuration.configuredManifestURL = std::string(UpdateBuildSettings::manifestURL());
    configuration.version = SORVEL_VERSION;
    configuration.build = SORVEL_BUILD;
    configuration.verifier = &UpdateVerifier::production;
    configuration.executable = UpdateInstaller::runningExecutable();
    configuration.dpkgQuery = UpdateInstaller::dpkgQueryPath;
    // The exchange helper lies beside the executable: the cut keeps the slash, so "/opt/x/bin/run"
    // gives "/opt/x/bin/" plus the helper's name. An executable path without a slash leaves the
    // helper's path unset.
    const auto slash = configuration.executable.find_last_of('/');
    if (slash != std::string::npos) {
        configuration.exchangeHelper =
            configuration.executable.substr(0, slash + 1) + UpdateInstaller::exchangeHelperName;
    }
    configuration.pid = static_cast<std::int32_t>(::getpid());
    // Given as a function, so the transfers are counted when the user installs and not when the
    // configuration is made.
    configuration.runningTransfers = [] { return OperationCenter::shared().runningTransfers(); };
    return configuration;
}

UpdateManager& UpdateManager::shared()
{
    // Made on first use and never deleted, so its destructor does not run at exit and callers
    // during shutdown still find it.
    static auto* manager =
        new UpdateManager(std::make_shared<UserDefaultsUpdatePreferences>(
                              SettingsStore::standard(), fromEnvironment("SORVEL_APP_SUPPORT").has_value()),
                          Configuration::program());
    return *manager;
}

UpdateManager::UpdateManager(std::shared_ptr<UpdatePreferencesStore> preferences, Configuration configuration,
                             QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)), configuration_(std::move(configuration))
{
    // manifestURL and the launch check call this without testing it, and calling an empty
    // std::function throws.
    if (!configuration_.environment) {
        configuration_.environment = fromEnvironment;
    }
    // Each firing goes through armLaunchTimer, which either checks or starts the timer once more;
    // a repeating timer would go on after the check.
    launchTimer_.setSingleShot(true);
    connect(&launchTimer_, &QTimer::timeout, this, [this] { armLaunchTimer(); });
}

UpdateManager::~UpdateManager()
{
    // A worker still downloading ends on this and removes its staging folder itself.
    if (install_) {
        install_->request_stop();
    }
    if (settling_) {
        settling_->request_stop();
    }
}

// ---- Values

std::optional<std::string> UpdateManager::manifestURL() const
{
    // The override counts only if it parses as an update address once trimmed; otherwise the
    // configured address is used as if the variable were not set.
    if (const auto given = configuration_.environment(addressOverride)) {
        const auto address = std::string(UpdateText::trimmed(*given));
        if (!address.empty() && parseUpdateURL(address)) {
            return address;
        }
    }
    const auto configured = std::string(UpdateText::trimmed(configuration_.configuredManifestURL));
    // A missing address and an unusable one both end as none, which performCheck treats as not
    // configured.
    if (configured.empty() || !parseUpdateURL(configured)) {
        return std::nullopt;
    }
    return configured;
}

std::string UpdateManager::currentVersion() const
{
    // An empty configured version reads as 1.0, so checks and messages have a version to work
    // with.
    return configuration_.version.empty() ? std::string("1.0") : configuration_.version;
}

std::int64_t UpdateManager::currentBuild() const
{
    // Build text that yields no integer counts as build 1.
    return UpdateText::decimalInteger(configuration_.build).value_or(1);
}

std::string UpdateManager::preferredNotesLanguage() const
{
    const auto chosen = SettingsStore::standard().string(SettingsKey::languageOverride);
    // An empty choice counts as no choice. Then the first of the system's interface languages is
    // taken, and English if it names none; value(0) gives an empty string for an empty list.
    if (chosen && !chosen->empty()) {
        return *chosen;
    }
    const auto preferred = QLocale::system().uiLanguages().value(0);
    return preferred.isEmpty() ? std::string("en") : preferred.toStdString();
}

// ---- Checks

void UpdateManager::checkAtLaunchIfDue()
{
    const auto address = configuration_.environment(addressOverride);
    const bool overridden = address && !address->empty();
    if (!overridden) {
        for (const auto* name : testVariables) {
            if (configuration_.environment(name)) {
                return;
            }
        }
    }
    const auto delay = overridden ? configuration_.launchDelayWithOverride : configuration_.launchDelay;
    // A second call starts the wait anew. Without the stop, a delay that is already over would
    // check at once and leave the old timer to fire as well.
    launchTimer_.stop();
    // The due time is kept as a bare count of the clock, which armLaunchTimer reads as
    // nanoseconds.
    launchDueAt_ = (ContinuousClock::now() + std::chrono::duration_cast<ContinuousClock::duration>(delay))
                       .time_since_epoch()
                       .count();
    armLaunchTimer();
}

void UpdateManager::armLaunchTimer()
{
    const auto rest =
        std::chrono::nanoseconds(launchDueAt_ - ContinuousClock::now().time_since_epoch().count());
    // Also true on the first call when the delay is zero; the check then starts within
    // checkAtLaunchIfDue.
    if (rest <= std::chrono::nanoseconds::zero()) {
        performCheck(false);
        return;
    }
    // Rounded up, since a remainder of 0.3 ms cut down to 0 would make the timer fire again and
    // again until the time is reached. With 600 ms left it waits 250, 250 and then about 100 ms.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(rest);
    launchTimer_.start(std::min(wait, launchTimerSlice));
}

void UpdateManager::checkManually()
{
    performCheck(true);
}

// Each branch leads to checkFinished. An automatic check that fails gets there with no word to the
// user; a manual one emits it from the alert's dismissal callback, so it comes only after the user
// has read the message.
void UpdateManager::performCheck(bool manual)
{
    const auto address = manifestURL();
    if (!address) {
        Log::notice(LogCategory::update, "Update manifest URL not configured");
        if (!manual) {
            emit checkFinished(manual);
            return;
        }
        alert(L("Update check unavailable"), L("No update address is configured in this build."),
              [this, manual] { emit checkFinished(manual); });
        return;
    }
    UpdateChecker checker{*address,
                          currentVersion(),
                          currentBuild(),
                          configuration_.verifier(),
                          UpdateCheckPolicy{preferences_, checkIntervalSeconds},
                          configuration_.checkSession};
    // Read before the work is handed over, so time spent waiting for a worker does not shift the
    // moment the check interval is measured against.
    const auto now = std::chrono::system_clock::now();
    // The empty stop token means a check cannot be cancelled. The worker captures copies and not
    // the manager.
    runOffMainThread(
        this, {},
        [checker = std::move(checker), now, manual, executable = configuration_.executable,
         dpkgQuery = configuration_.dpkgQuery, helper = configuration_.exchangeHelper] {
            CheckReport report{checker.check(manual, now), std::nullopt, std::nullopt, false};
            // These questions run tools and look at the disk, so they are asked only when there is
            // something to install.
            if (report.outcome.kind == UpdateCheckOutcome::Kind::available) {
                report.replaceProblem = replaceProblemOf(executable, dpkgQuery);
                report.programFolder = UpdateInstaller::programFolder(executable);
                if (!report.replaceProblem && report.programFolder) {
                    struct stat info {};
                    // A helper that cannot be found counts as a refusal, since the exchange in one
                    // step needs it. The volume is asked only when the helper is there.
                    report.exchangeRefused =
                        ::stat(helper.c_str(), &info) != 0 ||
                        UpdateInstaller::volumeRefusesExchangeBeside(*report.programFolder);
                }
            }
            return report;
        },
        [this, manual](Outcome<CheckReport> outcome) {
            if (!outcome.succeeded()) {
                Log::warning(LogCategory::update, "Update check failed", std::nullopt, outcome.error());
                if (!manual) {
                    emit checkFinished(manual);
                    return;
                }
                alert(L("Could not check for updates."), describe(outcome.error()),
                      [this, manual] { emit checkFinished(manual); });
                return;
            }
            reportCheck(manual, std::move(outcome.value()));
        });
}

void UpdateManager::reportCheck(bool manual, CheckReport report)
{
    auto finished = [this, manual] { emit checkFinished(manual); };
    switch (report.outcome.kind) {
    case UpdateCheckOutcome::Kind::available: {
        const auto& manifest = *report.outcome.manifest;
        Log::info(LogCategory::update, "Update available",
                  LogParams{{"current", currentVersion()},
                            {"remote", manifest.version},
                            {"manual", manual ? "true" : "false"}});
        if (!manual) {
            // Later automatic checks pass over this version; a manual check always tells.
            UpdateCheckPolicy{preferences_, checkIntervalSeconds}.markNotified(manifest.version);
        }
        // These three come before planStagingRoot, which reads the folder and the refusal. All of
        // it comes before showWindow, because the update view reads the problem, the warning and
        // the phase as it is built.
        replaceProblem_ = report.replaceProblem;
        programFolder_ = report.programFolder;
        exchangeRefused_ = report.exchangeRefused;
        planStagingRoot();
        setAvailableManifest(manifest);
        setPhase(InstallPhase::idle());
        // Without a window hook the manifest is still stored and announced by its signal.
        if (showWindow) {
            showWindow(manifest);
        }
        // The check counts as finished once the window has been asked for; it does not wait for
        // the user's decision.
        finished();
        return;
    }
    case UpdateCheckOutcome::Kind::upToDate:
        Log::info(LogCategory::update, "Already up to date", LogParams{{"version", currentVersion()}});
        if (!manual) {
            finished();
            return;
        }
        alert(L("Sorvel is up to date."),
              L("Sorvel %@ is currently the newest version available.", currentVersion()), finished);
        return;
    case UpdateCheckOutcome::Kind::skipped:
        Log::debug(LogCategory::update, "Automatic update check skipped");
        finished();
        return;
    }
}

void UpdateManager::alert(const QString& title, const QString& message, std::function<void()> dismissed)
{
    // With nobody to show the alert it counts as dismissed at once, so that whatever waits for the
    // dismissal, such as checkFinished, still happens.
    if (!showAlert) {
        dismissed();
        return;
    }
    showAlert(title, message, std::move(dismissed));
}

// ---- Installation

void UpdateManager::installAvailableUpdate()
{
    if (!availableManifest_) {
        return;
    }
    // The swap waits for this process to end, which would cut running transfers short.
    if (configuration_.runningTransfers && configuration_.runningTransfers() > 0) {
        setPhase(
            InstallPhase::failed(L("Finish or cancel ongoing file transfers before installing the update.")));
        return;
    }
    // The earlier attempt must be told to stop before runInstall replaces its stop source;
    // afterwards nothing here could reach it.
    if (install_) {
        install_->request_stop();
    }
    runInstall(*availableManifest_);
}

void UpdateManager::cancelInstall()
{
    if (install_) {
        // Dropping the stop source makes the attempt out of date at once, before its worker has
        // noticed the request. The worker may still be removing its staging folder, so another
        // root is planned for the next attempt.
        install_->request_stop();
        install_.reset();
        planStagingRoot();
    }
    setPhase(InstallPhase::idle());
}

void UpdateManager::planStagingRoot()
{
    // An empty plan means the program's folder is not known; runInstall's worker then picks a root
    // itself.
    plannedRoot_ = programFolder_ ? UpdateInstaller::stagingRootFor(*programFolder_) : std::string();
    std::optional<QString> warning;
    // The warning names the backup path belonging to this very root, so it has to be made anew
    // whenever the root is planned.
    if (exchangeRefused_ && programFolder_) {
        warning = L("On this volume Sorvel cannot be swapped for the new version in one step: if the "
                    "installation is interrupted, Sorvel may be left at %@.",
                    DisplayText::shortenedPath(UpdateInstaller::backupPath(plannedRoot_)));
    }
    // Signals only a real change, including one from a warning to none.
    if (warning != installWarning_) {
        installWarning_ = std::move(warning);
        emit installWarningChanged();
    }
}

bool UpdateManager::isCurrentAttempt(std::uint64_t attempt) const
{
    // The number rules out an attempt that a newer one replaced, the other two tests one that was
    // cancelled. If attempt 2 has begun, a late progress report of attempt 1 fails the first test
    // and is dropped.
    return attempt == attempt_ && install_ && !install_->stop_requested();
}

void UpdateManager::runInstall(const UpdateManifest& manifest)
{
    // The number is raised and the stop source made before anything can fail, because failInstall
    // ignores an attempt that is not current.
    const auto attempt = ++attempt_;
    install_.emplace();

    const auto address = manifestURL();
    const auto manifestHost = address ? parseUpdateURL(*address) : std::nullopt;
    // Both addresses must parse before anything is fetched; the manifest's host then goes to the
    // verifier along with the manifest.
    if (!manifestHost || !parseUpdateURL(manifest.downloadUrl)) {
        setPhase(InstallPhase::failed(L("The update download address is not trusted.")));
        return;
    }
    const auto& verifier = configuration_.verifier();
    // The manifest is verified again here, before the first byte is downloaded, and a refusal ends
    // the attempt like any other failure.
    try {
        verifier.verifyManifest(manifest, manifestHost->host, UpdateVerifier::runningSystemVersion());
    } catch (...) {
        failInstall(attempt, std::current_exception());
        return;
    }

    setPhase(InstallPhase::downloading(0));
    Log::info(LogCategory::update, "Downloading update", LogParams{{"version", manifest.version}});

    // A posted phase may arrive after the manager is gone. The pointer is tested on the main
    // thread, at delivery, and so is the attempt: a phase posted just before a cancellation is
    // still dropped.
    QPointer<UpdateManager> guard(this);
    // From the worker: a phase for this attempt, dropped once it is cancelled or replaced.
    auto post = [guard, attempt](InstallPhase phase) {
        postToMain([guard, attempt, phase = std::move(phase)]() mutable {
            if (guard && guard->isCurrentAttempt(attempt)) {
                guard->setPhase(std::move(phase));
            }
        });
    };
    // The root the window's warning names; an attempt that ends without the swap leaves the next one
    // another.
    const auto plannedRoot = plannedRoot_;
    runOffMainThread(
        this, install_->get_token(),
        [manifest, verifier, post, plannedRoot, executable = configuration_.executable,
         dpkgQuery = configuration_.dpkgQuery,
         session = configuration_.downloadSession.value_or(UpdateSession::forDownloads()),
         userAgent = "Sorvel/" + currentVersion()]() -> Staged {
            // The answer from the check may be old by the time the user installs, so the worker
            // asks again instead of relying on it.
            UpdateInstaller::checkReplaceable(executable, dpkgQuery);
            const auto folder = UpdateInstaller::programFolder(executable);
            if (!folder) {
                throw UpdateInstallError::make(UpdateInstallError::Case::notAProgramFolder);
            }
            // Beside the program's folder, so that the swap stays on one file system; held, so that no
            // other launch settles it as one an ended copy left.
            const auto root =
                std::make_shared<UpdateInstaller::StagingRoot>(UpdateInstaller::StagingRoot::create(
                    plannedRoot.empty() ? UpdateInstaller::stagingRootFor(*folder) : plannedRoot));
            try {
                // The archive and the unpacked program both lie inside the root, so removing the
                // root removes everything the attempt wrote.
                const auto archive = root->path() + "/Sorvel-" + manifest.version + ".zip";
                // The reported share is held to 1.0, so a download that counts past its expected
                // size does not show more than 100 per cent.
                UpdateDownload::download(
                    manifest.downloadUrl, archive, manifest.size, userAgent, session,
                    [&post](double fraction) { post(InstallPhase::downloading(std::min(fraction, 1.0))); });
                post(InstallPhase::verifying());
                // The order matters: the archive must match the manifest's hash before it is
                // unpacked, and the unpacked program must pass its own check before it is handed
                // on for the swap.
                verifier.verifyArchive(archive, manifest.sha256);
                const auto app = UpdateInstaller::extractArchive(archive, root->path() + "/extracted");
                UpdateInstaller::validateStagedApp(app, manifest.version);
                // The root travels with the result, so its lock stays held between the worker's
                // end and finishInstall.
                return Staged{root, app, *folder};
            } catch (...) {
                // A cancellation may be what led here, and the removal must still run to its end.
                // The first error then goes on to failInstall.
                withoutCancellation([&] { root->remove(); });
                throw;
            }
        },
        [this, attempt, manifest](Outcome<Staged> outcome) {
            if (!outcome.succeeded()) {
                failInstall(attempt, outcome.error());
                return;
            }
            finishInstall(attempt, manifest, std::move(outcome.value()));
        });
}

void UpdateManager::finishInstall(std::uint64_t attempt, const UpdateManifest& manifest, Staged staged)
{
    // Cancelled while it was verified or unpacked: it ends as a cancellation now that the step returned.
    if (!isCurrentAttempt(attempt)) {
        removeStagingOffMainThread(staged.root);
        return;
    }
    setPhase(InstallPhase::installing());
    Log::info(LogCategory::update, "Installing verified update",
              LogParams{{"version", manifest.version}, {"target", staged.target}});
    try {
        UpdateInstaller::scheduleSwapAndRelaunch(staged.app, *staged.root, staged.target, configuration_.pid,
                                                 true, configuration_.exchangeHelper);
    } catch (...) {
        // Without a script to take over, the staging folder has no further use. failInstall then
        // plans another root, so a new attempt does not meet the one being removed.
        removeStagingOffMainThread(staged.root);
        failInstall(attempt, std::current_exception());
        return;
    }
    // The staging folder stays for the script, which waits for this process to end and holds the
    // folder's lock from now on.
    scheduledSwap_ = staged.root->path();
    // Let go only after the script was started: were the lock free any earlier, another launch
    // could take the folder for one an ended copy left and settle it.
    staged.root->release();
    // Without this hook the script goes on waiting until the process ends in some other way.
    if (terminate) {
        terminate();
    }
}

void UpdateManager::failInstall(std::uint64_t attempt, std::exception_ptr error)
{
    // A late error of a cancelled or replaced attempt must not overwrite the phase, which by now
    // belongs to the newer state.
    if (!isCurrentAttempt(attempt)) {
        return;
    }
    planStagingRoot();
    // A cancellation that arrives while the attempt is still current is no failure: the window
    // goes back to idle with no message and no error in the log.
    if (isCancellation(error)) {
        setPhase(InstallPhase::idle());
        return;
    }
    Log::error(LogCategory::update, "Update installation failed", std::nullopt, error);
    setPhase(InstallPhase::failed(describe(error)));
}

void UpdateManager::settlePreviousUpdate()
{
    // A copy in a staging root is not the program whose updates lie beside it.
    const auto place = UpdateInstaller::programPlace(configuration_.executable);
    if (!place || place->stagingRoot) {
        return;
    }
    const auto& folder = place->folder;
    // A swap under way may be waited for: the wait ends with the manager, and at the end of main.
    if (settling_) {
        settling_->request_stop();
    }
    settling_ = std::make_shared<std::stop_source>();
    ProcessThreads::onEnd(ProcessThreads::Stage::connections, settling_,
                          [settling = settling_.get()] { settling->request_stop(); });
    // The work itself needs only the token; the lambda holds the stop source so that it lives as
    // long as the worker, even if the manager has replaced its own.
    runOffMainThread(
        this, settling_->get_token(),
        [folder, settling = settling_] { return UpdateInstaller::settlePreviousSwap(folder); },
        [this](Outcome<std::optional<UpdateInstaller::SwapOutcome>> outcome) {
            if (!outcome.succeeded()) {
                // A wait that was stopped on purpose is not worth a warning. Other errors are
                // logged but not shown, as the user asked for nothing here.
                if (!isCancellation(outcome.error())) {
                    Log::warning(LogCategory::update, "Previous update could not be settled", std::nullopt,
                                 outcome.error());
                }
                return;
            }
            const auto& told = outcome.value();
            // No outcome means there was no earlier swap to tell of.
            if (!told) {
                return;
            }
            if (told->underWay) {
                Log::info(LogCategory::update, "An update is being installed");
            } else if (told->installed) {
                Log::info(LogCategory::update, "Previous update was installed",
                          LogParams{{"version", told->version}});
            } else {
                Log::warning(LogCategory::update, "Previous update was not installed", std::nullopt,
                             told->failure ? std::make_exception_ptr(*told->failure) : nullptr);
            }
            // Under way, installed and not installed are all told to the user, in the outcome's
            // own words. Nothing waits for the dismissal, so its callback does nothing.
            alert(L("Software Update"), QString::fromStdString(told->description()), [] {});
        });
}

// ---- Observed state

void UpdateManager::setPhase(InstallPhase phase)
{
    // An equal phase sends no signal, so cancelling when already idle does not make the view redo
    // its status line.
    if (phase == phase_) {
        return;
    }
    // Stored before the signal, which carries no value: listeners such as showPhase read the phase
    // back from the manager.
    phase_ = std::move(phase);
    emit phaseChanged();
}

void UpdateManager::setAvailableManifest(std::optional<UpdateManifest> manifest)
{
    // Finding the same manifest again sends no signal, though reportCheck still asks for the
    // window.
    if (manifest == availableManifest_) {
        return;
    }
    availableManifest_ = std::move(manifest);
    emit availableManifestChanged();
}

} // namespace sorvel::app
