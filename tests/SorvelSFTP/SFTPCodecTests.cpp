// The SFTP wire codec: frames byte for byte, the frame decoder's limits and cuts, reply and request
// bodies both ways, the attribute block, the bounds of counts, and the extension payloads.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SorvelSFTP/Errors/SFTPError.h"
#include "SorvelSFTP/Wire/SFTPExtensionPayload.h"
#include "SorvelSFTP/Wire/SFTPFrameDecoder.h"
#include "SorvelSFTP/Wire/SFTPPacket.h"

using namespace sorvel;
using namespace sorvel::sftp;

namespace {

// The protocol puts every integer on the wire with its highest byte first. Each narrowing cast
// keeps only the low eight bits, so 8'388'609 (0x800001) becomes 00 80 00 01.
Bytes be32(std::uint32_t v)
{
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}

// The left side is taken by value, so a chain of + keeps appending to one temporary, while a named
// operand such as a packet head stays unchanged and can be used again.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A wire string is a four-byte count and then the raw bytes, with no terminator: "/a" gives 00 00
// 00 02 2F 61, and an empty string is still four zero bytes.
Bytes str(const std::string& s)
{
    return be32(static_cast<std::uint32_t>(s.size())) + Bytes(s.begin(), s.end());
}

// The failure a decode throws, as its description; empty when it succeeds.
template <typename F> std::string failure(F&& decode)
{
    // Only the codec's own error is turned into text; another exception type passes through and
    // fails the test. An expected description also fails when the decode succeeds, since the
    // result is then empty.
    try {
        decode();
    } catch (const SFTPCodecError& e) {
        return e.description();
    }
    return {};
}

// Sends a packet through the encoder, the frame decoder and the packet decoder. This shows that
// both directions agree, not that the bytes follow the protocol: a mistake made the same way on
// both sides would pass, which is why other tests spell out bytes.
SFTPPacket roundTrip(const SFTPPacket& packet)
{
    Bytes framed = packet.encodeFramed();
    SFTPFrameDecoder decoder;
    decoder.append(framed);
    auto payload = decoder.next();
    EXPECT_TRUE(payload);
    // Nothing may stay buffered: the frame's length prefix must be consumed together with its
    // payload.
    EXPECT_EQ(decoder.bufferedBytes(), 0u);
    EXPECT_EQ(*payload, packet.encodePayload());
    return SFTPPacket::decode(*payload);
}

std::uint64_t virtualMemory()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("VmSize:", 0) == 0) {
            // The number conversion skips the blanks after the label and stops before the unit.
            // The kernel reports this value in kB, hence the factor of 1024.
            return std::stoull(line.substr(7)) * 1024;
        }
    }
    return 0;
}

} // namespace

TEST(SFTPCodec, AnLstatOfTheRootFramesToItsKnownBytes)
{
    Bytes framed = SFTPPacket{SFTPPacket::Request{1, SFTPRequest::lstat("/")}}.encodeFramed();
    // The length 0x0A counts what follows it and not its own four bytes: one type byte, four for
    // the id, four for the path's count and one for "/".
    EXPECT_EQ(framed, (Bytes{0x00, 0x00, 0x00, 0x0A, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x2F}));
    EXPECT_EQ(SFTPPacket::encodeFramed(1, SFTPRequest::lstat("/")), framed);
    // An INIT packet has no request id. Its version follows the type byte directly, and an empty
    // extension list adds nothing, so the length is 1 + 4 = 5.
    Bytes init = SFTPPacket{SFTPPacket::Initialize{3, {}}}.encodeFramed();
    EXPECT_EQ(init, (Bytes{0, 0, 0, 5, 1, 0, 0, 0, 3}));
}

