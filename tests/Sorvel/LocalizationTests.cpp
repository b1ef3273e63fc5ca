// The interface language: which language an override and the system's preferences choose, the table
// installed for every module's texts, QString arguments, translation files whose messages keep their
// keys' placeholders and reach the program, and a translation for each text the sources pass to L(...).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeySequence>
#include <QLocale>
#include <QMimeDatabase>
#include <QTreeView>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include "Sorvel/Commands/PaneMenuValidation.h"
#include "Sorvel/Operations/CommandSupport.h"
#include "Sorvel/Operations/DeletionCommands.h"
#include "Sorvel/Operations/OperationCenter.h"
#include "Sorvel/State/Localization.h"
#include "Sorvel/State/Translations.h"
#include "Sorvel/Transfers/ProgressDetails.h"
#include "Sorvel/Widgets/FileDialogLocale.h"
#include "SorvelBase/Format/Format.h"
#include "SorvelBase/Settings/Settings.h"
#include "SorvelCore/Engine/Model/DataLossManifest.h"
#include "SorvelDiskUsage/Categories/DiskUsageLocalization.h"
#include "SorvelDiskUsage/Categories/FileCategory.h"
#include "SorvelDiskUsageUI/Text/DiskUsageUILocalization.h"
#include "SorvelDiskUsageUI/Text/ProgressFormatting.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::app;

namespace {

// The placeholders of a template as (argument index, kind) pairs, sorted, so that a translation that
// reorders its values with "%N$" still matches its key.
std::vector<std::pair<int, char>> placeholders(const std::string& text)
{
    // A lone "%" that starts no conversion is copied as it stands, so it counts as a placeholder of its
    // own: a translation that loses the second "%" of a "%%" no longer matches its key.
    static const std::regex conversion(R"(%%|%(?:(\d+)\$)?(?:\.\d+)?[lqzjth]*([@sdiufFeEgG])|%)");
    std::vector<std::pair<int, char>> found;
    // Counts the placeholders that carry no number. It doesn't move for numbered ones, so "%@ %d"
    // and "%2$d %1$@" both come out as (0, '@'), (1, 'd') once sorted.
    int next = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), conversion), end; it != end; ++it) {
        const auto& match = *it;
        // "%%" prints a percent sign and takes no argument, so it isn't recorded. The pattern
        // lists it first; otherwise its two signs would match as two lone ones.
        if (match.str() == "%%") {
            continue;
        }
        // The index -1 can't be that of an argument, so a lone sign is never taken for a real
        // placeholder, and it sorts ahead of them all.
        if (match.str() == "%") {
            found.emplace_back(-1, '%');
            continue;
        }
        // The conversion letter is reduced to a group, and the pattern has already dropped
        // precision and length modifiers. A translation may therefore write "%s" for "%@" or
        // "%lld" for "%d" and still match, but "%d" in place of "%.1f" does not.
        char kind = match[2].str()[0];
        char group = std::string_view("@s").find(kind) != std::string_view::npos    ? '@'
                     : std::string_view("diu").find(kind) != std::string_view::npos ? 'd'
                                                                                    : 'f';
        // Written positions count from one and indices from zero, so "%2$@" gives 1. An unnumbered
        // placeholder takes the next free index in reading order.
        int index = match[1].matched ? std::stoi(match[1].str()) - 1 : next++;
        found.emplace_back(index, group);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The text of a literal's body with its escapes decoded as the compiler decodes them.
std::string decoded(std::string_view body)
{
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A backslash as the last character has nothing to escape and is copied as it stands,
        // which also keeps the read of the next character inside the body.
        if (body[i] != '\\' || i + 1 == body.size()) {
            out += body[i];
            continue;
        }
        char escape = body[++i];
        if (escape == 'u' || escape == 'U' || escape == 'x') {
            std::size_t digits = escape == 'u' ? 4 : escape == 'U' ? 8 : 0;
            std::size_t length = 0;
            while (i + 1 + length < body.size() &&
                   std::isxdigit(static_cast<unsigned char>(body[i + 1 + length])) &&
                   (digits == 0 || length < digits)) {
                ++length;
            }
            // std::stoul throws when it gets no digits, so the escape needs at least one hex digit
            // after its letter, as it has in source that compiles.
            auto value =
                static_cast<char32_t>(std::stoul(std::string(body.substr(i + 1, length)), nullptr, 16));
            out += escape == 'x' ? std::string(1, static_cast<char>(value))
                                 : QString::fromUcs4(&value, 1).toStdString();
            // The index still stands on the escape letter. Adding the digits puts it on the last
            // of them, and the loop's own step then reaches the next character.
            i += length;
            continue;
        }
        // An escape missing from this table stands for the character itself, which covers \", \'
        // and \\.
        static const std::map<char, char> simple{{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'0', '\0'}};
        auto it = simple.find(escape);
        out += it == simple.end() ? escape : it->second;
    }
    return out;
}

