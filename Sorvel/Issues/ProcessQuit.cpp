// Quitting another program politely, after asking. The X11 part speaks to the X server directly
// (xcb): the windows of a process are found by _NET_WM_PID and asked to close with WM_DELETE_WINDOW,
// the message a window manager's close button sends, so the program can ask about unsaved work.
#include "Sorvel/Issues/ProcessQuit.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <xcb/xcb.h>

#include "Sorvel/Concurrency/OffMainThread.h"
#include "Sorvel/State/Localization.h"
#include "SorvelCore/Diagnostics/FactProbing.h"
#include "SorvelCore/Diagnostics/ProcessInspector.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"
#include "SorvelPlatform/Proc/ApplicationIndex.h"
#include "SorvelPlatform/Proc/ProcFS.h"
#include "SorvelPlatform/Proc/ProcessHandle.h"

namespace sorvel::app::ProcessQuit {

namespace {

using platform::ProcessHandle;

// Carries a quit request through a chain of callbacks: pin the process, ask the user, ask the
// process, then watch for its end. The /proc reads and the X round trips are handed to
// runOffMainThread, and their outcome decides whether the chain goes on to the dialog or the
// timer. One Target travels the whole way, and its copies share a single process handle, so the
// process checked at the start is the one watched at the end. A refusal, a failed step or a
// cancelled question ends the chain early with false. The X connection lives only for one search
// of the windows, and its get() must be checked for null before its other methods are used.
class XConnection {
public:
    XConnection()
    {
        if (std::getenv("DISPLAY") == nullptr) {
            return;
        }
        connection_ = xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even when it fails, so the error has to be asked for, and
        // the failed connection still has to be released. Null then stands for "no X server"
        // everywhere else.
        if (xcb_connection_has_error(connection_) != 0) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
    }
    ~XConnection()
    {
        if (connection_ != nullptr) {
            xcb_disconnect(connection_);
        }
    }
    // A copy would hold the same pointer, and the second destructor would disconnect it again.
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }

    xcb_atom_t atom(const char* name) const
    {
        // The 1 means "only if it exists": a name no client has interned yet gives XCB_ATOM_NONE
        // instead of creating the atom. A failed request gives the same value.
        auto cookie = xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
        auto* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    // The property's items of the given format, empty when it is missing.
    template <typename T> std::vector<T> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        std::vector<T> values;
        // Lets a caller pass an atom that was not found: the result is empty, as for a window
        // without the property.
        if (name == XCB_ATOM_NONE) {
            return values;
        }
        // The length counts 32-bit units, so at most 4096 bytes are read; a longer property is cut
        // there.
        auto cookie = xcb_get_property(connection_, 0, window, name, type, 0, 1024);
        auto* reply = xcb_get_property_reply(connection_, cookie, nullptr);
        // The format is in bits and must fit T: 32 for std::uint32_t, 8 for char. A property of
        // another type comes back without data and gives an empty vector.
        if (reply != nullptr && reply->format == sizeof(T) * 8) {
            const auto* data = static_cast<const T*>(xcb_get_property_value(reply));
            // The length is in bytes: 8 bytes read as std::uint32_t make 2 items.
            values.assign(data, data + xcb_get_property_value_length(reply) / static_cast<int>(sizeof(T)));
        }
        std::free(reply);
        return values;
    }

    std::vector<xcb_window_t> children(xcb_window_t window) const
    {
        std::vector<xcb_window_t> found;
        auto* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        if (reply != nullptr) {
            const auto* list = xcb_query_tree_children(reply);
            found.assign(list, list + xcb_query_tree_children_length(reply));
        }
        // Replies are allocated by xcb and freed by the caller; the list points into the reply, so
        // it is copied first. Freeing null does nothing.
        std::free(reply);
        return found;
    }

