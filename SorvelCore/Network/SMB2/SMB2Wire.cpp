/*
 * Builds the bytes of SMB2 requests and reads back the reply fields the client relies on, keeping
 * no changing state between calls. The body encoders return a body alone; buildCompound and
 * buildFramedCompoundInto put a header before each body, pad, link and sign, while
 * frameWriteAround does this for a single WRITE whose data already sits in the buffer. Every step
 * that alters a message has to come before its signature, which covers the header, body and
 * padding but not the four framing bytes. For replies, the header is decoded and the signature
 * checked over one message's own bytes, and the field readers check the length before they read.
 */
#include "SorvelCore/Network/SMB2/SMB2Wire.h"

#include <cerrno>
#include <cmath>
#include <iterator>
#include <limits>

#include "SorvelBase/Text/UTF8.h"
#include "SorvelCore/Network/SMB2/SMB2Crypto.h"
#include "SorvelCore/Network/SMB2/SMB2Error.h"

namespace sorvel::core {

namespace {

constexpr std::uint8_t protocolId[4] = {0xFE, 'S', 'M', 'B'};
// Must agree with the field order in SMB2Header::encode: the fields before the signature take
// 4+2+2+4+2+2+4+4+8+4+4+8 = 48 bytes, and its 16 bytes complete the 64.
constexpr std::size_t signatureOffset = 48;
constexpr std::size_t signatureSize = 16;
constexpr std::size_t flagsOffset = 16;
constexpr std::size_t nextCommandOffset = 20;

SMB2Bytes reserved(std::size_t size)
{
    SMB2Bytes out;
    out.reserve(size);
    return out;
}

// A file id's bytes, a shorter one padded with zeros to 16.
void appendFileId(SMB2Bytes& out, const SMB2FileID& fileId)
{
    appendBytes(out, fileId.bytes);
    // The min keeps the unsigned subtraction from wrapping round to a huge count.
    appendZeros(out, 16 - std::min<std::size_t>(fileId.bytes.size(), 16));
}

std::uint16_t width16(const char* what, std::size_t count)
{
    // Checked before the cast, which keeps only the low 16 bits: 65,537 would become 1 and the
    // length field would disagree with the bytes that follow. The count is in bytes, not
    // characters.
    checkFieldWidth(what, count, smb2Max16);
    return static_cast<std::uint16_t>(count);
}

// One code point of well-formed UTF-8.
char32_t decodeSequence(std::string_view text, std::size_t at, std::size_t length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        // The lead byte gives its low bits and each following byte six more: C3 A9 gives (0x03 <<
        // 6) | 0x29 = 0xE9.
        return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
    case 3:
        return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
    // Taken for four bytes. The caller has to deal with a length of 0 first, since it would land
    // here and read bytes that are no sequence.
    default:
        return ((byte(0) & 0x07u) << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) | (byte(3) & 0x3Fu);
    }
}

void appendUnit(SMB2Bytes& out, char32_t unit)
{
    appendLE16(out, static_cast<std::uint16_t>(unit));
}

SMB2Bytes encodeUTF16LE(std::string_view text, bool refuseInvalid)
{
    // Enough for any text: sequences of 1, 2 or 3 bytes become 2 bytes, those of 4 bytes become 4,
    // and a bad byte becomes 2.
    SMB2Bytes out = reserved(text.size() * 2);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = UTF8::sequenceLength(text, at);
        if (length == 0) {
            if (refuseInvalid) {
                throw SMB2Error::protocolError("Name is not valid UTF-8");
            }
            appendUnit(out, 0xFFFD);
            // Moves on by one byte only, so the next byte can begin a sequence of its own: FF 41
            // gives U+FFFD and then "A".
            ++at;
            continue;
        }
        const char32_t code = decodeSequence(text, at, length);
        // Code points past 16 bits need a surrogate pair, ten bits in each half. U+1F600 leaves
        // 0xF600, whose high bits 0x3D give D83D and low bits 0x200 give DE00.
        if (code >= 0x10000) {
            const char32_t value = code - 0x10000;
            appendUnit(out, 0xD800 + (value >> 10));
            appendUnit(out, 0xDC00 + (value & 0x3FF));
        } else {
            appendUnit(out, code);
        }
        at += length;
    }
    return out;
}