TEST(SFTPCodec, EveryPacketKindSurvivesEncodingAndDecoding)
{
    // Every field is set, so every group of the attribute block is written. The size, 2^40, would
    // not survive being cut to 32 bits, and the second pair has empty data.
    SFTPAttributes full{1ull << 40, 1000, 1001, 0100644, 1'700'000'000, 1'700'000'001,
                        {SFTPExtensionPair("user.x", {1, 2}), SFTPExtensionPair("b", {})}};
    // Handles are opaque bytes, so this one holds a zero and 0xFF, which text handling could cut
    // short or alter.
    SFTPHandle handle({0, 1, 2, 0xFF});
    std::vector<SFTPRequest> requests{
        SFTPRequest::open("/a", {SFTPOpenFlags::write, SFTPOpenFlags::create}, full),
        SFTPRequest::close(handle),
        SFTPRequest::read(handle, 1ull << 33, 261'120),
        SFTPRequest::write(handle, 65'536, Bytes(1000, 7)),
        SFTPRequest::lstat("/l"),
        SFTPRequest::fstat(handle),
        SFTPRequest::setstat("/s", full),
        SFTPRequest::fsetstat(handle, {}),
        SFTPRequest::opendir("/d"),
        SFTPRequest::readdir(handle),
        SFTPRequest::remove("/r"),
        SFTPRequest::mkdir("/m", full),
        SFTPRequest::rmdir("/rd"),
        SFTPRequest::realpath("."),
        SFTPRequest::stat("/st"),
        SFTPRequest::rename("/from", "/to"),
        SFTPRequest::readlink("/link"),
        SFTPRequest::symlink("target", "/link"),
        SFTPRequest::extended("limits@openssh.com", {}),
        SFTPRequest::extended("posix-rename@openssh.com", SFTPExtensionPayload::twoPaths("/a", "/b")),
        SFTPRequest::lstat("/caf\xE9"),
    };
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SFTPPacket packet{SFTPPacket::Request{static_cast<std::uint32_t>(i + 7), requests[i]}};
        EXPECT_EQ(roundTrip(packet), packet) << requests[i].typeName();
    }
    std::vector<SFTPResponse> replies{
        SFTPResponse::status(SFTPStatusCode(4), "Failure", "en"),
        {SFTPResponse::Handle{handle}},
        {SFTPResponse::Data{Bytes(5000, 1)}},
        {SFTPResponse::Name{{{"a", "-rw-r--r-- 1 u g 0 a", full}, {"b\xFF", "", {}}}}},
        {SFTPResponse::Attrs{full}},
        {SFTPResponse::ExtendedReply{{1, 2, 3}}},
    };
    for (const auto& reply : replies) {
        // The largest 32-bit id shows that ids are not squeezed through a signed or narrower type.
        SFTPPacket packet{SFTPPacket::Response{0xFFFFFFFF, reply}};
        EXPECT_EQ(roundTrip(packet), packet) << caseName(reply.packetType());
    }
    // The Version packet carries the name "a" twice. Both pairs must come back in their order,
    // which storage keyed by name would not manage.
    for (const auto& packet : {SFTPPacket{SFTPPacket::Initialize{3, {SFTPExtensionPair::text("x", "1")}}},
                               SFTPPacket{SFTPPacket::Version{6, {SFTPExtensionPair::text("a", "1"),
                                                                  SFTPExtensionPair::text("a", "2")}}}}) {
        EXPECT_EQ(roundTrip(packet), packet) << packet.rendering();
    }
}

TEST(SFTPCodec, SummariesNameTheRequestAndItsPath)
{
    struct Case {
        SFTPRequest request;
        std::string type;
        std::optional<std::string> path;
    };
    // A rename is summarised by its old path and a symlink by the link rather than its target.
    // Requests on a handle have no path, and an extended request adds its own name after a colon.
    for (const auto& c : std::vector<Case>{
             {SFTPRequest::open("/o", SFTPOpenFlags::read), "open", "/o"},
             {SFTPRequest::rename("/old", "/new"), "rename", "/old"},
             {SFTPRequest::symlink("target", "/link"), "symlink", "/link"},
             {SFTPRequest::realpath("."), "realpath", "."},
             {SFTPRequest::read(SFTPHandle({1}), 0, 1), "read", std::nullopt},
             {SFTPRequest::close(SFTPHandle({1})), "close", std::nullopt},
             {SFTPRequest::extended("statvfs@openssh.com", {}), "extended:statvfs@openssh.com", std::nullopt},
         }) {
        EXPECT_EQ(c.request.summary(), (SFTPRequest::Summary{c.type, c.path}));
    }
}

TEST(SFTPCodec, TheFrameDecoderCutsFramesAndRefusesBadLengthsEarly)
{
    SFTPFrameDecoder decoder;
    decoder.append(Bytes{0, 0, 0});
    // Three bytes cannot hold the length prefix, so the decoder waits and keeps them. The fourth
    // completes a length of zero, which is refused because a payload needs at least its type byte.
    EXPECT_FALSE(decoder.next());
    EXPECT_EQ(decoder.bufferedBytes(), 3u);
    decoder.append(Bytes{0});
    EXPECT_EQ(failure([&] { decoder.next(); }), "invalid packet: empty packet");
    EXPECT_EQ(decoder.bufferedBytes(), 4u);

    SFTPFrameDecoder large;
    // The limit is 8 MiB, 8 * 1024 * 1024 = 8'388'608 bytes. Only the prefix has been appended, so
    // the refusal cannot depend on the payload arriving.
    large.append(be32(8'388'609));
    EXPECT_EQ(failure([&] { large.next(); }), "packet too large (8388609 bytes)");

    SFTPFrameDecoder largest;
    largest.append(be32(8'388'608) + Bytes{101});
    // A length exactly at the limit is accepted: the decoder reports no frame yet and keeps all
    // five bytes.
    EXPECT_FALSE(largest.next());
    EXPECT_EQ(largest.bufferedBytes(), 5u);

    // Two frames in one piece, one frame in many.
    Bytes a = SFTPPacket::encodeFramed(1, SFTPRequest::stat("/a"));
    Bytes b = SFTPPacket::encodeFramed(2, SFTPRequest::stat("/b"));
    SFTPFrameDecoder two;
    two.append(a + b);
    EXPECT_EQ(SFTPPacket::decode(*two.next()).as<SFTPPacket::Request>()->id, 1u);
    EXPECT_EQ(SFTPPacket::decode(*two.next()).as<SFTPPacket::Request>()->id, 2u);
    EXPECT_FALSE(two.next());
    SFTPFrameDecoder split;
    // The loop stops one byte short of the frame, so every incomplete prefix of it is tried and
    // none may yield a frame.
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        split.append(Bytes{a[i]});
        EXPECT_FALSE(split.next());
    }
    // The last byte arrives along with a whole second frame. One call must return just the first,
    // leaving the second untouched, prefix included.
    split.append(Bytes{a.back()} + b);
    EXPECT_EQ(SFTPPacket::decode(*split.next()).as<SFTPPacket::Request>()->request, SFTPRequest::stat("/a"));
    EXPECT_EQ(split.leftover(), b);
}

