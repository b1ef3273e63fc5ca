#include "SorvelBase/Text/Localization.h"

#include <mutex>
#include <shared_mutex>

namespace sorvel {

namespace {

std::shared_mutex tableMutex;
std::map<std::string, std::string, std::less<>>& table()
{
    static std::map<std::string, std::string, std::less<>> t;
    return t;
}

} // namespace

void setLocalizationTable(std::map<std::string, std::string> newTable)
{
    std::unique_lock lock(tableMutex);
    table() = {newTable.begin(), newTable.end()};
}

std::string localizedTemplate(std::string_view english)
{
    std::shared_lock lock(tableMutex);
    auto& t = table();
    if (auto it = t.find(english); it != t.end()) {
        return it->second;
    }
    return std::string(english);
}

std::string formatTemplate(std::string_view templ, const std::vector<std::string>& args)
{
    std::string out;
    out.reserve(templ.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        char c = templ[i];
        if (c != '%' || i + 1 >= templ.size()) {
            out += c;
            continue;
        }
        if (templ[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (templ[i + 1] == '@') {
            if (next < args.size()) {
                out += args[next];
            }
            ++next;
            ++i;
            continue;
        }
        // Positional form %N$@.
        std::size_t j = i + 1;
        std::size_t index = 0;
        while (j < templ.size() && templ[j] >= '0' && templ[j] <= '9') {
            index = index * 10 + static_cast<std::size_t>(templ[j] - '0');
            ++j;
        }
        if (j > i + 1 && j + 1 < templ.size() && templ[j] == '$' && templ[j + 1] == '@' && index >= 1) {
            if (index <= args.size()) {
                out += args[index - 1];
            }
            i = j + 1;
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace sorvel