    bool isViewable(xcb_window_t window) const
    {
        auto* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        // Viewable means that the window and all its ancestors are mapped. A window gone since it
        // was listed has no reply and counts as not shown.
        const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

private:
    xcb_connection_t* connection_ = nullptr;
};

std::string hostName()
{
    // The zeroed buffer and the size less one keep the name terminated even when gethostname cuts
    // it short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

// Asks every shown window of the process to close; answers how many were asked. A window manager
// puts a client's window inside its frame, so the search goes three levels below the root. A window
// that says it belongs to another machine is left alone: its pid is not one of ours.
int closeWindowsOf(std::int32_t pid)
{
    XConnection x;
    if (x.get() == nullptr) {
        return 0;
    }
    const auto wmPID = x.atom("_NET_WM_PID");
    const auto protocols = x.atom("WM_PROTOCOLS");
    const auto deleteWindow = x.atom("WM_DELETE_WINDOW");
    const auto machine = x.atom("WM_CLIENT_MACHINE");
    // WM_CLIENT_MACHINE is not required: without that atom the property reads as empty, and the
    // window counts as local.
    if (wmPID == XCB_ATOM_NONE || protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE) {
        return 0;
    }
    const std::string host = hostName();
    int asked = 0;
    // A std::function, because a lambda held by auto could not call itself by name.
    std::function<void(xcb_window_t, int)> visit = [&](xcb_window_t window, int depth) {
        for (auto child : x.children(window)) {
            auto pids = x.property<std::uint32_t>(child, wmPID, XCB_ATOM_CARDINAL);
            if (!pids.empty() && pids.front() == static_cast<std::uint32_t>(pid) && x.isViewable(child)) {
                auto machineName = x.property<char>(child, machine, XCB_ATOM_STRING);
                auto offered = x.property<std::uint32_t>(child, protocols, XCB_ATOM_ATOM);
                // c_str() ends the comparison at the first NUL, which some clients store as part
                // of the property. When the host name could not be read, only windows that name no
                // machine pass.
                const bool here = machineName.empty() || std::string(machineName.begin(), machineName.end())
                                                                 .c_str() == host;
                if (here && std::find(offered.begin(), offered.end(), deleteWindow) != offered.end()) {
                    xcb_client_message_event_t event{};
                    event.response_type = XCB_CLIENT_MESSAGE;
                    event.format = 32;
                    event.window = child;
                    event.type = protocols;
                    // For WM_PROTOCOLS messages the first item names the protocol and the second
                    // is a timestamp.
                    event.data.data32[0] = deleteWindow;
                    event.data.data32[1] = XCB_CURRENT_TIME;
                    // With an empty event mask the X server delivers the event to the client that
                    // created the window, whatever events that client selected.
                    xcb_send_event(x.get(), 0, child, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char*>(&event));
                    // Counts requests sent, not windows closed: the program may still put a
                    // question to its user or ignore the message.
                    ++asked;
                }
                // A shown window of the process ends the search on this branch, even if it was not
                // asked, so its subwindows are not asked separately.
                continue;
            }
            // The root is visited at depth 1, so its children are level one. With a client inside
            // a frame, depth 1 meets the frame and depth 2 the client; the visit at depth 3 looks
            // at one more level and goes no deeper.
            if (depth < 3) {
                visit(child, depth + 1);
            }
        }
    };
    auto setup = xcb_setup_roots_iterator(xcb_get_setup(x.get()));
    for (; setup.rem > 0; xcb_screen_next(&setup)) {
        visit(setup.data->root, 1);
    }
    // Events have no reply to wait for, so they may still sit in xcb's buffer; without the flush,
    // the destructor could close the connection before they are sent.
    xcb_flush(x.get());
    return asked;
}

void logRefusal(Refusal refusal, std::int32_t pid, const std::string& name, bool regularAppsOnly)
{
    LogParams params{{"pid", std::to_string(pid)}, {"name", name}};
    // This also covers a pid below 1 and Sorvel's own pid, which pin refuses with the same value.
    if (refusal == Refusal::otherUser) {
        Log::notice(LogCategory::ui, "Not a process of this user, not quit", params);
    } else if (regularAppsOnly) {
        Log::notice(LogCategory::ui, "Not a regular application, not quit", params);
    } else {
        Log::notice(LogCategory::ui, "Process has ended, not quit", params);
    }
}

} // namespace

std::optional<Target> pin(std::int32_t pid, const std::string& name, std::optional<std::uint64_t> startTime,
                          Refusal* refusal)
{
    auto refuse = [refusal](Refusal why) -> std::optional<Target> {
        if (refusal != nullptr) {
            *refusal = why;
        }
        return std::nullopt;
    };
    if (pid < 1 || pid == ::getpid()) {
        return refuse(Refusal::otherUser);
    }
    // Shared, so that the copies of Target captured by later callbacks keep the same handle open.
    auto handle = std::make_shared<ProcessHandle>(ProcessHandle::open(pid));
    if (!handle->isValid()) {
        // Only EPERM is read as another user's process; any other failure to open counts as ended.
        return refuse(handle->openError() == EPERM ? Refusal::otherUser : Refusal::ended);
    }
    // Read while the pidfd pins the process: the values are its own when it still runs afterwards.
    const auto started = core::ErrorExplainer::processStartTime(pid);
    const auto owner = platform::ProcFS::realUserID(pid);
    Target target;
    target.pid = pid;
    target.name = name;
    target.executablePath = platform::ProcFS::executablePath(pid);
    const auto command = platform::ProcFS::commandName(pid);
    // An unreadable start time is refused too. If the caller knew 5000 and /proc now says 5200,
    // the pid has passed to a newer process. This comes before the owner check, so a process that
    // vanished during the reads is reported as ended.
    if (!handle->isAlive() || !started || (startTime && *started != *startTime)) {
        return refuse(Refusal::ended);
    }
    // An owner that could not be read is refused like a foreign one.
    if (!owner || *owner != ::getuid()) {
        return refuse(Refusal::otherUser);
    }
    // Taken from /proc even when the caller gave none, so requestQuit has a start time to pass on.
    target.startTime = started;
    if (auto app = platform::ApplicationIndex::load().match(target.executablePath, command)) {
        target.isRegularApp = app->isShown;
    }
    target.handle = std::move(handle);
    return target;
}

QMessageBox* ask(const Target& target, QWidget* window, std::function<void(bool quit)> answer)
{
    auto* box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("SorvelQuitQuestion"));
    box->setIcon(QMessageBox::Warning);
    box->setText(L("Quit “%@”?", target.name));
    box->setInformativeText(L("Sorvel will ask process %d (%@) to quit. Work that is not saved in it may be lost.",
                              target.pid, target.executablePath.value_or(target.name)));
    auto* quit = box->addButton(L("Quit"), QMessageBox::DestructiveRole);
    auto* cancel = box->addButton(L("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    // The box deletes itself once closed, so a caller must not hold on to the returned pointer.
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box, [box, quit, answer = std::move(answer)](int) {
        // The clicked button is compared because the number passed to finished does not identify a
        // custom button. Escape counts as Cancel and answers false.
        answer(box->clickedButton() == quit);
    });
    box->open();
    return box;
}

void requestQuit(const Target& target, std::function<void(bool ended)> done)
{
    runOffMainThread(
        qApp, {},
        [target] {
            // Windows first: a program asked through its windows can still ask about unsaved work.
            if (closeWindowsOf(target.pid) > 0) {
                // True means only that something was asked; whether the process ended is found out
                // by the checks below.
                return true;
            }
            return core::ProcessInspector::terminate(target.pid, target.startTime, false);
        },
        [target, done = std::move(done)](Outcome<bool> asked) mutable {
            // Nothing was asked, so there is nothing to wait for.
            if (!asked.succeeded() || !asked.value()) {
                Log::info(LogCategory::ui, "Application asked to quit",
                          LogParams{{"name", target.name}, {"terminated", "false"}});
                done(false);
                return;
            }
            // Checked at once, then every 200 ms, at most 50 times, through the pidfd: a newcomer with
            // the pid never counts as the process still running.
            auto* timer = new QTimer(qApp);
            timer->setInterval(checkIntervalMs);
            auto checks = std::make_shared<int>(0);
            // Shared, so that the timer and the direct call below run the same closure, with one
            // `done` between them.
            auto check = std::make_shared<std::function<void()>>([timer, checks, target,
                                                                   done = std::move(done)]() mutable {
                const bool ended = !target.handle->isAlive();
                // The first check runs at once and makes the count 1; the 50th makes it 50, no
                // longer below endChecks, and gives up after about 49 × 200 ms = 9.8 s. An ended
                // process skips the count. An empty `done` means the answer was already given.
                if (!done || (!ended && ++*checks < endChecks)) {
                    return;
                }
                timer->stop();
                // Not deleted directly, since this may be running inside the timer's own timeout
                // signal.
                timer->deleteLater();
                Log::info(LogCategory::ui, "Application asked to quit",
                          LogParams{{"name", target.name}, {"terminated", ended ? "true" : "false"}});
                // `done` is emptied before it is called, so a further check during the callback
                // cannot answer twice.
                std::exchange(done, nullptr)(ended);
            });
            QObject::connect(timer, &QTimer::timeout, timer, [check] { (*check)(); });
            timer->start();
            (*check)();
        });
}

void quitAfterAsking(std::int32_t pid, const std::string& name, std::optional<std::uint64_t> startTime,
                     QWidget* window, bool regularAppsOnly, std::function<void(bool ended)> done)
{
    // The window may be closed while the process is examined; the pointer is then null and the
    // question appears without a parent.
    QPointer<QWidget> parent(window);
    runOffMainThread(
        qApp, {},
        [pid, name, startTime] {
            Refusal refusal = Refusal::ended;
            auto target = pin(pid, name, startTime, &refusal);
            return std::make_pair(std::move(target), refusal);
        },
        [pid, name, parent, regularAppsOnly,
         done = std::move(done)](Outcome<std::pair<std::optional<Target>, Refusal>> pinned) mutable {
            if (!pinned.succeeded()) {
                Log::warning(LogCategory::ui, "Process could not be examined, not quit",
                             LogParams{{"pid", std::to_string(pid)}}, pinned.error());
                done(false);
                return;
            }
            auto& [target, refusal] = pinned.value();
            if (target && regularAppsOnly && !target->isRegularApp) {
                // Dropping the target also gives up its share of the handle, and the refusal is
                // then logged like those of pin.
                target.reset();
                refusal = Refusal::notRegularApp;
            }
            if (!target) {
                logRefusal(refusal, pid, name, regularAppsOnly);
                done(false);
                return;
            }
            // The target is copied because `pinned` ends with this callback, while the question
            // stays open until the user answers.
            ask(*target, parent.data(), [target = *target, done = std::move(done)](bool quit) mutable {
                if (!quit) {
                    Log::info(LogCategory::ui, "Quit cancelled", LogParams{{"name", target.name}});
                    done(false);
                    return;
                }
                requestQuit(target, std::move(done));
            });
        });
}

} // namespace sorvel::app::ProcessQuit