TEST(SFTPCodec, TheFrameDecoderKeepsFramesWholeAcrossItsCompaction)
{
    // Frames larger than the compaction threshold arriving in odd pieces come out unchanged.
    std::vector<Bytes> frames;
    Bytes stream;
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Each frame has its own size and fill byte, so a lost, swapped or shifted piece shows up
        // in the comparison.
        Bytes data(200'000 + i * 7919, static_cast<std::uint8_t>(i));
        frames.push_back(SFTPPacket::encodeFramed(i, SFTPResponse{SFTPResponse::Data{data}}));
        stream = stream + frames.back();
    }
    SFTPFrameDecoder decoder;
    std::vector<Bytes> out;
    // The piece size does not divide the frame sizes, so the cuts fall at changing places, and one
    // piece often holds the end of one frame and the start of the next.
    for (std::size_t at = 0; at < stream.size(); at += 65'521) {
        auto end = std::min(stream.size(), at + 65'521);
        decoder.append(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at), stream.begin() + static_cast<std::ptrdiff_t>(end)));
        while (auto frame = decoder.next()) {
            out.push_back(*frame);
        }
    }
    ASSERT_EQ(out.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The decoder hands out payloads without their length, so the prefix is rebuilt before
        // comparing with the framed original.
        EXPECT_EQ(be32(static_cast<std::uint32_t>(out[i].size())) + out[i], frames[i]);
    }
}