// The signature a received message should carry. It works on a copy because the view is read only
// and the received signature is still needed for the comparison. The message must hold a full
// header, which verifySMB2 checks first; otherwise the fill would run past the copy.
SMB2Bytes signatureOf(SMB2View message, SMB2View sessionKey)
{
    SMB2Bytes copy(message.begin(), message.end());
    std::fill(copy.begin() + signatureOffset, copy.begin() + signatureOffset + signatureSize, 0);
    // A key shorter than 16 bytes is used whole, as first() may not be asked for more than the
    // span holds.
    const auto key = sessionKey.first(std::min<std::size_t>(sessionKey.size(), 16));
    const auto mac = SMB2Crypto::hmacSHA256(key, copy);
    return {mac.begin(), mac.begin() + signatureSize};
}

// The signature is computed over the message itself with its signature bytes zeroed, which they
// are about to be overwritten anyway: no copy of a message that may carry a whole chunk.
void signInPlace(std::span<std::uint8_t> message, SMB2View sessionKey)
{
    if (message.size() < SMB2Header::size || sessionKey.empty()) {
        return;
    }
    // Set before the MAC is computed, because the flags are part of what is signed; set
    // afterwards, it would make the signature wrong. The flag 0x8 lies in the lowest byte of the
    // little-endian field, so changing one byte is enough.
    message[flagsOffset] = static_cast<std::uint8_t>(message[flagsOffset] | SMB2HeaderFlags::signedMessage);
    std::fill(message.begin() + signatureOffset, message.begin() + signatureOffset + signatureSize, 0);
    const auto key = sessionKey.first(std::min<std::size_t>(sessionKey.size(), 16));
    const auto mac = SMB2Crypto::hmacSHA256(key, SMB2View(message.data(), message.size()));
    std::copy(mac.begin(), mac.begin() + signatureSize, message.begin() + signatureOffset);
}

} // namespace

// The cases repeat the values of SMB2Command, so a command added there needs a case here too. A
// bare cast would also accept codes that have no enumerator.
std::optional<SMB2Command> smb2CommandFromRaw(std::uint16_t raw)
{
    switch (raw) {
    case 0x0000:
    case 0x0001:
    case 0x0002:
    case 0x0003:
    case 0x0004:
    case 0x0005:
    case 0x0006:
    case 0x0009:
    case 0x0011:
        return static_cast<SMB2Command>(raw);
    default:
        return std::nullopt;
    }
}

// Writes exactly 64 bytes in a fixed order. decode and the offset constants at the top count on
// these positions, so a field moved here has to move there as well.
SMB2Bytes SMB2Header::encode() const
{
    SMB2Bytes out = reserved(size);
    appendBytes(out, protocolId);
    appendLE16(out, 64);
    appendLE16(out, creditCharge);
    appendLE32(out, status);
    appendLE16(out, command);
    appendLE16(out, creditRequestOrResponse);
    appendLE32(out, flags);
    appendLE32(out, nextCommand);
    appendLE64(out, messageId);
    // Four bytes at offset 32 that decode passes over, which is why the tree id is at 36.
    appendLE32(out, 0);
    appendLE32(out, treeId);
    appendLE64(out, sessionId);
    if (signature.size() == signatureSize) {
        appendBytes(out, signature);
    } else {
        appendZeros(out, signatureSize);
    }
    return out;
}

