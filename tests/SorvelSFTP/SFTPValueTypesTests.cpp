// The SFTP value types: attribute flags and file types, status code names, chunk sizes, saturating
// file-system totals, extension pairs, handles and packet type numbers.
#include <gtest/gtest.h>

#include <limits>

#include "SorvelSFTP/Types/SFTPAttributes.h"
#include "SorvelSFTP/Types/SFTPHandle.h"
#include "SorvelSFTP/Types/SFTPLimits.h"
#include "SorvelSFTP/Types/SFTPPacketType.h"
#include "SorvelSFTP/Types/SFTPStatusCode.h"

using namespace sorvel;
using namespace sorvel::sftp;

// Builds each value type in memory and compares what it derives with literal results, so no
// connection or server is involved. Several tests are tables: a local Case pairs an input with its
// expected result and a loop runs the same checks on each row. The checks inside the loops are
// EXPECT ones, so a failing row does not stop the rows after it. The tests share no state and can
// run in any order.
TEST(SFTPValueTypes, AttributeFlagsNameEachGroupPresent)
{
    struct Case {
        SFTPAttributes attrs;
        std::uint32_t flags;
    };
    SFTPAttributes gidOnly;
    gidOnly.gid = 20;
    SFTPAttributes accessOnly;
    accessOnly.accessTime = 5;
    // With everything set the flags add up to 0x1 for the size, 0x2 for the ids, 0x4 for the
    // permissions, 0x8 for the times and 0x80000000 for the extensions, which is 0x8000000F.
    SFTPAttributes all{1, 2, 3, 0644, 4, 5, {SFTPExtensionPair("a", {})}};
    // The user and group ids share one bit, as do the two times, so setting one half of a pair is
    // enough to raise it.
    for (const auto& c : std::vector<Case>{{{}, 0}, {gidOnly, 0x2}, {accessOnly, 0x8}, {all, 0x8000000F}}) {
        EXPECT_EQ(c.attrs.flags(), c.flags);
    }
}

TEST(SFTPValueTypes, TheTypeBitsOfTheModeDecideTheFileType)
{
    struct Case {
        std::optional<std::uint32_t> mode;
        SFTPFileType type;
        bool directory, regular, symlink;
    };
    // The type is the whole field under 0170000, not single bits: 0140755 (a socket) contains both
    // the directory bit 0040000 and the regular bit 0100000, yet must be neither. 010644 is a
    // FIFO, one digit shorter than the regular 0100644. A mode without type bits, such as 0644,
    // counts as unknown, just like a missing mode.
    for (const auto& c : std::vector<Case>{
             {040755, SFTPFileType::directory, true, false, false},
             {0100644, SFTPFileType::regular, false, true, false},
             {0120777, SFTPFileType::symlink, false, false, true},
             {010644, SFTPFileType::other, false, false, false},
             {0140755, SFTPFileType::other, false, false, false},
             {0644, SFTPFileType::unknown, false, false, false},
             {std::nullopt, SFTPFileType::unknown, false, false, false},
         }) {
        SFTPAttributes attrs;
        attrs.permissions = c.mode;
        EXPECT_EQ(attrs.fileType(), c.type) << std::oct << c.mode.value_or(0);
        EXPECT_EQ(attrs.isDirectory(), c.directory);
        EXPECT_EQ(attrs.isRegularFile(), c.regular);
        EXPECT_EQ(attrs.isSymlink(), c.symlink);
    }
}

TEST(SFTPValueTypes, DatesCountSecondsFrom1970)
{
    SFTPAttributes attrs;
    EXPECT_FALSE(attrs.modificationDate());
    attrs.modificationTime = 86400;
    EXPECT_EQ(attrs.modificationDate()->time_since_epoch(), std::chrono::seconds(86400));
    // The two times share a flag but stay separate values, so setting one must not make the other
    // appear.
    EXPECT_FALSE(attrs.accessDate());
}

TEST(SFTPValueTypes, StatusCodesDescribeThemselvesWithTheirNames)
{
    struct Case {
        std::uint32_t code;
        const char* name;
    };
    // 31 is the highest code here with a name of its own; 32 and 40 fall back to the bare number.
    for (const auto& c : std::vector<Case>{{0, "SSH_FX_OK"},
                                           {4, "SSH_FX_FAILURE"},
                                           {8, "SSH_FX_OP_UNSUPPORTED"},
                                           {9, "SSH_FX_INVALID_HANDLE"},
                                           {31, "SSH_FX_NO_MATCHING_BYTE_RANGE_LOCK"},
                                           {32, "SSH_FX_32"},
                                           {40, "SSH_FX_40"}}) {
        EXPECT_EQ(SFTPStatusCode(c.code).description(), c.name);
    }
}

