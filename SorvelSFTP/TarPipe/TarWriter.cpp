/*
 * Builds the header bytes of one archive entry. header puts each value into its ustar field when
 * it fits, and otherwise moves most of them into pax records, while block lays out a single
 * 512-byte block and computes its checksum last. Records travel as an entry of type 'x' with a
 * block and padding of their own, placed before the entry they describe so that a reader knows
 * them in time. The functions share no state; padding and trailer are plain arithmetic that the
 * stream's producer uses too.
 */
#include "SorvelSFTP/TarPipe/TarWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "SorvelBase/Model/RemotePath.h"

namespace sorvel::sftp::TarWriter {

namespace {

// Field offsets and widths of the ustar block.
constexpr std::size_t nameField = 0, nameWidth = 100;
constexpr std::size_t modeField = 100, uidField = 108, gidField = 116, idWidth = 8;
constexpr std::size_t sizeField = 124, mtimeField = 136, numberWidth = 12;
constexpr std::size_t checksumField = 148, checksumWidth = 8;
constexpr std::size_t typeField = 156;
constexpr std::size_t linkField = 157, linkWidth = 100;
constexpr std::size_t magicField = 257, versionField = 263;
constexpr std::size_t prefixField = 345, prefixWidth = 155;
// Ids from 8^7 up do not fit seven octal digits.
constexpr std::uint32_t maxOctalID = 2097152;
// "PaxHeader/" has 10 bytes, so with at most 80 more the name stays within the 100 bytes of its
// field.
constexpr std::size_t paxNameLimit = 80;

// NUL is refused as well as non-ASCII bytes, because a NUL would end the text early in a header
// field.
bool isPlainASCII(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 1 && byte <= 127;
    });
}

// Longer text is cut at width. Shorter text needs no terminator of its own, since the block starts
// out zeroed; a name of exactly 100 bytes fills its field without a NUL.
void put(Bytes& block, std::size_t at, std::string_view text, std::size_t width)
{
    std::memcpy(block.data() + at, text.data(), std::min(text.size(), width));
}

// No width is checked here: the field must already have the exact length of its place, as the
// result of octal does.
void put(Bytes& block, std::size_t at, const Bytes& field)
{
    std::copy(field.begin(), field.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
}

struct Fields {
    std::string name;
    std::string prefix;
    std::string linkName;
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    char type = '0';
};

Bytes block(const Fields& fields)
{
    Bytes out(static_cast<std::size_t>(blockSize), 0);
    put(out, nameField, fields.name, nameWidth);
    put(out, modeField, octal(fields.mode, idWidth));
    // The id 2097151 still fits as "7777777". From 2097152 on the field holds 0, where octal alone
    // would saturate to 2097151, the id of some other user.
    put(out, uidField, octal(fields.uid < maxOctalID ? fields.uid : 0, idWidth));
    put(out, gidField, octal(fields.gid < maxOctalID ? fields.gid : 0, idWidth));
    put(out, sizeField, octal(fields.size, numberWidth));
    put(out, mtimeField, octal(fields.mtime, numberWidth));
    // The checksum is defined over the block with its own field read as spaces, so they must be in
    // place before the sum.
    std::fill_n(out.begin() + checksumField, checksumWidth, ' ');
    out[typeField] = static_cast<std::uint8_t>(fields.type);
    put(out, linkField, fields.linkName, linkWidth);
    put(out, magicField, std::string_view("ustar\0", 6), 6);
    put(out, versionField, "00", 2);
    put(out, prefixField, fields.prefix, prefixWidth);

    // Every other field has to be written by now, as a later change would make the sum wrong. At
    // most it is 512 * 255 = 130560, which fits six octal digits.
    std::uint32_t sum = 0;
    for (auto byte : out) {
        sum += byte;
    }
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06o", sum);
    std::memcpy(out.data() + checksumField, digits, 6);
    out[checksumField + 6] = 0;
    out[checksumField + 7] = ' ';
    return out;
}

// Nanoseconds are padded to nine digits before trailing zeros go: 5 s and 1000 ns give "000001000"
// and so "5.000001". They must lie between 1 and 999999999; header calls this only for values
// above 0, as 0 would leave a bare point at the end.
std::string mtimeValue(std::int64_t seconds, std::int64_t nanoseconds)
{
    char fraction[24];
    std::snprintf(fraction, sizeof fraction, "%09lld", static_cast<long long>(nanoseconds));
    std::string digits = fraction;
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
    }
    return std::to_string(seconds) + "." + digits;
}

void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

} // namespace

Bytes octal(std::uint64_t value, std::size_t width)
{
    Bytes out(width, 0);
    if (width == 0) {
        return out;
    }
    std::string digits;
    // The lowest three bits give the last digit, so digits are added at the front. The value 420
    // in a width of 8 becomes "644", then "0000644" and a NUL.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + (value & 7)));
        value >>= 3;
    } while (value != 0);
    const std::size_t room = width - 1;
    if (digits.size() > room) {
        digits.assign(room, '7');
    }
    digits.insert(digits.begin(), room - digits.size(), '0');
    std::copy(digits.begin(), digits.end(), out.begin());
    return out;
}

Bytes paxRecord(std::string_view key, std::string_view value)
{
    std::string body = " ";
    body += key;
    body += '=';
    body += value;
    body += '\n';
    const std::size_t length = body.size();
    std::size_t n = length + 1;
    // The length includes its own digits, and adding them can make it one digit longer. A body of
    // 98 bytes starts at 99, goes to 100, then to 101, where it settles. The first guess counts a
    // single digit, so n only grows towards the answer.
    for (;;) {
        std::size_t next = std::to_string(n).size() + length;
        if (next == n) {
            break;
        }
        n = next;
    }
    std::string record = std::to_string(n) + body;
    return Bytes(record.begin(), record.end());
}

