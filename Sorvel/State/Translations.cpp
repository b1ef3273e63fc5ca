#include "Sorvel/State/Translations.h"

#include <utility>

namespace sorvel::app {

namespace {

const std::vector<std::pair<std::string, const Translations::Table& (*)()>>& registry()
{
    static const std::vector<std::pair<std::string, const Translations::Table& (*)()>> entries{
        {"fr", &Translations::frenchTable},
    };
    return entries;
}

} // namespace

const std::vector<std::string>& Translations::languages()
{
    static const std::vector<std::string> identifiers = [] {
        std::vector<std::string> result;
        for (const auto& [identifier, table] : registry()) {
            result.push_back(identifier);
        }
        return result;
    }();
    return identifiers;
}

const Translations::Table* Translations::table(std::string_view language)
{
    for (const auto& [identifier, table] : registry()) {
        if (identifier == language) {
            return &table();
        }
    }
    return nullptr;
}

} // namespace sorvel::app
