// Spring-loaded folders: while a drag holds still over a folder of a pane, the folder opens by itself
// after a short delay, so the drag can go on deeper. The owner tells the loader which folder the pointer
// is over on every drag update, and cancels it when the drop lands or the drag leaves.
//
// Whether it is on, and its delay, are read from the settings store each time: "com.apple.springing.enabled"
// (on when absent) and "com.apple.springing.delay" in seconds (0.5 unless it is above 0).
#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QTimer>

#include "SorvelBase/Model/FileLocation.h"

namespace sorvel::app {

class SpringLoader : public QObject {
    Q_OBJECT

public:
    static constexpr const char* enabledKey = "com.apple.springing.enabled";
    static constexpr const char* delayKey = "com.apple.springing.delay";
    static constexpr double defaultDelay = 0.5;

    explicit SpringLoader(std::function<void(const FileLocation&)> open, QObject* parent = nullptr);

    // The folder under the pointer, or none. The same folder again keeps the timer running.
    void hover(const std::optional<FileLocation>& location);
    void cancel();

    const std::optional<FileLocation>& target() const { return target_; }
    bool isArmed() const { return timer_.isActive(); }
    static bool isEnabled();
    static double delay();

private:
    void fire();

    std::optional<FileLocation> target_;
    QTimer timer_;
    std::function<void(const FileLocation&)> open_;
};

} // namespace sorvel::app
