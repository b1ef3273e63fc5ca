// The SMB2 client's vocabulary: the 64-byte synchronous header, the command codes, the file id, the
// encoders of every request body the client sends, NetBIOS session framing, compound building,
// HMAC-SHA256 signing (dialects 2.0.2 and 2.1) and its check on replies, and the NT status to errno
// table. Pure value transformations: sockets, credits and replies belong to the transport and client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SorvelCore/Network/SMB2/SMB2Codec.h"

namespace sorvel::core {

enum class SMB2Command : std::uint16_t {
    negotiate = 0x0000,
    sessionSetup = 0x0001,
    logoff = 0x0002,
    treeConnect = 0x0003,
    treeDisconnect = 0x0004,
    create = 0x0005,
    close = 0x0006,
    write = 0x0009,
    setInfo = 0x0011,
};

// The command of a raw code, or none for a code the client does not speak.
std::optional<SMB2Command> smb2CommandFromRaw(std::uint16_t raw);

namespace SMB2HeaderFlags {
inline constexpr std::uint32_t asyncResponse = 0x2; // read only
inline constexpr std::uint32_t relatedOperation = 0x4; // second and later elements of a related compound
inline constexpr std::uint32_t signedMessage = 0x8; // set by signSMB2
} // namespace SMB2HeaderFlags

namespace SMB2Status {
inline constexpr std::uint32_t success = 0x00000000;
inline constexpr std::uint32_t pending = 0x00000103;
inline constexpr std::uint32_t moreProcessingRequired = 0xC0000016;
inline constexpr std::uint32_t logonFailure = 0xC000006D;
inline constexpr std::uint32_t badNetworkName = 0xC00000CC;
} // namespace SMB2Status

struct SMB2Header {
    static constexpr std::size_t size = 64;

    std::uint16_t creditCharge = 0;
    std::uint32_t status = 0;
    std::uint16_t command = 0;
    std::uint16_t creditRequestOrResponse = 0;
    std::uint32_t flags = 0;
    std::uint32_t nextCommand = 0;
    std::uint64_t messageId = 0;
    std::uint32_t treeId = 0;
    std::uint64_t sessionId = 0;
    SMB2Bytes signature; // 16 bytes; any other length is written as 16 zero bytes

    bool operator==(const SMB2Header&) const = default;