// The English texts a C++ source passes to L(...) as literals: comments, character literals and raw
// strings are skipped, and adjacent literals are joined as the compiler joins them.
std::vector<std::string> localizedLiterals(std::string_view source)
{
    // The scanner first turns the source into tokens, then looks for a pattern among them. The
    // kind is kept beside the text because a literal holding "(" has the same text as an opening
    // parenthesis. A literal's text is its decoded body without the quotes.
    struct Token {
        enum Kind { word, literal, punctuation } kind;
        std::string text;
    };
    std::vector<Token> tokens;
    auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
    // The end of a quoted literal opening at `start`, past its closing quote.
    auto closing = [&](std::size_t start) {
        std::size_t i = start + 1;
        while (i < source.size() && source[i] != source[start]) {
            // A backslash takes the next character with it, so an escaped quote doesn't end the
            // literal.
            i += source[i] == '\\' ? 2 : 1;
        }
        // The step of two can pass the end of the source, and so can the step over the closing
        // quote when there is none. The clamp keeps the result a valid position.
        return std::min(i + 1, source.size());
    };
    for (std::size_t i = 0; i < source.size();) {
        // The order of the branches matters. Comments go first, so that quotes inside them open
        // nothing. Numbers go before words, because identifier() accepts digits as well, and they
        // must be taken whole: the first separator in 1'000'000 would otherwise open a character
        // literal and swallow the code after it.
        char c = source[i];
        if (source.substr(i, 2) == "//") {
            // find() gives npos for a comment on the last line without a line break, and the clamp
            // turns that into the end of the source.
            i = std::min(source.find('\n', i), source.size());
        } else if (source.substr(i, 2) == "/*") {
            auto end = source.find("*/", i + 2);
            i = end == std::string_view::npos ? source.size() : end + 2;
        } else if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            // A number, with its digit separators ("1'000'000") and suffixes.
            while (i < source.size() && (identifier(source[i]) || source[i] == '\'' || source[i] == '.')) {
                ++i;
            }
        } else if (identifier(c)) {
            // The word is read to its end, so "CL" stays one word and its last letter is not
            // mistaken for a call of L.
            std::size_t start = i;
            while (i < source.size() && identifier(source[i])) {
                ++i;
            }
            auto word = source.substr(start, i - start);
            if (i < source.size() && source[i] == '"' && word.ends_with('R')) {
                // A raw string ends at its own delimiter, not at the next quote. For R"x(...)x"
                // the text between the quote and the parenthesis is "x", so the end searched for
                // is )x" and quotes before it are passed over.
                auto open = source.find('(', i);
                auto close = ")" + std::string(source.substr(i + 1, open - i - 1)) + "\"";
                auto end = source.find(close, open);
                i = end == std::string_view::npos ? source.size() : end + close.size();
                // The raw string leaves a token of another kind in its place. That keeps L(
                // followed by a raw string from matching, and keeps the literals on its two sides
                // from being joined.
                tokens.push_back({Token::punctuation, "raw"});
            } else {
                tokens.push_back({Token::word, std::string(word)});
            }
        } else if (c == '"') {
            std::size_t end = closing(i);
            // `end` lies past the closing quote, so the body is two characters shorter than the
            // span. For "ab" at position 0, `end` is 4 and the body is the two characters from
            // position 1.
            tokens.push_back({Token::literal, decoded(source.substr(i + 1, end - i - 2))});
            i = end;
        } else if (c == '\'') {
            // A character literal leaves no token at all, so L('c') becomes L, ( and ) and finds
            // no text.
            i = closing(i);
        } else {
            // White space leaves no token, so a line break between L, its parenthesis and its
            // literals makes no difference.
            if (std::isspace(static_cast<unsigned char>(c)) == 0) {
                tokens.push_back({Token::punctuation, std::string(1, c)});
            }
            ++i;
        }
    }
    std::vector<std::string> texts;
    // The bound is written as t + 2 < size and not as t < size - 2, because the size is unsigned
    // and the subtraction would wrap around with fewer than two tokens.
    for (std::size_t t = 0; t + 2 < tokens.size(); ++t) {
        // Three tokens in a row make a match: the word L, an opening parenthesis and a literal.
        // What stands before L is not looked at, so app::L("...") counts too. A declaration such
        // as L(std::string_view english) fails on the third token, which is a word.
        if (tokens[t].kind != Token::word || tokens[t].text != "L" || tokens[t + 1].text != "(" ||
            tokens[t + 1].kind != Token::punctuation || tokens[t + 2].kind != Token::literal) {
            continue;
        }
        std::string text;
        // Joining stops at the first token that is not a literal, usually the comma or the closing
        // parenthesis, so later arguments stay out of the text.
        for (std::size_t u = t + 2; u < tokens.size() && tokens[u].kind == Token::literal; ++u) {
            text += tokens[u].text;
        }
        texts.push_back(text);
    }
    return texts;
}

// One language's Qt Linguist file as the sources hold it.
struct TranslationFile {
    // One entry of the file. `source` is the English key that lookups use. `numerus` marks a text
    // whose wording depends on a count, and decides how many forms are expected.
    struct Message {
        std::string source;
        bool numerus = false;
        std::vector<std::string> forms; // one, or one per plural form of a counted text
    };
    std::string language;
    std::vector<Message> messages;
};

