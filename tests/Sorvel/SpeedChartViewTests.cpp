// The rate text of the speed chart: items per second with its number rules and singular or plural
// by interface language, and bytes per second.
#include <cmath>
#include <limits>

#include <QLocale>
#include <gtest/gtest.h>

#include "Sorvel/State/Localization.h"
#include "Sorvel/Transfers/SpeedChartView.h"
#include "SorvelBase/Settings/Settings.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::app;
using Unit = SpeedChartView::Unit;

namespace {

// Checks SpeedChartView::format in two languages. The words come from the language override and
// the number's separators from the default QLocale; both are process-wide, so the destructor
// returns them to English and the C locale for the tests that follow.
class RateTextTest : public ::testing::Test {
protected:
    RateTextTest() : settings(dir / "Sorvel.conf") { SettingsKey::registerDefaults(settings); }
    ~RateTextTest() override
    {
        LanguageOverride::apply(settings, {"en"});
        QLocale::setDefault(QLocale::c());
    }
    void useLanguage(const char* language, QLocale locale)
    {
        LanguageOverride::apply(settings, {language});
        QLocale::setDefault(locale);
    }

    // Must be declared before the settings, whose file lies in it: members are built in this order
    // and destroyed in reverse.
    sorvel::testing::ScratchDir dir;
    SettingsStore settings;
};

struct RateCase {
    double rate;
    const char* expected;
};

} // namespace

TEST_F(RateTextTest, ItemsInEnglishAreSingularOnlyWhenTheNumberReadsOne)
{
    useLanguage("en", QLocale(QLocale::English, QLocale::UnitedStates));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Below 10 one decimal is kept, from there on none: 9.96 reads 10 and 12.5 reads 13. The word
    // follows the rounded number, so 0.96 is singular. Negative and non-finite rates read 0, and
    // 1e30 stops at 9 × 10^18, just under the largest signed 64-bit integer.
    const RateCase cases[] = {
        {1, "1 item/s"},       {0.96, "1 item/s"},    {1.5, "1.5 items/s"},   {0, "0 items/s"},
        {0.5, "0.5 items/s"},  {3, "3 items/s"},      {9.9, "9.9 items/s"},   {9.96, "10 items/s"},
        {10.4, "10 items/s"},  {12.5, "13 items/s"},  {1234.5, "1,235 items/s"}, {1.2, "1.2 items/s"},
        {-4, "0 items/s"},     {nan, "0 items/s"},    {inf, "0 items/s"},     {-inf, "0 items/s"},
        {1e30, "9,000,000,000,000,000,000 items/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpeedChartView::format(c.rate, Unit::items).toStdString(), c.expected) << c.rate;
    }
}

TEST_F(RateTextTest, ItemsInFrenchAreSingularBelowTwo)
{
    useLanguage("fr", QLocale(QLocale::French, QLocale::France));
    // 1.96 is shown as 2 yet takes the singular, because here the rate before rounding is what
    // counts as below two.
    const RateCase cases[] = {
        {0, "0 item/s"},
        {1.96, "2 item/s"},
        {1.5, "1,5 item/s"},
        {2, "2 items/s"},
    };
    for (const auto& c : cases) {
        const auto text = SpeedChartView::format(c.rate, Unit::items);
        const auto expected = QString::fromUtf8(c.expected);
        // The words come from the French table; what matters here is which of the two forms is taken.
        const bool singular = expected.contains(QStringLiteral("item/s"));
        // The number is the part before the first space, such as "1,5". "items/s" does not contain
        // "item/s", since its s stands before the slash, so the search tells the two forms apart.
        EXPECT_EQ(text, singular ? app::L("%@ item/s", expected.section(' ', 0, 0))
                                 : app::L("%@ items/s", expected.section(' ', 0, 0)))
            << c.rate;
    }
}

TEST_F(RateTextTest, BytesReadAsFileSizesPerSecond)
{
    useLanguage("en", QLocale(QLocale::English, QLocale::UnitedStates));
    // Units are decimal: 1,500,000 bytes read as 1.5 MB, and 999 is still counted in bytes.
    const RateCase cases[] = {
        {0, "0 bytes/s"},
        {1500000, "1.5 MB/s"},
        {999, "999 bytes/s"},
        {std::numeric_limits<double>::quiet_NaN(), "0 bytes/s"},
        {std::numeric_limits<double>::infinity(), "0 bytes/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpeedChartView::format(c.rate, Unit::bytes).toStdString(), c.expected) << c.rate;
    }
}
