// The spring-loading timer.
#include "Sorvel/FileList/SpringLoader.h"

#include <cmath>

#include <QGuiApplication>

#include "SorvelBase/Settings/Settings.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

SpringLoader::SpringLoader(std::function<void(const FileLocation&)> open, QObject* parent)
    : QObject(parent), open_(std::move(open))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SpringLoader::fire);
}

bool SpringLoader::isEnabled()
{
    auto& settings = SettingsStore::standard();
    return !settings.hasUserValue(enabledKey) || settings.boolValue(enabledKey);
}

double SpringLoader::delay()
{
    auto& settings = SettingsStore::standard();
    double stored = settings.hasUserValue(delayKey) ? settings.doubleValue(delayKey) : 0.0;
    return std::isfinite(stored) && stored > 0 ? stored : defaultDelay;
}

// An update over the folder already waiting returns at once, so the delay counts from the first
// update over it. A different location drops the old wait first. Once fire has cleared target_, a
// further update over the same folder starts a new wait.
void SpringLoader::hover(const std::optional<FileLocation>& location)
{
    if (location == target_) {
        return;
    }
    cancel();
    if (!location || !isEnabled()) {
        return;
    }
    target_ = location;
    // QTimer takes whole milliseconds: the default of 0.5 seconds becomes 500.
    timer_.start(static_cast<int>(std::lround(delay() * 1000.0)));
}

void SpringLoader::cancel()
{
    timer_.stop();
    target_.reset();
}

void SpringLoader::fire()
{
    if (!target_ || !QGuiApplication::mouseButtons().testFlag(Qt::LeftButton)) {
        cancel();
        return;
    }
    // The folder is copied and target_ cleared before the callback runs, so a hover or cancel made
    // from inside it starts from an idle loader.
    FileLocation location = *target_;
    target_.reset();
    Log::info(LogCategory::ui, "Spring-loaded folder opened", LogParams{{"path", location.path()}});
    if (open_) {
        open_(location);
    }
}

} // namespace sorvel::app