SMB2Header SMB2Header::decode(SMB2View data, std::size_t offset)
{
    const SMB2Reader reader(data);
    // The length test has to stay first: the comparison reads four bytes at the offset, which
    // could otherwise lie past the end.
    if (!reader.has(offset, size) || !std::equal(std::begin(protocolId), std::end(protocolId), data.begin() + static_cast<std::ptrdiff_t>(offset))) {
        throw SMB2Error::protocolError("Invalid SMB2 header magic");
    }
    SMB2Header header;
    header.creditCharge = reader.readLE16(offset + 6);
    header.status = reader.readLE32(offset + 8);
    header.command = reader.readLE16(offset + 12);
    header.creditRequestOrResponse = reader.readLE16(offset + 14);
    header.flags = reader.readLE32(offset + 16);
    header.nextCommand = reader.readLE32(offset + 20);
    header.messageId = reader.readLE64(offset + 24);
    header.treeId = reader.readLE32(offset + 36);
    header.sessionId = reader.readLE64(offset + 40);
    header.signature = reader.bytes(offset + signatureOffset, signatureSize);
    return header;
}

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid.
const SMB2FileID& SMB2FileID::compoundRelated()
{
    static const SMB2FileID related{SMB2Bytes(16, 0xFF)};
    return related;
}

