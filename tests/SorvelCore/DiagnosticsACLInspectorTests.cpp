// Denied rights out of real access ACLs (written with setfacl) for a user given as data: the tests
// run as root, whom no ACL restricts.
#include <gtest/gtest.h>

#include <filesystem>

#include "SorvelCore/Diagnostics/ACLInspector.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel::core;
using namespace sorvel::testsupport;
using P = ACLPermission;

namespace {

const std::vector<P> fileWrite{P::writeData, P::appendData};
const std::vector<P> folderChange{P::deleteChild, P::addFile, P::addSubdirectory};

} // namespace

TEST(DiagnosticsACLInspector, DeniedRightsFollowTheEntryThatAppliesToTheUser)
{
    struct Case {
        std::string acl;
        ACLIdentity who;
        std::vector<P> denied;
    };
    const ACLIdentity user{4242, {4242}};
    const ACLIdentity member{5000, {777}};
    const ACLIdentity stranger{5001, {999}};
    const std::vector<Case> cases = {
        {"u:4242:r--", user, fileWrite},                            // a named entry without write
        {"u:4242:rw-", user, {}},                                   // a named entry that grants
        {"u:4242:rw-,m::r--", user, fileWrite},                     // the mask takes write away
        {"g:777:r--", member, fileWrite},                           // a group of the user lacks write
        {"g:777:r--,g:778:rw-", ACLIdentity{5000, {777, 778}}, {}}, // any group entry that grants wins
        {"g:777:r--", stranger, {}},                                // not a member: the other bits decide
        {"u:4242:r--", ACLIdentity{0, {0}}, {}},                    // root
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string file = dir / "f";
        writeFile(file, "x");
        ASSERT_EQ(run({"setfacl", "-m", c.acl, file}).status, 0) << c.acl;
        EXPECT_EQ(ACLInspector::deniedPermissions(file, fileWrite, c.who), c.denied) << c.acl;
    }
}

TEST(DiagnosticsACLInspector, OrderOfRelevantIsKeptAndDeleteNeedsNothingOfTheItem)
{
    TempDir dir;
    std::string file = dir / "f";
    writeFile(file, "x");
    ASSERT_EQ(run({"setfacl", "-m", "u:4242:---", file}).status, 0);
    ACLIdentity user{4242, {4242}};
    EXPECT_EQ(ACLInspector::deniedPermissions(file, {P::appendData, P::writeData}, user),
              (std::vector<P>{P::appendData, P::writeData}));
    EXPECT_TRUE(ACLInspector::deniedPermissions(file, {P::deleteItem}, user).empty());
    EXPECT_TRUE(ACLInspector::deniedPermissions(file, {}, user).empty());
}

TEST(DiagnosticsACLInspector, FolderWithoutWriteOrSearchDeniesChanges)
{
    TempDir dir;
    ACLIdentity user{4242, {4242}};
    for (std::string acl : {"u:4242:r-x", "u:4242:rw-"}) {
        ASSERT_EQ(run({"setfacl", "-m", acl, dir.path()}).status, 0);
        EXPECT_EQ(ACLInspector::deniedPermissions(dir.path(), folderChange, user), folderChange) << acl;
    }
    ASSERT_EQ(run({"setfacl", "-m", "u:4242:rwx", dir.path()}).status, 0);
    EXPECT_TRUE(ACLInspector::deniedPermissions(dir.path(), folderChange, user).empty());
}

TEST(DiagnosticsACLInspector, PlainModesLinksAndMissingPathsDenyNothing)
{
    TempDir dir;
    std::string file = dir / "f";
    writeFile(file, "x");
    ::chmod(file.c_str(), 0444);
    ACLIdentity user{4242, {4242}};
    EXPECT_TRUE(ACLInspector::deniedPermissions(file, fileWrite, user).empty());
    ASSERT_EQ(run({"setfacl", "-m", "u:4242:---", file}).status, 0);
    std::filesystem::create_symlink(file, dir / "link");
    EXPECT_TRUE(ACLInspector::deniedPermissions(dir / "link", fileWrite, user).empty());
    EXPECT_TRUE(ACLInspector::deniedPermissions(dir / "missing", fileWrite, user).empty());
}