TEST(SFTPValueTypes, ChunkSizesFollowTheServersLimitsUpTo255KiB)
{
    EXPECT_EQ(SFTPLimits::defaults().readChunkSize(), 32768);
    EXPECT_EQ(SFTPLimits::defaults().writeChunkSize(), 32768);
    struct Case {
        std::uint32_t length;
        std::int64_t chunk;
    };
    // 261'120 is 255 * 1024, so 1 MiB is cut to it and 16'384 passes unchanged. A length of 0
    // means no stated limit and gives the default 32'768, not an empty chunk.
    for (const auto& c : std::vector<Case>{{1'048'576, 261'120}, {261'120, 261'120}, {16'384, 16'384}, {0, 32'768}}) {
        SFTPLimits limits{34000, c.length, c.length, 0, true};
        EXPECT_EQ(limits.readChunkSize(), c.chunk) << c.length;
        EXPECT_EQ(limits.writeChunkSize(), c.chunk) << c.length;
    }
    // Announced by no server: the lengths are not the server's.
    SFTPLimits notFromServer{34000, 1'048'576, 1'048'576, 0, false};
    EXPECT_EQ(notFromServer.readChunkSize(), 32768);
}

TEST(SFTPValueTypes, FileSystemTotalsSaturateInsteadOfWrapping)
{
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    SFTPStatVFS stats;
    // The total is 2^30 * 2^40 = 2^70, which would wrap to 0 in 64 bits. The available bytes are
    // 2^30 * 2^33 = 2^63, which fits unsigned but is one more than the signed maximum.
    stats.fragmentSize = std::uint64_t(1) << 30;
    stats.blocks = std::uint64_t(1) << 40;
    stats.availableBlocks = std::uint64_t(1) << 33;
    EXPECT_EQ(stats.totalBytes(), maximum);
    EXPECT_EQ(stats.availableBytes(), maximum);
    stats.fragmentSize = 4096;
    stats.blocks = 1000;
    stats.availableBlocks = 10;
    EXPECT_EQ(stats.totalBytes(), 4'096'000);
    EXPECT_EQ(stats.availableBytes(), 40'960);
    // Above the signed maximum but within 64 bits.
    stats.fragmentSize = 2;
    stats.blocks = std::uint64_t(1) << 62;
    EXPECT_EQ(stats.totalBytes(), maximum);
}

TEST(SFTPValueTypes, ExtensionPairsAndHandlesAsText)
{
    // 0xFF is never valid UTF-8, so the text holds U+FFFD, encoded as EF BF BD.
    EXPECT_EQ(SFTPExtensionPair("n", {0xFF}).stringValue(), "\xEF\xBF\xBD");
    EXPECT_EQ(SFTPExtensionPair::text("n", "1").data, Bytes{'1'});
    // Each byte gives two lowercase digits, so leading zeros survive.
    EXPECT_EQ(SFTPHandle({0x00, 0x1F, 0xAB}).description(), "001fab");
    EXPECT_EQ(SFTPHandle().description(), "");
}

TEST(SFTPValueTypes, OpenFlagsCombine)
{
    SFTPOpenFlags flags{SFTPOpenFlags::read, SFTPOpenFlags::write, SFTPOpenFlags::create, SFTPOpenFlags::truncate};
    // 0x1 + 0x2 + 0x8 + 0x10; the append bit 0x4 stays clear.
    EXPECT_EQ(flags.rawValue, 0x1Bu);
    EXPECT_TRUE(flags.contains(SFTPOpenFlags::create));
    EXPECT_FALSE((flags - SFTPOpenFlags::create).contains(SFTPOpenFlags::create));
    EXPECT_EQ((flags & SFTPOpenFlags::write), SFTPOpenFlags::write);
}

TEST(SFTPValueTypes, PacketTypesKeepTheirNumbersAndNames)
{
    // ASSERT ends the test here on a wrong count, so front() and back() never run on an empty
    // list.
    ASSERT_EQ(allPacketTypes().size(), 27u);
    EXPECT_EQ(static_cast<int>(allPacketTypes().front()), 1);
    EXPECT_EQ(static_cast<int>(allPacketTypes().back()), 201);
    for (auto type : allPacketTypes()) {
        EXPECT_EQ(packetTypeFromRaw(static_cast<std::uint8_t>(type)), type);
    }
    EXPECT_EQ(caseName(SFTPPacketType::extendedReply), "extendedReply");
    // These values border the runs 1 to 20, 101 to 105 and 200 to 201, which together make the 27
    // types.
    for (int raw : {0, 21, 99, 100, 106, 199, 202, 255}) {
        EXPECT_FALSE(packetTypeFromRaw(static_cast<std::uint8_t>(raw))) << raw;
    }
}

TEST(SFTPValueTypes, EqualValuesHashAlike)
{
    SFTPAttributes a{1, 2, 3, 0644, 4, 5, {SFTPExtensionPair("a", {1})}};
    SFTPAttributes b = a;
    EXPECT_EQ(std::hash<SFTPAttributes>{}(a), std::hash<SFTPAttributes>{}(b));
    b.extended.clear();
    // Only the values are compared here, since unequal values may still share a hash.
    EXPECT_NE(a, b);
    EXPECT_EQ(std::hash<SFTPHandle>{}(SFTPHandle({1, 2})), std::hash<SFTPHandle>{}(SFTPHandle({1, 2})));
}
