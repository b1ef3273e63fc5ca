// The translations of the interface: one Qt Linguist file per language,
// Sorvel/State/Translations/sorvel_<language>.ts, compiled to .qm by the build and carried inside the
// program. Each message's source is the English text exactly as the code writes it in L(...)
// (typographic quotes, "…" and placeholders included), all in the one context "Sorvel". The language
// chosen at start-up (Localization.h) has its translations installed for every module's L(...).
//
// Translating a text: add a message to the language's file, with Qt Linguist or by hand, keeping the
// messages sorted by source. Keep the placeholders of the English text; to put them in another order,
// number them ("%2$@ … %1$@"). A counted text (numerus="yes", "Compressing %d items") has one form per
// plural form of the language (French: one for 0 and 1, one for more), chosen by the count L(...) is
// given; its English key is the form for more than one, and English has a file of its own,
// sorvel_en.ts, that holds only the English forms of counted texts. Tests check every translation
// against its key, and that every text the sources pass to L(...) has one.
// Adding a language: add sorvel_<language>.ts to Sorvel/CMakeLists.txt and list it in Translations.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QTranslator;

namespace sorvel::app::Translations {

// The one context of every message.
inline constexpr const char* context = "Sorvel";

// The identifiers of the languages that have translations, in a fixed order; English needs none.
const std::vector<std::string>& languages();

// The compiled file of a language ("en" for the English forms of counted texts), or none.
const QTranslator* translator(std::string_view language);

// The template of `english` in a language, the form for `count` where the text is counted; none when
// the language's file lacks the text.
std::optional<std::string> lookup(std::string_view language, std::string_view english,
                                  std::optional<std::int64_t> count = std::nullopt);

} // namespace sorvel::app::Translations
