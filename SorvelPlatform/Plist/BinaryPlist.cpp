// The "bplist00" format: header, objects, an offset table and a 32-byte trailer that gives the sizes of
// offsets and object references, the object count, the top object and where the offset table starts.
#include <cmath>
#include <cstring>
#include <limits>

#include "SorvelPlatform/Plist/PropertyList.h"

namespace sorvel::platform {

// Searches in stored order, so the first of several equal keys wins. Null means either no such key
// or no dictionary at all; the pointer leads into this value and lives no longer than its entry.
const PlistValue* PlistValue::find(const std::string& key) const
{
    if (const auto* dict = dictionary()) {
        for (const auto& [k, v] : *dict)
            if (k == key)
                return &v;
    }
    return nullptr;
}

namespace {

// Does not check `c`: callers must pass a code point up to 0x10FFFF and replace surrogates
// beforehand.
void appendUTF8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: the top 4 bits, then 6, then 6.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// UTF-8 to code points, each invalid sequence becoming U+FFFD.
std::vector<char32_t> decodeUTF8(const std::string& text)
{
    std::vector<char32_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned char b = s[i];
        // The lead byte's high bits give the length; a stray continuation byte or a byte from 0xF8
        // up gives 0.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Only one byte is passed on an error, and decoding tries again at the next. A string cut
        // off after E2 82 therefore ends in two U+FFFD.
        if (len == 0 || i + static_cast<std::size_t>(len) > n) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // The smallest code point each length may carry, indexed by length. It refuses overlong
        // forms: C0 80 would decode to 0, below the 0x80 that two bytes need.
        static const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || c < minimum[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(len);
    }
    return out;
}

// Decodes one document by recursion: `run` checks the trailer, `object` follows an index through
// the offset table and picks the decoder by marker, and containers call `object` again for their
// references. An object referenced twice is decoded twice, which is why values and bytes are
// counted as well as depth. Any failed check throws PlistError.
class Reader {
public:
    // Keeps only a pointer to the bytes, so the vector must outlive the reader and stay unchanged.
    explicit Reader(const std::vector<std::uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}

    PlistValue run()
    {
        if (size_ > BinaryPlist::maxInputSize)
            fail("property list too large");
        // Must come before the trailer is located: with fewer than 32 bytes, `size_ - 32` would
        // wrap.
        if (!BinaryPlist::looksBinary(data_, size_) || size_ < 8 + 1 + 32)
            fail("not a binary property list");
        // Bytes 0 to 5 of the trailer are not read; two one-byte widths follow, then three
        // eight-byte numbers.
        const std::uint8_t* trailer = data_ + size_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = bigEndian(trailer + 8, 8);
        std::uint64_t top = bigEndian(trailer + 16, 8);
        offsetTable_ = bigEndian(trailer + 24, 8);
        // At most 8, so that every number fits 64 bits, and at least 1, because both widths are
        // divisors later.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            fail("bad trailer sizes");
        std::uint64_t tableLimit = size_ - 32;
        // The table must lie after the header and at least one object byte, and all its entries
        // must end before the trailer. The division avoids a product that could overflow, and the
        // test against `tableLimit` before it keeps the subtraction from wrapping.
        if (objectCount_ == 0 || top >= objectCount_ || offsetTable_ < 9 || offsetTable_ > tableLimit ||
            objectCount_ > (tableLimit - offsetTable_) / offsetSize_)
            fail("bad trailer");
        return object(top, 0);
    }

private:
    [[noreturn]] static void fail(const char* what) { throw PlistError(what); }