TEST(SFTPCodec, ReplyBodiesAtTheirEdges)
{
    auto decodeReply = [](const Bytes& payload) { return SFTPPacket::decode(payload).as<SFTPPacket::Response>()->response; };
    // A STATUS reply: type 101, then request id 9. The bodies below are appended to this head.
    Bytes head = Bytes{101} + be32(9);
    // A status that ends after its code, or after its message.
    EXPECT_EQ(decodeReply(head + be32(1)), SFTPResponse::status(SFTPStatusCode(1)));
    EXPECT_EQ(decodeReply(head + be32(4) + str("m")), SFTPResponse::status(SFTPStatusCode(4), "m"));
    // Status texts are shown: invalid UTF-8 becomes U+FFFD there.
    EXPECT_EQ(decodeReply(head + be32(4) + str("\xFF") + str("")), SFTPResponse::status(SFTPStatusCode(4), "\xEF\xBF\xBD"));
    // Names keep their bytes, so a Latin-1 name can be named again in a request.
    Bytes name = Bytes{104} + be32(9) + be32(1) + str("caf\xE9") + str("-rw caf\xE9") + be32(0);
    auto entries = decodeReply(name).as<SFTPResponse::Name>()->entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filename, "caf\xE9");
    EXPECT_EQ(entries[0].longname, "-rw caf\xE9");
    // Bytes after a body are ignored.
    EXPECT_EQ(decodeReply(Bytes{102} + be32(9) + str("h") + Bytes{1, 2, 3}).as<SFTPResponse::Handle>()->handle,
              SFTPHandle({'h'}));
    EXPECT_EQ(failure([] { SFTPPacket::decode(Bytes{99, 0, 0, 0, 1}); }), "unknown packet type 99");
    EXPECT_EQ(failure([] { SFTPPacket::decode(Bytes{}); }), "truncated packet");
    // A reply decoder asked for a request type, and the other way round.
    EXPECT_EQ(failure([] {
                  // The reader has no bytes at all, so getting the type error rather than
                  // "truncated packet" proves that the type is checked before anything is read.
                  Bytes none;
                  SFTPReader r(none);
                  SFTPResponse::decode(SFTPPacketType::open, r);
              }),
              "unknown packet type 3");
    EXPECT_EQ(failure([] {
                  Bytes none;
                  SFTPReader r(none);
                  SFTPRequest::decode(SFTPPacketType::status, r);
              }),
              "unknown packet type 101");
}