namespace SMB2Wire {

SMB2Bytes encodeNegotiateBody(SMB2View clientGuid)
{
    // 36 fixed bytes and two for each of the three dialects. The 36 written below counts the fixed
    // part only and does not change with the number of dialects.
    SMB2Bytes out = reserved(42);
    appendLE16(out, 36);
    appendLE16(out, static_cast<std::uint16_t>(std::size(offeredDialects))); // DialectCount
    appendLE16(out, 0x0001); // SecurityMode: signing enabled
    appendLE16(out, 0);
    appendLE32(out, negotiateCapabilities);
    // Cut or padded to exactly 16 bytes, so that the start time stays at offset 28 and the
    // dialects at 36.
    const auto guid = clientGuid.first(std::min<std::size_t>(clientGuid.size(), 16));
    appendBytes(out, guid);
    appendZeros(out, 16 - guid.size());
    appendLE64(out, 0); // ClientStartTime
    for (const std::uint16_t dialect : offeredDialects) {
        appendLE16(out, dialect);
    }
    return out;
}

SMB2Bytes encodeSessionSetupBody(SMB2View securityBuffer)
{
    const auto length = width16("Security buffer", securityBuffer.size());
    SMB2Bytes out = reserved(24 + securityBuffer.size());
    // StructureSize counts the 24 fixed bytes plus one for the variable buffer, whatever the
    // buffer's real length. The 9, 57, 49 and 33 of the other bodies with a buffer follow the same
    // rule.
    appendLE16(out, 25);
    out.push_back(0); // Flags
    out.push_back(0x01); // SecurityMode: signing enabled
    appendLE32(out, 0); // Capabilities
    appendLE32(out, 0); // Channel
    // Buffer offsets count from the start of the SMB2 header, not of the body: 64 + 24 = 88 here.
    appendLE16(out, SMB2Header::size + 24);
    appendLE16(out, length);
    appendLE64(out, 0); // PreviousSessionId
    appendBytes(out, securityBuffer);
    return out;
}

SMB2Bytes encodeTreeConnectBody(std::string_view uncPath)
{
    const SMB2Bytes path = utf16LEName(uncPath);
    // The length of the converted name in bytes: a path of 9 ASCII characters is sent as 18. The
    // terminator is not counted, because none is written.
    const auto length = width16("Tree path", path.size());
    SMB2Bytes out = reserved(8 + path.size());
    appendLE16(out, 9);
    appendLE16(out, 0);
    appendLE16(out, SMB2Header::size + 8);
    appendLE16(out, length);
    appendBytes(out, path);
    return out;
}

// A file and a directory differ only in access, attributes, sharing and options; the layout is the
// same. A name that is not valid UTF-8 throws before a byte of the body is built.
SMB2Bytes encodeCreateBody(std::string_view relPath, bool isDirectory, std::uint32_t createDisposition)
{
    const SMB2Bytes name = utf16LEName(relPath);
    const auto length = width16("Create name", name.size());
    SMB2Bytes out = reserved(56 + std::max<std::size_t>(name.size(), 2));
    appendLE16(out, 57);
    out.push_back(0); // SecurityFlags
    out.push_back(0); // RequestedOplockLevel: none
    appendLE32(out, 2); // ImpersonationLevel: impersonation
    appendLE64(out, 0); // SmbCreateFlags
    appendLE64(out, 0); // Reserved
    appendLE32(out, isDirectory ? 0x100101 : 0x120116); // DesiredAccess
    appendLE32(out, isDirectory ? 0x10 : 0x80); // FileAttributes
    appendLE32(out, isDirectory ? 0x7 : 0x0); // ShareAccess
    appendLE32(out, createDisposition);
    appendLE32(out, isDirectory ? 0x1 : 0x40); // CreateOptions
    appendLE16(out, SMB2Header::size + 56);
    appendLE16(out, length);
    appendLE32(out, 0); // CreateContextsOffset
    appendLE32(out, 0); // CreateContextsLength
    if (name.empty()) {
        // The length field still says 0, so these two zeros are not taken for a name. The body is
        // then 58 bytes long.
        appendZeros(out, 2); // the body is never without a buffer
    } else {
        appendBytes(out, name);
    }
    return out;
}

namespace {

// Equal to 2+2+4+8+16+4+4+2+2+4, the fields putWriteFixedPart writes. writeFrameDataOffset in the
// header spells out the same 48, and the two must change together.
constexpr std::size_t writeFixedPart = 48;

// The fixed part of a WRITE request for `count` bytes of data, which follow it at offset 112 of the
// message.
void putWriteFixedPart(std::uint8_t* out, const SMB2FileID& fileId, std::uint64_t offset, std::size_t count)
{
    SMB2Bytes part;
    part.reserve(writeFixedPart);
    appendLE16(part, 49);
    appendLE16(part, SMB2Header::size + writeFixedPart);
    // The callers make sure the count fits in 32 bits: encodeWriteBody checks it, and a frame's
    // 24-bit length already keeps it below that.
    appendLE32(part, static_cast<std::uint32_t>(count));
    appendLE64(part, offset);
    appendFileId(part, fileId);
    appendLE32(part, 0); // Channel
    appendLE32(part, 0); // RemainingBytes
    appendLE16(part, 0); // WriteChannelInfoOffset
    appendLE16(part, 0); // WriteChannelInfoLength
    appendLE32(part, 0); // Flags
    std::copy(part.begin(), part.end(), out);
}

} // namespace

SMB2Bytes encodeWriteBody(const SMB2FileID& fileId, std::uint64_t offset, SMB2View data)
{
    checkFieldWidth("Write data", data.size(), std::numeric_limits<std::uint32_t>::max());
    // Makes room for the fixed part, which the next line fills in; the data then goes after it.
    SMB2Bytes out(writeFixedPart);
    putWriteFixedPart(out.data(), fileId, offset, data.size());
    appendBytes(out, data);
    return out;
}

void frameWriteAround(std::span<std::uint8_t> frame, const SMB2Header& header, const SMB2FileID& fileId,
                      std::uint64_t offset, const std::optional<SMB2Bytes>& signingKey)
{
    // A shorter frame would make the data count below wrap round and the header be written past
    // the buffer. A frame of exactly 116 bytes is accepted and describes a WRITE of no data.
    if (frame.size() < writeFrameDataOffset) {
        throw SMB2Error::protocolError("WRITE frame shorter than its header");
    }
    const std::size_t length = frame.size() - 4;
    checkFieldWidth("SMB2 message", length, maxFramedMessage);
    frame[0] = 0;
    // The length leaves out these four bytes. With 65,536 bytes of data it is 65,536 + 112 =
    // 0x010070, written as 01 00 70.
    frame[1] = static_cast<std::uint8_t>(length >> 16);
    frame[2] = static_cast<std::uint8_t>(length >> 8);
    frame[3] = static_cast<std::uint8_t>(length);
    const SMB2Bytes encoded = header.encode();
    std::copy(encoded.begin(), encoded.end(), frame.begin() + 4);
    putWriteFixedPart(frame.data() + 4 + SMB2Header::size, fileId, offset, frame.size() - writeFrameDataOffset);
    if (signingKey) {
        // Comes last, once the header and the fixed part are in place, and leaves out the four
        // framing bytes, which are not part of the signed message.
        signInPlace(frame.subspan(4), *signingKey);
    }
}

std::uint64_t windowsFileTime(double unixSeconds)
{
    constexpr std::uint64_t epochOffset = 11'644'473'600; // seconds from 1601 to 1970
    constexpr std::uint64_t ticksPerSecond = 10'000'000;
    const double sinceEpoch = unixSeconds + static_cast<double>(epochOffset);
    // Written as a negation so that NaN, for which every comparison is false, also ends here and
    // never reaches the integer conversions.
    if (!(sinceEpoch > 0)) {
        return 0;
    }
    // The last whole second whose ticks still fit in 64 bits.
    if (sinceEpoch >= 1'844'674'407'369.0) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    // Seconds and fraction apart: scaled whole, a time of today would lose a microsecond or more to
    // the double's precision, and a nanosecond time would not survive the trip to the share.
    const double whole = std::floor(unixSeconds);
    // Rounded to the nearest tick. A fraction that rounds up to 10,000,000 carries into the next
    // second through the final addition.
    const auto fraction = static_cast<std::uint64_t>(std::llround((unixSeconds - whole) * 1e7));
    // Added as signed numbers, because the whole seconds are negative for times before 1970.
    const auto seconds = static_cast<std::uint64_t>(static_cast<std::int64_t>(whole) +
                                                    static_cast<std::int64_t>(epochOffset));
    return seconds * ticksPerSecond + fraction;
}

SMB2Bytes encodeCloseBody(const SMB2FileID& fileId)
{
    SMB2Bytes out = reserved(24);
    // No extra one here, since this body has no variable buffer: 2+2+4+16 bytes.
    appendLE16(out, 24);
    appendLE16(out, 0); // Flags
    appendLE32(out, 0); // Reserved
    appendFileId(out, fileId);
    return out;
}

SMB2Bytes encodeSetBasicInfoBody(const SMB2FileID& fileId, double mtimeUnix, bool isDirectory)
{
    // A time at or before 1601, or NaN, gives 0, which in these fields means unchanged, so the
    // server is then asked to set no time at all.
    const std::uint64_t stamp = windowsFileTime(mtimeUnix);
    // 32 fixed bytes, then the 40 bytes of basic information that BufferLength announces: four
    // times of 8 bytes, the attributes and a reserved field.
    SMB2Bytes out = reserved(72);
    appendLE16(out, 33);
    out.push_back(1); // InfoType: file
    out.push_back(4); // FileInfoClass: basic information
    appendLE32(out, 40); // BufferLength
    appendLE16(out, SMB2Header::size + 32);
    appendLE16(out, 0);
    appendLE32(out, 0); // AdditionalInformation
    appendFileId(out, fileId);
    appendLE64(out, 0); // CreationTime: unchanged
    appendLE64(out, stamp); // LastAccessTime
    appendLE64(out, stamp); // LastWriteTime
    appendLE64(out, 0); // ChangeTime: unchanged
    // The same pair of attributes that encodeCreateBody sends, so the two should be kept in step.
    appendLE32(out, isDirectory ? 0x10 : 0x80);
    appendLE32(out, 0);
    return out;
}

SMB2Bytes encodeSimple4Body()
{
    return {0x04, 0x00, 0x00, 0x00};
}

SMB2Bytes pad8(SMB2Bytes data)
{
    // Rounds up to the next multiple of 8 and leaves an exact one alone: 121 becomes 128, 88 stays
    // 88, and empty stays empty.
    data.resize((data.size() + 7) / 8 * 8, 0);
    return data;
}

SMB2Bytes frame(SMB2View message)
{
    // The three length bytes below would silently drop the higher bits of a larger size.
    checkFieldWidth("SMB2 message", message.size(), maxFramedMessage);
    SMB2Bytes out = reserved(4 + message.size());
    out.push_back(0x00);
    out.push_back(static_cast<std::uint8_t>(message.size() >> 16));
    out.push_back(static_cast<std::uint8_t>(message.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(message.size()));
    appendBytes(out, message);
    return out;
}

SMB2Bytes buildCompound(const std::vector<SMB2Message>& elements, const std::optional<SMB2Bytes>& signingKey)
{
    std::size_t total = 0;
    for (const auto& [header, body] : elements) {
        // Seven is the most padding an element can need, so the reserved size is an upper limit.
        total += SMB2Header::size + body.size() + 7;
    }
    SMB2Bytes out = reserved(total);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& [header, body] = elements[i];
        SMB2Bytes message = header.encode();
        appendBytes(message, body);
        if (i + 1 < elements.size()) {
            // The order matters: padding first, as NextCommand holds the padded length, and
            // signing after both, as it covers them. The last element is not padded and keeps the
            // NextCommand its header came with, so the caller should leave that at 0.
            message = pad8(std::move(message));
            checkFieldWidth("Compound element", message.size(), std::numeric_limits<std::uint32_t>::max());
            writeLE32(message, nextCommandOffset, static_cast<std::uint32_t>(message.size()));
        }
        if (signingKey) {
            signSMB2(message, *signingKey);
        }
        appendBytes(out, message);
    }
    return out;
}

// Gives the same bytes as frame(buildCompound(...)), but builds and signs each element where it
// will stay. The contents of `out` are replaced, while its capacity remains for the next call.
void buildFramedCompoundInto(SMB2Bytes& out, const std::vector<SMB2Message>& elements,
                             const std::optional<SMB2Bytes>& signingKey)
{
    std::size_t total = 4;
    for (const auto& [header, body] : elements) {
        total += SMB2Header::size + body.size() + 7;
    }
    out.clear();
    out.reserve(total);
    // Holds the place of the framing header. Its first byte stays 0, and the other three are
    // filled in at the end, when the length is known.
    out.resize(4, 0);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& [header, body] = elements[i];
        const std::size_t start = out.size();
        appendBytes(out, header.encode());
        appendBytes(out, body);
        if (i + 1 < elements.size()) {
            // Rounded from the element's own start, not from the start of the buffer, which the
            // framing header shifts by four. An element of 121 bytes starting at 4 ends at 132.
            out.resize(start + (out.size() - start + 7) / 8 * 8, 0);
            checkFieldWidth("Compound element", out.size() - start, std::numeric_limits<std::uint32_t>::max());
            writeLE32(out, start + nextCommandOffset, static_cast<std::uint32_t>(out.size() - start));
        }
        if (signingKey) {
            // The span reaches the end of the buffer, which is this element alone only because the
            // next one has not been appended yet. It is made anew each time, since growing the
            // buffer may move it.
            signInPlace(std::span<std::uint8_t>(out).subspan(start), *signingKey);
        }
    }
    const std::size_t length = out.size() - 4;
    // Known only after all elements are in place, so when this throws, `out` is left holding a
    // message whose length bytes are still 0.
    checkFieldWidth("SMB2 message", length, maxFramedMessage);
    out[1] = static_cast<std::uint8_t>(length >> 16);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
}