// Walks the XML as a stream and collects the messages of each context. Its checks are EXPECT and
// not ASSERT, because gtest's ASSERT macros need a function that returns void. If the file can't
// be opened, the failure is recorded and the result holds no messages.
TranslationFile readTranslationFile(const std::string& language)
{
    const auto path = std::filesystem::path(SORVEL_SOURCE_DIR) / "Sorvel/State/Translations" /
                      ("sorvel_" + language + ".ts");
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    TranslationFile result;
    QXmlStreamReader xml(&file);
    // readNextStartElement() steps into the current element's children and returns false at its
    // end tag. Each branch must therefore consume the element it was given, or the next call goes
    // on inside it.
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("TS")) {
            result.language = xml.attributes().value(QLatin1String("language")).toString().toStdString();
            continue; // into its contexts
        }
        if (xml.name() != QLatin1String("context")) {
            // Without the skip, the children of an unknown element would be read as if they stood
            // at this level.
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("name")) {
                // Every context in the file must carry the name the program looks its texts up
                // under.
                EXPECT_EQ(xml.readElementText().toStdString(), Translations::context);
                continue;
            }
            // Whatever a context holds besides its name is read as a message.
            TranslationFile::Message message;
            message.numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("source")) {
                    message.source = xml.readElementText().toStdString();
                } else if (xml.name() == QLatin1String("translation") && message.numerus) {
                    // A counted message nests its forms inside the translation element, one child
                    // for each plural form, and their order in the file is the order in `forms`.
                    while (xml.readNextStartElement()) {
                        message.forms.push_back(xml.readElementText().toStdString());
                    }
                } else if (xml.name() == QLatin1String("translation")) {
                    // Qt Linguist sets the type attribute on entries that are unfinished or no
                    // longer in use, so a finished translation has none.
                    EXPECT_TRUE(xml.attributes().value(QLatin1String("type")).isEmpty()) << message.source;
                    message.forms.push_back(xml.readElementText().toStdString());
                } else {
                    xml.skipCurrentElement();
                }
            }
            result.messages.push_back(std::move(message));
        }
    }
    // The loops above also end on malformed XML, so without this check a file broken halfway would
    // pass for a shorter one.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return result;
}

// Adds language switching to any gtest fixture. The base is a parameter so that a test needing the
// operations fixture can have both. Language and locale are state of the whole process, so a test
// changes them through its own settings store and the destructor puts them back.
template <typename Base> class LanguageTestOn : public Base {
protected:
    LanguageTestOn() : settings(dir / "Sorvel.conf") { SettingsKey::registerDefaults(settings); }
    // Back to English for the tests that run after these in the same process.
    ~LanguageTestOn() override
    {
        // With an empty override the preferred list decides, here English alone. The members still
        // exist while the destructor's body runs, so `settings` can be used. The default QLocale
        // is reset in a step of its own.
        settings.set(SettingsKey::languageOverride, std::string());
        LanguageOverride::apply(settings, {"en"});
        QLocale::setDefault(QLocale::c());
    }

    // The interface in `language`, "en" or "fr", with the locale of the United States or of France;
    // whether it is French.
    bool choose(const char* language)
    {
        // The preferred list passed to apply() is empty, so the override alone decides. The
        // default QLocale is then set to match, because expected texts such as "12,345" depend on
        // it as well as on the language.
        settings.set(SettingsKey::languageOverride, std::string(language));
        LanguageOverride::apply(settings, {});
        const bool french = std::string_view(language) == "fr";
        QLocale::setDefault(french ? QLocale(QLocale::French, QLocale::France)
                                   : QLocale(QLocale::English, QLocale::UnitedStates));
        return french;
    }

    // Must stay declared before `settings`: members are initialised in the order of their
    // declaration, and the store's path is built from this directory.
    sorvel::testing::ScratchDir dir;
    SettingsStore settings;
};

using InterfaceLanguageTest = LanguageTestOn<::testing::Test>;

} // namespace

TEST(LanguageOverride, ResolvesTheOverrideThenThePreferredLanguages)
{
    // `override` is an ordinary name here, since C++ gives the word a special meaning only in the
    // declaration of a member function.
    struct Case {
        const char* override;
        QStringList preferred;
        const char* expected;
    };
    // A set override decides alone. Otherwise the preferences are tried in order and the first one
    // with a table wins: "de-DE", "fr-CA", "en" gives "fr", because there is no German table.
    // Region, letter case and encoding don't count, so "fr_FR.UTF-8" and "FR" both give "fr".
    // "POSIX" is passed over for the "fr" after it, and English is left when nothing matches, as
    // with an empty list.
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
    // The preferred language is English in this step, so French can come only from the override.
    settings.set(SettingsKey::languageOverride, std::string("fr"));
    LanguageOverride::apply(settings, {"en-US"});
    EXPECT_EQ(LanguageOverride::interfaceLanguage(), "fr");
    // The two functions return different string types, QString and std::string, but must answer
    // from the same table.
    EXPECT_EQ(app::L("Quit Anyway"), QStringLiteral("Quitter quand même"));
    EXPECT_EQ(sorvel::L("Quit Anyway"), "Quitter quand même");
    EXPECT_EQ(app::L("%d operations are still in progress.", 3),
              QStringLiteral("3 opérations sont encore en cours."));
    // A text the table lacks comes back in English, formatted.
    EXPECT_EQ(app::L("%d files were left out.", 2), QStringLiteral("2 files were left out."));

    // Back to the system's language, English here.
    settings.set(SettingsKey::languageOverride, std::string());
    // "en-GB" counts as "en", and the texts must come back in English after French was in use, so
    // nothing of the earlier table may linger.
    LanguageOverride::apply(settings, {"en-GB"});
    EXPECT_EQ(LanguageOverride::interfaceLanguage(), "en");
    EXPECT_EQ(app::L("Quit Anyway"), QStringLiteral("Quit Anyway"));
    EXPECT_EQ(app::L("%d operations are still in progress.", 2),
              QStringLiteral("2 operations are still in progress."));

    // No override: the system's French applies.
    LanguageOverride::apply(settings, {"fr-BE", "en"});
    // The override is still empty from the step above, so the first preference decides, with its
    // region dropped.
    EXPECT_EQ(LanguageOverride::interfaceLanguage(), "fr");
    EXPECT_EQ(app::L("Let Them Finish"), QStringLiteral("Les laisser se terminer"));
}

