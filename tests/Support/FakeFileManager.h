// A stand-in desktop file manager for reveal tests: the test program started again with a marker in
// its environment (so that it begins with a GLib of its own, and the bus sees another process) owns
// org.freedesktop.FileManager1 on the session bus and answers ShowItems. Including this header is
// what lets the test program play that part.
#pragma once

#include <cstdlib>

#include <gio/gio.h>

#include "SorvelPlatform/Desktop/FileManagerReveal.h"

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

} // namespace sorvel::testing
