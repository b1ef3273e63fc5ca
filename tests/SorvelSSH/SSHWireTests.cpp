// SSHReader, SSHWriter and the big-endian readers, including where failed reads leave the
// offset.
#include <gtest/gtest.h>

#include "SSHTestSupport.h"
#include "SorvelSSH/Wire/BigEndian.h"
#include "SorvelSSH/Wire/SSHReader.h"
#include "SorvelSSH/Wire/SSHWriter.h"

using namespace sorvel::ssh;
using sorvel::ssh::test::hex;

TEST(SSHReader, ReadsEveryType)
{
    Bytes data = hex("07 01 00 00 00 2a 00 00 00 03 61 62 63 00 00 00 03 61 2c 62 00 00 00 01 05 ff");
    SSHReader r(data);
    EXPECT_EQ(r.byte(), 7);
    EXPECT_TRUE(r.boolean());
    EXPECT_EQ(r.uint32(), 42U);
    EXPECT_EQ(r.utf8(), "abc");
    EXPECT_EQ(r.nameList(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(r.mpint(), hex("05"));
    EXPECT_EQ(r.bytes(1), hex("ff"));
    EXPECT_EQ(r.remaining(), 0U);
    EXPECT_PROTOCOL_ERROR(r.byte(), "truncated message");
}

TEST(SSHReader, Uint32WithThreeBytesLeavesTheOffset)
{
    Bytes data = hex("01 02 03");
    SSHReader r(data);
    EXPECT_PROTOCOL_ERROR(r.uint32(), "truncated message");
    EXPECT_EQ(r.offset(), 0U);
}

TEST(SSHReader, ShortStringLeavesTheOffsetAfterTheLength)
{
    Bytes data = hex("00 00 00 0a");
    data.resize(4 + 9, 0x41);
    SSHReader r(data);
    EXPECT_PROTOCOL_ERROR(r.string(), "truncated message");
    EXPECT_EQ(r.offset(), 4U);

    SSHReader spans(data);
    EXPECT_PROTOCOL_ERROR(spans.stringSpan(), "truncated message");
    EXPECT_EQ(spans.offset(), 4U);
}

TEST(SSHReader, BytesWithNegativeOrTooLargeCount)
{
    Bytes data = hex("01 02");
    SSHReader r(data);
    EXPECT_PROTOCOL_ERROR(r.bytes(-1), "truncated message");
    EXPECT_PROTOCOL_ERROR(r.bytes(3), "truncated message");
    EXPECT_PROTOCOL_ERROR(r.bytes(INT64_MAX), "truncated message");
    EXPECT_EQ(r.offset(), 0U);
    EXPECT_EQ(r.bytes(0), Bytes{});
    EXPECT_EQ(r.bytes(2), hex("01 02"));
}

TEST(SSHReader, HugeLengthFieldDoesNotOverRead)
{
    Bytes data = hex("ff ff ff ff 00");
    SSHReader r(data);
    EXPECT_PROTOCOL_ERROR(r.string(), "truncated message");
    SSHReader m(data);
    EXPECT_PROTOCOL_ERROR(m.mpint(), "truncated message");
    SSHReader n(data);
    EXPECT_PROTOCOL_ERROR(n.nameList(), "truncated message");
}

TEST(SSHReader, SliceOfALargerBufferUsesAbsoluteIndices)
{
    Bytes big(100, 0xEE);
    Bytes tail = hex("00 00 00 06 68 65 6c 6c 6f 21 99");
    big.insert(big.end(), tail.begin(), tail.end());
    SSHReader r(big, 100, big.size());
    EXPECT_EQ(r.offset(), 100U);
    EXPECT_EQ(r.startIndex(), 100U);
    auto span = r.stringSpan();
    EXPECT_EQ(span, (IndexRange{104, 110}));
    EXPECT_EQ(std::string(big.begin() + 104, big.begin() + 110), "hello!");
    EXPECT_EQ(r.offset(), 110U);
    EXPECT_EQ(r.remaining(), 1U);
    // The slice ends where it was told to, even inside the larger buffer.
    SSHReader cut(big, 100, 104);
    EXPECT_EQ(cut.uint32(), 6U);
    EXPECT_PROTOCOL_ERROR(cut.byte(), "truncated message");
}

TEST(SSHReader, CopiesStartAtIndexZeroAndOutliveTheBuffer)
{
    Bytes copy;
    {
        Bytes data = hex("00 00 00 02 aa bb");
        SSHReader r(data);
        copy = r.string();
    }
    EXPECT_EQ(copy, hex("aa bb"));
}

TEST(SSHReader, Mpint)
{
    auto read = [](const char* h) {
        Bytes data = hex(h);
        SSHReader r(data);
        return r.mpint();
    };
    EXPECT_EQ(read("00 00 00 00"), Bytes{});
    EXPECT_EQ(read("00 00 00 02 00 80"), hex("80"));
    EXPECT_EQ(read("00 00 00 03 00 00 05"), hex("05"));
    EXPECT_EQ(read("00 00 00 01 00"), Bytes{});
    EXPECT_PROTOCOL_ERROR(read("00 00 00 01 80"), "negative mpint");
    EXPECT_PROTOCOL_ERROR(read("00 00 00 02 80"), "truncated message");
}

TEST(SSHReader, NameList)
{
    auto read = [](std::string text) {
        SSHWriter w(0);
        w.string(std::string_view(text));
        Bytes data = std::move(w).data();
        SSHReader r(data);
        r.byte();
        return r.nameList();
    };
    EXPECT_EQ(read(""), std::vector<std::string>{});
    EXPECT_EQ(read("a,,b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(read(",a,"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(read(","), std::vector<std::string>{});
    EXPECT_EQ(read("curve25519-sha256"), (std::vector<std::string>{"curve25519-sha256"}));
}

TEST(SSHReader, Utf8ReplacesInvalidSequences)
{
    Bytes data = hex("00 00 00 03 61 ff 62");
    SSHReader r(data);
    EXPECT_EQ(r.utf8(), "a\xEF\xBF\xBD"
                        "b");
    EXPECT_EQ(decodeUTF8Lossy(hex("e2 82 ac")), "\xE2\x82\xAC");
    // A truncated sequence is one replacement; a surrogate's bytes are three.
    EXPECT_EQ(decodeUTF8Lossy(hex("e2 82 41")), "\xEF\xBF\xBD"
                                                "A");
    EXPECT_EQ(decodeUTF8Lossy(hex("ed a0 80")), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decodeUTF8Lossy(hex("f0 9f 98 80")), "\xF0\x9F\x98\x80");
    EXPECT_EQ(decodeUTF8Lossy(hex("c0 80")), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decodeUTF8Lossy(hex("f0 9f 98")), "\xEF\xBF\xBD");
}

TEST(SSHReader, BoolReadsAnyNonZeroAsTrue)
{
    Bytes data = hex("02 00");
    SSHReader r(data);
    EXPECT_TRUE(r.boolean());
    EXPECT_FALSE(r.boolean());
}

TEST(SSHWriter, MessageTypeFirstAndCapacityReserved)
{
    SSHWriter w(20, 1024);
    EXPECT_EQ(w.data(), hex("14"));
    EXPECT_GE(w.data().capacity(), 1024U);
}

TEST(SSHWriter, WritesEveryType)
{
    SSHWriter w(5);
    w.byte(9)
        .boolean(true)
        .boolean(false)
        .uint32(0x01020304)
        .string("ab")
        .string(hex("ff"))
        .nameList({"x", "y"})
        .nameList({})
        .raw(hex("aa bb"));
    EXPECT_EQ(w.data(), hex("05 09 01 00 01 02 03 04 00 00 00 02 61 62 00 00 00 01 ff 00 00 00 03 78 2c 79 "
                            "00 00 00 00 aa bb"));
}

TEST(SSHWriter, Mpint)
{
    auto write = [](const Bytes& magnitude) {
        SSHWriter w(0);
        w.mpint(magnitude);
        Bytes out = std::move(w).data();
        return Bytes(out.begin() + 1, out.end());
    };
    EXPECT_EQ(write({}), hex("00 00 00 00"));
    EXPECT_EQ(write(hex("00 00")), hex("00 00 00 00"));
    EXPECT_EQ(write(hex("80")), hex("00 00 00 02 00 80"));
    EXPECT_EQ(write(hex("00 00 7f")), hex("00 00 00 01 7f"));
    EXPECT_EQ(write(hex("00 ff 01")), hex("00 00 00 03 00 ff 01"));
    EXPECT_EQ(encodeMPInt(hex("12 34")), hex("00 00 00 02 12 34"));
}

TEST(SSHWriter, RoundTripThroughTheReader)
{
    SSHWriter w(94, 9);
    w.uint32(7).string("payload").mpint(hex("00 9a bc")).nameList({"a", "b", "c"});
    Bytes data = std::move(w).data();
    SSHReader r(data);
    EXPECT_EQ(r.byte(), 94);
    EXPECT_EQ(r.uint32(), 7U);
    EXPECT_EQ(r.utf8(), "payload");
    EXPECT_EQ(r.mpint(), hex("9a bc"));
    EXPECT_EQ(r.nameList(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(BigEndian, Readers)
{
    Bytes data = hex("00 11 22 33 44 55");
    EXPECT_EQ(be32(data, 1), 0x11223344U);
    EXPECT_EQ(loadBigEndianUInt32(ByteView(data), 2), 0x22334455U);
    EXPECT_EQ(loadBigEndianUInt32(data.data()), 0x00112233U);
}