    // Reads at most 8 bytes and checks no bounds, so the range must be checked beforehand. 01 02
    // gives 258.
    static std::uint64_t bigEndian(const std::uint8_t* p, std::size_t n)
    {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    // Objects live between the header and the offset table.
    void need(std::uint64_t at, std::uint64_t count) const
    {
        // Compared by subtraction because `at + count` could wrap for a huge count; the first test
        // keeps the subtraction itself from wrapping.
        if (at > offsetTable_ || count > offsetTable_ - at)
            fail("object runs past its bounds");
    }

    // Charged before a string or data object is copied out, so that shared references cannot multiply
    // one object's bytes without bound.
    void spend(std::uint64_t bytes)
    {
        // `decodedBytes_` never passes the limit, since a charge that would exceed it throws
        // before it is added, so this subtraction cannot wrap.
        if (bytes > BinaryPlist::maxDecodedBytes - decodedBytes_)
            fail("too much decoded data");
        decodedBytes_ += bytes;
    }

    // The index test, with the table size checked in `run`, keeps the read inside the table. The
    // answered offset has at least its marker byte before the table.
    std::uint64_t offsetOf(std::uint64_t index) const
    {
        if (index >= objectCount_)
            fail("object reference out of range");
        std::uint64_t off = bigEndian(data_ + offsetTable_ + index * offsetSize_, offsetSize_);
        if (off < 8 || off >= offsetTable_)
            fail("object offset out of range");
        return off;
    }

    // The length of a string, data, array or dictionary: the low nibble, or an integer object after it.
    std::uint64_t count(std::uint64_t& at, std::uint8_t marker) const
    {
        // 0 to 14 is the length itself and 15 says that an integer object follows. 5F 10 14 is a
        // string of 20 characters: 0x10 announces one byte, and 0x14 is 20.
        std::uint64_t n = marker & 0x0F;
        if (n != 0x0F)
            return n;
        need(at, 1);
        std::uint8_t intMarker = data_[at++];
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3)
            fail("bad length");
        std::size_t width = std::size_t{1} << (intMarker & 0x0F);
        need(at, width);
        n = bigEndian(data_ + at, width);
        at += width;
        // Nothing here compares the length with the bytes that remain; each caller does so before
        // it reads or reserves.
        return n;
    }

    PlistValue object(std::uint64_t index, int depth)
    {
        // Also ends a cycle, such as an array that refers to itself.
        if (depth > BinaryPlist::maxDepth)
            fail("nesting too deep");
        // Counts decodings rather than distinct objects: nested arrays that each name the next one
        // twice double the work at every level and stop here, even when the nesting is shallow.
        if (++decoded_ > BinaryPlist::maxDecodedValues)
            fail("too many values");
        std::uint64_t at = offsetOf(index);
        std::uint8_t marker = data_[at++];
        std::uint8_t low = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08)
                return PlistValue(false);
            if (marker == 0x09)
                return PlistValue(true);
            if (marker == 0x00)
                return PlistValue();
            fail("unknown marker");
        case 0x1:
            return integer(at, low);
        case 0x2:
            return real(at, low);
        case 0x3: {
            if (marker != 0x33)
                fail("bad date");
            need(at, 8);
            std::uint64_t bits = bigEndian(data_ + at, 8);
            double d;
            // The bytes are put together as a number first and its bits copied into the double, so
            // the host's byte order does not matter.
            std::memcpy(&d, &bits, 8);
            return PlistValue(PlistDate{d});
        }
        case 0x4: {
            std::uint64_t n = count(at, marker);
            // Bounds first, then the budget, and only then the copy, so a false length allocates
            // nothing.
            need(at, n);
            spend(n);
            return PlistValue(PlistData{std::vector<std::uint8_t>(data_ + at, data_ + at + n)});
        }
        case 0x5: {
            // The count moves `at` past an integer length, so it is read before `at` is passed on.
            const std::uint64_t n = count(at, marker);
            return asciiString(at, n);
        }
        case 0x6: {
            const std::uint64_t n = count(at, marker);
            return utf16String(at, n);
        }
        case 0x8: {
            // Unlike integers, the width is the nibble plus one and not a power of two: 0x80 has
            // one byte, 0x87 eight.
            std::size_t width = low + 1u;
            if (width > 8)
                fail("bad uid");
            need(at, width);
            return PlistValue(PlistUID{bigEndian(data_ + at, width)});
        }
        case 0xA: {
            const std::uint64_t n = count(at, marker);
            return array(at, n, depth);
        }
        case 0xD: {
            const std::uint64_t n = count(at, marker);
            return dictionary(at, n, depth);
        }
        default:
            fail("unknown marker");
        }
    }

