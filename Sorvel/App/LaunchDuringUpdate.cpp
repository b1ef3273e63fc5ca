#include "Sorvel/App/LaunchDuringUpdate.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stop_token>
#include <sys/stat.h>
#include <unistd.h>

#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/Update/UpdaterInstallation.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Text/DisplayText.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::app::LaunchDuringUpdate {

using update::UpdateInstaller::ProgramPlace;
namespace UpdateInstaller = update::UpdateInstaller;

namespace {

// Set for the program a launch starts at its path: that one is the copy at the path whatever the
// comparison below may say, so that a file system that answers it oddly cannot make launches start
// each other for ever.
constexpr const char* startedAtItsPathVariable = "SORVEL_STARTED_AT_ITS_PATH";
constexpr int waitForPoolAtEndMs = 1000;

bool startedAtItsPath()
{
    static const bool started = [] {
        const bool set = std::getenv(startedAtItsPathVariable) != nullptr;
        ::unsetenv(startedAtItsPathVariable);
        return set;
    }();
    return started;
}

// Whether the program's path holds another file than the one this process runs: /proc/self/exe is the
// running file itself, wherever a swap has moved it and also once it is removed.
bool replacedAtItsPath(const ProgramPlace& place)
{
    struct stat running {};
    struct stat there {};
    if (::stat("/proc/self/exe", &running) != 0 ||
        ::stat((place.folder + "/" + place.executable).c_str(), &there) != 0) {
        return false;
    }
    return running.st_dev != there.st_dev || running.st_ino != there.st_ino;
}

// The launch has no window yet: what it says is a box of its own.
void setUp(QMessageBox& box, const QString& text, const QString& more)
{
    box.setWindowTitle(QStringLiteral("Sorvel"));
    box.setText(text);
    box.setInformativeText(more);
    box.setWindowModality(Qt::ApplicationModal);
    widenUpdateAlert(box);
}

// Shows the box until the user closes it: the launch ends then.
void tellAndEnd(QMessageBox::Icon icon, const QString& text, const QString& more)
{
    QMessageBox box;
    box.setIcon(icon);
    setUp(box, text, more);
    box.setEscapeButton(box.addButton(L("OK"), QMessageBox::AcceptRole));
    box.exec();
}

} // namespace

std::optional<Found> find(const std::optional<ProgramPlace>& place)
{
    const bool atItsPath = startedAtItsPath();
    if (!place) {
        return std::nullopt;
    }
    if (auto root = UpdateInstaller::swapUnderWay(place->folder)) {
        return Found{*place, std::move(root)};
    }
    const auto launcher = place->folder + "/" + UpdateInstaller::launcherName;
    if (!atItsPath && (place->stagingRoot || replacedAtItsPath(*place)) &&
        ::access(launcher.c_str(), X_OK) == 0) {
        return Found{*place, std::nullopt};
    }
    return std::nullopt;
}

int startAtItsPath(const Found& found, const std::vector<std::string>& arguments,
                   const ActivationToken& token)
{
    if (found.swapRoot) {
        Log::info(LogCategory::update, "Launch waits for the update being installed",
                  LogParams{{"root", *found.swapRoot}});
        QMessageBox box;
        box.setIcon(QMessageBox::Information);
        setUp(box, L("An update is being installed."), L("Sorvel opens once the installation has ended."));
        box.setEscapeButton(box.addButton(L("Cancel"), QMessageBox::RejectRole));
        std::stop_source stop;
        std::optional<bool> ended;
        QEventLoop loop;
        runOffMainThread(
            &box, stop.get_token(),
            [root = *found.swapRoot] {
                return UpdateInstaller::waitForSwapEnd(root, UpdateInstaller::swapScriptWait);
            },
            [&](Outcome<bool> outcome) {
                ended = outcome.succeeded() && outcome.value();
                loop.quit();
            });
        QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
        box.show();
        loop.exec();
        if (!ended) {
            stop.request_stop();
            waitForPoolIdle(std::chrono::milliseconds(waitForPoolAtEndMs));
            Log::info(LogCategory::update, "Launch during the update cancelled");
            return 0;
        }
        if (!*ended) {
            Log::warning(LogCategory::update, "Update still being installed at the end of the launch's wait");
            box.hide();
            tellAndEnd(QMessageBox::Information, L("An update is still being installed."),
                       L("Start Sorvel again once the installation has ended."));
            return 1;
        }
    }
    const auto launcher = found.place.folder + "/" + UpdateInstaller::launcherName;
    Log::info(LogCategory::update, "Launch starts the program at its path", LogParams{{"program", launcher}});
    SorvelLogger::shared().flush();

    std::vector<std::string> command{launcher};
    command.insert(command.end(), arguments.begin() + std::min<std::size_t>(1, arguments.size()),
                   arguments.end());
    std::vector<char*> argv;
    for (auto& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // The desktop's token, which Qt took out of the environment, goes to the program that shows the window.
    if (!token.activationToken.empty()) {
        ::setenv("XDG_ACTIVATION_TOKEN", token.activationToken.c_str(), 1);
    }
    if (!token.startupId.empty()) {
        ::setenv("DESKTOP_STARTUP_ID", token.startupId.c_str(), 1);
    }
    ::setenv(startedAtItsPathVariable, "1", 1);
    ::execv(launcher.c_str(), argv.data());
    const int error = errno;
    ::unsetenv(startedAtItsPathVariable);
    Log::error(LogCategory::update, "Program at its path could not be started",
               LogParams{{"program", launcher}, {"error", std::strerror(error)}});
    tellAndEnd(QMessageBox::Warning, L("Sorvel could not be started."),
               L("Starting %@ failed: %@.", DisplayText::shortenedPath(launcher),
                 std::string(std::strerror(error))));
    return 1;
}

int tellUpdateUnderWay()
{
    Log::warning(LogCategory::update, "Launch finds the running instance being updated elsewhere");
    tellAndEnd(QMessageBox::Information, L("An update is being installed."),
               L("Start Sorvel again once the installation has ended."));
    return 1;
}

} // namespace sorvel::app::LaunchDuringUpdate