std::optional<std::size_t> splitPath(std::string_view bytes)
{
    const std::size_t n = bytes.size();
    if (n == 0 || n > prefixWidth + 1 + nameWidth) {
        return std::nullopt;
    }
    const bool trailingSlash = bytes.back() == '/';
    const std::size_t end = trailingSlash ? n - 1 : n;
    // The first slash that leaves a name of at most 100 bytes wins. In a path of 120 bytes with
    // slashes at 10 and 60, the first would leave 109 bytes and is passed over; the second leaves
    // 59. A folder's closing slash is outside the range, since splitting there would leave no
    // name.
    for (std::size_t i = 0; i < end && i <= prefixWidth; ++i) {
        if (bytes[i] != '/') {
            continue;
        }
        const std::size_t nameLength = n - i - 1;
        if (nameLength < 1 || nameLength > nameWidth) {
            continue;
        }
        // A path that ends in two slashes would otherwise get a name made of a single slash.
        if (trailingSlash && i + 2 == n) {
            continue;
        }
        return i;
    }
    return std::nullopt;
}

std::string asciiFallback(std::string_view bytes, std::size_t limit)
{
    std::string out(bytes.substr(0, std::min(bytes.size(), limit)));
    for (auto& c : out) {
        auto byte = static_cast<unsigned char>(c);
        if (byte == 0 || byte >= 0x80) {
            c = '_';
        }
    }
    return out;
}

std::int64_t padding(std::int64_t size)
{
    // A size of 1000 leaves 488 bytes in its last block and needs 24 more; a size of 0 or a
    // multiple of 512 needs none.
    const std::int64_t rest = size % blockSize;
    return rest == 0 ? 0 : blockSize - rest;
}

std::int64_t trailer(std::int64_t total)
{
    // After 1536 bytes the result is 8704, which fills the first record of 10240. After 9728 bytes
    // the two zero blocks no longer fit in that record, so the result is 10752 and the archive
    // ends at 20480.
    const std::int64_t r = (total + 2 * blockSize) % recordSize;
    return r == 0 ? 2 * blockSize : recordSize + 2 * blockSize - r;
}

Bytes header(const TarEntry& entry)
{
    using Kind = TarEntry::Kind;
    Fields fields;
    std::vector<Bytes> records;

    std::string path = entry.path;
    if (entry.kind == Kind::directory) {
        // Added before the length is tested, because the slash takes up room: a folder path of 100
        // bytes is already too long for the name field alone.
        path += '/';
    }
    std::optional<std::size_t> split;
    const bool ascii = isPlainASCII(path);
    if (ascii && path.size() > nameWidth) {
        split = splitPath(path);
    }
    if (ascii && path.size() <= nameWidth) {
        fields.name = path;
    } else if (ascii && split) {
        fields.prefix = path.substr(0, *split);
        fields.name = path.substr(*split + 1);
    } else {
        // The record carries the real path and overrides the name field, which still gets a
        // bounded ASCII form.
        records.push_back(paxRecord("path", path));
        fields.name = asciiFallback(path, nameWidth);
    }

    if (entry.kind == Kind::symlink && entry.linkTarget) {
        const auto& target = *entry.linkTarget;
        if (target.size() <= linkWidth && isPlainASCII(target)) {
            fields.linkName = target;
        } else {
            records.push_back(paxRecord("linkpath", target));
            fields.linkName = asciiFallback(target, linkWidth);
        }
    }

    // Only files are followed by content. A size on a folder or link would make a reader take the
    // next header for content, so theirs stays 0.
    if (entry.kind == Kind::file) {
        if (entry.size > maxOctalSize) {
            // The field keeps 0 here, and the reader takes the size from the record.
            records.push_back(paxRecord("size", std::to_string(entry.size)));
        } else if (entry.size >= 0) {
            fields.size = static_cast<std::uint64_t>(entry.size);
        }
    }
    // Whole seconds need no record, as the ustar field holds them. A time before 1970 gets none
    // either and is written as 0 below.
    if (entry.mtimeSeconds >= 0 && entry.mtimeNanoseconds > 0) {
        records.push_back(paxRecord("mtime", mtimeValue(entry.mtimeSeconds, entry.mtimeNanoseconds)));
    }

    // Drops the file type bits, which the type field expresses instead.
    fields.mode = entry.permissions & 07777;
    fields.uid = entry.uid;
    fields.gid = entry.gid;
    fields.mtime = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.mtimeSeconds, 0));
    fields.type = entry.kind == Kind::file ? '0' : entry.kind == Kind::directory ? '5' : '2';

    Bytes out;
    if (!records.empty()) {
        Bytes data;
        for (const auto& record : records) {
            append(data, record);
        }
        Fields pax;
        pax.name = "PaxHeader/" + asciiFallback(RemotePath::lastComponent(entry.path), paxNameLimit);
        pax.mode = 0644;
        // The length of the records without their padding, which a reader works out for itself
        // from this size.
        pax.size = data.size();
        pax.mtime = fields.mtime;
        pax.type = 'x';
        append(out, block(pax));
        append(out, data);
        out.resize(out.size() + static_cast<std::size_t>(padding(static_cast<std::int64_t>(data.size()))), 0);
    }
    append(out, block(fields));
    return out;
}

} // namespace sorvel::sftp::TarWriter
