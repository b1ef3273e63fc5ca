// Puts the updater into the running program: the update manager's alerts, window and quit path, and
// the window services behind "Check for Updates…", the settings' "Check Now" and the launch check.
#pragma once

#include <functional>

class QMessageBox;
class QString;

namespace sorvel::app {

// The updater's alerts are wide enough that a sentence of the message keeps to a line or two.
void widenUpdateAlert(QMessageBox& box);

// The updater's alert: application-modal, one "OK" button; `dismissed` runs once it is closed.
void showUpdateAlert(const QString& title, const QString& message, std::function<void()> dismissed);

// Once, at start-up, on the main thread. `terminate` is the program's own quit path.
void installUpdater(std::function<void()> terminate);

} // namespace sorvel::app