TEST_F(InterfaceLanguageTest, TextArgumentsMayBeQStrings)
{
    // Only the number format is French here. The test chooses no interface language, and earlier
    // fixtures put English back, so the words stay English while 1.5 reads "1,5".
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(app::L("“%@” is %.1f MB, %@ left", QStringLiteral("naïve.txt"), 1.5, std::string("two")),
              QStringLiteral("“naïve.txt” is 1,5 MB, two left"));
    // "%%" comes out as one percent sign and takes no argument, so 40 goes to "%d".
    EXPECT_EQ(app::L("Paused — %d%% complete", 40), QStringLiteral("Paused — 40% complete"));
}

TEST_F(InterfaceLanguageTest, SizesReadInTheInterfaceLanguageWithEveryUnit)
{
    settings.set(SettingsKey::languageOverride, std::string("fr"));
    LanguageOverride::apply(settings, {"en-US"});
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    // Units step by 1,000. The precision grows with the unit: 1,500 bytes round to "2 ko", while
    // "1,5 Mo" keeps one decimal and "2,25 Go" two, and whole values show none. Zero takes the
    // singular in French. The last value is close to the largest unit a signed 64-bit count can
    // reach, about 9.2 Eo.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 octet"},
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
    // Pins the list of translated languages. English isn't in it although it has a file, so the
    // tests that need that file name it themselves. Adding a language means changing this line.
    EXPECT_EQ(Translations::languages(), std::vector<std::string>{"fr"});
    for (const auto& language : Translations::languages()) {
        auto file = readTranslationFile(language);
        EXPECT_EQ(file.language, language);
        // A file without messages would pass the loop below without a single check.
        ASSERT_FALSE(file.messages.empty());
        for (std::size_t m = 0; m < file.messages.size(); ++m) {
            const auto& message = file.messages[m];
            SCOPED_TRACE(language + ": " + message.source);
            // Sorted and without repeats, so that additions from different changes stay apart.
            if (m > 0) {
                // The comparison is strict, so a repeated source fails as well as a misplaced one.
                // std::string compares byte by byte: capitals sort before small letters, and texts
                // opening with a curly quote come after those opening with an ASCII character.
                EXPECT_LT(file.messages[m - 1].source, message.source);
            }
            // Two is the number of plural forms in French as in English. A language with more
            // forms would need its own number here.
            ASSERT_EQ(message.forms.size(), message.numerus ? 2u : 1u);
            for (const auto& form : message.forms) {
                EXPECT_FALSE(form.empty());
                // Each form is checked by itself, since a placeholder lost in the singular alone
                // would show only with a count of 0 or 1.
                EXPECT_EQ(placeholders(form), placeholders(message.source));
            }
        }
    }
    // Checks the helper itself: numbered placeholders are ordered by the argument they name, not
    // by where they stand in the text.
    EXPECT_EQ(placeholders("%2$@ then %1$d"), (std::vector<std::pair<int, char>>{{0, 'd'}, {1, '@'}}));
}

TEST(Translations, EnglishHoldsTheSingularOfEveryCountedText)
{
    auto english = readTranslationFile("en");
    EXPECT_EQ(english.language, "en");
    // The keys English treats as counted, gathered in the first loop and compared with the other
    // languages in the second.
    std::set<std::string> counted;
    for (const auto& message : english.messages) {
        SCOPED_TRACE(message.source);
        EXPECT_TRUE(message.numerus) << "English needs no translation of a text that is not counted";
        ASSERT_EQ(message.forms.size(), 2u);
        // The key is the form for more than one; a key that writes "(s)" for either reads "s" there.
        auto many = message.source;
        if (auto at = many.find("(s)"); at != std::string::npos) {
            many.replace(at, 3, "s");
        }
        // For the key "%d problem(s)" the second form must be "%d problems". A key without "(s)",
        // such as "Compressing %d items", must be repeated unchanged.
        EXPECT_EQ(message.forms[1], many);
        // Checking the singular is enough, because the second form has just been compared with the
        // key itself.
        EXPECT_EQ(placeholders(message.forms[0]), placeholders(message.source));
        counted.insert(message.source);
    }
    for (const auto& language : Translations::languages()) {
        for (const auto& message : readTranslationFile(language).messages) {
            // A message must be counted in both languages or in neither; otherwise one of them
            // would have no separate wording for a single item.
            EXPECT_EQ(message.numerus, counted.contains(message.source)) << language << ": " << message.source;
        }
    }
}