void signSMB2(SMB2Bytes& message, SMB2View sessionKey)
{
    signInPlace(message, sessionKey);
}

bool verifySMB2(SMB2View message, SMB2View sessionKey)
{
    // Guards the reads at offsets 16 and 48 and the copy in signatureOf. An empty key gives false,
    // so a caller without a key should not read that as a wrong signature.
    if (message.size() < SMB2Header::size || sessionKey.empty()) {
        return false;
    }
    const SMB2Reader reader(message);
    if ((reader.readLE32(flagsOffset) & SMB2HeaderFlags::signedMessage) == 0) {
        return false;
    }
    return SMB2Crypto::equalConstantTime(signatureOf(message, sessionKey),
                                         reader.view(signatureOffset, signatureSize));
}

SMB2FileID createResponseFileId(SMB2View reply)
{
    // 64 bytes of header and 64 of body come before the id, so the reply needs 128 + 16 = 144
    // bytes. Only the length is checked here; the command and status are for the caller to check
    // before using the id.
    constexpr std::size_t fileIdOffset = SMB2Header::size + 64;
    const SMB2Reader reader(reply);
    if (!reader.has(fileIdOffset, 16)) {
        throw SMB2Error::protocolError("Short CREATE response");
    }
    return SMB2FileID{reader.bytes(fileIdOffset, 16)};
}

