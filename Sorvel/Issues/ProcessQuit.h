// Ending another program for the user, as the remedy of a busy item and the diagnostic window's Quit
// do it: the process is pinned by a pidfd and its start time, only the user's own processes are
// reached, the user is asked first (Cancel is the default), and the request is the polite one: its
// X11 windows are asked to close as a window manager asks, and a process without windows gets SIGTERM.
// Nothing is ever forced.
//
//     ProcessQuit::quitAfterAsking(pid, name, startTime, window, false, [](bool ended) { … });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QString>

class QMessageBox;
class QWidget;

namespace sorvel::platform {
class ProcessHandle;
}

namespace sorvel::app::ProcessQuit {

// How often and how long a quit request waits for the end: 50 checks, 200 ms apart.
inline constexpr int endChecks = 50;
inline constexpr int checkIntervalMs = 200;

// A process held by a pidfd while the user is asked about it.
struct Target {
    std::int32_t pid = 0;
    // The name the caller knows it by (the application's), and the executable /proc names.
    std::string name;
    std::optional<std::string> executablePath;
    std::optional<std::uint64_t> startTime;
    // A desktop entry shown in menus starts it: an application the user launched.
    bool isRegularApp = false;
    std::shared_ptr<const platform::ProcessHandle> handle;
};

enum class Refusal {
    ended,        // no process, or another one now holds the pid
    otherUser,    // a process of another user, or this program itself
    notRegularApp // no application of the menus runs it (only when one is required)
};

// Pins the process holding `pid`, when its start time is still `startTime` (when one is given).
// Blocks briefly on /proc and the desktop entries: call it off the UI thread.
std::optional<Target> pin(std::int32_t pid, const std::string& name, std::optional<std::uint64_t> startTime,
                          Refusal* refusal = nullptr);

// The question: "Quit “name”?" naming the pid and the executable and warning of unsaved work, with
// Quit and Cancel, Cancel the default and the answer to Escape. Shown window-modal on `window` (or
// application-modal without one) without waiting; `answer` gets true only for Quit.
QMessageBox* ask(const Target& target, QWidget* window, std::function<void(bool quit)> answer);

// Asks the process to quit politely and waits, at most 50 × 200 ms, for it to end; `done` gets
// whether it ended, on the main thread.
void requestQuit(const Target& target, std::function<void(bool ended)> done);

// All of it: pin (refusals are logged and answer false without asking), ask, request, wait. With
// `regularAppsOnly` a process that no menu application runs is refused as well.
void quitAfterAsking(std::int32_t pid, const std::string& name, std::optional<std::uint64_t> startTime,
                     QWidget* window, bool regularAppsOnly, std::function<void(bool ended)> done);

} // namespace sorvel::app::ProcessQuit
