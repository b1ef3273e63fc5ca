#include "SorvelPlatform/Secrets/SecretService.h"

#include <memory>

#include <gio/gio.h>
#include <libsecret/secret.h>

namespace sorvel::platform::SecretService {

namespace {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

struct SchemaUnref {
    void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
using SchemaHandle = std::unique_ptr<SecretSchema, SchemaUnref>;

struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using TableHandle = std::unique_ptr<GHashTable, TableUnref>;

// Lookups and clears match on the attributes alone (the schema name is not matched), stores record it.
SchemaHandle makeSchema(const std::string& name, const Attributes& attributes)
{
    GHashTable* types = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& [key, value] : attributes) {
        g_hash_table_insert(types, const_cast<char*>(key.c_str()), GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
    }
    SchemaHandle schema(secret_schema_newv(name.c_str(), SECRET_SCHEMA_DONT_MATCH_NAME, types));
    g_hash_table_unref(types);
    return schema;
}

// The table borrows the texts of `attributes`, which outlive it.
TableHandle makeTable(const Attributes& attributes)
{
    TableHandle table(g_hash_table_new(g_str_hash, g_str_equal));
    for (const auto& [key, value] : attributes) {
        g_hash_table_insert(table.get(), const_cast<char*>(key.c_str()), const_cast<char*>(value.c_str()));
    }
    return table;
}

std::string statusOf(GError* error)
{
    if (error == nullptr) {
        return success;
    }
    if (gchar* name = g_dbus_error_get_remote_error(error)) {
        std::string text = name;
        g_free(name);
        return text;
    }
    return std::string(g_quark_to_string(error->domain)) + "." + std::to_string(error->code);
}

bool callBool(GDBusConnection* bus, const char* method, const char* name)
{
    ErrorHandle error;
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
    error.reset(raw);
    if (reply == nullptr) {
        return false;
    }
    gboolean value = FALSE;
    g_variant_get(reply, "(b)", &value);
    g_variant_unref(reply);
    return value != FALSE;
}

bool activatable(GDBusConnection* bus, const char* name)
{
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
        nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
    ErrorHandle error(raw);
    if (reply == nullptr) {
        return false;
    }
    bool found = false;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* entry = nullptr;
    while (g_variant_iter_next(names, "&s", &entry)) {
        if (g_strcmp0(entry, name) == 0) {
            found = true;
        }
    }
    g_variant_iter_free(names);
    g_variant_unref(reply);
    return found;
}

} // namespace

bool available()
{
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    ErrorHandle error(raw);
    if (bus == nullptr) {
        return false;
    }
    const char* name = "org.freedesktop.secrets";
    bool found = callBool(bus, "NameHasOwner", name) || activatable(bus, name);
    g_object_unref(bus);
    return found;
}

Lookup lookup(const std::string& schema, const Attributes& attributes)
{
    auto handle = makeSchema(schema, attributes);
    auto table = makeTable(attributes);
    GError* raw = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(handle.get(), table.get(), nullptr, &raw);
    ErrorHandle error(raw);
    Lookup result{statusOf(error.get()), std::nullopt};
    if (value == nullptr) {
        if (!error) {
            result.status = notFound;
        }
        return result;
    }
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    result.value = Bytes(reinterpret_cast<const std::uint8_t*>(bytes),
                         reinterpret_cast<const std::uint8_t*>(bytes) + length);
    secret_value_unref(value);
    return result;
}

std::string store(const std::string& schema, const Attributes& attributes, const std::string& label,
                  const Bytes& secret)
{
    auto handle = makeSchema(schema, attributes);
    auto table = makeTable(attributes);
    // libsecret keeps the value in memory it wipes when the value goes.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(secret.data()),
                                          static_cast<gssize>(secret.size()), "text/plain");
    GError* raw = nullptr;
    secret_password_storev_binary_sync(handle.get(), table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                       value, nullptr, &raw);
    ErrorHandle error(raw);
    secret_value_unref(value);
    return statusOf(error.get());
}

std::string clear(const std::string& schema, const Attributes& attributes)
{
    auto handle = makeSchema(schema, attributes);
    auto table = makeTable(attributes);
    GError* raw = nullptr;
    gboolean removed = secret_password_clearv_sync(handle.get(), table.get(), nullptr, &raw);
    ErrorHandle error(raw);
    if (error) {
        return statusOf(error.get());
    }
    return removed ? success : notFound;
}

} // namespace sorvel::platform::SecretService
