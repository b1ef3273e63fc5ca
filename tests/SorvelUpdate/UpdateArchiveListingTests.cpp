// Reading bsdtar's listings: its escapes, the long form's fields around names that look like its
// own separators, and lines that do not pair up.
#include <gtest/gtest.h>

#include "SorvelUpdate/Install/UpdateArchiveListing.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel::update;
using Type = UpdateArchiveEntry::Type;

TEST(UpdateArchiveListing, UndoesTheEscapesOfBsdtar)
{
    // The C++ literal doubles its backslashes, so the parser sees a backslash followed by n, t or
    // three octal digits. \001 and \377 become the single bytes 1 and 255, and the plain blank
    // before d stays as it is.
    EXPECT_EQ(UpdateArchiveListing::unescaped("a\\nb\\\\c\\t\\001\\377 d"),
              std::string("a\nb\\c\t\001\377 d"));
    // In order: nothing after the backslash, a digit that is not octal, two octal digits instead
    // of three, octal 400 (256, one more than a byte holds), and an unknown letter. Each must fail
    // the whole name, not yield part of it.
    for (const auto* broken : {"x\\", "x\\8", "x\\01", "x\\400", "x\\q"}) {
        SCOPED_TRACE(broken);
        EXPECT_EQ(UpdateArchiveListing::unescaped(broken), std::nullopt);
    }
}

TEST(UpdateArchiveListing, ReadsNamesAndLinkTargetsThatHoldTheSeparators)
{
    // The form bsdtar prints for these entries; a name may hold " -> " and an owner a blank.
    const std::vector<std::string> names{"Sorvel/", "Sorvel/a -> b", "Sorvel/x -> y", "Sorvel/new\\nline",
                                         "Sorvel/h"};
    // Line i belongs to names[i], still escaped in both. The name settles where a target starts:
    // after "Sorvel/x -> y" the rest is " -> t -> u\\nv", whereas a cut at the first arrow would
    // give the name "Sorvel/x".
    const std::vector<std::string> longForm{
        "drwxr-xr-x  0 0      0           0 Jan  1  1980 Sorvel/",
        "-rw-r--r--  0 a b    0           0 Jan  1  1980 Sorvel/a -> b",
        "lrwxrwxrwx  0 0      0           0 Jan  1  1980 Sorvel/x -> y -> t -> u\\nv",
        "-rw-r--r--  0 0      0           0 Dec 27 13:30 Sorvel/new\\nline",
        "hrw-r--r--  0 root   root        0 Dec 27 13:30 Sorvel/h link to Sorvel/a -> b",
    };
    const auto entries = UpdateArchiveListing::parse(names, longForm);
    ASSERT_TRUE(entries);
    EXPECT_EQ(*entries, (std::vector<UpdateArchiveEntry>{{"Sorvel/", Type::folder, ""},
                                                         {"Sorvel/a -> b", Type::file, ""},
                                                         {"Sorvel/x -> y", Type::symbolicLink, "t -> u\nv"},
                                                         {"Sorvel/new\nline", Type::file, ""},
                                                         {"Sorvel/h", Type::hardLink, "Sorvel/a -> b"}}));
    EXPECT_EQ(UpdateArchiveListing::firstRefusedEntry(*entries), std::nullopt);

    // Two names against one line, then a name its line does not hold, a symbolic link without a
    // target, and an empty line.
    EXPECT_FALSE(UpdateArchiveListing::parse({"a", "b"}, {longForm[1]}));
    EXPECT_FALSE(UpdateArchiveListing::parse({"Sorvel/other"}, {longForm[1]}));
    EXPECT_FALSE(UpdateArchiveListing::parse({"Sorvel/x"}, {"lrwxrwxrwx  0 0 0 0 Jan  1  1980 Sorvel/x"}));
    EXPECT_FALSE(UpdateArchiveListing::parse({"Sorvel/x"}, {""}));
}

TEST(UpdateArchiveListing, RefusesHardLinksAndNamesOutsideTheirFolder)
{
    const auto refused = [](std::vector<UpdateArchiveEntry> entries) {
        return UpdateArchiveListing::firstRefusedEntry(entries);
    };
    EXPECT_EQ(refused({{"Sorvel/h", Type::hardLink, "Other/x"}}), "Sorvel/h");
    EXPECT_EQ(refused({{"Sorvel/h", Type::hardLink, "/etc/shadow"}}), "Sorvel/h");
    EXPECT_EQ(refused({{"Sorvel/h", Type::hardLink, "Sorvel/../x"}}), "Sorvel/h");
    // An empty path component.
    EXPECT_EQ(refused({{"Sorvel//x", Type::file, ""}}), "Sorvel//x");
    // One byte over the 255 that Linux file systems commonly allow for a name.
    EXPECT_EQ(refused({{"Sorvel/" + std::string(256, 'n'), Type::file, ""}}),
              "Sorvel/" + std::string(256, 'n'));
    EXPECT_EQ(refused({{".", Type::file, ""}}), ".");
    EXPECT_EQ(refused({{"Sorvel/s", Type::socket, ""}}), "Sorvel/s");
    // The links form a loop, and the first of them is reported.
    EXPECT_EQ(refused({{"Sorvel/a", Type::symbolicLink, "b"}, {"Sorvel/b", Type::symbolicLink, "a"}}),
              "Sorvel/a");
    // A leading "./" is accepted, unlike the file named "." above.
    EXPECT_EQ(refused({{"./", Type::folder, ""}, {"./Sorvel/x", Type::file, ""}}), std::nullopt);
}
