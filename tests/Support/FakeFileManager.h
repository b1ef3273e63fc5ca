// A stand-in desktop file manager for reveal tests: the test program started again with a marker in
// its environment (so that it begins with a GLib of its own, and the bus sees another process) owns
// org.freedesktop.FileManager1 on the session bus and answers ShowItems. Including this header is
// what lets the test program play that part.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// GLib's headers before Qt's: Qt's "signals" keyword would break them.
#include <gio/gio.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "SorvelPlatform/Desktop/FileManagerReveal.h"
#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"
#include "tests/Support/ShortSocketPaths.h"

namespace sorvel::testing {

inline constexpr const char* fakeFileManagerVariable = "SORVEL_TEST_FAKE_FILE_MANAGER";

[[noreturn]] inline void runFakeFileManager()
{
    static const char* xml =
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>";
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation,
           gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(bus, platform::FileManagerReveal::objectPath, node->interfaces[0], &vtable,
                                      nullptr, nullptr, nullptr);
    g_bus_own_name_on_connection(bus, platform::FileManagerReveal::busName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                 nullptr, nullptr, nullptr);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    std::_Exit(0);
}

[[maybe_unused]] inline const bool fakeFileManagerStarted = [] {
    if (std::getenv(fakeFileManagerVariable) != nullptr) {
        runFakeFileManager();
    }
    return false;
}();

// A session bus of the test's own in `folder` that activates no installed service, watched by
// dbus-monitor, with the stand-in file manager on it; DBUS_SESSION_BUS_ADDRESS names it while the object
// lives. `failure()` says what did not start; empty once all three are there.
class FakeFileManagerBus {
public:
    explicit FakeFileManagerBus(const std::string& folder) : folder_(folder)
    {
        writeFile(folder_ + "/bus.conf",
                  "<busconfig><type>session</type><listen>" + std::string(shortBusAddress) +
                      "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                      "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        daemon_.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" + folder_ + "/bus.conf", "--nofork",
                                                 "--print-address=1"},
                        folder_ + "/bus.log");
        if (!within([&] { return readFile(folder_ + "/bus.log").find('\n') != std::string::npos; })) {
            failure_ = "dbus-daemon did not print its address within 20 s: " + readFile(folder_ + "/bus.log");
            return;
        }
        std::string address = readFile(folder_ + "/bus.log");
        address.resize(address.find('\n'));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        monitor_.emplace(std::vector<std::string>{"dbus-monitor", "--address", address}, folder_ + "/monitor.log");
        if (!within([&] { return monitorLog().find("NameAcquired") != std::string::npos; })) {
            failure_ = "dbus-monitor was not on the bus within 20 s: " + monitorLog();
            return;
        }
        manager_.emplace(std::vector<std::string>{"/proc/self/exe"}, folder_ + "/manager.log",
                         std::map<std::string, std::string>{{fakeFileManagerVariable, "1"}});
        if (!within([] { return platform::FileManagerReveal::isAvailable(); })) {
            failure_ = "the stand-in file manager did not take its name on the bus within 20 s: " +
                       readFile(folder_ + "/manager.log");
        }
    }
    ~FakeFileManagerBus() { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    FakeFileManagerBus(const FakeFileManagerBus&) = delete;
    FakeFileManagerBus& operator=(const FakeFileManagerBus&) = delete;

    const std::string& failure() const { return failure_; }
    std::string monitorLog() const { return readFile(folder_ + "/monitor.log"); }
    // The ShowItems calls the monitor saw so far.
    std::size_t showItemsCalls() const
    {
        const std::string seen = monitorLog();
        std::size_t n = 0;
        for (auto at = seen.find("member=ShowItems"); at != std::string::npos; at = seen.find("member=ShowItems", at + 1)) {
            ++n;
        }
        return n;
    }
    // Runs the event loop until `done` holds, for at most 20 s.
    template <typename Predicate> static bool within(Predicate done)
    {
        QDeadlineTimer deadline(20000);
        while (!done()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

private:
    std::string folder_;
    std::string failure_;
    std::optional<PeerProcess> daemon_;
    std::optional<PeerProcess> monitor_;
    std::optional<PeerProcess> manager_;
};

} // namespace sorvel::testing
