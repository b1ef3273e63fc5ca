// The archive format byte by byte: ustar fields, the checksum, where long and non-ASCII names and
// link targets go, the pax records for sizes and times, padding and the trailer.
#include <gtest/gtest.h>

#include <string>

#include "SorvelSFTP/TarPipe/TarWriter.h"

using namespace sorvel;
using namespace sorvel::sftp;

namespace {

// Returns the raw bytes, NULs included, so that a comparison also checks the terminator and the
// full width. The range must lie inside the block, as nothing here checks it.
std::string field(const Bytes& block, std::size_t at, std::size_t width)
{
    return std::string(block.begin() + static_cast<std::ptrdiff_t>(at),
                       block.begin() + static_cast<std::ptrdiff_t>(at + width));
}

// A text field up to its first NUL.
std::string text(const Bytes& block, std::size_t at, std::size_t width)
{
    // A field that is filled to its last byte has no NUL. find then gives npos and substr keeps
    // the whole field.
    auto raw = field(block, at, width);
    return raw.substr(0, raw.find('\0'));
}

// The expected form of a numeric field: octal digits with leading zeros, closed by one NUL.
std::string nul(const std::string& digits)
{
    return digits + std::string(1, '\0');
}

// A regular file whose numbers are easy to follow in octal: 501 is 765, 20 is 24 and 1700000000 is
// 14524770400. Tests change single fields of the result.
TarEntry file(std::string path, std::int64_t size = 5)
{
    TarEntry entry;
    entry.path = std::move(path);
    entry.kind = TarEntry::Kind::file;
    entry.size = size;
    entry.permissions = 0644;
    entry.uid = 501;
    entry.gid = 20;
    entry.mtimeSeconds = 1700000000;
    return entry;
}

bool allZero(const Bytes& bytes, std::size_t from)
{
    for (std::size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

// The pax records of a header that has them: the data after the first block, `size` bytes long.
std::string paxData(const Bytes& header)
{
    // The size field of the pax block counts the record bytes without their padding. On a plain
    // header this would be the file's own size and the read would run past the block, so callers
    // first make sure that a pax block is there.
    auto size = std::stoll(text(header, 124, 12), nullptr, 8);
    return field(header, 512, static_cast<std::size_t>(size));
}

} // namespace

TEST(TarWriter, APlainFileHasTheKnownFieldsAndChecksum)
{
    auto header = TarWriter::header(file("a.txt"));
    ASSERT_EQ(header.size(), 512u);
    EXPECT_EQ(text(header, 0, 100), "a.txt");
    EXPECT_EQ(field(header, 100, 8), nul("0000644"));
    EXPECT_EQ(field(header, 108, 8), nul("0000765"));
    EXPECT_EQ(field(header, 116, 8), nul("0000024"));
    EXPECT_EQ(field(header, 124, 12), nul("00000000005"));
    EXPECT_EQ(field(header, 136, 12), nul("14524770400"));
    // The checksum is the sum of all 512 bytes with its own eight counted as spaces. Here that is
    // 3595, or 7013 in octal, stored as six digits, a NUL and a space. Changing any value in the
    // file() helper changes this number too.
    EXPECT_EQ(field(header, 148, 8), std::string("007013\0 ", 8));
    EXPECT_EQ(header[156], '0');
    EXPECT_EQ(field(header, 257, 6), std::string("ustar\0", 6));
    EXPECT_EQ(field(header, 263, 2), "00");
    // Two name fields of 32 bytes and two device fields of 8 fill the 80 bytes from 265 to 345.
    EXPECT_TRUE(allZero(Bytes(header.begin() + 265, header.begin() + 345), 0)) << "names and device numbers";
    EXPECT_TRUE(allZero(Bytes(header.begin() + 345, header.end()), 0)) << "prefix and the rest";

    // The whole archive of this one file: header, 5 bytes, 507 zeros, then the trailer up to 10,240.
    EXPECT_EQ(TarWriter::padding(5), 507);
    EXPECT_EQ(TarWriter::trailer(512 + 5 + 507), 9216);
}

TEST(TarWriter, ANonASCIINameGoesToAPaxPathRecord)
{
    auto header = TarWriter::header(file("é.txt"));
    // Three blocks: the pax header, its records padded to 512, and the entry's own header.
    ASSERT_EQ(header.size(), 1536u);
    // The UTF-8 form of "é" has two bytes, and each becomes one underscore.
    EXPECT_EQ(text(header, 0, 100), "PaxHeader/__.txt");
    // Octal 17 is 15, the length of the record without its padding.
    EXPECT_EQ(field(header, 124, 12), nul("00000000017"));
    EXPECT_EQ(header[156], 'x');
    EXPECT_EQ(field(header, 100, 8), nul("0000644"));
    // The pax block takes its mode and time from the entry, but not its owner.
    EXPECT_EQ(field(header, 108, 8), nul("0000000"));
    EXPECT_EQ(field(header, 136, 12), nul("14524770400"));
    // The leading number counts the whole record, itself included: 2 digits, a space, "path=", 6
    // bytes of name and the newline make 15.
    EXPECT_EQ(paxData(header), "15 path=é.txt\n");
    EXPECT_TRUE(allZero(Bytes(header.begin() + 512 + 15, header.begin() + 1024), 0)) << "497 zeros";
    Bytes own(header.begin() + 1024, header.end());
    EXPECT_EQ(text(own, 0, 100), "__.txt");
    EXPECT_EQ(own[156], '0');
}

TEST(TarWriter, KindsGetTheirTypeFlagsNamesAndSizes)
{
    auto empty = TarWriter::header(file("empty", 0));
    ASSERT_EQ(empty.size(), 512u);
    EXPECT_EQ(field(empty, 124, 12), nul("00000000000"));
    EXPECT_EQ(empty[156], '0');
    EXPECT_EQ(TarWriter::padding(0), 0);

    // The 4096 given here must not reach the header: a reader would take the next 4096 bytes of
    // the archive for this folder's data. The same goes for the link's 99 below.
    auto folder = file("x", 4096);
    folder.kind = TarEntry::Kind::directory;
    auto dir = TarWriter::header(folder);
    ASSERT_EQ(dir.size(), 512u);
    EXPECT_EQ(text(dir, 0, 100), "x/");
    EXPECT_EQ(dir[156], '5');
    EXPECT_EQ(field(dir, 124, 12), nul("00000000000"));

    auto link = file("l", 99);
    link.kind = TarEntry::Kind::symlink;
    link.linkTarget = "../t";
    auto symlink = TarWriter::header(link);
    ASSERT_EQ(symlink.size(), 512u);
    EXPECT_EQ(symlink[156], '2');
    EXPECT_EQ(text(symlink, 157, 100), "../t");
    EXPECT_EQ(field(symlink, 124, 12), nul("00000000000"));
}

TEST(TarWriter, LongASCIIPathsAreSplitOrCarriedInPax)
{
    // 40 + 1 + 59 is exactly 100 bytes, the width of the name field.
    const std::string hundred = std::string(40, 'a') + "/" + std::string(59, 'b');
    auto exact = TarWriter::header(file(hundred));
    ASSERT_EQ(exact.size(), 512u);
    EXPECT_EQ(field(exact, 0, 100), hundred) << "the whole field, no NUL after it";
    EXPECT_EQ(text(exact, 345, 155), "");

    // The slash added for a folder makes the same path 101 bytes long, so it no longer fits and is
    // split at the slash at index 40. That slash itself is stored in neither field.
    auto asFolder = file(hundred);
    asFolder.kind = TarEntry::Kind::directory;
    auto folder = TarWriter::header(asFolder);
    ASSERT_EQ(folder.size(), 512u);
    EXPECT_EQ(text(folder, 345, 155), std::string(40, 'a'));
    EXPECT_EQ(text(folder, 0, 100), std::string(59, 'b') + "/");

    const std::string split = std::string(60, 'd') + "/" + std::string(89, 'f');
    auto halves = TarWriter::header(file(split));
    ASSERT_EQ(halves.size(), 512u);
    EXPECT_EQ(text(halves, 345, 155), std::string(60, 'd'));
    EXPECT_EQ(text(halves, 0, 100), std::string(89, 'f'));

    // 257 bytes is one more than prefix, slash and name can hold together (155 + 1 + 100). The
    // second path is only 105 bytes long, but its last part has 101 and there is no later slash to
    // split at.
    const std::string tooLong = std::string(150, 'p') + "/" + std::string(106, 'q');
    ASSERT_EQ(tooLong.size(), 257u);
    const std::string longName = "top/" + std::string(101, 'n');
    for (const auto& path : {tooLong, longName}) {
        auto header = TarWriter::header(file(path));
        ASSERT_GT(header.size(), 1024u) << path;
        auto record = TarWriter::paxRecord("path", path);
        EXPECT_EQ(paxData(header), std::string(record.begin(), record.end()));
        Bytes own(header.end() - 512, header.end());
        // The entry's own header still carries the first 100 bytes of the path, with an empty
        // prefix, beside the full path in the record.
        EXPECT_EQ(field(own, 0, 100), path.substr(0, 100));
        EXPECT_EQ(text(own, 345, 155), "");
    }
}

TEST(TarWriter, SplitPathTakesTheLeftmostFittingSlash)
{
    struct Case {
        std::string path;
        // Index of the slash that divides prefix from name, or nullopt when no slash leaves at
        // most 155 bytes before it and 1 to 100 after it.
        std::optional<std::size_t> split;
    };
    // In the fifth case the slash at 10 would leave 101 bytes for the name, one too many, so the
    // next one at 31 is taken, which leaves 80. The last two cases miss by one byte each: a prefix
    // of 156 and a name of 101.
    const std::vector<Case> cases{
        {"", std::nullopt},
        {"/", std::nullopt},
        {std::string(257, 'a'), std::nullopt},
        {std::string(10, 'a') + "/" + std::string(95, 'b'), 10},
        {std::string(10, 'a') + "/" + std::string(20, 'c') + "/" + std::string(80, 'b'), 31},
        // The name part may not be the trailing "/" alone.
        {std::string(104, 'a') + "/", std::nullopt},
        {std::string(156, 'a') + "/" + std::string(10, 'b'), std::nullopt},
        {std::string(5, 'a') + "/" + std::string(101, 'b'), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TarWriter::splitPath(c.path), c.split) << c.path.size();
    }
}

TEST(TarWriter, LongAndNonASCIILinkTargetsGoToLinkpath)
{
    // The first target is one byte too long for the field of 100. The second is short, but not
    // ASCII.
    for (const std::string& target : {std::string(101, 't'), std::string("zié")}) {
        auto link = file("l");
        link.kind = TarEntry::Kind::symlink;
        link.linkTarget = target;
        auto header = TarWriter::header(link);
        ASSERT_EQ(header.size(), 1536u);
        auto record = TarWriter::paxRecord("linkpath", target);
        EXPECT_EQ(paxData(header), std::string(record.begin(), record.end()));
        Bytes own(header.end() - 512, header.end());
        EXPECT_EQ(text(own, 157, 100), TarWriter::asciiFallback(target, 100));
    }
}

TEST(TarWriter, SizesPastElevenOctalDigitsGoToPax)
{
    // 8589934592 is 8 to the power of 11, the first size that needs a twelfth octal digit. The
    // field has 12 bytes and the last one is the NUL.
    auto big = TarWriter::header(file("big", 8589934592));
    ASSERT_EQ(big.size(), 1536u);
    EXPECT_EQ(paxData(big), "19 size=8589934592\n");
    Bytes own(big.end() - 512, big.end());
    // The ustar field holds zero and the real size stands only in the record.
    EXPECT_EQ(field(own, 124, 12), nul("00000000000"));

    auto largest = TarWriter::header(file("big", 8589934591));
    ASSERT_EQ(largest.size(), 512u);
    EXPECT_EQ(field(largest, 124, 12), nul("77777777777"));

    // A negative size becomes zero and gets no record.
    auto negative = TarWriter::header(file("odd", -1));
    ASSERT_EQ(negative.size(), 512u);
    EXPECT_EQ(field(negative, 124, 12), nul("00000000000"));
}

TEST(TarWriter, SubSecondTimesGoToPaxMtime)
{
    struct Case {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        std::string record; // empty: none
        std::string ustar;
    };
    // The fraction keeps its leading zeros and loses its trailing ones: 120 nanoseconds are
    // 000000120 and become ".00000012". A time before 1970 is written as zero, and its fraction is
    // dropped without a record.
    const std::vector<Case> cases{
        {1700000000, 0, "", "14524770400"},
        {1700000000, 250000000, "23 mtime=1700000000.25\n", "14524770400"},
        {1700000000, 1, "30 mtime=1700000000.000000001\n", "14524770400"},
        {5, 120, "20 mtime=5.00000012\n", "00000000005"},
        {-5, 120, "", "00000000000"},
    };
    for (const auto& c : cases) {
        auto entry = file("t");
        entry.mtimeSeconds = c.seconds;
        entry.mtimeNanoseconds = c.nanoseconds;
        auto header = TarWriter::header(entry);
        // Counted from the end, so this finds the entry's own header with or without pax blocks in
        // front of it.
        Bytes own(header.end() - 512, header.end());
        EXPECT_EQ(field(own, 136, 12), nul(c.ustar)) << c.seconds;
        if (c.record.empty()) {
            EXPECT_EQ(header.size(), 512u) << c.seconds << "." << c.nanoseconds;
        } else {
            EXPECT_EQ(paxData(header), c.record);
            EXPECT_EQ(field(header, 136, 12), nul(c.ustar)) << "the pax block's time";
        }
    }
}

TEST(TarWriter, IdsAndModesAreBoundedIntoTheirFields)
{
    auto entry = file("ids");
    // The largest number that seven octal digits hold. The gid is one higher and becomes 0, not
    // the largest value.
    entry.uid = 2097151;
    entry.gid = 2097152;
    // The file type bits (0100000) are dropped, while the set-user-ID bit (04000) stays.
    entry.permissions = 0104755;
    auto header = TarWriter::header(entry);
    EXPECT_EQ(field(header, 108, 8), nul("7777777"));
    EXPECT_EQ(field(header, 116, 8), nul("0000000"));
    EXPECT_EQ(field(header, 100, 8), nul("0004755"));
}

TEST(TarWriter, NumbersRecordsPaddingAndTrailer)
{
    auto asText = [](const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); };
    EXPECT_EQ(asText(TarWriter::octal(420, 8)), nul("0000644"));
    EXPECT_EQ(asText(TarWriter::octal(0, 12)), nul("00000000000"));
    // The width includes the NUL, so 4 leaves three digits and 777 is the most they can show.
    EXPECT_EQ(asText(TarWriter::octal(01000, 4)), nul("777")) << "saturates";

    EXPECT_EQ(TarWriter::paxRecord("mtime", "1700000000.25").size(), 23u);
    // A body of 98 bytes: " k=" plus 94 value bytes and the newline.
    EXPECT_EQ(asText(TarWriter::paxRecord("k", std::string(94, 'v'))).substr(0, 4), "101 ");
    // With a two-digit length the record would have 100 bytes, a number that itself takes three
    // digits. The third digit makes it 101, and there the length agrees with itself.
    EXPECT_EQ(TarWriter::paxRecord("k", std::string(94, 'v')).size(), 101u);

    EXPECT_EQ(TarWriter::padding(512), 0);
    EXPECT_EQ(TarWriter::padding(513), 511);
    EXPECT_EQ(TarWriter::trailer(0), 10240);
    // 9216 + 1024 fills one record exactly. One byte more leaves no room for the two closing zero
    // blocks, so the trailer runs to the end of the second record: 20480 - 9217 = 11263.
    EXPECT_EQ(TarWriter::trailer(9216), 1024);
    EXPECT_EQ(TarWriter::trailer(9217), 11263);
    // The explicit length of 5 keeps the NUL inside the string. The limit counts bytes, so the cut
    // falls within "é" and only its first byte leaves an underscore.
    EXPECT_EQ(TarWriter::asciiFallback(std::string("a\0b\xc3\xa9", 5), 4), "a_b_");
}
