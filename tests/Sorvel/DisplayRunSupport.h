// Starts the children of the tests that use QProcess so that they end with the test process; runs a peer
// script with the program on an X display and a session bus of its own, with the application-support
// and runtime folders of a scratch folder; and runs a command on an X display or a Wayland compositor of
// its own. Every program a test launches runs offline, display and all: the program's network browser
// probes the network as it starts.
#pragma once

#include <string>
#include <vector>

#include <QProcess>
#include <QStringList>

#include "tests/Support/DiesWithThisProcess.h"

namespace sorvel::testing {

// Starts `argv` so that it ends when this test process ends, however that ends (diesWithThisProcess).
inline void startPeer(QProcess& process, const std::vector<std::string>& argv)
{
    const std::vector<std::string> command = diesWithThisProcess(argv);
    QStringList arguments;
    for (auto it = command.begin() + 1; it != command.end(); ++it) {
        arguments << QString::fromStdString(*it);
    }
    process.start(QString::fromStdString(command.front()), arguments);
}

inline std::vector<std::string> commandOf(const QString& program, const QStringList& arguments)
{
    std::vector<std::string> argv{program.toStdString()};
    for (const QString& argument : arguments) {
        argv.push_back(argument.toStdString());
    }
    return argv;
}

inline void startPeer(QProcess& process, const QString& program, const QStringList& arguments)
{
    startPeer(process, commandOf(program, arguments));
}

// The command that runs `argv` in a network namespace of its own with only loopback up
// (tests/peers/offline.sh), so that nothing it sends reaches beyond this machine, while its session bus,
// display and files stay. A test that runs offline itself (to share loopback with the peers it starts)
// runs it directly.
inline std::vector<std::string> offline(std::vector<std::string> argv)
{
    if (!qEnvironmentVariableIsSet("SORVEL_TEST_OFFLINE")) {
        argv.insert(argv.begin(), SORVEL_PEERS_DIR "/offline.sh");
    }
    return argv;
}

// Starts `program` offline, as a peer.
inline void startOffline(QProcess& process, const QString& program, const QStringList& arguments)
{
    startPeer(process, offline(commandOf(program, arguments)));
}

// Starts `script` with `arguments` on an X display and a session bus of its own
// (tests/peers/own_display.sh, tests/peers/session_bus.sh); "support" and "runtime" must exist in
// `scratch`. The caller waits.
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
    startPeer(process,
              offline(commandOf(QStringLiteral(SORVEL_PEERS_DIR "/own_display.sh"),
                                QStringList{QStringLiteral(SORVEL_PEERS_DIR "/session_bus.sh"), script} +
                                    arguments)));
}

// The two kinds of display the window tests run on: an X server (Xvfb, Qt's xcb) and a Wayland
// compositor (weston inside Xvfb, Qt's wayland; tests/peers/wayland_display.sh).
enum class DisplayKind { x11, wayland };

inline const char* displayName(DisplayKind kind)
{
    return kind == DisplayKind::x11 ? "x11" : "wayland";
}

// Starts `command` on a display of its own of that kind, with `extra` in its environment. The caller
// waits.
inline void startOnDisplay(QProcess& process, DisplayKind kind, const QStringList& command,
                           const QProcessEnvironment& extra = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const QString& key : extra.keys()) {
        environment.insert(key, extra.value(key));
    }
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    std::vector<std::string> argv = commandOf(command.front(), command.mid(1));
    if (kind == DisplayKind::wayland) {
        argv.insert(argv.begin(), SORVEL_PEERS_DIR "/wayland_display.sh");
    }
    argv.insert(argv.begin(), SORVEL_PEERS_DIR "/own_display.sh");
    startPeer(process, offline(argv));
}

} // namespace sorvel::testing
