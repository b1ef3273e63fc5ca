// The translation tables of the interface, one per language, each keyed by the English text exactly as
// the code writes it in L(...) (typographic quotes, "…" and placeholders included). The language chosen
// at start-up (Localization.h) has its table installed for every module's L(...), so there is one table
// per language for the whole program.
//
// Translating a text: add the pair {"English text", "Translation"} to the language's table file, such
// as Sorvel/State/Translations/FrenchTable.cpp. Keep the placeholders of the English text; to put them
// in another order, number them ("%2$@ … %1$@"). A test checks every translation against its key.
// Adding a language: write <Language>Table.cpp with a function that returns its table, declare it
// below and list it in Translations.cpp under its identifier ("de").
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::app::Translations {

using Table = std::map<std::string, std::string>;

// The identifiers of the languages that have a table, in a fixed order; English needs none.
const std::vector<std::string>& languages();
// The table of a language, or none (English, or a language without a table).
const Table* table(std::string_view language);

const Table& frenchTable();

} // namespace sorvel::app::Translations
