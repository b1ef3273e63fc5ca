// The one log line of a settings change, which every control of the settings window writes, and the
// text a stored value reads as in it: "true" / "false", whole numbers in decimal, decimals in their
// shortest form with at least one fractional digit ("104.0"), texts as they are ("" for System).
#pragma once

#include <string>

#include "SorvelBase/Settings/Settings.h"

namespace sorvel::app {

std::string settingValueText(const SettingValue& value);

// "Setting changed" in "settings", with the key and the value's text.
void logChange(const std::string& key, const SettingValue& value);

} // namespace sorvel::app