std::uint32_t writeResponseCount(SMB2View reply)
{
    // After the header: StructureSize (2 bytes), Reserved (2), then Count. A body that says it is
    // shorter than a WRITE response ends before its count, whatever padding follows it in a compound.
    constexpr std::size_t countOffset = SMB2Header::size + 4;
    constexpr std::uint16_t writeResponseSize = 17;
    const SMB2Reader reader(reply);
    // The length test covers the StructureSize as well, which lies just before the count, so it
    // has to come first. An SMB2 error response has a StructureSize of 9 and is refused here.
    if (!reader.has(countOffset, 4) || reader.readLE16(SMB2Header::size) != writeResponseSize) {
        throw SMB2Error::protocolError("Short WRITE response");
    }
    return reader.readLE32(countOffset);
}

void checkAnswers(const SMB2Header& reply, std::uint16_t command, std::uint64_t messageId)
{
    if (reply.command == command && reply.messageId == messageId) {
        return;
    }
    const auto hex = [](std::uint16_t code) {
        static constexpr char digits[] = "0123456789ABCDEF";
        std::string out = "0x";
        // From the highest four bits to the lowest, always four digits: 9 becomes 0x0009.
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += digits[(code >> shift) & 0xF];
        }
        return out;
    };
    throw SMB2Error::protocolError("Reply of command " + hex(reply.command) + " for message " +
                                   std::to_string(reply.messageId) + " to a request of command " + hex(command) +
                                   " for message " + std::to_string(messageId));
}

} // namespace SMB2Wire

