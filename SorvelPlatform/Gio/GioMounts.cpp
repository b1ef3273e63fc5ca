// GIO objects are touched only on the GIO thread; a caller waits for a promise that a completion there
// resolves. A login request is answered through a reply that may come from any thread at any time: it
// hops back to the GIO thread and answers once, whatever comes first (the caller, a cancellation).
#include "SorvelPlatform/Gio/GioMounts.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include <gio/gio.h>
#include <gio/gunixmounts.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Future.h"
#include "SorvelBase/Text/SecretText.h"
#include "SorvelPlatform/Gio/GioThread.h"

namespace sorvel::platform {

// The strings are taken by value and moved in. what() returns a pointer into message_, so that
// pointer lives only as long as the exception object.
GioError::GioError(std::string domain, int code, std::string message)
    : domain_(std::move(domain)), code_(code), message_(std::move(message))
{
}

namespace GioErrorCode {
// These are functions so that callers can match codes without including GIO's headers, which
// GioMounts.h leaves out. Codes are numbered per error domain, so a match means something only
// when isIOError() is also true.
int failed() { return G_IO_ERROR_FAILED; }
int notFound() { return G_IO_ERROR_NOT_FOUND; }
int permissionDenied() { return G_IO_ERROR_PERMISSION_DENIED; }
int cancelled() { return G_IO_ERROR_CANCELLED; }
int failedHandled() { return G_IO_ERROR_FAILED_HANDLED; }
int alreadyMounted() { return G_IO_ERROR_ALREADY_MOUNTED; }
int notMounted() { return G_IO_ERROR_NOT_MOUNTED; }
int busy() { return G_IO_ERROR_BUSY; }
int timedOut() { return G_IO_ERROR_TIMED_OUT; }
int hostNotFound() { return G_IO_ERROR_HOST_NOT_FOUND; }
int hostUnreachable() { return G_IO_ERROR_HOST_UNREACHABLE; }
int networkUnreachable() { return G_IO_ERROR_NETWORK_UNREACHABLE; }
int connectionRefused() { return G_IO_ERROR_CONNECTION_REFUSED; }
int notSupported() { return G_IO_ERROR_NOT_SUPPORTED; }
} // namespace GioErrorCode

namespace {

// Takes ownership of `error`, which must not be null: the text is copied out before the free, and
// the caller must not touch the pointer afterwards. For GIO's own errors the quark's string is
// "g-io-error-quark", which is what makes isIOError() true.
GioError fromGError(GError* error)
{
    GioError out(g_quark_to_string(error->domain), error->code,
                 SecretText::withoutPasswords(error->message != nullptr ? error->message : ""));
    g_error_free(error);
    return out;
}

// Turns a string that GLib allocated for the caller into a std::string and releases it with
// g_free; null becomes an empty string. It must not be given text that a GIO object still owns,
// such as a mount entry's path.
std::string taken(char* text)
{
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

// The process's volume monitor, kept for its life so that its list follows the daemon's signals.
GVolumeMonitor* monitor()
{
    static GVolumeMonitor* instance = g_volume_monitor_get();
    return instance;
}

// Copies what is needed into plain values, so that the result can leave the GIO thread without
// holding a GIO object. The mount itself stays the caller's; only the root, which g_mount_get_root
// hands over as a new reference, is released here. A root without a local path gives null, which
// ends up as the empty `path`.
GioMount describe(GMount* mount)
{
    GioMount out;
    out.name = taken(g_mount_get_name(mount));
    GFile* root = g_mount_get_root(mount);
    out.uri = SecretText::withoutPasswords(taken(g_file_get_uri(root)));
    out.path = taken(g_file_get_path(root));
    g_object_unref(root);
    out.canEject = g_mount_can_eject(mount) != FALSE;
    out.canUnmount = g_mount_can_unmount(mount) != FALSE;
    return out;
}

bool isLocalFolder(const GioMount& mount)
{
    return mount.uri.starts_with("file:");
}

std::string withoutTrailingSlash(std::string text)
{
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// What an observe() token owns. The handler ids are written and read on the GIO thread only, and
// the list stays empty until the posted connection has run.
struct Observation {
    std::function<void(const std::string&)> changed;
    std::vector<gulong> handlers;
};

// Releases the reference right away. Null is skipped because g_object_unref needs an object, and a
// run has no operation until the block in mountEnclosing has created one.
template <typename T> void unrefLater(T* object)
{
    if (object != nullptr) {
        g_object_unref(object);
    }
}

// A steady clock, so that setting the system time neither triggers nor delays the mount limit. A
// plain integer, so that it fits in a std::atomic shared between two threads.
std::int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One mount call: its operation and the reply of the request being asked, if any.
struct MountRun {
    // Shared by the waiting caller and by the RunBox that the GIO callbacks use. A caller that
    // gives up therefore leaves a live run behind for a completion that comes late.
    GMountOperation* operation = nullptr;
    GCancellable* cancellable = nullptr;
    // The number of the request being asked; a reply for an older one is dropped. Read by the waiting
    // caller too, with the time of the last answer.
    std::atomic<int> asking{0};
    // Counts the requests so far. The first one gets 1, which leaves 0 in `asking` free to mean
    // that no request is open. Like `finished`, it is used on the GIO thread only and needs no
    // atomic.
    int asked = 0;
    std::atomic<std::int64_t> lastAnswer{steadyMilliseconds()};
    bool finished = false;
    GioMounts::LoginHandler askLogin;
    Promise<void> done;
    ~MountRun()
    {
        unrefLater(operation);
        unrefLater(cancellable);
    }
};

// A request given up: the daemon is told so and stops waiting for it.
void abandon(const std::shared_ptr<MountRun>& run, int request)
{
    if (run->finished || run->asking != request) {
        return;
    }
    run->asking = 0;
    run->lastAnswer = steadyMilliseconds();
    g_mount_operation_reply(run->operation, G_MOUNT_OPERATION_ABORTED);
}

// Runs on the GIO thread, reached through the post in onAskPassword. After a refused password the
// daemon may ask again as request 2; calling the reply of request 1 once more then carries 1
// against an `asking` of 2 and is dropped.
void reply(const std::shared_ptr<MountRun>& run, int request, std::optional<GioMounts::LoginAnswer> answer)
{
    if (!answer) {
        abandon(run, request);
        return;
    }
    if (run->finished || run->asking != request) {
        return;
    }
    run->asking = 0;
    run->lastAnswer = steadyMilliseconds();
    GMountOperation* op = run->operation;
    g_mount_operation_set_password_save(op, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_set_anonymous(op, answer->anonymous ? TRUE : FALSE);
    // An anonymous login leaves user, domain and password unset on the operation.
    if (!answer->anonymous) {
        g_mount_operation_set_username(op, answer->user.c_str());
        g_mount_operation_set_domain(op, answer->domain.c_str());
        g_mount_operation_set_password(op, answer->password.c_str());
    }
    // Overwrites this copy of the password; it has to come after the setter, which duplicates the
    // string for the operation.
    std::fill(answer->password.begin(), answer->password.end(), '\0');
    // This tells the waiting side to read the operation's fields, so it must follow all the
    // setters.
    g_mount_operation_reply(op, G_MOUNT_OPERATION_HANDLED);
}

// Carries the shared pointer through GLib's untyped user data. One box serves both signal handlers
// and the mount's completion, and onMounted deletes it.
struct RunBox {
    std::shared_ptr<MountRun> run;
};

void onAskPassword(GMountOperation*, const char* message, const char* defaultUser, const char* defaultDomain,
                   GAskPasswordFlags flags, gpointer data)
{
    auto run = static_cast<RunBox*>(data)->run;
    const int request = ++run->asked;
    run->asking = request;
    GioMounts::LoginRequest asked;
    asked.message = message != nullptr ? message : "";
    asked.defaultUser = defaultUser != nullptr ? defaultUser : "";
    asked.defaultDomain = defaultDomain != nullptr ? defaultDomain : "";
    asked.needsUser = (flags & G_ASK_PASSWORD_NEED_USERNAME) != 0;
    asked.needsDomain = (flags & G_ASK_PASSWORD_NEED_DOMAIN) != 0;
    asked.needsPassword = (flags & G_ASK_PASSWORD_NEED_PASSWORD) != 0;
    asked.anonymousSupported = (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED) != 0;
    // The reply may be kept by its holder for any length of time, so it refers to the run weakly:
    // it does not prolong the run's life, and does nothing once the run is gone.
    std::weak_ptr<MountRun> weak = run;
    // The handler is called on the GIO thread, so it should hand the question on and return;
    // blocking here would hold up all other GIO work, the mount's completion included.
    run->askLogin(asked, [weak, request](std::optional<GioMounts::LoginAnswer> answer) {
        GioThread::post([weak, request, answer = std::move(answer)]() mutable {
            if (auto run = weak.lock()) {
                reply(run, request, std::move(answer));
            }
        });
    });
}

// A question (an unverified certificate, a choice of identity) is never answered blindly.
void onAskQuestion(GMountOperation* operation, const char*, const char**, gpointer)
{
    // Refusing still takes a reply, since the daemon waits for one. `asking` stays untouched, as a
    // question never counts as an open login request.
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
}

void onMounted(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* box = static_cast<RunBox*>(data);
    auto run = box->run;
    GError* error = nullptr;
    const bool ok = g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error) != FALSE;
    // Set before the promise is resolved, so that a login reply still queued for this thread finds
    // the run ended and leaves the operation alone.
    run->finished = true;
    // Drops the reference that g_file_new_for_uri gave in mountEnclosing, which was kept for the
    // length of the call.
    g_object_unref(source);
    if (ok) {
        run->done.setValue();
    } else {
        run->done.setError(std::make_exception_ptr(fromGError(error)));
    }
    // The operation's signal handlers hold the same box: it goes with the run, after them.
    g_signal_handlers_disconnect_by_data(run->operation, box);
    delete box;
}

} // namespace

namespace GioMounts {

// Looks for signs of a bus without connecting, so it is cheap enough to precede each call. A
// non-empty address variable is taken at its word; otherwise the usual socket is looked for, for
// example "/run/user/1000/bus" when XDG_RUNTIME_DIR is "/run/user/1000".
bool sessionBusAvailable()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return true;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
        return false;
    }
    struct stat st{};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::vector<std::string> shownUnixMountPoints()
{
    std::vector<std::string> shown;
    GList* mounts = g_unix_mounts_get(nullptr);
    for (GList* at = mounts; at != nullptr; at = at->next) {
        auto* entry = static_cast<GUnixMountEntry*>(at->data);
        if (g_unix_mount_guess_should_display(entry)) {
            // The path belongs to the entry, so it is copied before the list and its entries are
            // freed below.
            shown.emplace_back(g_unix_mount_get_mount_path(entry));
        }
    }
    g_list_free_full(mounts, reinterpret_cast<GDestroyNotify>(g_unix_mount_free));
    return shown;
}

bool udisksRunning()
{
    struct stat st{};
    if (::stat("/run/udev/control", &st) != 0) {
        return false;
    }
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return false;
    }
    // Asks the bus itself who owns the name rather than calling UDisks, since a call to the
    // service could start it. The wait ends after 2000 ms, and no answer counts as not running.
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.freedesktop.UDisks2"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, &error);
    g_object_unref(bus);
    if (answer == nullptr) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(answer, "(b)", &owned);
    g_variant_unref(answer);
    return owned != FALSE;
}

std::vector<GioMount> current()
{
    if (!sessionBusAvailable()) {
        return {};
    }
    return GioThread::call([] {
        std::vector<GioMount> out;
        GList* mounts = g_volume_monitor_get_mounts(monitor());
        for (GList* at = mounts; at != nullptr; at = at->next) {
            auto mount = describe(G_MOUNT(at->data));
            if (!isLocalFolder(mount)) {
                out.push_back(std::move(mount));
            }
        }
        g_list_free_full(mounts, g_object_unref);
        return out;
    });
}

std::shared_ptr<void> observe(std::function<void(const std::string&)> changed)
{
    if (!sessionBusAvailable()) {
        // Without a bus there is nothing to watch, but the caller still gets a non-null token that
        // it can hold and drop as usual.
        return std::make_shared<int>(0);
    }
    // The deleter runs on whichever thread drops the last reference. It waits until the handlers
    // are disconnected on the GIO thread before deleting, because their closures point at the
    // observation.
    auto observation = std::shared_ptr<Observation>(new Observation{std::move(changed), {}}, [](Observation* o) {
        GioThread::call([o] {
            for (gulong handler : o->handlers) {
                g_signal_handler_disconnect(monitor(), handler);
            }
            return 0;
        });
        delete o;
    });
    // Not waited for: the volume monitor's first start asks GVfs's daemons over the bus (15 ms and more),
    // and a window that observes volumes need not wait for it. The GIO thread runs its work in order:
    // the handlers are connected before an end of the observation disconnects them, and an observation
    // that ended first connects none.
    GioThread::post([weak = std::weak_ptr<Observation>(observation)] {
        const auto held = weak.lock();
        if (!held) {
            return;
        }
        // The closures hold a raw pointer on purpose: a shared one would keep the observation
        // alive through its own handlers, which are disconnected only when it ends.
        Observation* raw = held.get();
        for (const char* signal : {"mount-added", "mount-removed", "mount-changed"}) {
            struct Closure {
                Observation* observation;
                std::string name;
            };
            // One callback serves three signals and is not told which one fired, so each
            // connection carries its name. GLib deletes the closure through the destroy
            // notification when the handler is disconnected.
            auto* closure = new Closure{raw, signal};
            raw->handlers.push_back(g_signal_connect_data(
                monitor(), signal, G_CALLBACK(+[](GVolumeMonitor*, GMount*, gpointer data) {
                    auto* c = static_cast<Closure*>(data);
                    c->observation->changed(c->name);
                }),
                closure, +[](gpointer data, GClosure*) { delete static_cast<Closure*>(data); },
                GConnectFlags(0)));
        }
    });
    return observation;
}

void unmount(const std::string& pathOrURI, std::chrono::milliseconds limit)
{
    if (!sessionBusAvailable()) {
        throw GioError(GioError::ioErrorDomain, G_IO_ERROR_NOT_MOUNTED, "No session bus: GVfs mounts nothing.");
    }
    // Owned jointly by this call and the completion's box, so an unmount that ends after the time
    // limit still finds a live promise to resolve.
    struct Unmount {
        Promise<void> done;
        GCancellable* cancellable = g_cancellable_new();
        ~Unmount() { g_object_unref(cancellable); }
    };
    auto state = std::make_shared<Unmount>();
    const std::string wanted = withoutTrailingSlash(pathOrURI);
    GioThread::call([state, wanted] {
        GMount* found = nullptr;
        GList* mounts = g_volume_monitor_get_mounts(monitor());
        for (GList* at = mounts; at != nullptr && found == nullptr; at = at->next) {
            auto mount = describe(G_MOUNT(at->data));
            if (!isLocalFolder(mount) &&
                (withoutTrailingSlash(mount.path) == wanted || withoutTrailingSlash(mount.uri) == wanted)) {
                // Takes a reference of its own, since freeing the list drops the one the list
                // holds.
                found = G_MOUNT(g_object_ref(at->data));
            }
        }
        g_list_free_full(mounts, g_object_unref);
        if (found == nullptr) {
            // The failure goes through the promise, so it is thrown by the wait on the calling
            // thread and not inside the GIO thread's work.
            state->done.setError(std::make_exception_ptr(
                GioError(GioError::ioErrorDomain, G_IO_ERROR_NOT_MOUNTED, "No GVfs mount has " + wanted)));
            return 0;
        }
        auto* box = new std::shared_ptr<Unmount>(state);
        g_mount_unmount_with_operation(
            found, G_MOUNT_UNMOUNT_NONE, nullptr, state->cancellable,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Unmount>> box(static_cast<std::shared_ptr<Unmount>*>(data));
                GError* error = nullptr;
                if (g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &error)) {
                    (*box)->done.setValue();
                } else {
                    (*box)->done.setError(std::make_exception_ptr(fromGError(error)));
                }
            },
            box);
        g_object_unref(found);
        return 0;
    });
    try {
        withoutCancellation([&] { state->done.future().get(limit); });
    } catch (const TimeoutError&) {
        // The cancellation is only requested, not waited for; the completion arrives later and
        // frees its box by itself.
        g_cancellable_cancel(state->cancellable);
        throw GioError(GioError::ioErrorDomain, G_IO_ERROR_TIMED_OUT, "The unmount did not finish in time.");
    }
}

