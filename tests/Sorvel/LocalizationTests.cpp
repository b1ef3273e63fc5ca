// The interface language: which language an override and the system's preferences choose, the table
// installed for every module's texts, QString arguments, and translations that keep their keys'
// placeholders.
#include <algorithm>
#include <regex>

#include <QLocale>
#include <gtest/gtest.h>

#include "Sorvel/State/Localization.h"
#include "Sorvel/State/Translations.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Settings/Settings.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::app;

namespace {

// The placeholders of a template as (argument index, kind) pairs, sorted, so that a translation that
// reorders its values with "%N$" still matches its key.
std::vector<std::pair<int, char>> placeholders(const std::string& text)
{
    static const std::regex conversion(R"(%%|%(?:(\d+)\$)?(?:\.\d+)?[lqzjth]*([@sdiufFeEgG]))");
    std::vector<std::pair<int, char>> found;
    int next = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), conversion), end; it != end; ++it) {
        const auto& match = *it;
        if (match.str() == "%%") {
            continue;
        }
        char kind = match[2].str()[0];
        char group = std::string_view("@s").find(kind) != std::string_view::npos    ? '@'
                     : std::string_view("diu").find(kind) != std::string_view::npos ? 'd'
                                                                                    : 'f';
        int index = match[1].matched ? std::stoi(match[1].str()) - 1 : next++;
        found.emplace_back(index, group);
    }
    std::sort(found.begin(), found.end());
    return found;
}

class InterfaceLanguageTest : public ::testing::Test {
protected:
    InterfaceLanguageTest() : settings(dir / "Sorvel.conf") { SettingsKey::registerDefaults(settings); }
    ~InterfaceLanguageTest() override
    {
        setLocalizationTable({});
        QLocale::setDefault(QLocale::c());
    }

    sorvel::testing::ScratchDir dir;
    SettingsStore settings;
};

} // namespace

TEST(LanguageOverride, ResolvesTheOverrideThenThePreferredLanguages)
{
    struct Case {
        const char* override;
        QStringList preferred;
        const char* expected;
    };
    const Case cases[] = {
        {"fr", {"en-US", "en"}, "fr"},
        {"en", {"fr-FR", "fr"}, "en"},
        {"fr-CA", {}, "fr"},
        // An override without a table does not fall back to the system's order.
        {"de", {"fr-FR"}, "en"},
        {"", {"de-DE", "fr-CA", "en"}, "fr"},
        {"", {"de", "en", "fr"}, "en"},
        {"", {"fr_FR.UTF-8"}, "fr"},
        {"", {"FR"}, "fr"},
        {"", {"C"}, "en"},
        {"", {"POSIX", "fr"}, "fr"},
        {"", {}, "en"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.override) + " / " + c.preferred.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(LanguageOverride::resolve(c.override, c.preferred), c.expected);
    }
}

TEST_F(InterfaceLanguageTest, OverrideInstallsOneTableForEveryModule)
{
    settings.set(SettingsKey::languageOverride, std::string("fr"));
    LanguageOverride::apply(settings, {"en-US"});
    EXPECT_EQ(LanguageOverride::interfaceLanguage(), "fr");
    EXPECT_EQ(app::L("Quit Anyway"), QStringLiteral("Quitter quand même"));
    EXPECT_EQ(sorvel::L("Quit Anyway"), "Quitter quand même");
    EXPECT_EQ(app::L("%d operations are still in progress.", 3),
              QStringLiteral("3 opérations sont encore en cours."));
    // A text the table lacks comes back in English, formatted.
    EXPECT_EQ(app::L("%d files were left out.", 2), QStringLiteral("2 files were left out."));

    // Back to the system's language, English here.
    settings.set(SettingsKey::languageOverride, std::string());
    LanguageOverride::apply(settings, {"en-GB"});
    EXPECT_EQ(LanguageOverride::interfaceLanguage(), "en");
    EXPECT_EQ(app::L("Quit Anyway"), QStringLiteral("Quit Anyway"));
    EXPECT_EQ(app::L("%d operations are still in progress.", 2),
              QStringLiteral("2 operations are still in progress."));

    // No override: the system's French applies.
    LanguageOverride::apply(settings, {"fr-BE", "en"});
    EXPECT_EQ(LanguageOverride::interfaceLanguage(), "fr");
    EXPECT_EQ(app::L("Let Them Finish"), QStringLiteral("Les laisser se terminer"));
}

TEST_F(InterfaceLanguageTest, TextArgumentsMayBeQStrings)
{
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(app::L("“%@” is %.1f MB, %@ left", QStringLiteral("naïve.txt"), 1.5, std::string("two")),
              QStringLiteral("“naïve.txt” is 1,5 MB, two left"));
    EXPECT_EQ(app::L("Paused — %d%% complete", 40), QStringLiteral("Paused — 40% complete"));
}

TEST_F(InterfaceLanguageTest, SizesReadInTheInterfaceLanguageWithEveryUnit)
{
    settings.set(SettingsKey::languageOverride, std::string("fr"));
    LanguageOverride::apply(settings, {"en-US"});
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    const std::pair<std::int64_t, const char*> cases[] = {
        {1, "1 octet"},
        {999, "999 octets"},
        {1'500, "2 ko"},
        {1'500'000, "1,5 Mo"},
        {2'250'000'000, "2,25 Go"},
        {3'000'000'000'000, "3 To"},
        {4'000'000'000'000'000, "4 Po"},
        {5'000'000'000'000'000'000, "5 Eo"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Format::bytes(bytes), text) << bytes;
    }
}

TEST(Translations, EveryTranslationKeepsThePlaceholdersOfItsKey)
{
    EXPECT_EQ(Translations::languages(), std::vector<std::string>{"fr"});
    EXPECT_EQ(Translations::table("en"), nullptr);
    for (const auto& language : Translations::languages()) {
        const auto* table = Translations::table(language);
        ASSERT_NE(table, nullptr);
        EXPECT_FALSE(table->empty());
        for (const auto& [english, translated] : *table) {
            SCOPED_TRACE(language + ": " + english);
            EXPECT_FALSE(translated.empty());
            EXPECT_EQ(placeholders(translated), placeholders(english));
        }
    }
    EXPECT_EQ(placeholders("%2$@ then %1$d"), (std::vector<std::pair<int, char>>{{0, 'd'}, {1, '@'}}));
}
