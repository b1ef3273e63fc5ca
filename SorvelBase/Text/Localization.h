// User-visible texts: looked up by their English text in the table of the current language, then
// formatted with positional arguments ("%@" in order, or "%1$@", "%2$@" by position).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

// Replaces the active translation table (English text → translated text). Empty means English.
void setLocalizationTable(std::map<std::string, std::string> table);

// The translated template for an English text, unformatted.
std::string localizedTemplate(std::string_view english);

// Fills "%@" and "%N$@" placeholders of a template; "%%" stands for a single "%".
std::string formatTemplate(std::string_view templ, const std::vector<std::string>& args);

template <typename... Args> std::string L(std::string_view english, const Args&... args)
{
    return formatTemplate(localizedTemplate(english), std::vector<std::string>{std::string(args)...});
}

} // namespace sorvel
