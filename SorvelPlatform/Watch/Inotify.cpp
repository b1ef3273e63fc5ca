// inotify plus an eventfd for interruption, both polled together.
#include "SorvelPlatform/Watch/Inotify.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace sorvel::platform {

Inotify::Inotify()
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (!fd_ || !wake_)
        throw std::system_error(errno, std::generic_category(), "inotify");
}

int Inotify::addWatch(const std::string& path, std::uint32_t mask)
{
    int wd = inotify_add_watch(fd_.get(), path.c_str(), mask);
    return wd < 0 ? -errno : wd;
}

void Inotify::removeWatch(int watch) { inotify_rm_watch(fd_.get(), watch); }

void Inotify::interrupt()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
}

std::vector<InotifyEvent> Inotify::wait(std::optional<std::chrono::milliseconds> timeout)
{
    std::vector<InotifyEvent> events;
    interrupted_ = false;
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    int ms = timeout ? static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout->count())) : -1;
    int ready = ::poll(fds, 2, ms);
    if (ready <= 0)
        return events;
    if (fds[1].revents & POLLIN) {
        std::uint64_t count;
        [[maybe_unused]] auto n = ::read(wake_.get(), &count, sizeof count);
        interrupted_ = true;
    }
    if (!(fds[0].revents & POLLIN))
        return events;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            auto* e = reinterpret_cast<inotify_event*>(buffer + at);
            InotifyEvent event{e->wd, e->mask, e->cookie, {}};
            if (e->len > 0)
                event.name.assign(e->name, strnlen(e->name, e->len));
            events.push_back(std::move(event));
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return events;
}

} // namespace sorvel::platform
