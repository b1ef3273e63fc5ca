/*
 * Reads DER with a bounds-checked cursor and writes it by building each element from the inside
 * out. Reader::next copies one element and steps past it, so a nested structure is read by handing
 * a node's content to another Reader or to parseAll. On the writing side, integer and sequence
 * prepare the content and pass it to tlv, which gets its length octets from length.
 */
#include "SorvelSSH/Keys/DER.h"

#include "SorvelSSH/Errors/SSHError.h"

namespace sorvel::ssh::DER {

namespace {

[[noreturn]] void truncated()
{
    throw SSHError::unsupportedKeyFormat("truncated DER");
}

[[noreturn]] void badLength()
{
    throw SSHError::unsupportedKeyFormat("bad DER length");
}

} // namespace

Bytes Node::unsignedInteger() const
{
    std::size_t first = 0;
    while (first < content.size() && content[first] == 0) {
        ++first;
    }
    return {content.begin() + static_cast<std::ptrdiff_t>(first), content.end()};
}

Node Reader::next()
{
    // The position stays at or below the input size, so this subtraction cannot wrap. Two bytes
    // are the least an element can have: a tag and one length byte.
    if (input_.size() - position_ < 2) {
        truncated();
    }
    Node node;
    node.tag = input_[position_];
    std::uint8_t first = input_[position_ + 1];
    position_ += 2;
    std::size_t size = first;
    // In the long form the low seven bits count the length bytes that follow: 82 01 00 gives a
    // count of 2 and a size of 256.
    if (first >= 0x80) {
        std::size_t count = first & 0x7F;
        // The indefinite form (0x80) and lengths of five or more bytes are refused.
        if (count < 1 || count > 4 || input_.size() - position_ < count) {
            badLength();
        }
        size = 0;
        for (std::size_t i = 0; i < count; ++i) {
            size = (size << 8) | input_[position_ + i];
        }
        position_ += count;
    }
    // The size comes from the input, so it is compared with the bytes left instead of being added
    // to the position, where a large value could overflow.
    if (size > input_.size() - position_) {
        truncated();
    }
    auto begin = input_.begin() + static_cast<std::ptrdiff_t>(position_);
    node.content.assign(begin, begin + static_cast<std::ptrdiff_t>(size));
    position_ += size;
    return node;
}

std::vector<Node> parseAll(ByteView input)
{
    std::vector<Node> nodes;
    Reader reader(input);
    while (!reader.atEnd()) {
        nodes.push_back(reader.next());
    }
    return nodes;
}

Bytes length(std::size_t count)
{
    if (count < 0x80) {
        return {static_cast<std::uint8_t>(count)};
    }
    Bytes digits;
    // Each turn puts the next higher byte in front, which makes the result big-endian: 300 gives
    // 2C, then 01 2C, and with the count byte 82 01 2C.
    for (std::size_t v = count; v != 0; v >>= 8) {
        digits.insert(digits.begin(), static_cast<std::uint8_t>(v & 0xFF));
    }
    digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
    return digits;
}

Bytes tlv(std::uint8_t tag, ByteView content)
{
    Bytes out;
    Bytes size = length(content.size());
    out.reserve(1 + size.size() + content.size());
    out.push_back(tag);
    out.insert(out.end(), size.begin(), size.end());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes integer(ByteView unsignedMagnitude)
{
    std::size_t first = 0;
    while (first < unsignedMagnitude.size() && unsignedMagnitude[first] == 0) {
        ++first;
    }
    Bytes value;
    value.reserve(unsignedMagnitude.size() - first + 1);
    // Zero still needs one content byte, so an empty or all-zero magnitude is encoded as 02 01 00.
    // A magnitude of 80 becomes 00 80, since 80 alone would read as -128.
    if (first == unsignedMagnitude.size() || (unsignedMagnitude[first] & 0x80) != 0) {
        value.push_back(0);
    }
    value.insert(value.end(), unsignedMagnitude.begin() + static_cast<std::ptrdiff_t>(first),
                 unsignedMagnitude.end());
    return tlv(tagInteger, value);
}

Bytes sequence(const std::vector<Bytes>& elements)
{
    Bytes content;
    std::size_t total = 0;
    for (const auto& element : elements) {
        total += element.size();
    }
    content.reserve(total);
    for (const auto& element : elements) {
        content.insert(content.end(), element.begin(), element.end());
    }
    return tlv(tagSequence, content);
}

} // namespace sorvel::ssh::DER
