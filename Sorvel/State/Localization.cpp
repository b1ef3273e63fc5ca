#include "Sorvel/State/Localization.h"

#include <algorithm>
#include <mutex>

#include <QLocale>

#include "Sorvel/State/Translations.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelLog/Logger/Log.h"
#include "SorvelLog/Logger/LogCategory.h"

namespace sorvel::app {

namespace {

std::mutex languageMutex;
std::string& currentLanguage()
{
    static std::string language = "en";
    return language;
}

// "fr" of "fr-CA", "fr_FR.UTF-8" or "FR"; empty for "C" and "POSIX", which name no language.
std::string languagePart(const QString& identifier)
{
    QString part = identifier.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    part = part.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    if (part == QLatin1String("c") || part == QLatin1String("posix")) {
        return {};
    }
    return part.toStdString();
}

bool hasTexts(const std::string& language)
{
    const auto& languages = Translations::languages();
    return language == "en" || std::find(languages.begin(), languages.end(), language) != languages.end();
}

// Dates, numbers, sizes and the file types' descriptions (which QMimeType takes from the default
// locale) follow the interface language: the system's locale where it speaks that language (or is C,
// which writes as English does), else the language's own.
void useLocaleOf(const std::string& language)
{
    const QLocale system = QLocale::system();
    const QLocale spoken(QString::fromStdString(language));
    if (system.language() == spoken.language() || (system.language() == QLocale::C && language == "en")) {
        QLocale::setDefault(system);
    } else {
        QLocale::setDefault(spoken);
    }
}

} // namespace

std::string LanguageOverride::resolve(std::string_view override, const QStringList& preferredLanguages)
{
    if (!override.empty()) {
        auto language =
            languagePart(QString::fromUtf8(override.data(), static_cast<qsizetype>(override.size())));
        return hasTexts(language) ? language : "en";
    }
    for (const auto& preferred : preferredLanguages) {
        auto language = languagePart(preferred);
        if (hasTexts(language)) {
            return language;
        }
    }
    return "en";
}

void LanguageOverride::apply()
{
    apply(SettingsStore::standard(), QLocale::system().uiLanguages());
}

void LanguageOverride::apply(SettingsStore& settings, const QStringList& preferredLanguages)
{
    auto override = settings.string(SettingsKey::languageOverride).value_or("");
    auto language = resolve(override, preferredLanguages);
    if (Translations::translator(language) != nullptr) {
        setLocalizationLookup([language](std::string_view english, std::optional<std::int64_t> count) {
            return Translations::lookup(language, english, count);
        });
    } else {
        setLocalizationLookup({});
    }
    {
        std::lock_guard lock(languageMutex);
        currentLanguage() = language;
    }
    useLocaleOf(language);
    Log::debug(LogCategory::settings, "Interface language",
               LogParams{{"language", language}, {"override", override}});
}

std::string LanguageOverride::interfaceLanguage()
{
    std::lock_guard lock(languageMutex);
    return currentLanguage();
}

} // namespace sorvel::app