    SMB2Bytes encode() const;
    // The header at `offset` (compound replies hold several). Throws protocolError("Invalid SMB2
    // header magic") when fewer than 64 bytes follow the offset or the protocol id is not FE 'SMB'.
    // The tree id is read from offset 36 whatever the asynchronous flag says.
    static SMB2Header decode(SMB2View data, std::size_t offset);
};

struct SMB2FileID {
    SMB2Bytes bytes; // the 16 bytes a CREATE reply returns
    bool operator==(const SMB2FileID&) const = default;
    // 16 bytes of 0xFF: the file opened by the preceding element of a related compound.
    static const SMB2FileID& compoundRelated();
};

// One element of a compound: its complete header and its body.
using SMB2Message = std::pair<SMB2Header, SMB2Bytes>;

namespace SMB2Wire {

// Large MTU (0x4) and encryption (0x40). The client never encrypts, but a 3.x server that requires
// encryption says so (the session's or the share's encrypt flag, which the set-up refuses as
// unsupported) only to a client that announces it; to any other it answers "access denied", which
// would pass for a refused login.
inline constexpr std::uint32_t negotiateCapabilities = 0x44;

// The largest message a NetBIOS session frame carries (its length field is 24 bits).
inline constexpr std::size_t maxFramedMessage = 16'777'215;

// The dialects the NEGOTIATE request offers (2.0.2, 2.1, 3.0), the only ones a reply may choose.
inline constexpr std::uint16_t offeredDialects[] = {0x0202, 0x0210, 0x0300};

SMB2Bytes encodeNegotiateBody(SMB2View clientGuid);
SMB2Bytes encodeSessionSetupBody(SMB2View securityBuffer);
// `uncPath` is "\\server\share"; UTF-8 in, UTF-16LE on the wire.
SMB2Bytes encodeTreeConnectBody(std::string_view uncPath);
// `relPath` is relative to the share with "\" separators, sent as given; empty names the share's root.
SMB2Bytes encodeCreateBody(std::string_view relPath, bool isDirectory, std::uint32_t createDisposition);
SMB2Bytes encodeWriteBody(const SMB2FileID& fileId, std::uint64_t offset, SMB2View data);
// Where a WRITE request framed by frameWriteAround has its data: after the NBSS header, the SMB2
// header and the request's fixed part.
inline constexpr std::size_t writeFrameDataOffset = 4 + SMB2Header::size + 48;
// A framed WRITE request built around data already in place at writeFrameDataOffset of `frame`
// (a chunk read straight there): the NBSS header, `header` and the fixed part are written before it,
// and the message is signed when a key is given. The data is not copied; the frame is exactly
// `frame`, the data its bytes from writeFrameDataOffset on. The same bytes as frame(buildCompound)
// of the header with encodeWriteBody.
void frameWriteAround(std::span<std::uint8_t> frame, const SMB2Header& header, const SMB2FileID& fileId,
                      std::uint64_t offset, const std::optional<SMB2Bytes>& signingKey);
SMB2Bytes encodeSetBasicInfoBody(const SMB2FileID& fileId, double mtimeUnix, bool isDirectory);
// StructureSize 24, no flags: the close of a file.
SMB2Bytes encodeCloseBody(const SMB2FileID& fileId);
// 04 00 00 00: the body of TREE_DISCONNECT and LOGOFF.
SMB2Bytes encodeSimple4Body();

// A Unix time in seconds as a Windows file time (100 ns since 1601), truncated: 0 at or before 1601
// and for NaN, the largest value for a time past what 64 bits hold (after the year 60,000).
std::uint64_t windowsFileTime(double unixSeconds);

SMB2Bytes pad8(SMB2Bytes data);
// 00, the length in 24 bits big-endian, then the message. Throws protocolError for a message longer
// than maxFramedMessage.
SMB2Bytes frame(SMB2View message);
// The elements chained into one compound (one element is a plain request): every element but the
// last is padded to a multiple of 8 with its NextCommand set to its padded length, and each is
// signed on its own when a key is given. Nothing else of the headers is changed.
SMB2Bytes buildCompound(const std::vector<SMB2Message>& elements, const std::optional<SMB2Bytes>& signingKey);
// frame(buildCompound(...)) written into `out`, whose storage is kept from one call to the next: a
// stream of chunk-sized requests then allocates nothing per request.
void buildFramedCompoundInto(SMB2Bytes& out, const std::vector<SMB2Message>& elements,
                             const std::optional<SMB2Bytes>& signingKey);
// HMAC-SHA256 signing in place: the signed flag set, the signature over the whole message with
// zeroed signature bytes, keyed with the first 16 bytes of the session key. A message shorter than a
// header, or an empty key, is left unchanged.
void signSMB2(SMB2Bytes& message, SMB2View sessionKey);
// Whether one received message (its own bytes within a compound) carries the signed flag and the
// signature signSMB2 would give it under the key.
bool verifySMB2(SMB2View message, SMB2View sessionKey);

// The reply fields the upload believes, each read from one reply's own bytes (header first); a reply
// too short for its field is refused, never read past.
// The FileId of a CREATE reply; protocolError("Short CREATE response") below 144 bytes.
SMB2FileID createResponseFileId(SMB2View reply);
// The Count of a WRITE reply, the bytes the server says it wrote; protocolError("Short WRITE
// response") when the reply ends before it or its body is not a WRITE response's (StructureSize 17).
std::uint32_t writeResponseCount(SMB2View reply);

// protocolError("Reply of command C for message M to a request of command C' for message M'") unless `reply` answers
// `messageId` with `command`: a reply matched by its id alone could stand for another request.
void checkAnswers(const SMB2Header& reply, std::uint16_t command, std::uint64_t messageId);

} // namespace SMB2Wire

namespace SMB2NTStatus {
// The errno an NT status stands for; EIO for any status without a closer cause.
int toPOSIXErrno(std::uint32_t status);
} // namespace SMB2NTStatus

// UTF-16LE code units of a UTF-8 text, low byte first, no byte-order mark and no terminator. Bytes
// that begin no well-formed UTF-8 sequence become U+FFFD.
SMB2Bytes utf16LE(std::string_view text);
// The same for a name that must arrive as it was given: throws protocolError("Name is not valid
// UTF-8") rather than send another name.
SMB2Bytes utf16LEName(std::string_view name);

} // namespace sorvel::core
