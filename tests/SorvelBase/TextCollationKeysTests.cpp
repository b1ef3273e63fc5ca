// Collation keys must order texts exactly as QCollator compares them with the same settings: the sort
// of a pane compares keys, other code (filters, tests) may compare texts.
#include <QCollator>
#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include "SorvelBase/Text/CollationKeys.h"

using namespace sorvel;

TEST(TextCollationKeys, OrderAsQCollatorComparesInEachLocale)
{
    const std::vector<std::string> texts = {
        "",          "file10",    "file2",    "File1",   "file02",  "file 2",  "a",         "A",
        "ä",         "Äpfel",     "apfel",    "zebra",   "Zürich",  "œuvre",   "résumé",    "resume",
        "~",         "example.org", "_hidden", ".bashrc", "-dash",  "123",     "0123",      "1e10",
        "日本",       "Ελλάδα",    "ñandú",    "nandu",   "ß",      "ss",      "x\xEF\xBF\xBDy", "a.b.c",
    };
    for (const char* name : {"en", "de", "sv", "fr", "ja"}) {
        const QLocale locale(QString::fromLatin1(name));
        QCollator collator(locale);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        CollationKeys keys(locale);
        for (const auto& text : texts) {
            keys.add(text);
        }
        ASSERT_EQ(keys.size(), texts.size());
        for (std::size_t a = 0; a < texts.size(); ++a) {
            for (std::size_t b = 0; b < texts.size(); ++b) {
                const int expected = collator.compare(QString::fromStdString(texts[a]), QString::fromStdString(texts[b]));
                const int got = keys.compare(a, b);
                EXPECT_EQ((got > 0) - (got < 0), (expected > 0) - (expected < 0))
                    << name << ": \"" << texts[a] << "\" against \"" << texts[b] << "\"";
            }
        }
    }
}

TEST(TextCollationKeys, LongTextsAndDigitRuns)
{
    CollationKeys keys{QLocale(QLocale::English)};
    const std::string longName(5000, 'x');
    const auto a = keys.add(longName + "2");
    const auto b = keys.add(longName + "10");
    const auto c = keys.add(longName + "10");
    EXPECT_LT(keys.compare(a, b), 0);
    EXPECT_EQ(keys.compare(b, c), 0);
    EXPECT_GT(keys.compare(b, a), 0);
}
