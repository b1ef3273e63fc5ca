// The time a program takes from its start to its first window, as a user sees it: this starts the
// program on the X display and exits once the program maps its first top-level window (not an
// override-redirect one, such as a tooltip or a menu), killing it then. It prints the seconds from just
// before the program's start to the map on its standard output. It links nothing but xcb.
//
// What the time leaves out is the same kind of cost for any program, and not the program's start: this
// starter's own start, the X server's clean-up of the previous client (the round trip before the start
// waits for it), and the end of the killed program (closing its watches, unmapping its memory).
//
//   sorvel-bench-first-window PROGRAM [ARGUMENT ...]
//
// Exits with 0 when the window came, 1 when the program ended first or no window came within 60 s, 2
// when there is no display or the program cannot be started.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {

void end(pid_t pid)
{
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENT ...]\n", argv[0]);
        return 2;
    }
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                           &xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    xcb_connection_t* c = connection.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the server watches the root before the program can map anything.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    pid_t pid = 0;
    const auto started = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[1]);
        return 2;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd display{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            std::free(event);
            if (mapped) {
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
                end(pid);
                std::printf("%.9f\n", took.count());
                return 0;
            }
        }
        if (xcb_connection_has_error(c)) {
            end(pid);
            return 2;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before its first window\n", argv[1]);
            return 1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            std::fprintf(stderr, "%s showed no window within 60 s\n", argv[1]);
            end(pid);
            return 1;
        }
        // Short waits, so that a program that ends without a window is seen soon.
        ::poll(&display, 1, static_cast<int>(std::min<long>(left.count(), 50)));
    }
}