TEST_F(InterfaceLanguageTest, ACountedTextTakesTheFormOfItsCount)
{
    // `text` is a plain function pointer, which works because the lambdas below capture nothing.
    // Each call looks the text up again in the language set at that moment.
    struct Case {
        const char* language;
        QString (*text)(std::int64_t);
        std::vector<std::pair<std::int64_t, QString>> forms;
    };
    const Case cases[] = {
        {"en",
         [](std::int64_t n) { return app::L("Compressing %d items", n); },
         {{0, QStringLiteral("Compressing 0 items")},
          {1, QStringLiteral("Compressing 1 item")},
          {2, QStringLiteral("Compressing 2 items")}}},
        {"fr",
         [](std::int64_t n) { return app::L("Compressing %d items", n); },
         {{0, QStringLiteral("Compression de 0 élément")},
          {1, QStringLiteral("Compression de 1 élément")},
          {2, QStringLiteral("Compression de 2 éléments")}}},
        // A count given as a Count is written with the locale's grouping and still chooses the form.
        {"en",
         [](std::int64_t n) { return app::L("Moving %@ items again", Count{n}); },
         {{1, QStringLiteral("Moving 1 item again")}, {12345, QStringLiteral("Moving 12,345 items again")}}},
        {"fr",
         [](std::int64_t n) { return QString::fromStdString(sorvel::L("Moving %@ items again", Count{n})); },
         {{1, QStringLiteral("Nouveau déplacement de 1 élément")},
          {12345, QStringLiteral("Nouveau déplacement de 12\u202f345 éléments")}}},
    };
    for (const auto& c : cases) {
        settings.set(SettingsKey::languageOverride, std::string(c.language));
        LanguageOverride::apply(settings, {});
        QLocale::setDefault(QLocale(std::string_view(c.language) == "fr" ? QLocale::French : QLocale::English,
                                    std::string_view(c.language) == "fr" ? QLocale::France
                                                                         : QLocale::UnitedStates));
        for (const auto& [count, expected] : c.forms) {
            EXPECT_EQ(c.text(count), expected) << c.language << " " << count;
        }
    }
    // A text that is not counted keeps its one translation whatever number it is given.
    EXPECT_EQ(app::L("%d operations are still in progress.", 3), QStringLiteral("3 opérations sont encore en cours."));
}

// The counted texts of the windows, made as the windows make them, in both languages: one for 0 and 1
// in French, one for 1 in English, and the count written with the locale's grouping.
TEST_F(InterfaceLanguageTest, TheWindowsCountedTextsReadInTheFormOfTheirCount)
{
    using diskusage::DiskUsageUILocalization::formatCounted;
    // Done and total are the same number, so one count fixes the whole text, as in "2 / 2 items".
    // The items text is optional, and a missing one is read as empty.
    const auto transferItems = [](std::int64_t n) {
        TransferProgress progress;
        progress.itemsDone = n;
        progress.itemsTotal = n;
        return ProgressDetails::texts(progress, std::nullopt, std::nullopt, std::nullopt).items.value_or("");
    };
    // The details join several facts with a middle dot. The scan case below cuts out the first
    // part, the item count, so the others don't matter to it.
    const auto scanned = [](std::int64_t n) {
        diskusage::ScanProgress progress;
        progress.itemsScanned = n;
        return QString::fromStdString(diskusage::ProgressFormatting::details(progress));
    };
    // `text` is a function rather than a ready string because it must run after the language has
    // been chosen.
    struct Case {
        const char* what;
        std::function<QString(std::int64_t)> text;
        // English for 1 and 2, French for 0, 1 and 12,345.
        std::vector<QString> english;
        std::vector<QString> french;
    };
    const Case cases[] = {
        {"problems",
         [](std::int64_t n) { return app::L("%d problem(s)", Count{n}); },
         {"1 problem", "2 problems"},
         {"0 problème", "1 problème", "12\u202f345 problèmes"}},
        {"done with problems",
         [](std::int64_t n) { return app::L("Done with %d problem(s)", Count{n}); },
         {"Done with 1 problem", "Done with 2 problems"},
         {"Terminé avec 0 problème", "Terminé avec 1 problème", "Terminé avec 12\u202f345 problèmes"}},
        {"operations in progress",
         [](std::int64_t n) { return app::L("%d operation(s) in progress", Count{n}); },
         {"1 operation in progress", "2 operations in progress"},
         {"0 opération en cours", "1 opération en cours", "12\u202f345 opérations en cours"}},
        {"status bar selection",
         [](std::int64_t n) { return app::L("%@ selected", Count{n}); },
         {"1 selected", "2 selected"},
         {"0 sélectionné", "1 sélectionné", "12\u202f345 sélectionnés"}},
        {"status bar operations",
         [](std::int64_t n) { return app::L("%d operation(s)", Count{n}); },
         {"1 operation", "2 operations"},
         {"0 opération", "1 opération", "12\u202f345 opérations"}},
        {"transfer items",
         transferItems,
         {"1 / 1 item", "2 / 2 items"},
         {"", "1 / 1 élément", "12\u202f345 / 12\u202f345 éléments"}},
        {"unreadable",
         [](std::int64_t n) {
             return QString::fromStdString(formatCounted("banner.unreadable", {Count{n}}));
         },
         {"1 item could not be read; its space is not counted in the folders.",
          "2 items could not be read; their space is not counted in the folders."},
         {"0 élément n’a pas pu être lu\u00a0; son espace n’est pas compté dans les dossiers.",
          "1 élément n’a pas pu être lu\u00a0; son espace n’est pas compté dans les dossiers.",
          "12\u202f345 éléments n’ont pas pu être lus\u00a0; leur espace n’est pas compté dans les "
          "dossiers."}},
        {"rows",
         [](std::int64_t n) { return QString::fromStdString(formatCounted("outline.rowCount", {Count{n}})); },
         {"1 row", "2 rows"},
         {"0 ligne", "1 ligne", "12\u202f345 lignes"}},
        {"transfer title",
         [](std::int64_t n) {
             // The destination is a local folder, and the title shows just the last part of its
             // path, "Archive".
             return OperationCenter::transferTitle(core::FileOperationKind::copy, static_cast<std::size_t>(n),
                                                   std::nullopt, std::nullopt, FileLocation::local("/tmp/Archive"));
         },
         {"Copying 1 item to \u201cArchive\u201d", "Copying 2 items to \u201cArchive\u201d"},
         {"Copie de 0 élément vers «\u00a0Archive\u00a0»", "Copie de 1 élément vers «\u00a0Archive\u00a0»",
          "Copie de 12\u202f345 éléments vers «\u00a0Archive\u00a0»"}},
        {"data loss in a replaced folder",
         [](std::int64_t n) {
             // One entry with one byte, so the folder count and the size stay singular while the
             // number of lost items varies. This shows that each count in the sentence picks its
             // form by itself.
             core::DataLossManifest manifest;
             manifest.entries.push_back(
                 {FileLocation::local("/tmp/Archive"), core::DataLossKind::replacedFolder(n), 1});
             return QString::fromStdString(manifest.localizedSummary());
         },
         {"1 folder replaced: 1 item lost \u2014 1 byte", "1 folder replaced: 2 items lost \u2014 1 byte"},
         {"1 dossier remplacé\u00a0: 0 élément perdu \u2014 1 octet", "1 dossier remplacé\u00a0: 1 élément perdu \u2014 1 octet",
          "1 dossier remplacé\u00a0: 12\u202f345 éléments perdus \u2014 1 octet"}},
        {"scan progress",
         [&](std::int64_t n) { return scanned(n).section(QStringLiteral(" \u00B7 "), 0, 0); },
         {"1 item", "2 items"},
         {"0 élément", "1 élément", "12\u202f345 éléments"}},
    };
    // Expected texts are matched to these counts by position. `english` may hold no more than two
    // entries and `french` no more than three, or the loop below would read past the arrays.
    const std::int64_t englishCounts[] = {1, 2};
    const std::int64_t frenchCounts[] = {0, 1, 12345};
    for (const auto& c : cases) {
        for (auto language : {"en", "fr"}) {
            const bool french = choose(language);
            const auto& expected = french ? c.french : c.english;
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const auto count = french ? frenchCounts[i] : englishCounts[i];
                // An empty expectation means no check for that count; the transfer items use it
                // for 0.
                if (!expected[i].isEmpty()) {
                    EXPECT_EQ(c.text(count), expected[i]) << c.what << ", " << language << ", " << count;
                }
            }
        }
    }
}