    PlistValue integer(std::uint64_t at, std::uint8_t low) const
    {
        if (low > 4)
            fail("bad integer width");
        // The nibble is a power of two: 0 to 4 stand for 1, 2, 4, 8 and 16 bytes.
        std::size_t width = std::size_t{1} << low;
        need(at, width);
        if (width == 16) {
            // 128-bit integers hold values above the signed 64-bit range; keep the ones that fit.
            std::uint64_t high = bigEndian(data_ + at, 8), lowPart = bigEndian(data_ + at + 8, 8);
            // The value fits when the upper half only repeats the sign of the lower: all ones
            // above a set top bit, or zero above a clear one. 2^63 has a zero upper half but a set
            // top bit, and is refused.
            bool negative = high == ~std::uint64_t{0} && (lowPart >> 63);
            if (!(high == 0 && !(lowPart >> 63)) && !negative)
                fail("integer out of range");
            return PlistValue(static_cast<std::int64_t>(lowPart));
        }
        std::uint64_t v = bigEndian(data_ + at, width);
        // One to four bytes are unsigned, eight are two's complement.
        return PlistValue(static_cast<std::int64_t>(v));
    }

    PlistValue real(std::uint64_t at, std::uint8_t low) const
    {
        if (low == 2) {
            need(at, 4);
            std::uint32_t bits = static_cast<std::uint32_t>(bigEndian(data_ + at, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            return PlistValue(static_cast<double>(f));
        }
        if (low == 3) {
            need(at, 8);
            std::uint64_t bits = bigEndian(data_ + at, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            return PlistValue(d);
        }
        fail("bad real width");
    }

    // An ASCII string of `n` bytes at `at`; a byte above 0x7F becomes U+FFFD.
    PlistValue asciiString(std::uint64_t at, std::uint64_t n)
    {
        need(at, n);
        // Charges the bytes in the file; a replaced byte takes three in the result, so the string
        // can grow to three times the charge.
        spend(n);
        std::string s;
        for (std::uint64_t i = 0; i < n; ++i)
            appendUTF8(s, data_[at + i] < 0x80 ? data_[at + i] : 0xFFFD);
        return PlistValue(std::move(s));
    }

    // A UTF-16 string of `n` big-endian units at `at`; an unpaired surrogate becomes U+FFFD.
    PlistValue utf16String(std::uint64_t at, std::uint64_t n)
    {
        // Without this, `n * 2` could wrap to a small number and pass the bounds check.
        if (n > (std::numeric_limits<std::uint64_t>::max)() / 2)
            fail("string too long");
        need(at, n * 2);
        spend(n * 2);
        std::string s;
        for (std::uint64_t i = 0; i < n; ++i) {
            char32_t unit = static_cast<char32_t>(bigEndian(data_ + at + 2 * i, 2));
            // Only a high surrogate with a low one right behind it is joined. Otherwise the next
            // unit is left for its own turn, so an ordinary character after a lone surrogate is
            // kept.
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n) {
                char32_t next = static_cast<char32_t>(bigEndian(data_ + at + 2 * (i + 1), 2));
                if (next >= 0xDC00 && next <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                    appendUTF8(s, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                    ++i;
                    continue;
                }
            }
            appendUTF8(s, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
        }
        return PlistValue(std::move(s));
    }

    PlistValue array(std::uint64_t at, std::uint64_t n, int depth)
    {
        // Checked before the reserve, so a false count cannot ask for more elements than the file
        // has room to reference. It also covers the reads in the loop, which have no check of
        // their own.
        if (n > (offsetTable_ - at) / refSize_)
            fail("array runs past its bounds");
        PlistArray items;
        items.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i)
            items.push_back(object(bigEndian(data_ + at + i * refSize_, refSize_), depth + 1));
        return PlistValue(std::move(items));
    }

    // `n` key references, then `n` value references.
    PlistValue dictionary(std::uint64_t at, std::uint64_t n, int depth)
    {
        // Each entry needs two references: 10 bytes left with two-byte references allow 2 entries.
        if (n > (offsetTable_ - at) / refSize_ / 2)
            fail("dictionary runs past its bounds");
        PlistDictionary dict;
        dict.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i) {
            PlistValue key = object(bigEndian(data_ + at + i * refSize_, refSize_), depth + 1);
            if (!key.string())
                fail("dictionary key is not a string");
            // The value's reference lies `n` places after its key's.
            PlistValue value = object(bigEndian(data_ + at + (n + i) * refSize_, refSize_), depth + 1);
            // Entries keep the file's order, and repeated keys are all kept.
            dict.emplace_back(std::move(*std::get_if<std::string>(&key.value)), std::move(value));
        }
        return PlistValue(std::move(dict));
    }

    const std::uint8_t* data_;
    std::uint64_t size_;
    std::size_t offsetSize_ = 0;
    std::size_t refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t offsetTable_ = 0;
    std::size_t decoded_ = 0;
    std::uint64_t decodedBytes_ = 0;
};

// Turns a value tree into one document: objects first, then the offset table, then the trailer.
// The objects are counted before anything is written, because the reference width depends on the
// count and containers use it at once. Equal values are not shared; each is written as its own
// object.
class Writer {
public:
    std::vector<std::uint8_t> run(const PlistValue& root)
    {
        std::size_t total = countObjects(root);
        // The largest index is the count less one, so 255 objects still use one byte and 300 use
        // two.
        refSize_ = total < 0x100 ? 1 : total < 0x10000 ? 2 : 4;
        out_ = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        // Sized beforehand because `place` fills it by index, and a container's entry is filled
        // after those of its children.
        offsets_.assign(total, 0);
        next_ = 0;
        std::size_t top = place(root);
        std::uint64_t tableAt = out_.size();
        // The table comes after all objects, so its own offset is the largest and a width that
        // holds it holds the others.
        std::uint64_t largest = tableAt;
        std::size_t offsetSize = largest < 0x100 ? 1 : largest < 0x10000 ? 2 : largest < 0x100000000ull ? 4 : 8;
        for (auto off : offsets_)
            putBig(off, offsetSize);
        // Fills the first six bytes of the trailer; with two widths and three eight-byte numbers
        // that makes 32.
        std::uint8_t trailer[6] = {0, 0, 0, 0, 0, 0};
        out_.insert(out_.end(), trailer, trailer + 6);
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        putBig(total, 8);
        putBig(top, 8);
        putBig(tableAt, 8);
        return std::move(out_);
    }

private:
    // Must count just as `place` numbers: one for each value and one more for each dictionary key,
    // so {"a": 1} is 3. With too small a count, `place` would write past the end of `offsets_`.
    static std::size_t countObjects(const PlistValue& v)
    {
        std::size_t n = 1;
        if (const auto* a = v.array())
            for (const auto& e : *a)
                n += countObjects(e);
        if (const auto* d = v.dictionary())
            for (const auto& [k, e] : *d)
                n += 1 + countObjects(e);
        return n;
    }

    // Higher bits are dropped without notice, so `width` must be large enough for the value.
    void putBig(std::uint64_t v, std::size_t width)
    {
        for (std::size_t i = width; i-- > 0;)
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    void marker(std::uint8_t type, std::uint64_t n)
    {
        // 15 already takes the long form, since that nibble is the sign that a length follows: 14
        // ASCII characters start with 5E, 15 with 5F 10 0F.
        if (n < 15) {
            out_.push_back(static_cast<std::uint8_t>((type << 4) | n));
            return;
        }
        out_.push_back(static_cast<std::uint8_t>((type << 4) | 0x0F));
        writeInt(static_cast<std::int64_t>(n));
    }

    void writeInt(std::int64_t v)
    {
        // Negative numbers take eight bytes even when small, because shorter integers are read as
        // unsigned: -1 in one byte would come back as 255. 200 is written as 10 C8.
        if (v < 0) {
            out_.push_back(0x13);
            putBig(static_cast<std::uint64_t>(v), 8);
        } else if (v < 0x100) {
            out_.push_back(0x10);
            putBig(static_cast<std::uint64_t>(v), 1);
        } else if (v < 0x10000) {
            out_.push_back(0x11);
            putBig(static_cast<std::uint64_t>(v), 2);
        } else if (v < 0x100000000ll) {
            out_.push_back(0x12);
            putBig(static_cast<std::uint64_t>(v), 4);
        } else {
            out_.push_back(0x13);
            putBig(static_cast<std::uint64_t>(v), 8);
        }
    }

    void writeString(const std::string& s)
    {
        bool ascii = true;
        for (unsigned char c : s)
            ascii = ascii && c < 0x80;
        // An empty string counts as ASCII and becomes the single byte 0x50.
        if (ascii) {
            marker(0x5, s.size());
            out_.insert(out_.end(), s.begin(), s.end());
            return;
        }
        std::vector<std::uint16_t> units;
        for (char32_t c : decodeUTF8(s)) {
            if (c >= 0x10000) {
                // U+1F600 leaves 0xF600, which gives D83D from the upper ten bits and DE00 from
                // the lower ten.
                c -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 + (c >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF)));
            } else {
                units.push_back(static_cast<std::uint16_t>(c));
            }
        }
        // The length is in 16-bit units, so a character written as a surrogate pair counts as two.
        marker(0x6, units.size());
        for (auto u : units)
            putBig(u, 2);
    }

    // Writes the value and, after it, its children; answers its object index.
    std::size_t place(const PlistValue& v)
    {
        // The index is taken before the children take theirs, so the root is always object 0. For
        // the array [5], the array is 0 and the number 1, yet the number's bytes lie at offset 8
        // and the array's at 10.
        std::size_t index = next_++;
        // A container's children are written before it, so that it can name their indexes.
        if (const auto* a = v.array()) {
            std::vector<std::size_t> childIndexes;
            for (const auto& e : *a)
                childIndexes.push_back(place(e));
            // Recorded only now, as the children's bytes have moved the end of the output.
            offsets_[index] = out_.size();
            marker(0xA, a->size());
            for (auto c : childIndexes)
                putBig(c, refSize_);
            return index;
        }
        if (const auto* d = v.dictionary()) {
            // Indexes alternate between key and value, but the references are written as all keys
            // and then all values, the order `Reader` expects. {"a": 1} as the root becomes D1 01
            // 02.
            std::vector<std::size_t> keys, values;
            for (const auto& [k, e] : *d) {
                keys.push_back(place(PlistValue(k)));
                values.push_back(place(e));
            }
            offsets_[index] = out_.size();
            marker(0xD, d->size());
            for (auto c : keys)
                putBig(c, refSize_);
            for (auto c : values)
                putBig(c, refSize_);
            return index;
        }
        offsets_[index] = out_.size();
        // Only scalars get here, as arrays and dictionaries have returned above.
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    out_.push_back(0x00);
                } else if constexpr (std::is_same_v<T, bool>) {
                    out_.push_back(x ? 0x09 : 0x08);
                } else if constexpr (std::is_same_v<T, std::int64_t>) {
                    writeInt(x);
                } else if constexpr (std::is_same_v<T, double>) {
                    // Reals are written with eight bytes, so no precision is lost; one read from
                    // four bytes comes back longer but equal.
                    out_.push_back(0x23);
                    std::uint64_t bits;
                    std::memcpy(&bits, &x, 8);
                    putBig(bits, 8);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    writeString(x);
                } else if constexpr (std::is_same_v<T, PlistData>) {
                    marker(0x4, x.bytes.size());
                    out_.insert(out_.end(), x.bytes.begin(), x.bytes.end());
                } else if constexpr (std::is_same_v<T, PlistDate>) {
                    out_.push_back(0x33);
                    std::uint64_t bits;
                    std::memcpy(&bits, &x.secondsSince2001, 8);
                    putBig(bits, 8);
                } else if constexpr (std::is_same_v<T, PlistUID>) {
                    // The nibble 7 means eight bytes, so any 64-bit value fits, and small ones are
                    // not shortened.
                    out_.push_back(0x87);
                    putBig(x.value, 8);
                }
            },
            v.value);
        return index;
    }

    std::vector<std::uint8_t> out_;
    // The position of each object in `out_`, by object index and not in the order of writing.
    std::vector<std::uint64_t> offsets_;
    std::size_t next_ = 0;
    std::size_t refSize_ = 1;
};

} // namespace

namespace BinaryPlist {

bool looksBinary(const std::uint8_t* data, std::size_t size)
{
    // The size is tested first, so that shorter input is never compared past its end.
    return size >= 8 && std::memcmp(data, "bplist00", 8) == 0;
}

// Each call has its own `Reader`, so the limits on values and bytes apply to one document at a
// time. Throws PlistError on input it refuses.
PlistValue read(const std::vector<std::uint8_t>& bytes) { return Reader(bytes).run(); }

std::vector<std::uint8_t> write(const PlistValue& root) { return Writer().run(root); }

} // namespace BinaryPlist

} // namespace sorvel::platform
