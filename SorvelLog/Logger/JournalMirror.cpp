#include "SorvelLog/Logger/JournalMirror.h"

#include <dlfcn.h>
#include <mutex>
#include <syslog.h>

#include <systemd/sd-journal.h>

namespace sorvel::JournalMirror {

namespace {

int priority(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::notice:
        return LOG_NOTICE;
    case LogLevel::warning:
        return LOG_WARNING;
    case LogLevel::error:
        return LOG_ERR;
    }
    return LOG_NOTICE;
}

using SendFunction = decltype(&sd_journal_send);

// libsystemd is loaded with the first event mirrored, not with the program: it brings a handful of
// libraries of its own, which a short process that logs nothing (a listing, a helper) would load for
// nothing. Null where it cannot be loaded; the mirror is then silent, as without a journal.
SendFunction sendFunction()
{
    static std::once_flag once;
    static SendFunction function = nullptr;
    std::call_once(once, [] {
        if (void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL)) {
            function = reinterpret_cast<SendFunction>(::dlsym(library, "sd_journal_send"));
        }
    });
    return function;
}

} // namespace

void send(LogLevel level, const std::string& category, const std::string& text) noexcept
{
    auto journalSend = sendFunction();
    if (journalSend == nullptr) {
        return;
    }
    // Without a journal socket the call fails with an errno we have no one to tell.
    (void)journalSend("MESSAGE=%s", text.c_str(), "PRIORITY=%d", priority(level),
                      "SYSLOG_IDENTIFIER=vantrel.Sorvel", "SORVEL_CATEGORY=%s", category.c_str(), nullptr);
}

} // namespace sorvel::JournalMirror