// Every count the windows show is written in the number format of the language shown, as the status
// bar's is: the question before a permanent deletion, the Rename item of a large selection, a finished
// transfer's card.
class WindowCountsTest : public LanguageTestOn<sorvel::testing::OperationsTest> {
protected:
    // As a member of the derived class it is created after the base fixtures are set up, and
    // destroyed before they are taken down and the language is reset.
    OperationCenter center;
};

TEST_F(WindowCountsTest, CountsReadInTheNumberFormatOfTheLanguage)
{
    // The items exist in memory only and no files are created for them. The number is above
    // 100,000 so that grouping shows in both languages.
    std::vector<FileItem> selected(100001);
    for (std::size_t i = 0; i < selected.size(); ++i) {
        selected[i].name = "file-" + std::to_string(i);
        selected[i].location = FileLocation::local(dir / selected[i].name);
    }
    const auto deletionQuestion = [&] {
        // The lambda runs once for each language, and without clearing, front() would still return
        // the question from the first run.
        questions.alerts.clear();
        // The answer must be in place before the command runs, because the question is asked and
        // recorded during that call.
        questions.responses = {Alert::firstButton + 1}; // Cancel: nothing is deleted
        center.deletionCommands().deletePermanently(selected, nullptr);
        // If no question was asked, the empty string makes the comparison fail, where front() on
        // an empty list would be undefined behaviour.
        return questions.alerts.empty() ? QString() : questions.alerts.front().message;
    };
    const auto renameItem = [] {
        PaneMenuFacts facts;
        facts.count = 100001;
        facts.canRenameAsBatch = true;
        CommandState state;
        // validate() writes its result into `state`. A title that was not set is read as empty
        // below and fails the comparison.
        PaneMenuValidation::validate(Command::renameSelection, facts, state);
        return state.title.value_or(QString());
    };
    const auto finishedCard = [] {
        // The summary puts the item count before a dash and more text after it, so the first
        // section is the count with its noun.
        return CommandSupport::itemsSummary(8118, 2'000'000).section(QStringLiteral(" \u2014 "), 0, 0);
    };
    struct Case {
        const char* what;
        std::function<QString()> text;
        QString english;
        QString frenchNumber;
    };
    const Case cases[] = {
        {"permanent deletion", deletionQuestion, QStringLiteral("Delete 100,001 items permanently?"),
         QStringLiteral("100\u202f001")},
        {"rename", renameItem, QStringLiteral("Rename 100,001 Items\u2026"), QStringLiteral("100\u202f001")},
        {"finished card", finishedCard, QStringLiteral("8,118 items"), QStringLiteral("8\u202f118")},
    };
    for (const auto& c : cases) {
        for (auto language : {"en", "fr"}) {
            const bool french = choose(language);
            const QString text = c.text();
            if (french) {
                // French is checked for the number and the noun, not the full sentence, so
                // rewording a translation doesn't break this test.
                EXPECT_TRUE(text.contains(c.frenchNumber) && text.contains(QStringLiteral("éléments")))
                    << c.what << ": " << text.toStdString();
            } else {
                EXPECT_EQ(text, c.english) << c.what;
            }
        }
    }
}

