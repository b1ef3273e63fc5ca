// Batch-rename rules: the names each rule gives, every check over the whole batch, and the name key
// against Python's unicodedata as the oracle.
#include <gtest/gtest.h>

#include "SorvelCore/Rename/BatchRename.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel::core;
using namespace sorvel::core::BatchRename;
using sorvel::testing::runTool;

namespace {

std::vector<Entry> files(std::initializer_list<const char*> names, bool isFolder = false)
{
    std::vector<Entry> out;
    for (auto* name : names) {
        out.push_back({name, isFolder});
    }
    return out;
}

std::vector<std::string> namesOf(const Result& result)
{
    if (auto* problem = std::get_if<Problem>(&result)) {
        ADD_FAILURE() << "unexpected problem with " << problem->name;
        return {};
    }
    return std::get<std::vector<std::string>>(result);
}

std::optional<Problem> problemOf(const Result& result)
{
    if (auto* problem = std::get_if<Problem>(&result)) {
        return *problem;
    }
    return std::nullopt;
}

TEST(BatchRenameNames, EmptyBatchGivesNoNames)
{
    EXPECT_TRUE(namesOf(newNames({}, Change::format("Photo", 1), {})).empty());
}

TEST(BatchRenameNames, FormatPadsToTheWidthOfTheLastCounter)
{
    std::vector<Entry> twelve;
    for (char c = 'a'; c < 'a' + 12; ++c) {
        twelve.push_back({std::string(1, c) + ".jpg", false});
    }
    auto names = namesOf(newNames(twelve, Change::format("Photo", 1), {}));
    ASSERT_EQ(names.size(), 12u);
    EXPECT_EQ(names.front(), "Photo 01.jpg");
    EXPECT_EQ(names[8], "Photo 09.jpg");
    EXPECT_EQ(names.back(), "Photo 12.jpg");

    std::vector<Entry> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back({"dir" + std::to_string(i), true});
    }
    auto fromZero = namesOf(newNames(ten, Change::format("Photo", 0), {}));
    EXPECT_EQ(fromZero.front(), "Photo 0");
    EXPECT_EQ(fromZero.back(), "Photo 9");

    EXPECT_EQ(namesOf(newNames(files({"x", "y"}, true), Change::format("Photo", 9), {})),
              (std::vector<std::string>{"Photo 09", "Photo 10"}));
}

struct NameCase {
    Entry entry;
    Change change;
    std::string expected;
};

