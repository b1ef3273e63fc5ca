// The text table and the printf-like formatting of L(...): placeholders by order and by position,
// numbers in the current locale, and what happens with missing or surplus arguments.
#include <QLocale>
#include <gtest/gtest.h>

#include "SorvelBase/Text/Localization.h"

using namespace sorvel;

class LocalizationTest : public testing::Test {
protected:
    void TearDown() override
    {
        setLocalizationTable({});
        QLocale::setDefault(QLocale::c());
    }
};

TEST_F(LocalizationTest, PlaceholdersInEnglish)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        std::string got;
        const char* expected;
    };
    const Case cases[] = {
        {L("%d operations are still in progress.", 2), "2 operations are still in progress."},
        {L("Paused — %d%% complete", 42), "Paused — 42% complete"},
        {L("100%% done"), "100% done"},
        {L("“%@” and “%@”", "a", std::string("b")), "“a” and “b”"},
        {L("%2$@ before %1$@", "one", "two"), "two before one"},
        {L("%2$d of %1$d", 10, 3), "3 of 10"},
        {L("%ld items, %lld bytes, %zu left", 1L, 1234567LL, std::size_t{7}),
         "1 items, 1234567 bytes, 7 left"},
        {L("%.1f MB/s", 12.345), "12.3 MB/s"},
        {L("%f", 1.5), "1.500000"},
        {L("%@ files", 3), "3 files"},
        {L("%@ x", 0.25), "0.25 x"},
        {L("%d", -12), "-12"},
        {L("%d", "text"), "text"},
        {L("%d and %d", 1), "1 and "},
        {L("%@", "a", "b"), "a"},
        {L("50% off %y"), "50% off %y"},
        {L("trailing %"), "trailing %"},
        {L("%0$@", "a"), "%0$@"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST_F(LocalizationTest, NumbersFollowTheLocaleWithoutGrouping)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(L("%.2f MB", 1.5), "1,50 MB");
    EXPECT_EQ(L("%d Objekte", 1234567), "1234567 Objekte");
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(L("%@ fois", 2.5), "2,5 fois");
}

TEST_F(LocalizationTest, TableTranslatesAndFallsBackToTheKey)
{
    setLocalizationTable({{"%d operations are still in progress.", "%d opérations sont encore en cours."},
                          {"Copy “%1$@” to “%2$@”", "Vers « %2$@ », copier « %1$@ »"}});
    EXPECT_EQ(L("%d operations are still in progress.", 3), "3 opérations sont encore en cours.");
    EXPECT_EQ(L("Copy “%1$@” to “%2$@”", "a", "b"), "Vers « b », copier « a »");
    EXPECT_EQ(L("An operation is still in progress."), "An operation is still in progress.");
    EXPECT_EQ(formatTemplate(localizedTemplate("%@ left"), std::vector<std::string>{"two"}), "two left");
}

TEST_F(LocalizationTest, TheFirstCountChoosesTheFormAndACountIsGrouped)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::vector<std::optional<std::int64_t>> asked;
    setLocalizationLookup([&](std::string_view english, std::optional<std::int64_t> count) {
        asked.push_back(count);
        return count == 1 ? std::optional<std::string>(std::string(english) + " (one)") : std::nullopt;
    });
    EXPECT_EQ(L("%@ in %d files", "x", 1), "x in 1 files (one)");
    EXPECT_EQ(L("%@ files", Count{1234567}), "1.234.567 files");
    EXPECT_EQ(L("%d of %d", 3, 1), "3 of 1");
    EXPECT_EQ(L("%@ left", "two"), "two left");
    EXPECT_EQ(asked, (std::vector<std::optional<std::int64_t>>{1, 1234567, 3, std::nullopt}));
}
