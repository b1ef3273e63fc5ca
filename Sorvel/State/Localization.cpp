#include "Sorvel/State/Localization.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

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

// Qt's catalogues of this Qt still hold the words of the file icon provider ("Folder", "Drive",
// "File"), which name the kinds in the file dialog's list, under the file dialog's context, where the
// previous Qt asked for them; this Qt asks under the provider's own context and finds nothing. Asked
// first, this translator answers such a word from the old context when the catalogue has none in the
// new one, and leaves every other text to the catalogue itself.
class MovedQtTexts : public QTranslator {
public:
    explicit MovedQtTexts(const QTranslator& catalogue) : catalogue_(catalogue) {}

    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 ||
            !catalogue_.translate(context, source, disambiguation, n).isEmpty()) {
            return {};
        }
        return catalogue_.translate("QFileDialog", source, disambiguation, n);
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator& catalogue_;
};

// Qt's own texts (the file dialog's, the standard buttons', the key names of shortcuts) in the
// interface language, from the translations Qt ships for it; none for English, whose texts Qt writes
// itself. A translator needs the application object, so it is installed when there is one: now, or as
// the application is made (the start-up function below).
void installQtTexts()
{
    if (QCoreApplication::instance() == nullptr) {
        return;
    }
    static std::unique_ptr<QTranslator> installed;
    static std::unique_ptr<QTranslator> moved;
    if (installed) {
        QCoreApplication::removeTranslator(moved.get());
        QCoreApplication::removeTranslator(installed.get());
        moved.reset();
        installed.reset();
    }
    const auto language = QString::fromStdString(LanguageOverride::interfaceLanguage());
    if (language == QLatin1String("en")) {
        return;
    }
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        Log::info(LogCategory::settings, "Qt's own texts are not installed in the interface language",
                  LogParams{{"language", language.toStdString()}});
        return;
    }
    installed = std::move(translator);
    moved = std::make_unique<MovedQtTexts>(*installed);
    QCoreApplication::installTranslator(installed.get());
    // The translator installed last is asked first.
    QCoreApplication::installTranslator(moved.get());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installQtTexts)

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
    installQtTexts();
    Log::debug(LogCategory::settings, "Interface language",
               LogParams{{"language", language}, {"override", override}});
}

std::string LanguageOverride::interfaceLanguage()
{
    std::lock_guard lock(languageMutex);
    return currentLanguage();
}

} // namespace sorvel::app
