// The one cleaner of outside text: what it removes is checked code point by code point against
// Python's Unicode database, and the cuts against their character counts.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <QString>
#include <gtest/gtest.h>

#include "SorvelBase/Text/DisplayText.h"

using namespace sorvel;

namespace {

// An independent encoder: Qt's.
std::string utf8(char32_t cp)
{
    return QString::fromUcs4(&cp, 1).toStdString();
}

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

} // namespace

TEST(DisplayText, CleansControlsSeparatorsFormatCharactersAndInvalidBytes)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"ok\u202Egnp.exe\x1b[31m\tred\r\nline", "okgnp.exe[31m red  line"},
        {"bad \xff byte", "bad \uFFFD byte"},
        {"cut \xe2\x82 here", "cut \uFFFD\uFFFD here"},
        {"overlong \xc0\xaf slash", "overlong \uFFFD\uFFFD slash"},
        {"surrogate \xed\xa0\x80!", "surrogate \uFFFD\uFFFD\uFFFD!"},
        {"c1 \xc2\x9b" "31m", "c1 31m"},
        {"line\u2028para\u2029end", "line para end"},
        {"zero\u200Bwidth\uFEFFbom\u2066iso\u2069", "zerowidthbomiso"},
        {"soft\u00ADhyphen", "softhyphen"},
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        {"family \U0001F468\u200D\U0001F469\u200D\U0001F467", "family \U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"caf\u00e9 and cafe\u0301", "caf\u00e9 and cafe\u0301"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayText::cleaned(c.in), c.out) << c.in;
        EXPECT_EQ(DisplayText::cleaned(DisplayText::cleaned(c.in)), c.out) << "cleaning twice changes nothing";
    }
    EXPECT_EQ(DisplayText::lossyUTF8("a\xff\u202E"), "a\uFFFD\u202E");
}

// Every assigned code point: removed exactly when Python's database puts it in Cc, Cf, Zl or Zp, but
// for U+200C and U+200D; tabs and line breaks become a blank.
TEST(DisplayText, RemovesExactlyTheCategoriesPythonNames)
{
    FILE* peer = ::popen("/usr/bin/python3 -c \""
                         "import sys, unicodedata as u\n"
                         "for c in range(0x110000):\n"
                         "    k = u.category(chr(c))\n"
                         "    if k not in ('Cn', 'Cs'): print(c, int(k in ('Cc', 'Cf', 'Zl', 'Zp')))\n"
                         "\"",
                         "r");
    ASSERT_NE(peer, nullptr);
    char line[64];
    int checked = 0;
    std::vector<std::string> wrong;
    while (std::fgets(line, sizeof line, peer) != nullptr) {
        unsigned long cp = 0;
        int removed = 0;
        std::istringstream(line) >> cp >> removed;
        const auto c = static_cast<char32_t>(cp);
        const bool breaks = c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 ||
                            c == 0x2028 || c == 0x2029;
        const bool joiner = c == 0x200C || c == 0x200D;
        const std::string expected = breaks ? " " : (removed && !joiner) ? "" : utf8(c);
        if (DisplayText::cleaned(utf8(c)) != expected) {
            wrong.push_back(std::to_string(cp));
        }
        ++checked;
    }
    EXPECT_EQ(::pclose(peer), 0);
    EXPECT_GT(checked, 100000);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " code points differ, first " << wrong.front();
}

TEST(DisplayText, CutsTextAtTheEndAndPathsInTheMiddle)
{
    EXPECT_EQ(DisplayText::sanitized(std::string(300, 'x')), std::string(199, 'x') + "…");
    EXPECT_EQ(DisplayText::sanitized(std::string(200, 'y')), std::string(200, 'y'));
    // Characters, not bytes, are counted: 200 three-byte characters stay whole.
    EXPECT_EQ(DisplayText::sanitized(repeated("€", 200)), repeated("€", 200));
    EXPECT_EQ(DisplayText::sanitized(repeated("€", 201)), repeated("€", 199) + "…");
    // What is removed is not counted.
    EXPECT_EQ(DisplayText::sanitized(repeated("a\u202E", 200)), std::string(200, 'a'));

    const std::string path = "/srv/" + std::string(10000, 'n') + "/report.pdf";
    const std::string shown = DisplayText::shortenedPath(path);
    EXPECT_EQ(shown, "/srv/" + std::string(94, 'n') + "…" + std::string(89, 'n') + "/report.pdf");
    EXPECT_EQ(DisplayText::shortenedPath("/a/b\nc"), "/a/b c");
    EXPECT_EQ(DisplayText::cleaned(path), path) << "cleaning alone never cuts";

    EXPECT_EQ(DisplayText::quoted("a\u202Eb"), "“ab”");
    EXPECT_EQ(DisplayText::quoted(std::string(250, 'q')), "“" + std::string(199, 'q') + "…”");
}

TEST(DisplayText, NamesShowTheirControlAndDirectionalCharactersAsPlaceholders)
{
    struct Case {
        std::string name;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"report.pdf", "report.pdf"},
        {"\u202Egnp.exe", "\uFFFDgnp.exe"},
        {"invoice \u202Efdp.exe", "invoice \uFFFDfdp.exe"},
        {"a\u202Ab\u202Bc\u202Cd\u202De", "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe"},
        {"\u2066x\u2067y\u2068z\u2069", "\uFFFDx\uFFFDy\uFFFDz\uFFFD"},
        {"\u200Emark\u200F", "\uFFFDmark\uFFFD"},
        {"tab\there\nline\x1b", "tab\uFFFDhere\uFFFDline\uFFFD"},
        // Letters of right-to-left scripts, joiners and invalid bytes are left as they are shown anyway.
        {"\u05E9\u05DC\u05D5\u05DD.txt", "\u05E9\u05DC\u05D5\u05DD.txt"},
        {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
        {"caf\xE9", "caf\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DisplayText::visibleName(c.name), c.shown) << c.name;
    }
}
