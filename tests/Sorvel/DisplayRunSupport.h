// Runs a peer script with the program on an X display and a session bus of its own (xvfb-run and
// dbus-run-session), with the application-support and runtime folders of a scratch folder.
#pragma once

#include <random>
#include <string>

#include <QProcess>
#include <QStringList>

namespace sorvel::testing {

// Starts `script` with `arguments`; "support" and "runtime" must exist in `scratch`. The caller waits.
inline void startOnOwnDisplay(QProcess& process, const std::string& scratch, const QString& script,
                              const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("SORVEL_APP_SUPPORT"), QString::fromStdString(scratch + "/support"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(scratch + "/runtime"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Displays from a random start, so that parallel runs rarely meet on one number.
    std::random_device random;
    int display = 200 + static_cast<int>(random() % 3000);
    process.start(QStringLiteral("xvfb-run"),
                  QStringList{QStringLiteral("-a"), QStringLiteral("-n"), QString::number(display),
                              QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                              QStringLiteral("dbus-run-session"), QStringLiteral("--"), script} +
                      arguments);
}

} // namespace sorvel::testing
