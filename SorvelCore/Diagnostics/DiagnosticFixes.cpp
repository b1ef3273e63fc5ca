// Carrying out the fix a finding offers. Fixes without a Linux form (folder grants, the privacy
// settings) succeed without effect; clearing the immutable attribute only works for an administrator.
#include "SorvelCore/Diagnostics/WriteDiagnostics.h"

#include <cerrno>

#include <fcntl.h>
#include <gio/gio.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "SorvelBase/Errors/IsCancellation.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Diagnostics/ProcessInspector.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelLog/Logger/ActionToken.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelLog/Logger/SorvelLogger.h"

namespace sorvel::core::WriteDiagnostics {

namespace {

// Clears FS_IMMUTABLE_FL only; every other attribute flag is written back as it was.
void clearImmutable(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw SorvelErrors::posix(errno, path);
    int flags = 0;
    int rc = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    if (rc == 0 && (flags & FS_IMMUTABLE_FL)) {
        flags &= ~FS_IMMUTABLE_FL;
        rc = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    int error = errno;
    ::close(fd);
    if (rc != 0)
        throw SorvelErrors::posix(error, path);
}

void removeQuarantineAttribute(const std::string& path)
{
    if (::lremovexattr(path.c_str(), "user.com.apple.quarantine") != 0 && errno != ENODATA)
        throw SorvelErrors::posix(errno, path);
}

// Shows the item in the desktop's file manager (org.freedesktop.FileManager1.ShowItems).
void showInFileManager(const std::string& path)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::string text = error ? error->message : "no session bus";
        g_clear_error(&error);
        throw SorvelError::unsupported("show in file manager: " + text);
    }
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    if (uri)
        g_variant_builder_add(&uris, "s", uri);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        &error);
    g_free(uri);
    g_object_unref(bus);
    if (!reply) {
        std::string text = error ? error->message : "no reply";
        g_clear_error(&error);
        throw SorvelError::unsupported("show in file manager: " + text);
    }
    g_variant_unref(reply);
}

void quit(const DiagnosticFix& fix)
{
    if (!ProcessInspector::terminate(fix.pid, fix.startTime, false))
        throw SorvelError::permissionDenied("pid " + std::to_string(fix.pid));
}

} // namespace

void apply(const DiagnosticFix& fix)
{
    auto action = SorvelLogger::shared().begin("diagnostics.applyFix", LogCategory::diagnostics,
                                               {{"fix", description(fix)}});
    try {
        switch (fix.kind) {
        case DiagnosticFix::Kind::grantFolderAccess:
        case DiagnosticFix::Kind::openFullDiskAccessSettings:
            break;
        case DiagnosticFix::Kind::removeImmutableFlag:
            clearImmutable(fix.path);
            break;
        case DiagnosticFix::Kind::removeQuarantine:
            removeQuarantineAttribute(fix.path);
            break;
        case DiagnosticFix::Kind::quitProcess:
            quit(fix);
            break;
        case DiagnosticFix::Kind::revealInFinder:
            showInFileManager(fix.path);
            break;
        }
    } catch (...) {
        auto error = std::current_exception();
        if (isCancellation(error))
            action->cancel();
        else
            action->fail(error);
        throw;
    }
    action->succeed();
}

} // namespace sorvel::core::WriteDiagnostics