void mountEnclosing(const std::string& uri, const LoginHandler& askLogin)
{
    if (!sessionBusAvailable()) {
        throw GioError(GioError::ioErrorDomain, G_IO_ERROR_NOT_SUPPORTED, "No session bus: GVfs mounts nothing.");
    }
    auto run = std::make_shared<MountRun>();
    run->askLogin = askLogin;
    run->cancellable = g_cancellable_new();
    auto future = run->done.future();
    GioThread::call([run, uri] {
        run->operation = g_mount_operation_new();
        // From here the box keeps the run alive and the run keeps the operation, whose handlers
        // point back at the box. onMounted breaks that circle.
        auto* box = new RunBox{run};
        g_signal_connect(run->operation, "ask-password", G_CALLBACK(onAskPassword), box);
        g_signal_connect(run->operation, "ask-question", G_CALLBACK(onAskQuestion), box);
        GFile* file = g_file_new_for_uri(uri.c_str());
        g_file_mount_enclosing_volume(file, G_MOUNT_MOUNT_NONE, run->operation, run->cancellable, onMounted, box);
        return 0;
    });
    std::weak_ptr<MountRun> weak = run;
    CancellationHandler onCancel([weak] {
        auto run = weak.lock();
        if (!run) {
            return;
        }
        g_cancellable_cancel(run->cancellable);
        // A request still waiting for its answer is given up, or the daemon would wait for it.
        GioThread::post([weak] {
            if (auto run = weak.lock(); run && run->asking != 0) {
                abandon(run, run->asking);
            }
        });
    });
    // GVfs's SMB backend retries a refused guest login for ever without asking again: past the limit
    // after the last answer (a question waiting for the user does not count), the mount is cancelled,
    // and given up on when the daemon does not even answer that.
    withoutCancellation([&] {
        // A flag beside the time rather than an optional, which GCC 12 takes for maybe-uninitialized.
        bool cancelled = false;
        std::int64_t cancelledAt = 0;
        for (;;) {
            try {
                // Waits in steps of 250 ms so that the limits below are checked in between. A
                // GioError from onMounted is not caught here and goes straight to the caller.
                future.get(std::chrono::milliseconds(250));
                return;
            } catch (const TimeoutError&) {
            }
            const auto now = steadyMilliseconds();
            // With the last answer at 100 s on the steady clock and a limit of 60 s, the first
            // check past 160 s cancels the mount. If it has still not ended more than 10 s after
            // that check, the call throws. While a login request is open, `asking` is not 0 and
            // the cancellation is held back.
            if (!cancelled && run->asking == 0 && now - run->lastAnswer > std::chrono::milliseconds(mountAnswerLimit).count()) {
                cancelled = true;
                cancelledAt = now;
                g_cancellable_cancel(run->cancellable);
            }
            if (cancelled && now - cancelledAt > 10'000) {
                throw GioError(GioError::ioErrorDomain, G_IO_ERROR_TIMED_OUT, "The mount did not finish in time.");
            }
        }
    });
}

