// Passwords in URLs: every URL in a text loses its password and keeps its user name; what is not a
// URL with a password stays byte for byte.
#include <gtest/gtest.h>

#include "SorvelBase/Text/SecretText.h"

using namespace sorvel;

TEST(SecretText, AURLKeepsItsUserNameAndLosesItsPassword)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"smb://ann:pw@h", "smb://ann@h"},
        {"smb://ann:pw@h/share/dir", "smb://ann@h/share/dir"},
        {"sftp://ann:p@ss:w0rd@host:2222/home", "sftp://ann@host:2222/home"},
        {"webdavs://me:s3cret@dav.example?x=1", "webdavs://me@dav.example?x=1"},
        {"mount of “smb://ann:s3cret@nas/music” failed; smb://bob:x@h2 too",
         "mount of “smb://ann@nas/music” failed; smb://bob@h2 too"},
        {"smb://ann:@h", "smb://ann@h"},
        {"smb://:pw@h", "smb://@h"},
        // Nothing to remove.
        {"smb://ann@h/share", "smb://ann@h/share"},
        {"smb://h/share", "smb://h/share"},
        {"/home/ann/a:b@c", "/home/ann/a:b@c"},
        {"://ann:pw@h", "://ann:pw@h"},
        {"see http://h/path?user=a:b@c", "see http://h/path?user=a:b@c"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecretText::withoutPasswords(c.text), c.expected) << c.text;
        EXPECT_EQ(SecretText::holdsPassword(c.text), std::string(c.text) != c.expected) << c.text;
    }
}

TEST(SecretText, OnlyATextThatBeginsWithASchemeIsAURL)
{
    EXPECT_TRUE(SecretText::isURL("smb://ann@h"));
    EXPECT_TRUE(SecretText::isURL("svn+ssh://h/x"));
    EXPECT_FALSE(SecretText::isURL("/srv/a://b:c@d"));
    EXPECT_FALSE(SecretText::isURL("1smb://h"));
    EXPECT_FALSE(SecretText::isURL("://h"));
    EXPECT_FALSE(SecretText::isURL("plain"));
}
