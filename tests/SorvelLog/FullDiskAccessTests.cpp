// The disk-access probe: Linux has no such gate.
#include <gtest/gtest.h>

#include "SorvelLog/Access/FullDiskAccess.h"

using namespace sorvel;

// Checks that the probe reports granted on Linux, that a desktop folder is not protected, and that
// unknown raw text gives no status.
TEST(LogFullDiskAccess, LinuxHasNoGate)
{
    EXPECT_EQ(FullDiskAccess::probe(), FullDiskAccess::Status::granted);
    EXPECT_FALSE(FullDiskAccess::isTCCProtectedLocation("/home/ann/Desktop"));
    EXPECT_EQ(FullDiskAccess::statusFromRaw("denied"), FullDiskAccess::Status::denied);
    EXPECT_EQ(FullDiskAccess::statusFromRaw("maybe"), std::nullopt);
}