TEST(BatchRenameNames, RulesTouchTheBaseOnly)
{
    const std::vector<NameCase> cases = {
        {{"IMG_1.JPG", false}, Change::replace("img", "pic"), "pic_1.JPG"},
        {{"img.img", false}, Change::replace("img", "pic"), "pic.img"},
        {{"same.txt", false}, Change::replace("", "pic"), "same.txt"},
        {{"Report.final", true}, Change::add("-old", false), "Report.final-old"},
        {{"Report.final", false}, Change::add("-old", false), "Report-old.final"},
        {{"Report.final", false}, Change::add("new-", true), "new-Report.final"},
        {{".profile", false}, Change::add("-bak", false), ".profile-bak"},
        {{"trailing.", false}, Change::add("-x", false), "trailing.-x"},
        {{"a.tar.gz", false}, Change::format("Backup", 1), "Backup 1.gz"},
        {{"\xC3\x84pfel.txt", false}, Change::replace("\xC3\xA4", "A"), "Apfel.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(namesOf(newNames({c.entry}, c.change, {})), std::vector<std::string>{c.expected}) << c.entry.name;
    }
}

struct ProblemCase {
    const char* label;
    std::vector<Entry> entries;
    Change change;
    std::set<std::string> existing;
    Problem expected;
};

TEST(BatchRenameChecks, FirstProblemIsReportedWithItsName)
{
    using K = Problem::Kind;
    const std::vector<ProblemCase> cases = {
        {"only spaces", files({"a"}), Change::replace("a", "  \t"), {}, {K::empty, "  \t"}},
        {"no-break and ideographic spaces", files({"a"}), Change::replace("a", "\xC2\xA0\xE3\x80\x80"), {},
         {K::empty, "\xC2\xA0\xE3\x80\x80"}},
        {"exactly a dot", files({"a"}), Change::replace("a", "."), {}, {K::empty, "."}},
        {"slash", files({"a"}), Change::add("/b", false), {}, {K::invalidCharacter, "a/b"}},
        {"slash and colon once", files({"a", "b"}), Change::add(":/", false), {}, {K::invalidCharacter, "a:/"}},
        {"composition twins", {{"e\xCC\x81", true}, {"z", true}}, Change::replace("z", "\xC3\xA9"), {},
         {K::duplicate, "\xC3\xA9"}},
        {"letter-case twins", files({"a.txt", "A1.txt"}), Change::replace("1", ""), {}, {K::duplicate, "A.txt"}},
        {"exists, ignoring case", files({"a.txt"}), Change::replace("a", "Taken"), {"a.txt", "taken.txt"},
         {K::exists, "Taken.txt"}},
        {"exists, hidden item", files({"env"}, true), Change::add(".", true), {"env", ".env"}, {K::exists, ".env"}},
    };
    for (const auto& c : cases) {
        auto problem = problemOf(newNames(c.entries, c.change, c.existing));
        ASSERT_TRUE(problem) << c.label;
        EXPECT_EQ(*problem, c.expected) << c.label;
    }
}

TEST(BatchRenameChecks, NamesThatPass)
{
    EXPECT_TRUE(problemOf(newNames({{"a", true}}, Change::replace("a", "b"), {"a", "b"}))) << "b is not in the batch";
    // ".." is left to the rename itself, which refuses it.
    EXPECT_EQ(namesOf(newNames(files({"a"}, true), Change::replace("a", ".."), {})), std::vector<std::string>{".."});
    // A colon is legal on Linux file systems and refused only where the destination refuses it.
    EXPECT_EQ(namesOf(newNames(files({"a"}, true), Change::add(":1", false), {})), std::vector<std::string>{"a:1"});
    auto onVfat = problemOf(newNames(files({"a"}, true), Change::add(":1", false), {}, NameRules{true}));
    ASSERT_TRUE(onVfat);
    EXPECT_EQ(onVfat->kind, Problem::Kind::invalidCharacter);
}

TEST(BatchRenameChecks, SwappedNamesPass)
{
    std::vector<Entry> entries{{"one", true}, {"two", true}};
    // A format that gives each item the other's current name.
    auto swapped = newNames(entries, Change::format("n", 1), {"one", "two", "n 1", "n 2"});
    EXPECT_TRUE(problemOf(swapped)) << "n 1 is taken by an item outside the batch";
    auto own = newNames({{"n 2", true}, {"n 1", true}}, Change::format("n", 1), {"n 1", "n 2"});
    EXPECT_EQ(namesOf(own), (std::vector<std::string>{"n 1", "n 2"}));
}

TEST(BatchRenameChecks, ColonRefusingFileSystems)
{
    for (const char* type : {"vfat", "exfat", "cifs", "smb3"}) {
        EXPECT_TRUE(refusesColon(type)) << type;
    }
    for (const char* type : {"ext4", "xfs", "btrfs", "tmpfs", "nfs4"}) {
        EXPECT_FALSE(refusesColon(type)) << type;
    }
    EXPECT_FALSE(rulesFor("/tmp").refusesColon);
}

TEST(BatchRenameMessages, NameStandsInTheText)
{
    EXPECT_EQ((Problem{Problem::Kind::empty, ""}).message(), "A new name would be empty.");
    EXPECT_EQ((Problem{Problem::Kind::invalidCharacter, "a/b"}).message(),
              "\u201c" "a/b\u201d contains \u201c/\u201d or \u201c:\u201d.");
    EXPECT_EQ((Problem{Problem::Kind::duplicate, "x"}).message(), "Several items would be named \u201cx\u201d.");
    EXPECT_EQ((Problem{Problem::Kind::exists, "x"}).message(),
              "An item named \u201cx\u201d already exists in this folder.");
}

// The key that finds duplicates and existing names is NFC then lower case, as Python computes it.
TEST(BatchRenameKey, AgreesWithPythonUnicodedata)
{
    const std::vector<std::string> names = {
        "Caf\xC3\xA9",        // precomposed é
        "Cafe\xCC\x81",       // e + combining acute
        "\xC3\x85ngstr\xC3\xB6m", "A\xCC\x8Angstro\xCC\x88m",
        "\xE2\x84\xAB",       // angstrom sign, NFC gives Å
        "\xEF\xAC\x81le",     // ligature fi is not decomposed by NFC
        "\xCE\xA3\xCE\x99\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3", // Greek capitals
        "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2",         // Cyrillic
        "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB",                     // Hangul jamo compose
        "\xCF\x83\xCE\xB9\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x83", // a final sigma typed as the inner one
        "\xCE\x9F\xCE\xA3 \xCE\xA3\xCE\x91 \xCE\xA3", "\xCE\xA3\xCC\x81\xCE\x91\xCE\xA3\xCC\x81.txt",
        "\xC4\xB0stanbul", "MiXeD.TXT", "already lower", "\xC3\x9F" "trasse",
    };
    std::string script = "import sys, unicodedata\n"
                         "for line in sys.stdin.buffer.read().decode('utf-8').split('\\n'):\n"
                         "    sys.stdout.buffer.write((unicodedata.normalize('NFC', line).lower() + '\\n').encode('utf-8'))\n";
    std::string input;
    for (std::size_t i = 0; i < names.size(); ++i) {
        input += (i ? "\n" : "") + names[i];
    }
    auto result = runTool({"/usr/bin/python3", "-c", script}, {}, input);
    ASSERT_EQ(result.status, 0) << result.output;
    std::vector<std::string> expected;
    std::size_t at = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto end = result.output.find('\n', at);
        expected.push_back(result.output.substr(at, end - at));
        at = end + 1;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(matchKey(names[i]), expected[i]) << names[i];
    }
    EXPECT_EQ(matchKey(names[0]), matchKey(names[1]));
    EXPECT_EQ(matchKey(names[2]), matchKey(names[3]));
}

} // namespace
