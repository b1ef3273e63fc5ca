#include "SorvelLog/Logger/JournalMirror.h"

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

} // namespace

void send(LogLevel level, const std::string& category, const std::string& text) noexcept
{
    // Without a journal socket the call fails with an errno we have no one to tell.
    (void)sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%d", priority(level),
                          "SYSLOG_IDENTIFIER=vantrel.Sorvel", "SORVEL_CATEGORY=%s", category.c_str(),
                          nullptr);
}

} // namespace sorvel::JournalMirror
