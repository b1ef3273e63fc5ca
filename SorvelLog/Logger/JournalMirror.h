// The mirror of the action log in the system journal: one text line per event under the identifier
// "vantrel.Sorvel", with the category as its own field.
#pragma once

#include <string>

#include "SorvelLog/Logger/LogEvent.h"

namespace sorvel::JournalMirror {

// Silent where no journald runs; never throws.
void send(LogLevel level, const std::string& category, const std::string& text) noexcept;

} // namespace sorvel::JournalMirror
