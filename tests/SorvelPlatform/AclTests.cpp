// Reading access ACLs, with setfacl to write them and getfacl as the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "SorvelPlatform/Acl/AccessControlList.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel::platform;
using namespace sorvel::testsupport;

namespace {

std::uint8_t bitsOf(const std::string& rwx)
{
    return static_cast<std::uint8_t>((rwx[0] == 'r' ? 4 : 0) | (rwx[1] == 'w' ? 2 : 0) |
                                     (rwx[2] == 'x' ? 1 : 0));
}

// getfacl's lines ("user:4242:r--", "mask::rw-") as entries.
std::vector<ACLEntry> getfaclEntries(const std::string& path)
{
    auto out = run({"getfacl", "-n", "-E", "-c", "-p", path});
    std::vector<ACLEntry> entries;
    std::istringstream lines(out.text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        auto first = line.find(':');
        auto second = line.find(':', first + 1);
        std::string kind = line.substr(0, first);
        std::string id = line.substr(first + 1, second - first - 1);
        ACLEntry e;
        e.permissions = bitsOf(line.substr(second + 1, 3));
        if (kind == "user")
            e.tag = id.empty() ? ACLEntry::Tag::userObj : ACLEntry::Tag::user;
        else if (kind == "group")
            e.tag = id.empty() ? ACLEntry::Tag::groupObj : ACLEntry::Tag::group;
        else if (kind == "mask")
            e.tag = ACLEntry::Tag::mask;
        else
            e.tag = ACLEntry::Tag::other;
        e.qualifier = id.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(id));
        entries.push_back(e);
    }
    return entries;
}

auto byTag = [](const ACLEntry& a, const ACLEntry& b) {
    return std::tie(a.tag, a.qualifier, a.permissions) < std::tie(b.tag, b.qualifier, b.permissions);
};

} // namespace

TEST(AclRead, EntriesAgreeWithGetfacl)
{
    TempDir dir;
    std::string file = dir / "f";
    writeFile(file, "x");
    for (std::string spec : {"u:4242:r--", "u:4242:rw-,g:777:r-x,m::r--", "g::---,o::rw-"}) {
        ASSERT_EQ(run({"setfacl", "-m", spec, file}).status, 0) << spec;
        auto ours = AccessControlList::read(file);
        ASSERT_TRUE(ours) << spec;
        auto theirs = getfaclEntries(file);
        std::sort(ours->begin(), ours->end(), byTag);
        std::sort(theirs.begin(), theirs.end(), byTag);
        EXPECT_EQ(*ours, theirs) << spec;
        EXPECT_TRUE(AccessControlList::isExtended(*ours));
    }
}

TEST(AclRead, PlainModesLinksAndMissingPaths)
{
    TempDir dir;
    std::string file = dir / "plain";
    writeFile(file, "x");
    auto plain = AccessControlList::read(file);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), 3u);
    EXPECT_FALSE(AccessControlList::isExtended(*plain));

    ASSERT_EQ(run({"setfacl", "-m", "u:4242:---", file}).status, 0);
    std::filesystem::create_symlink(file, dir / "link");
    EXPECT_FALSE(AccessControlList::read(dir / "link"));
    EXPECT_FALSE(AccessControlList::read(dir / "missing"));
}