// Beside the program's own texts, the texts Qt writes (the file dialog's, the names of keys in menus)
// and the disk-usage module's category and pseudo-item names follow the interface language.
TEST_F(InterfaceLanguageTest, QtsTextsAndTheDiskUsageNamesFollowTheInterfaceLanguage)
{
    // Qt's translators are installed on the application object, so without one the texts below
    // could not change language.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    struct Case {
        const char* what;
        std::function<QString()> text;
        QString english;
        QString french;
    };
    const auto category = [](diskusage::FileCategory c) {
        // The inner lambda copies `c`, because it runs long after the call that made it has
        // returned.
        return [c] { return QString::fromStdString(diskusage::localizedName(c)); };
    };
    const Case cases[] = {
        {"a key's name", [] { return QKeySequence(Qt::Key_Delete).toString(QKeySequence::NativeText); },
         "Del", "Suppr"},
        {"the file dialog", [] { return QCoreApplication::translate("QFileDialog", "Look in:"); },
         "Look in:", "Voir dans :"},
        {"a standard button", [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); },
         "Cancel", "Annuler"},
        {"videos", category(diskusage::FileCategory::videos), "Videos", "Vidéos"},
        {"developer", category(diskusage::FileCategory::developer), "Developer", "Développement"},
        {"other", category(diskusage::FileCategory::other), "Other", "Autres"},
        {"hidden space",
         [] { return QString::fromStdString(diskusage::DiskUsageLocalization::string("pseudo.hidden")); },
         "Hidden Space", "Espace masqué"},
    };
    // French comes first, so the English round also shows that Qt's French texts are gone again
    // after switching back.
    for (auto language : {"fr", "en"}) {
        settings.set(SettingsKey::languageOverride, std::string(language));
        LanguageOverride::apply(settings, {});
        for (const auto& c : cases) {
            EXPECT_EQ(c.text(), std::string_view(language) == "fr" ? c.french : c.english)
                << c.what << ", " << language;
        }
    }
}

// Qt's file dialog lists a folder in the interface language, whatever the system's locale (C here): the
// kinds of its Type column, its sizes and its dates read in French, with no English left.
TEST_F(InterfaceLanguageTest, QtsFileDialogListsInTheInterfaceLanguage)
{
    // The dialog is a widget and needs a QApplication, and the same pointer is dereferenced
    // further down.
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    // A folder of its own: the fixture's settings file beside them would be a third row.
    const std::string listed = dir / "listed";
    ::mkdir(listed.c_str(), 0755);
    ::mkdir((listed + "/Photos").c_str(), 0755);
    {
        // The enclosing block closes the file before its times are set. Data written out on
        // closing would otherwise change the modification time again.
        std::ofstream notes(listed + "/notes.txt");
        // 6,461 bytes are 6.31 KiB (6461 / 1024 = 6.3096), a size with decimals, so the decimal
        // comma shows.
        notes << std::string(6461, 'n');
    }
    const QDateTime december(QDate(2023, 12, 27), QTime(11, 0));
    // The first entry is the access time and the second the modification time. Fixing both makes
    // the date column predictable.
    const timespec times[2] = {{december.toSecsSinceEpoch(), 0}, {december.toSecsSinceEpoch(), 0}};
    for (auto name : {"notes.txt", "Photos"}) {
        ::utimensat(AT_FDCWD, (listed + "/" + name).c_str(), times, 0);
    }
    settings.set(SettingsKey::languageOverride, std::string("fr"));
    LanguageOverride::apply(settings, {});
    // Done before the dialog is created, so that the dialog is built with the French locale
    // already in place.
    app::FileDialogLocale::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));

    QFileDialog dialog(nullptr, QString(), QString::fromStdString(listed));
    // A native dialog would have no Qt tree view inside it for the search below to find.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(list, nullptr);
    // A row's columns by its name; the list is read off the main thread.
    std::map<std::string, QStringList> rows;
    const bool allListed = sorvel::testing::runEventsUntil([&] {
        rows.clear();
        // Fetched again on every try, since the model fills in while the event loop runs and an
        // older index may no longer hold.
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row) {
            QStringList columns;
            // Column 0 is the name and serves as the key; columns 1 to 3 are size, kind and date,
            // stored at positions 0 to 2.
            for (int column = 1; column < 4; ++column) {
                columns << list->model()->index(row, column, root).data().toString();
            }
            rows[list->model()->index(row, 0, root).data().toString().toStdString()] = columns;
        }
        // Each row's facts arrive on their own: a folder's kind and date, a file's size too.
        return rows.size() == 2 && !rows["notes.txt"].value(0).isEmpty() &&
               std::all_of(rows.begin(), rows.end(), [](const auto& row) {
                   return !row.second.value(1).isEmpty() && !row.second.value(2).isEmpty();
               });
    });
    ASSERT_TRUE(allListed) << rows.size();
    const QLocale french(QLocale::French, QLocale::France);
    // Worked out with QLocale instead of written down, since the short date format comes from Qt's
    // locale data.
    const QString date = french.toString(december, QLocale::ShortFormat);
    const auto shown = [&](const char* name) { return rows[name].join(QStringLiteral(" | ")).toStdString(); };
    EXPECT_EQ(rows["Photos"], (QStringList{QString(), QStringLiteral("Dossier"), date})) << shown("Photos");
    // The kind is the file type's description in French, as Qt writes it.
    const QString plainText = QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment();
    // This literal proves that the description really is French. Without it, the row check below
    // would also pass with English on both sides.
    EXPECT_EQ(plainText, QStringLiteral("document texte brut"));
    EXPECT_EQ(rows["notes.txt"], (QStringList{french.formattedDataSize(6461), plainText, date})) << shown("notes.txt");
    // The expected size above comes from QLocale, so the number and unit are also checked as
    // literals. The character between them is left open.
    EXPECT_TRUE(rows["notes.txt"].value(0).startsWith(QStringLiteral("6,31")) &&
                rows["notes.txt"].value(0).endsWith(QStringLiteral("Kio")))
        << rows["notes.txt"].value(0).toStdString();
}

