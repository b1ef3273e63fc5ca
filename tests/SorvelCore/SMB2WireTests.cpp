// The SMB2 client's pure parts: the byte cases of its wire format as one table, the reading of
// headers and challenges, signing and its check, the status table, MD4 against RFC 1320 and OpenSSL's
// legacy provider, and the NTLMv2 response against the published MS-NLMP example.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SorvelCore/Network/SMB2/MD4.h"
#include "SorvelCore/Network/SMB2/NTLMSSP.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"
#include "SorvelCore/Network/SMB2/SMB2Wire.h"

using namespace sorvel::core;

namespace {

// Keeps only the hex digits, so spaces or other separators in a literal are dropped, and reads
// them in pairs. A last digit without a partner is ignored: "abc" gives the single byte 0xab.
// Empty text gives no bytes.
SMB2Bytes hex(std::string text)
{
    SMB2Bytes out;
    std::string digits;
    for (char c : text) {
        // isxdigit takes an int in the range of unsigned char, so a negative char has to be
        // converted first.
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits.push_back(c);
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Writes two lower-case digits for each byte with no separator, so the expected strings in the
// tests must be lower case too.
std::string hexOf(SMB2View bytes)
{
    std::string out;
    char two[3];
    for (auto b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

SMB2Bytes ascii(std::string_view text)
{
    return {text.begin(), text.end()};
}

// Runs the body and hands back the SMB2Error it throws, so a test can look at its text or kind. If
// the body returns normally, the failure is recorded without stopping the test, and a placeholder
// error is returned for the caller's own check. Exceptions of other types pass through.
SMB2Error thrown(const std::function<void()>& body)
{
    try {
        body();
    } catch (const SMB2Error& error) {
        return error;
    }
    ADD_FAILURE() << "no SMB2Error";
    return SMB2Error::unsupported();
}

// The values have different bytes at each position, so a wrong byte order or a swapped field shows
// in the encoded form: messageId 0x0102030405060708 must appear as 0807060504030201. Status, flags
// and signature keep their defaults.
SMB2Header sampleHeader()
{
    SMB2Header header;
    header.creditCharge = 1;
    header.command = static_cast<std::uint16_t>(SMB2Command::create);
    header.creditRequestOrResponse = 8;
    header.messageId = 0x0102030405060708;
    header.treeId = 0xAABBCCDD;
    header.sessionId = 0x1122334455667788;
    return header;
}

std::uint32_t le32(const SMB2Bytes& bytes, std::size_t at)
{
    return SMB2Reader(bytes).readLE32(at);
}

} // namespace

// Each case: what the program sends, built by one call, and the bytes or facts it must have.
TEST(SMB2Wire, ByteCases)
{
    // The two halves are kept apart so that the loop at the end can run each build under the name
    // of its case and pass the bytes straight to its check.
    struct Case {
        const char* name;
        std::function<SMB2Bytes()> build;
        std::function<void(const SMB2Bytes&)> check;
    };
    const SMB2Bytes signature16 = hex("000102030405060708090a0b0c0d0e0f");
    // Offsets inside the bodies count from the start of the 64-byte SMB2 header, not from the
    // body. The token of the session setup lies 24 bytes into its body, so its offset field is 64
    // + 24 = 88 (0x58); the path of the tree connect lies 8 bytes in, which gives 72 (0x48).
    const std::vector<Case> cases = {
        {"header without signature", [] { return sampleHeader().encode(); },
         [](const SMB2Bytes& b) {
             // The signature takes the last 16 bytes, from offset 48, and is written as zeros when
             // the header has none, so the encoded header is 64 bytes either way.
             EXPECT_EQ(hexOf(b), "fe534d4240000100000000000500080000000000000000000807060504030201"
                                 "00000000ddccbbaa8877665544332211" "00000000000000000000000000000000");
         }},
        {"header with a 16-byte signature",
         [&] {
             auto header = sampleHeader();
             header.signature = signature16;
             return header.encode();
         },
         [&](const SMB2Bytes& b) { EXPECT_EQ(SMB2Bytes(b.begin() + 48, b.end()), signature16); }},
        {"negotiate with a 10-byte guid", [] { return SMB2Wire::encodeNegotiateBody(hex("01020304050607080900")); },
         [](const SMB2Bytes& b) {
             // A short GUID is filled up with zeros to 16 bytes, so the fields after it keep their
             // place. The body ends with the three dialects 0x0202, 0x0210 and 0x0300, matching
             // the count of 3 at offset 2.
             EXPECT_EQ(hexOf(b), "2400030001000000" "44000000" "01020304050607080900000000000000"
                                 "0000000000000000" "020210020003");
         }},
        {"negotiate with a 20-byte guid",
         [] { return SMB2Wire::encodeNegotiateBody(hex("0102030405060708090a0b0c0d0e0f1011121314")); },
         [](const SMB2Bytes& b) {
             // A GUID that is too long is cut to 16 bytes. The size stays 36 fixed bytes plus
             // three 2-byte dialects, 42 in all.
             ASSERT_EQ(b.size(), 42u);
             EXPECT_EQ(hexOf(SMB2View(b).subspan(12, 16)), "0102030405060708090a0b0c0d0e0f10");
         }},
        {"session setup", [] { return SMB2Wire::encodeSessionSetupBody(hex("a1b2c3")); },
         [](const SMB2Bytes& b) { EXPECT_EQ(hexOf(b), "190000010000000000000000" "58000300" "0000000000000000" "a1b2c3"); }},
        {"tree connect", [] { return SMB2Wire::encodeTreeConnectBody("\\\\h\\s"); },
         [](const SMB2Bytes& b) { EXPECT_EQ(hexOf(b), "0900000048000a00" "5c005c0068005c007300"); }},
        {"create of the share's root", [] { return SMB2Wire::encodeCreateBody("", true, 1); },
         [](const SMB2Bytes& b) {
             // The fixed part is 56 bytes. An empty name still leaves two zero bytes behind it,
             // although NameLength is 0, which makes 58.
             ASSERT_EQ(b.size(), 58u);
             EXPECT_EQ(SMB2Reader(b).readLE16(46), 0); // NameLength
             EXPECT_EQ(b[56], 0);
             EXPECT_EQ(b[57], 0);
             // These three fields depend on the directory argument: desired access at 24, share
             // access at 32 and create options at 40. The file case below has 0x120116, 0 and 0x40
             // in the same places.
             EXPECT_EQ(le32(b, 24), 0x100101u);
             EXPECT_EQ(le32(b, 32), 0x7u);
             EXPECT_EQ(le32(b, 40), 0x1u);
         }},
        {"create of a file", [] { return SMB2Wire::encodeCreateBody("a\\b", false, 5); },
         [](const SMB2Bytes& b) {
             // The third argument appears as the disposition, 5. The name offset is 64 + 56 = 120
             // (0x78), and the length counts bytes rather than characters: three UTF-16 units make
             // 6.
             EXPECT_EQ(hexOf(b), "3900000002000000" "0000000000000000" "0000000000000000" "16011200" "80000000"
                                 "00000000" "05000000" "40000000" "78000600" "0000000000000000" "61005c006200");
         }},
        {"write", [] { return SMB2Wire::encodeWriteBody(SMB2FileID::compoundRelated(), 0x10, hex("abcd")); },
         [](const SMB2Bytes& b) {
             // The data offset is 64 + 48 = 112 (0x70) and the length is 2. The file ID for a
             // related request in a compound is sixteen 0xff bytes, which tells the server to use
             // the file of the preceding request.
             EXPECT_EQ(hexOf(b), "3100700002000000" "1000000000000000" "ffffffffffffffffffffffffffffffff"
                                 "0000000000000000" "0000000000000000" "abcd");
         }},
        {"write framed around its data, signed and not, as the compound builder frames it",
         [] {
             auto header = sampleHeader();
             header.command = static_cast<std::uint16_t>(SMB2Command::write);
             const SMB2FileID fileId{hex("0102030405060708090a0b0c0d0e0f10")};
             const SMB2Bytes data = hex("00112233445566778899");
             SMB2Bytes mismatches;
             // The first round has no key and the second signs, so the position of a 1 in the
             // result tells which of the two differed.
             for (const auto& key : {std::optional<SMB2Bytes>(), std::optional<SMB2Bytes>(SMB2Bytes(16, 0x42))}) {
                 // The frame starts with room for everything that precedes the data.
                 // frameWriteAround then fills that room in place, so the data must be appended at
                 // exactly this offset before the call.
                 SMB2Bytes frame(SMB2Wire::writeFrameDataOffset);
                 appendBytes(frame, data);
                 SMB2Wire::frameWriteAround(frame, header, fileId, 0x1234, key);
                 SMB2Bytes expected;
                 // The general builder makes the same message from a separate body. Both ways must
                 // agree byte for byte, signature included, so a change to the write layout has to
                 // be made in both.
                 SMB2Wire::buildFramedCompoundInto(expected, {{header, SMB2Wire::encodeWriteBody(fileId, 0x1234, data)}},
                                                   key);
                 mismatches.push_back(frame == expected ? 0 : 1);
             }
             return mismatches;
         },
         [](const SMB2Bytes& b) { EXPECT_EQ(b, SMB2Bytes({0, 0})); }},
        {"set basic information at the Unix epoch",
         [] { return SMB2Wire::encodeSetBasicInfoBody(SMB2FileID{SMB2Bytes(16, 0x11)}, 0, false); },
         [](const SMB2Bytes& b) {
             // The body is 32 fixed bytes and 40 bytes (0x28) of basic information, whose offset
             // from the header's start is 64 + 32 = 96 (0x60).
             ASSERT_EQ(b.size(), 72u);
             EXPECT_EQ(hexOf(SMB2View(b).first(16)), "2100010428000000" "6000000000000000");
             // Only the access time at 40 and the write time at 48 are set. A zero in the creation
             // time at 32 or the change time at 56 asks the server to leave that time alone.
             EXPECT_EQ(SMB2Reader(b).readLE64(32), 0u);
             // Windows counts 100 ns ticks from 1601, and the Unix epoch is 11,644,473,600 seconds
             // later; times 10,000,000 that is this number.
             EXPECT_EQ(SMB2Reader(b).readLE64(40), 116'444'736'000'000'000ull);
             EXPECT_EQ(SMB2Reader(b).readLE64(48), 116'444'736'000'000'000ull);
             EXPECT_EQ(SMB2Reader(b).readLE64(56), 0u);
             EXPECT_EQ(le32(b, 64), 0x80u);
         }},
        {"set basic information before 1601",
         [] { return SMB2Wire::encodeSetBasicInfoBody(SMB2FileID{SMB2Bytes(16, 0)}, -20'000'000'000.0, true); },
         [](const SMB2Bytes& b) {
             // The given time is earlier than 1601, which lies at -11,644,473,600 seconds, so the
             // result is held at 0 instead of wrapping to a huge unsigned value.
             EXPECT_EQ(SMB2Reader(b).readLE64(48), 0u);
             // The last argument picks the attribute: 0x10 for a directory here, 0x80 for a file
             // in the case above.
             EXPECT_EQ(le32(b, 64), 0x10u);
         }},
        {"tree disconnect and logoff", [] { return SMB2Wire::encodeSimple4Body(); },
         [](const SMB2Bytes& b) { EXPECT_EQ(hexOf(b), "04000000"); }},
        {"pad8 of 72 bytes", [] { return SMB2Wire::pad8(SMB2Bytes(72, 1)); },
         [](const SMB2Bytes& b) { EXPECT_EQ(b, SMB2Bytes(72, 1)); }},
        {"pad8 of 73 bytes", [] { return SMB2Wire::pad8(SMB2Bytes(73, 1)); },
         [](const SMB2Bytes& b) {
             // 73 is rounded up to the next multiple of 8, with zeros in the 7 added bytes; the 72
             // bytes of the case before are a multiple already and gain nothing.
             ASSERT_EQ(b.size(), 80u);
             EXPECT_EQ(SMB2Bytes(b.begin() + 73, b.end()), SMB2Bytes(7, 0));
         }},
        {"frame of 100 bytes", [] { return SMB2Wire::frame(SMB2Bytes(100, 7)); },
         [](const SMB2Bytes& b) {
             // The prefix is a zero type byte and a 24-bit length in big-endian order, unlike the
             // little-endian fields of SMB2. The length leaves out the prefix itself: 100 is 0x64,
             // while the whole frame has 104 bytes.
             EXPECT_EQ(hexOf(SMB2View(b).first(4)), "00000064");
             EXPECT_EQ(b.size(), 104u);
         }},
        {"compound of one element",
         [] { return SMB2Wire::buildCompound({{sampleHeader(), SMB2Bytes(57, 1)}}, std::nullopt); },
         [](const SMB2Bytes& b) {
             // 64 + 57 = 121: a last element is not padded, and its next-command field at offset
             // 20 is 0 to end the chain.
             EXPECT_EQ(b.size(), 121u);
             EXPECT_EQ(le32(b, 20), 0u);
         }},
        {"compound of two elements",
         [] {
             return SMB2Wire::buildCompound({{sampleHeader(), SMB2Bytes(57, 1)}, {sampleHeader(), SMB2Bytes(48, 2)}},
                                            std::nullopt);
         },
         [](const SMB2Bytes& b) {
             // The first element is padded from 121 to 128 bytes so that the second starts on a
             // multiple of 8, and its next-command field holds that distance. The second takes 64
             // + 48 = 112. Its body is filled with 2 and the first with 1, so the zeros at 121 to
             // 127 can only be padding.
             ASSERT_EQ(b.size(), 128u + 112u);
             EXPECT_EQ(le32(b, 20), 128u);
             EXPECT_EQ(SMB2Bytes(b.begin() + 121, b.begin() + 128), SMB2Bytes(7, 0));
             EXPECT_EQ(le32(b, 128 + 20), 0u);
             EXPECT_EQ(le32(b, 16) & SMB2HeaderFlags::signedMessage, 0u);
             EXPECT_EQ(SMB2Bytes(b.begin() + 48, b.begin() + 64), SMB2Bytes(16, 0));
         }},
        {"signed compound of two elements",
         [] {
             return SMB2Wire::buildCompound({{sampleHeader(), SMB2Bytes(57, 1)}, {sampleHeader(), SMB2Bytes(48, 2)}},
                                            SMB2Bytes(16, 0x42));
         },
         [](const SMB2Bytes& b) {
             // Each element carries its own signature, and that of the first covers its 7 padding
             // bytes too. Padding and the next-command field must therefore be in place before
             // signing, or the check over all 128 bytes would fail.
             const SMB2View first = SMB2View(b).first(128);
             const SMB2View second = SMB2View(b).subspan(128);
             EXPECT_TRUE(SMB2Wire::verifySMB2(first, SMB2Bytes(16, 0x42)));
             EXPECT_TRUE(SMB2Wire::verifySMB2(second, SMB2Bytes(16, 0x42)));
             EXPECT_FALSE(SMB2Wire::verifySMB2(second, SMB2Bytes(16, 0x43)));
             EXPECT_NE(hexOf(first.subspan(48, 16)), hexOf(second.subspan(48, 16)));
         }},
        {"signing with an empty key",
         [] {
             // With no key the message must come back untouched, which also means that the signed
             // flag stays clear.
             SMB2Bytes message = sampleHeader().encode();
             SMB2Wire::signSMB2(message, {});
             return message;
         },
         [](const SMB2Bytes& b) { EXPECT_EQ(b, sampleHeader().encode()); }},
        {"signing with a key longer than 16 bytes uses its first 16",
         [] {
             SMB2Bytes message = sampleHeader().encode();
             // The key is 17 bytes long, but the check uses only the first 16, so the message
             // verifies only if the extra 0x99 played no part.
             SMB2Bytes key(16, 0x42);
             key.push_back(0x99);
             SMB2Wire::signSMB2(message, key);
             return message;
         },
         [](const SMB2Bytes& b) { EXPECT_TRUE(SMB2Wire::verifySMB2(b, SMB2Bytes(16, 0x42))); }},
        {"negotiate message", [] { return NTLMSSP::makeNegotiateMessage(); },
         [](const SMB2Bytes& b) { EXPECT_EQ(hexOf(b), "4e544c4d5353500001000000158208200000000000000000" "0000000000000000"); }},
        {"guest authenticate message", [] { return NTLMSSP::makeGuestAuthenticateMessage(); },
         [](const SMB2Bytes& b) {
             // Six empty fields, each with two zero lengths and the offset 0x40. That is where the
             // fixed part ends: 12 bytes of signature and type, 6 * 8 bytes of descriptors and 4
             // bytes of flags make 64.
             std::string fields;
             for (int i = 0; i < 6; ++i) {
                 fields += "0000000040000000";
             }
             EXPECT_EQ(hexOf(b), "4e544c4d5353500003000000" + fields + "15820820");
         }},
        {"DER of 200 bytes", [] { return NTLMSSP::derTLV(0x04, SMB2Bytes(200, 0)); },
         [](const SMB2Bytes& b) { EXPECT_EQ(hexOf(SMB2View(b).first(3)), "0481c8"); }},
        {"DER of 300 bytes", [] { return NTLMSSP::derTLV(0x04, SMB2Bytes(300, 0)); },
         [](const SMB2Bytes& b) { EXPECT_EQ(hexOf(SMB2View(b).first(4)), "0482012c"); }},
        {"SPNEGO init of the negotiate message",
         [] { return NTLMSSP::wrapSPNEGOInit(NTLMSSP::makeNegotiateMessage()); },
         [](const SMB2Bytes& b) {
             // The lengths nest from the inside out. The 32-byte message (0x20) becomes a 34-byte
             // octet string (0x22), then 36 bytes with its a2 tag. With the 16 bytes of the
             // mechanism list that makes 52 (0x34), then 54 (0x36), and with the 8 bytes of the
             // SPNEGO identifier 64 (0x40).
             EXPECT_EQ(hexOf(b), "604006062b0601050502a036" "3034a00e300c060a2b06010401823702020a" "a2220420"
                                 "4e544c4d5353500001000000158208200000000000000000" "0000000000000000");
         }},
        {"SPNEGO response", [] { return NTLMSSP::wrapSPNEGOResp(hex("aabb")); },
         [](const SMB2Bytes& b) { EXPECT_EQ(hexOf(b), "a1083006a2040402aabb"); }},
    };
    for (const auto& c : cases) {
        // Adds the case's name to each failure inside the check. An ASSERT there leaves only that
        // check's lambda, so the remaining cases still run.
        SCOPED_TRACE(c.name);
        c.check(c.build());
    }
}

TEST(SMB2Wire, HeaderDecoding)
{
    SMB2Bytes compound = sampleHeader().encode();
    auto second = sampleHeader();
    second.status = 0xC0000034;
    second.messageId = 9;
    second.flags = SMB2HeaderFlags::asyncResponse;
    appendBytes(compound, second.encode());
    auto first = sampleHeader();
    // decode returns the 16 signature bytes it read even when they are zeros, so the expected
    // header needs them set before the comparison.
    first.signature = SMB2Bytes(16, 0);
    EXPECT_EQ(SMB2Header::decode(compound, 0), first);
    const auto decoded = SMB2Header::decode(compound, 64);
    EXPECT_EQ(decoded.status, 0xC0000034u);
    EXPECT_EQ(decoded.messageId, 9u);
    EXPECT_EQ(decoded.treeId, 0xAABBCCDDu);
    EXPECT_EQ(decoded.signature, SMB2Bytes(16, 0));

    const std::string magic = "protocolError(Invalid SMB2 header magic)";
    // One byte short of a header gives the same error as wrong magic; so does offset 65 below,
    // which leaves 63 of the 128 bytes.
    EXPECT_STREQ(thrown([&] { SMB2Header::decode(SMB2View(compound).first(63), 0); }).what(), magic.c_str());
    SMB2Bytes wrong = sampleHeader().encode();
    wrong[0] = 0xFF;
    EXPECT_STREQ(thrown([&] { SMB2Header::decode(wrong, 0); }).what(), magic.c_str());
    EXPECT_STREQ(thrown([&] { SMB2Header::decode(compound, 65); }).what(), magic.c_str());
    // Adding 64 to this offset wraps around to 53, which would pass a plain "offset + 64 <= size"
    // test, so the bound has to be checked without that sum.
    EXPECT_STREQ(thrown([&] { SMB2Header::decode(compound, SIZE_MAX - 10); }).what(), magic.c_str());
}

TEST(SMB2Wire, CommandsAndStatuses)
{
    for (std::uint16_t raw : {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x9, 0x11}) {
        ASSERT_TRUE(smb2CommandFromRaw(raw));
        EXPECT_EQ(static_cast<std::uint16_t>(*smb2CommandFromRaw(raw)), raw);
    }
    // Numbers between and beyond the known commands give an empty result rather than a command
    // with an unnamed value.
    for (std::uint16_t raw : {0x7, 0x8, 0xA, 0x10, 0x12, 0xFFFF}) {
        EXPECT_FALSE(smb2CommandFromRaw(raw)) << raw;
    }
    // Several statuses share one errno, and whatever has no entry becomes EIO. The success status
    // 0 becomes EIO as well, so the mapping has a meaning only for a status already known to be a
    // failure.
    const std::vector<std::pair<std::uint32_t, int>> statuses = {
        {0xC0000022, EACCES}, {0xC000006D, EACCES},  {0xC0000033, EINVAL},       {0xC0000034, ENOENT},
        {0xC000003A, ENOENT}, {0xC0000035, EEXIST},  {0xC0000043, EBUSY},        {0xC000007F, ENOSPC},
        {0xC00000A2, EROFS},  {0xC00000BA, EISDIR},  {0xC0000103, ENOTDIR},      {0xC00000C9, ENXIO},
        {0xC0000203, ENXIO},  {0xC0000044, EDQUOT},  {0xC0000106, ENAMETOOLONG}, {0xC0000101, ENOTEMPTY},
        {0xC00000CC, ENOENT}, {0xC00000B5, ETIMEDOUT}, {0x00000000, EIO},        {0xC0000001, EIO},
    };
    for (const auto& [status, expected] : statuses) {
        EXPECT_EQ(SMB2NTStatus::toPOSIXErrno(status), expected) << ntStatusText(status);
    }
    EXPECT_EQ(SMB2Error::ntStatus(0xC000006D).issueIdentity().code, EACCES);
    // The raw status is kept as text beside the errno, because EACCES alone would not tell
    // 0xC000006D from 0xC0000022.
    EXPECT_EQ(SMB2Error::ntStatus(0xC000006D).issueIdentity().facts.at("ntStatus"), "0xC000006D");
}

TEST(SMB2Wire, FieldsPastTheirWidthAreRefused)
{
    const std::string longName(40'000, 'a'); // 80,000 bytes in UTF-16
    EXPECT_STREQ(thrown([&] { SMB2Wire::encodeCreateBody(longName, false, 1); }).what(),
                 "protocolError(Create name too long: 80000 bytes)");
    EXPECT_EQ(thrown([&] { SMB2Wire::encodeTreeConnectBody(longName); }).kind(), SMB2Error::Kind::protocolError);
    // The length field has 16 bits: 65,536 is the first size refused, and 65,535 below is still
    // accepted.
    EXPECT_EQ(thrown([&] { SMB2Wire::encodeSessionSetupBody(SMB2Bytes(65'536, 0)); }).kind(),
              SMB2Error::Kind::protocolError);
    EXPECT_NO_THROW(SMB2Wire::encodeSessionSetupBody(SMB2Bytes(65'535, 0)));
    EXPECT_EQ(thrown([&] { NTLMSSP::derTLV(0x04, SMB2Bytes(65'536, 0)); }).kind(), SMB2Error::Kind::protocolError);
    // This is 2^24, one more than the 24-bit length of the frame prefix can hold.
    EXPECT_EQ(thrown([&] { SMB2Wire::frame(SMB2Bytes(16'777'216, 0)); }).kind(), SMB2Error::Kind::protocolError);
    EXPECT_STREQ(thrown([&] { SMB2Wire::encodeCreateBody("a\xff", false, 1); }).what(),
                 "protocolError(Name is not valid UTF-8)");
    // Converting a double outside the integer's range is undefined in C++, so values that are too
    // large, and NaN, need results of their own: the maximum and 0.
    EXPECT_EQ(SMB2Wire::windowsFileTime(1e300), UINT64_MAX);
    EXPECT_EQ(SMB2Wire::windowsFileTime(std::nan("")), 0u);
    // A time of today to the 100 ns the wire carries, the fraction not lost to scaling the whole.
    EXPECT_EQ(SMB2Wire::windowsFileTime(1'500'000'001.1234567), (1'500'000'001ULL + 11'644'473'600ULL) * 10'000'000 + 1'234'567);
    EXPECT_EQ(SMB2Wire::windowsFileTime(-11'644'473'600.0 + 0.5), 5'000'000u);
    // The first character, U+1F600, needs the surrogate pair D83D DE00, and U+00E9 a single unit;
    // each unit is written low byte first.
    EXPECT_EQ(hexOf(utf16LE("\xF0\x9F\x98\x80\xC3\xA9")), "3dd800dee900");
}

TEST(SMB2NTLM, ReadsTheChallenge)
{
    // The challenge of the MS-NLMP NTLMv2 example, behind a few bytes of SPNEGO.
    const SMB2Bytes message = hex(
        "4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef00000000000000002400240044000000"
        "060070170000000f53006500720076006500720002000c0044006f006d00610069006e0001000c005300650072007600"
        "6500720000000000");
    // The lengths in this wrapper do not fit what follows: it announces 0xb1 = 177 bytes, and the
    // message has 104. Reading therefore has to find the NTLMSSP signature itself, and the offsets
    // in the message count from there, not from the start of the buffer.
    SMB2Bytes wrapped = hex("a181ca3081c7a0030a0101a10c060a2b06010401823702020aa281b104");
    appendBytes(wrapped, message);
    const auto info = NTLMSSP::parseChallenge(wrapped);
    EXPECT_EQ(hexOf(info.serverChallenge), "0123456789abcdef");
    EXPECT_EQ(hexOf(info.targetInfo), "02000c0044006f006d00610069006e0001000c00530065007200760065007200" "00000000");

    // Exactly 32 bytes from the signature: a challenge without target information.
    const auto minimal = NTLMSSP::parseChallenge(SMB2View(message).first(32));
    // The server challenge lies at 24 to 31, so it just fits into the 32 bytes, while the target
    // information descriptor at 40 is absent.
    EXPECT_EQ(hexOf(minimal.serverChallenge), "0123456789abcdef");
    EXPECT_TRUE(minimal.targetInfo.empty());
    // A target information descriptor that points past the buffer is left out, not refused.
    SMB2Bytes pastEnd = message;
    // Byte 44 is the low byte of the target information offset, which moves from 68 to 240 in a
    // message of 104 bytes. Changing byte 47 below raises it to 0xFF000044.
    pastEnd[44] = 0xF0;
    EXPECT_TRUE(NTLMSSP::parseChallenge(pastEnd).targetInfo.empty());
    SMB2Bytes hugeOffset = message;
    hugeOffset[47] = 0xFF;
    EXPECT_TRUE(NTLMSSP::parseChallenge(hugeOffset).targetInfo.empty());

    const std::string invalid = "protocolError(Invalid NTLMSSP Type 2 challenge)";
    // The buffer has 60 bytes in all, but only 20 of them follow the start of the signature, so
    // the minimum of 32 must be measured from the signature.
    SMB2Bytes nearEnd(40, 0);
    appendBytes(nearEnd, SMB2View(message).first(20));
    EXPECT_STREQ(thrown([&] { NTLMSSP::parseChallenge(nearEnd); }).what(), invalid.c_str());
    SMB2Bytes type3 = message;
    type3[8] = 3;
    EXPECT_STREQ(thrown([&] { NTLMSSP::parseChallenge(type3); }).what(), invalid.c_str());
    EXPECT_STREQ(thrown([&] { NTLMSSP::parseChallenge(hex("a0a1a2a3")); }).what(),
                 "protocolError(Missing NTLMSSP challenge in SESSION_SETUP response)");
}

// MS-NLMP's NTLMv2 example: user "User", domain "Domain", password "Password", time 0, client
// challenge eight 0xAA bytes, against its CHALLENGE message.
TEST(SMB2NTLM, NTLMv2ResponseMatchesThePublishedExample)
{
    const SMB2Bytes challengeMessage = hex(
        "4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef00000000000000002400240044000000"
        "060070170000000f53006500720076006500720002000c0044006f006d00610069006e0001000c005300650072007600"
        "6500720000000000");
    const auto challenge = NTLMSSP::parseChallenge(challengeMessage);
    const SMBCredential credential{"Domain", "User", "Password"};
    // The client challenge, time and workstation are passed in to make the message reproducible;
    // the last call of this test leaves them to their defaults.
    const auto result = NTLMSSP::makeNTLMv2AuthenticateMessage(credential, challenge,
                                                               {SMB2Bytes(8, 0xAA), 0, "COMPUTER"});
    EXPECT_EQ(hexOf(result.sessionKey), "8de40ccadbc14a82f15cb0ad0de95ca3");

    const SMB2Reader message(result.message);
    EXPECT_EQ(hexOf(message.view(0, 12)), "4e544c4d5353500003000000");
    EXPECT_EQ(message.readLE32(60), NTLMSSP::negotiateFlags);
    EXPECT_EQ(NTLMSSP::negotiateFlags, 0x20088215u);
    const std::size_t ntLength = message.readLE16(20);
    // The payload begins at 72 with 24 bytes of LM response, all zeros here, so the NT response
    // follows at 96.
    EXPECT_EQ(message.readLE32(24), 96u);
    // 16 bytes of proof, 28 of fixed fields, the server's target information of 36 bytes and 4
    // closing zeros make 84, so the domain starts at 180.
    EXPECT_EQ(ntLength, 16u + 28u + challenge.targetInfo.size() + 4u);
    EXPECT_EQ(hexOf(message.view(96, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(hexOf(message.view(112, 28)), "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000");
    EXPECT_EQ(hexOf(message.view(72, 24)), std::string(48, '0'));
    // Domain, user (as given, not upper-cased) and workstation follow the response in that order.
    const std::size_t domainAt = message.readLE32(32), userAt = message.readLE32(40), hostAt = message.readLE32(48);
    EXPECT_EQ(domainAt, 96 + ntLength);
    EXPECT_EQ(message.bytes(domainAt, message.readLE16(28)), utf16LE("Domain"));
    EXPECT_EQ(message.bytes(userAt, message.readLE16(36)), utf16LE("User"));
    EXPECT_EQ(message.bytes(hostAt, message.readLE16(44)), utf16LE("COMPUTER"));
    // No EncryptedRandomSessionKey: empty, at the end.
    EXPECT_EQ(message.readLE16(52), 0);
    EXPECT_EQ(message.readLE32(56), result.message.size());

    // The user name is upper-cased for the key only: a lower-case name gives the same key.
    const auto lower = NTLMSSP::makeNTLMv2AuthenticateMessage({"Domain", "user", "Password"}, challenge,
                                                              {SMB2Bytes(8, 0xAA), 0, "COMPUTER"});
    EXPECT_EQ(lower.sessionKey, result.sessionKey);
    const SMB2Reader lowerMessage(lower.message);
    EXPECT_EQ(lowerMessage.bytes(lowerMessage.readLE32(40), 8), utf16LE("user"));
    // Anything goes in a credential, the empty domain and password too.
    EXPECT_NO_THROW(NTLMSSP::makeNTLMv2AuthenticateMessage({"", "x", ""}, challenge));
}

TEST(SMB2NTLM, WorkstationIsTheShortHostNameInUpperCase)
{
    char name[256] = {};
    // One byte is held back so that the zeroed buffer stays terminated even when the name fills
    // the rest.
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    std::string expected(name);
    // Without a dot, find returns npos and the whole name is kept.
    expected = expected.substr(0, expected.find('.'));
    for (auto& c : expected) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(NTLMSSP::workstationName(), expected);
}

TEST(SMB2MD4, MatchesRFC1320)
{
    // The lengths run from 0 to 80 bytes. The last two inputs, 62 and 80 bytes, need a second
    // 64-byte block, as the padding takes at least 9 more bytes.
    const std::vector<std::pair<std::string, std::string>> suite = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto& [input, digest] : suite) {
        EXPECT_EQ(hexOf(MD4::hash(ascii(input))), digest) << input;
    }
}

// OpenSSL keeps MD4 in its legacy provider: the same digests for lengths where the bit count moves
// into an extra block (55, 56, 64) and for random lengths and contents.
TEST(SMB2MD4, MatchesOpenSSLLegacyProvider)
{
    const std::string folder = ::testing::TempDir() + "md4";
    std::filesystem::create_directories(folder);
    // The fixed seed gives the same lengths and contents on every run, so a failure can be
    // repeated.
    std::mt19937 random(1320);
    // Padding adds one byte and an 8-byte bit count: 55 + 9 = 64 just fills a block, while 56
    // spills into another. 119 and 120 are the same edge one block later.
    std::vector<std::size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128};
    for (int i = 0; i < 8; ++i) {
        lengths.push_back(random() % 5000);
    }
    for (std::size_t length : lengths) {
        SMB2Bytes data(length);
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(random());
        }
        const std::string path = folder + "/input";
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        if (!data.empty()) {
            std::fwrite(data.data(), 1, data.size(), file);
        }
        // Closing flushes the buffered bytes, so it has to come before openssl reads the file.
        std::fclose(file);
        // The default provider is named as well, because naming any provider stops OpenSSL from
        // loading it by itself. With -r the digest comes first on the line, which the comparison
        // below relies on.
        const std::string command = "openssl dgst -md4 -provider legacy -provider default -r " + path;
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[256] = {};
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        // The exit status is checked before the line that was read, so a missing tool or legacy
        // provider is reported with its command and not as a wrong digest.
        ASSERT_EQ(::pclose(pipe), 0) << command;
        ASSERT_TRUE(read);
        EXPECT_EQ(hexOf(MD4::hash(data)), std::string(line).substr(0, 32)) << "length " << length;
    }
}
