// The application's side of localisation: L(...) giving a QString for widgets and model properties,
// and the choice of the interface language at start-up.
//
//     label->setText(L("Quit Anyway"));
//     message = L("%d operations are still in progress.", count);
//     title = L("Copy “%@”", fileName); // a QString or std::string argument alike
//
// The English text is the key; placeholders, number formatting and the one table per language are
// those of sorvel::L (SorvelBase/Text/Localization.h); the translations live in Translations.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "SorvelBase/Text/Localization.h"

namespace sorvel {
class SettingsStore;
}

namespace sorvel::app {

namespace detail {
inline FormatArgument formatArgument(const QString& text)
{
    return FormatArgument(text.toStdString());
}
template <typename T> FormatArgument formatArgument(const T& value)
{
    return FormatArgument(value);
}
} // namespace detail

// The localised text of `english` with its placeholders filled in the current locale.
template <typename... Args> QString L(std::string_view english, const Args&... args)
{
    std::vector<FormatArgument> arguments{detail::formatArgument(args)...};
    return QString::fromStdString(
        sorvel::formatTemplate(sorvel::localizedTemplate(english, sorvel::pluralCount(arguments)), arguments));
}

namespace LanguageOverride {

// Chooses the interface language and installs its table: the setting "general.languageOverride" when
// it is set, else the system's preferred languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). The default
// locale (dates, numbers, file type descriptions) becomes the system's when it speaks that language,
// else the language's own. main() calls
// it before the first text is made. The settings window only stores the setting: texts already made
// would not change, so a new choice takes effect at the next start.
void apply();
void apply(SettingsStore& settings, const QStringList& preferredLanguages);

// The language the interface texts are in since apply(): "en", or one of Translations::languages().
std::string interfaceLanguage();

// The language for an override and a list of preferred languages ("fr-CA", "de_DE.UTF-8", "en"):
// a non-empty override alone decides; otherwise the first preferred language whose language part has a
// table, or is English. "en" when nothing matches.
std::string resolve(std::string_view override, const QStringList& preferredLanguages);

} // namespace LanguageOverride

} // namespace sorvel::app