std::optional<std::string> mountPath(const std::string& uri)
{
    GFile* file = g_file_new_for_uri(uri.c_str());
    GError* error = nullptr;
    GMount* mount = g_file_find_enclosing_mount(file, nullptr, &error);
    g_object_unref(file);
    if (mount == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    auto described = describe(mount);
    g_object_unref(mount);
    if (described.path.empty()) {
        return std::nullopt;
    }
    return described.path;
}

std::vector<std::string> childNames(const std::string& uri, std::size_t limit)
{
    GFile* file = g_file_new_for_uri(uri.c_str());
    GError* error = nullptr;
    GFileEnumerator* children =
        g_file_enumerate_children(file, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NONE, nullptr, &error);
    g_object_unref(file);
    if (children == nullptr) {
        throw fromGError(error);
    }
    std::vector<std::string> names;
    // The limit applies in the enumerator's order, before sorting: with a limit of 2 and entries
    // arriving as c, a, b, the result is a, c.
    while (names.size() < limit) {
        GFileInfo* info = g_file_enumerator_next_file(children, nullptr, &error);
        if (info == nullptr) {
            break;
        }
        // The name belongs to `info`, so it is copied before the release.
        names.emplace_back(g_file_info_get_name(info));
        g_object_unref(info);
    }
    g_clear_error(&error);
    g_object_unref(children);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace GioMounts

} // namespace sorvel::platform