TEST(Translations, TheProgramCarriesEveryMessageOfTheFiles)
{
    auto files = Translations::languages();
    // languages() leaves English out, but the program must carry the singulars from its file too.
    files.push_back("en");
    for (const auto& language : files) {
        for (const auto& message : readTranslationFile(language).messages) {
            SCOPED_TRACE(language + ": " + message.source);
            if (message.numerus) {
                // 1 and 2 pick the first and second form in both English and French, which zero
                // would not.
                EXPECT_EQ(Translations::lookup(language, message.source, 1), message.forms[0]);
                EXPECT_EQ(Translations::lookup(language, message.source, 2), message.forms[1]);
            } else {
                // A text that is not counted must be found without a count, and any count given
                // with it must change nothing.
                EXPECT_EQ(Translations::lookup(language, message.source), message.forms[0]);
                EXPECT_EQ(Translations::lookup(language, message.source, 7), message.forms[0]);
            }
        }
        // An unknown text gives no value rather than the key, so a caller can tell a missing
        // translation from one that equals its key.
        EXPECT_EQ(Translations::lookup(language, "No such text in any file"), std::nullopt);
    }
    EXPECT_EQ(Translations::translator("de"), nullptr);
}

TEST(Translations, TheSourceScannerReadsLiteralsAsTheCompilerDoes)
{
    struct Case {
        const char* source;
        std::vector<std::string> texts;
    };
    // The odd cases check what must not be taken: texts in comments, the quote in a character
    // literal, a call inside a raw string. The last source has four near misses, namely a longer
    // word ending in L, a variable, a character literal and a declaration. None of them may yield
    // a text.
    const Case cases[] = {
        {R"(label->setText(L("Quit Anyway"));)", {"Quit Anyway"}},
        {"return L(\"A long text \"\n        \"over two lines\", count);", {"A long text over two lines"}},
        {R"(title = L("Copy \u201c%@\u201d", name);)", {"Copy \u201c%@\u201d"}},
        {R"(L( "\"quoted\" \\ back\tslash\x41" ))",
         {"\"quoted\" \\ back\tslash"
          "A"}},
        {R"(sorvel::L("qualified"); app::L("too");)", {"qualified", "too"}},
        {"// L(\"commented out\")\n/* L(\"also\") */ x = 1'000'000; c = '\"'; L(\"after\")", {"after"}},
        {"s = R\"x(L(\"inside a raw string\"))x\"; L(\"outside\")", {"outside"}},
        {R"(CL("not ours"); L(variable); L('c'); QString L(std::string_view english);)", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(localizedLiterals(c.source), c.texts);
    }
}

TEST(Translations, EveryTextTheSourcesLocalizeHasATranslation)
{
    const std::filesystem::path root = SORVEL_SOURCE_DIR;
    // The files are kept so that a failure can name a place where the text is used. A text gets
    // its entry together with its first file, so no set here is empty.
    std::map<std::string, std::set<std::string>> sites; // text → files that pass it to L(...)
    for (const auto& module : std::filesystem::directory_iterator(root)) {
        // The folders directly under the root whose names start with "Sorvel" are scanned. The
        // tests folder stays out, as its calls include texts that have no translation on purpose,
        // such as "%d files were left out."
        if (!module.is_directory() || !module.path().filename().string().starts_with("Sorvel")) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(module.path())) {
            auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) {
                continue;
            }
            std::ifstream file(entry.path(), std::ios::binary);
            std::stringstream content;
            content << file.rdbuf();
            // The scanner returns strings of its own rather than views, so they don't depend on
            // the temporary passed in.
            for (auto& text : localizedLiterals(content.str())) {
                sites[text].insert(std::filesystem::relative(entry.path(), root).string());
            }
        }
    }
    // The scan reached the sources: a text of the shell and one of a lower module.
    ASSERT_TRUE(sites.contains("Quit Anyway"));
    // Both checks are ASSERT because an empty or partial scan would leave the loop below with
    // little to look up, and it would pass.
    ASSERT_TRUE(sites.contains("Try again."));
    for (const auto& language : Translations::languages()) {
        for (const auto& [text, files] : sites) {
            // A missing text is reported with one file that uses it and with a message block ready
            // to paste. EXPECT lets the loop go on, so one run lists every gap.
            EXPECT_TRUE(Translations::lookup(language, text).has_value())
                << language << " lacks \"" << text << "\" (" << *files.begin() << "); add to "
                << "Sorvel/State/Translations/sorvel_" << language << ".ts:\n    <message>\n        <source>"
                << text << "</source>\n        <translation></translation>\n    </message>";
        }
    }
}