namespace SMB2NTStatus {

// Meant for failures only: success and pending have no case of their own and would come out as
// EIO.
int toPOSIXErrno(std::uint32_t status)
{
    switch (status) {
    case 0xC0000022: // access denied
    case 0xC000006D: // logon failure
        return EACCES;
    case 0xC0000033: // object name invalid
        return EINVAL;
    case 0xC0000034: // object name not found
    case 0xC000003A: // object path not found
    case 0xC00000CC: // bad network name: the share is gone
        return ENOENT;
    case 0xC0000035: // object name collision
        return EEXIST;
    case 0xC0000043: // sharing violation
        return EBUSY;
    case 0xC000007F: // disk full
        return ENOSPC;
    case 0xC0000044: // quota exceeded
        return EDQUOT;
    case 0xC00000A2: // media write protected
        return EROFS;
    case 0xC00000BA: // file is a directory
        return EISDIR;
    case 0xC0000103: // not a directory
        return ENOTDIR;
    case 0xC0000101: // directory not empty
        return ENOTEMPTY;
    case 0xC0000106: // name too long
        return ENAMETOOLONG;
    case 0xC00000B5: // I/O timeout
        return ETIMEDOUT;
    // The tree or the session itself is gone, kept apart from ENOENT so that a caller can tell a
    // lost connection state from a missing file.
    case 0xC00000C9: // network name deleted
    case 0xC0000203: // user session deleted
        return ENXIO;
    default:
        return EIO;
    }
}

} // namespace SMB2NTStatus

// For text where a replacement character is acceptable. Paths sent to the server go through
// utf16LEName, since a replaced byte there would name a different file.
SMB2Bytes utf16LE(std::string_view text)
{
    return encodeUTF16LE(text, false);
}

SMB2Bytes utf16LEName(std::string_view name)
{
    return encodeUTF16LE(name, true);
}

} // namespace sorvel::core
