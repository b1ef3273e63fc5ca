#include "SorvelPlatform/Desktop/FileManagerReveal.h"

#include <unistd.h>

#include <memory>

#include <gio/gio.h>

#include "SorvelBase/Errors/PlatformError.h"

namespace sorvel::platform {

namespace {

struct ObjectDeleter {
    void operator()(gpointer object) const
    {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectDeleter>;

struct VariantDeleter {
    void operator()(GVariant* value) const
    {
        if (value != nullptr) {
            g_variant_unref(value);
        }
    }
};
using Variant = std::unique_ptr<GVariant, VariantDeleter>;

[[noreturn]] void throwGError(GError* error)
{
    PlatformError failure(g_quark_to_string(error->domain), error->code, error->message);
    g_error_free(error);
    throw failure;
}

Connection sessionBus()
{
    GError* error = nullptr;
    Connection bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        throwGError(error);
    }
    return bus;
}

Variant callBus(GDBusConnection* bus, const char* method, GVariant* parameters, const GVariantType* reply)
{
    return Variant(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", method, parameters, reply,
                                               G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
}

bool nameIsActivatable(GDBusConnection* bus)
{
    auto names = callBus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
    if (!names) {
        return false;
    }
    GVariantIter* iter = nullptr;
    g_variant_get(names.get(), "(as)", &iter);
    const gchar* name = nullptr;
    bool found = false;
    while (g_variant_iter_next(iter, "&s", &name)) {
        found = found || g_strcmp0(name, FileManagerReveal::busName) == 0;
    }
    g_variant_iter_free(iter);
    return found;
}

} // namespace

bool FileManagerReveal::isAvailable()
{
    Connection bus;
    try {
        bus = sessionBus();
    } catch (const PlatformError&) {
        return false;
    }
    auto owner = callBus(bus.get(), "GetNameOwner", g_variant_new("(s)", busName), G_VARIANT_TYPE("(s)"));
    if (!owner) {
        return nameIsActivatable(bus.get());
    }
    // When this program is the one that answers, asking would only bring the request back here.
    const gchar* unique = nullptr;
    g_variant_get(owner.get(), "(&s)", &unique);
    auto pid =
        callBus(bus.get(), "GetConnectionUnixProcessID", g_variant_new("(s)", unique), G_VARIANT_TYPE("(u)"));
    guint32 ownerPid = 0;
    if (pid) {
        g_variant_get(pid.get(), "(u)", &ownerPid);
    }
    return ownerPid != static_cast<guint32>(::getpid());
}

void FileManagerReveal::showItems(const std::vector<std::string>& paths, int timeoutMs)
{
    auto bus = sessionBus();
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) {
        GFile* file = g_file_new_for_path(path.c_str());
        gchar* uri = g_file_get_uri(file);
        g_variant_builder_add(&uris, "s", uri);
        g_free(uri);
        g_object_unref(file);
    }
    GError* error = nullptr;
    Variant reply(g_dbus_connection_call_sync(bus.get(), busName, objectPath, busName, "ShowItems",
                                              g_variant_new("(ass)", &uris, ""), nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error));
    if (!reply) {
        throwGError(error);
    }
}

} // namespace sorvel::platform
