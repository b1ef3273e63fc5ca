// Path arithmetic on "/"-separated texts.
#include <gtest/gtest.h>

#include "SorvelBase/Model/RemotePath.h"

using namespace sorvel;

TEST(RemotePath, ParentAndLastComponent)
{
    struct Case {
        const char* input;
        const char* parent;
        const char* last;
    };
    const Case cases[] = {
        {"/a/b", "/a", "b"}, {"/a/b/", "/a", "b"}, {"/a", "/", "a"},    {"/", "/", "/"},      {"///", "/", "/"},
        {"a/b", "a", "b"},   {"a", ".", "a"},      {"", ".", ""},       {"a//b", "a/", "b"}, {"/a/..", "/a", ".."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemotePath::parent(c.input), c.parent) << c.input;
        EXPECT_EQ(RemotePath::lastComponent(c.input), c.last) << c.input;
    }
}

TEST(RemotePath, SplitExtensionAndJoin)
{
    using S = RemotePath::Split;
    EXPECT_EQ(RemotePath::splitExtension("a.txt"), (S{"a", "txt"}));
    EXPECT_EQ(RemotePath::splitExtension("a.b.c"), (S{"a.b", "c"}));
    EXPECT_EQ(RemotePath::splitExtension(".profile"), (S{".profile", std::nullopt}));
    EXPECT_EQ(RemotePath::splitExtension("a."), (S{"a.", std::nullopt}));
    EXPECT_EQ(RemotePath::splitExtension("..x"), (S{".", "x"}));
    EXPECT_EQ(RemotePath::splitExtension(""), (S{"", std::nullopt}));
    EXPECT_EQ(RemotePath::join("/a", "b"), "/a/b");
    EXPECT_EQ(RemotePath::join("/", "b"), "/b");
    EXPECT_EQ(RemotePath::join("", "b"), "/b");
}

TEST(RemotePath, UniqueName)
{
    struct Case {
        const char* name;
        std::set<std::string> existing;
        const char* result;
    };
    const Case cases[] = {
        {"a.txt", {}, "a.txt"},
        {"a.txt", {"a.txt"}, "a 2.txt"},
        {"a.txt", {"a.txt", "a 2.txt"}, "a 3.txt"},
        {"a 2.txt", {"a.txt", "a 2.txt"}, "a 3.txt"},
        {"Folder", {"Folder"}, "Folder 2"},
        {"x 1", {"x 1"}, "x 1 2"},
        {"report 9.pdf", {"report 9.pdf", "report 10.pdf"}, "report 11.pdf"},
        {"v 02", {"v 02"}, "v 3"},
        {"v +4", {"v +4"}, "v 5"},
        {"v -4", {"v -4"}, "v -4 2"},
        {"big 9223372036854775807", {"big 9223372036854775807"}, "big 9223372036854775807 2"},
        // Names are bytes: a decomposed twin or another letter case does not take the name.
        {"caf\xC3\xA9", {"cafe\xCC\x81"}, "caf\xC3\xA9"},
        {"A.txt", {"a.txt"}, "A.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemotePath::uniqueName(c.name, c.existing), c.result) << c.name;
    }
}