TEST(SFTPCodec, CountsAreBoundedBeforeAnythingIsRead)
{
    Bytes nameHead = Bytes{104} + be32(1);
    // The largest NAME count is read (and found short); one more is refused before any entry.
    EXPECT_EQ(failure([&] { SFTPPacket::decode(nameHead + be32(1'000'000)); }), "truncated packet");
    // The string after the count could be read as a filename. The count error shows that the
    // decoder never got that far.
    EXPECT_EQ(failure([&] { SFTPPacket::decode(nameHead + be32(1'000'001) + str("a")); }),
              "invalid packet: NAME count 1000001");
    // An ATTRS reply whose flags have only the top bit set, which announces extended pairs; the
    // pair count comes next.
    Bytes attrsHead = Bytes{105} + be32(1) + be32(0x80000000);
    EXPECT_EQ(failure([&] { SFTPPacket::decode(attrsHead + be32(10'000)); }), "truncated packet");
    EXPECT_EQ(failure([&] { SFTPPacket::decode(attrsHead + be32(10'001)); }),
              "invalid packet: too many extended attributes");
    Bytes pairs = attrsHead + be32(10'000);
    for (int i = 0; i < 10'000; ++i) {
        pairs = pairs + str("n") + str("");
    }
    // All 10,000 pairs share the name "n", so this also shows that duplicates are kept.
    EXPECT_EQ(SFTPPacket::decode(pairs).as<SFTPPacket::Response>()->response.as<SFTPResponse::Attrs>()->attrs.extended.size(),
              10'000u);
    // A string count with its top bit set fails without trying to read the bytes.
    EXPECT_EQ(failure([] { SFTPPacket::decode(Bytes{103} + be32(1) + be32(0x80000000)); }), "truncated packet");
    // A negative count must be refused as such; converted to an unsigned size it would become
    // enormous.
    EXPECT_EQ(failure([] {
                  Bytes two{1, 2};
                  SFTPReader r(two);
                  r.bytes(-1);
              }),
              "truncated packet");
}

TEST(SFTPCodec, AShortPacketClaimingAMillionEntriesAllocatesNothingLarge)
{
    // In a child whose address space may grow by 64 MiB only: a million reserved entries would not fit.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit is set in the child, so the test process keeps its own. It is relative to the
        // memory already mapped, which differs between builds and machines.
        rlimit limit{virtualMemory() + (64u << 20), RLIM_INFINITY};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) {
            ::_exit(3);
        }
        // These 17 bytes claim a million entries. The first filename reads well, then three bytes
        // are too few for the next string's count, so decoding must end in a codec error.
        Bytes twenty = Bytes{104} + be32(1) + be32(1'000'000) + str("a") + Bytes(3, 0);
        Bytes pairs = Bytes{105} + be32(1) + be32(0x80000000) + be32(10'000) + Bytes(3, 0);
        int code = 0;
        for (const Bytes* packet : {&twenty, &pairs}) {
            try {
                SFTPPacket::decode(*packet);
                code = 4;
            } catch (const SFTPCodecError&) {
            } catch (const std::bad_alloc&) {
                code = 5;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no limit, 4: decoded, 5: allocation failed";
}

TEST(SFTPCodec, TheAttributeBlockWritesAndReadsItsGroups)
{
    struct Case {
        SFTPAttributes attrs;
        Bytes bytes;
    };
    // Both times share one flag, 8, and are written together, so a lone time fills both slots: 8,
    // 7, 7. A lone gid likewise needs the uid slot, which is written as 0.
    SFTPAttributes mtimeOnly;
    mtimeOnly.modificationTime = 7;
    SFTPAttributes gidOnly;
    gidOnly.gid = 20;
    SFTPAttributes atimeOnly;
    atimeOnly.accessTime = 9;
    for (const auto& c : std::vector<Case>{
             {{}, be32(0)},
             {mtimeOnly, be32(8) + be32(7) + be32(7)},
             {atimeOnly, be32(8) + be32(9) + be32(9)},
             {gidOnly, be32(2) + be32(0) + be32(20)},
         }) {
        SFTPWriter writer;
        writer.attrs(c.attrs);
        EXPECT_EQ(writer.data(), c.bytes);
    }
    // Flag bits this version does not define are ignored.
    Bytes unknownFlag = be32(0x10);
    SFTPReader reader(unknownFlag);
    EXPECT_EQ(reader.attrs(), SFTPAttributes{});
    EXPECT_TRUE(reader.isAtEnd());
    // A block cut short consumes nothing.
    Bytes cut = be32(1) + Bytes{0, 0};
    // Flag 1 promises an eight-byte size but two bytes follow. The flags word itself was readable,
    // yet the offset must return to 0.
    SFTPReader shortReader(cut);
    EXPECT_EQ(failure([&] { shortReader.attrs(); }), "truncated packet");
    EXPECT_EQ(shortReader.offset(), 0u);
}

TEST(SFTPCodec, VersionPacketsCarryTheirPairsToTheEnd)
{
    // A VERSION payload has neither an id nor a pair count: pairs are read until the bytes run
    // out. A pair cut short is therefore an error, not ignorable trailing data.
    auto version = [](const Bytes& payload) { return *SFTPPacket::decode(payload).as<SFTPPacket::Version>(); };
    EXPECT_EQ(version(Bytes{2} + be32(3)).extensions.size(), 0u);
    auto v = version(Bytes{2} + be32(3) + str("a@x") + str("1") + str("b") + str("2"));
    EXPECT_EQ(v.extensions, (std::vector<SFTPExtensionPair>{SFTPExtensionPair::text("a@x", "1"),
                                                            SFTPExtensionPair::text("b", "2")}));
    EXPECT_EQ(failure([&] { version(Bytes{2} + be32(3) + str("a") + be32(5) + Bytes{'x'}); }), "truncated packet");
}

TEST(SFTPCodec, ExtensionPayloads)
{
    SFTPLimits limits{1'000'000, 1'048'576, 261'120, 64, true};
    EXPECT_EQ(SFTPExtensionPayload::decodeLimits(SFTPExtensionPayload::encodeLimits(limits)), limits);
    // The second and third values are 2^32 and 2^32 + 1. Both must be held at 4'294'967'295, since
    // plain narrowing would turn them into 0 and 1. The final 9 is an extra byte to be ignored.
    Bytes huge = Bytes(8, 0) + Bytes{0, 0, 0, 1, 0, 0, 0, 0} + Bytes{0, 0, 0, 1, 0, 0, 0, 1} + Bytes(8, 0) + Bytes{9};
    auto held = SFTPExtensionPayload::decodeLimits(huge);
    EXPECT_EQ(held.maxReadLength, 4'294'967'295u);
    EXPECT_EQ(held.maxWriteLength, 4'294'967'295u);
    EXPECT_TRUE(held.fromServer);
    EXPECT_EQ(failure([] { SFTPExtensionPayload::decodeLimits(Bytes(31, 0)); }), "truncated packet");

    SFTPStatVFS stats{4096, 4096, 100, 50, 40, 10, 5, 4, 77, 1, 255};
    // Eleven values of eight bytes make 88: one byte more is ignored, while 87 bytes are refused.
    EXPECT_EQ(SFTPExtensionPayload::decodeStatVFS(SFTPExtensionPayload::encodeStatVFS(stats) + Bytes{1}), stats);
    EXPECT_EQ(failure([] { SFTPExtensionPayload::decodeStatVFS(Bytes(87, 0)); }), "truncated packet");

    EXPECT_EQ(SFTPExtensionPayload::twoPaths("/a", "/b"), str("/a") + str("/b"));
    EXPECT_EQ(SFTPExtensionPayload::path(""), be32(0));
    // The arguments 1 to 5 all differ, so a swapped field would show. Handles are counted strings,
    // while offsets and the length take eight bytes each.
    EXPECT_EQ(SFTPExtensionPayload::copyData(SFTPHandle({1}), 2, 3, SFTPHandle({4}), 5),
              str("\x01") + Bytes(7, 0) + Bytes{2} + Bytes(7, 0) + Bytes{3} + str("\x04") + Bytes(7, 0) + Bytes{5});
}

TEST(SFTPCodec, RenderingsAreReadable)
{
    EXPECT_EQ((SFTPPacket{SFTPPacket::Response{3, SFTPResponse::status(SFTPStatusCode(1))}}.rendering()),
              "response(id: 3, status SSH_FX_EOF)");
    EXPECT_EQ((SFTPPacket{SFTPPacket::Request{4, SFTPRequest::lstat("/x")}}.rendering()),
              "request(id: 4, lstat \"/x\")");
    // Only the names of the pairs are rendered; the value "1" does not appear.
    EXPECT_EQ((SFTPPacket{SFTPPacket::Version{3, {SFTPExtensionPair::text("a", "1")}}}.rendering()),
              "version(version: 3, extensions: [a])");
}
