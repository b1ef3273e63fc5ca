#include "SorvelSSH/Keys/BigUInt.h"

#include <bit>
#include <stdexcept>

namespace sorvel::ssh {

namespace {

using Limbs = std::vector<std::uint32_t>;

// a -= b over the first a.size() limbs, b read as zero beyond its own; the final borrow is returned.
std::uint32_t subtractInPlace(Limbs& a, const Limbs& b)
{
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint64_t sub = std::uint64_t(i < b.size() ? b[i] : 0) + borrow;
        std::uint64_t cur = a[i];
        borrow = cur < sub ? 1 : 0;
        a[i] = static_cast<std::uint32_t>(cur - sub);
    }
    return static_cast<std::uint32_t>(borrow);
}

// Compares two limb vectors of the same width from the most significant limb down.
int compareSameWidth(const Limbs& a, const Limbs& b)
{
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

} // namespace

BigUInt::BigUInt(ByteView bigEndian)
{
    limbs_.assign((bigEndian.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < bigEndian.size(); ++i) {
        std::uint32_t byte = bigEndian[bigEndian.size() - 1 - i];
        limbs_[i / 4] |= byte << (8 * (i % 4));
    }
    normalize();
}

void BigUInt::normalize()
{
    while (!limbs_.empty() && limbs_.back() == 0) {
        limbs_.pop_back();
    }
}

Bytes BigUInt::bigEndianBytes() const
{
    Bytes out;
    out.reserve(limbs_.size() * 4);
    for (std::size_t i = limbs_.size(); i-- > 0;) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            auto byte = static_cast<std::uint8_t>(limbs_[i] >> shift);
            if (out.empty() && byte == 0) {
                continue;
            }
            out.push_back(byte);
        }
    }
    return out;
}

bool BigUInt::bit(std::size_t index) const
{
    std::size_t limb = index / 32;
    return limb < limbs_.size() && ((limbs_[limb] >> (index % 32)) & 1U) != 0;
}

int BigUInt::compare(const BigUInt& a, const BigUInt& b)
{
    if (a.limbs_.size() != b.limbs_.size()) {
        return a.limbs_.size() < b.limbs_.size() ? -1 : 1;
    }
    return compareSameWidth(a.limbs_, b.limbs_);
}

BigUInt operator-(const BigUInt& a, const BigUInt& b)
{
    if (BigUInt::compare(a, b) < 0) {
        throw std::domain_error("BigUInt subtraction below zero");
    }
    BigUInt result = a;
    subtractInPlace(result.limbs_, b.limbs_);
    result.normalize();
    return result;
}

BigUInt operator%(const BigUInt& a, const BigUInt& b)
{
    if (b.isZero()) {
        throw std::domain_error("BigUInt remainder by zero");
    }
    if (BigUInt::compare(a, b) < 0) {
        return a;
    }
    // Shift-and-subtract over the bits of a, with the remainder one limb wider than b so that the
    // shifted-in bit never overflows it.
    std::size_t width = b.limbs_.size() + 1;
    Limbs r(width, 0);
    Limbs d = b.limbs_;
    d.push_back(0);
    std::size_t top = 32 * (a.limbs_.size() - 1) + static_cast<std::size_t>(std::bit_width(a.limbs_.back()));
    for (std::size_t i = top; i-- > 0;) {
        std::uint32_t carry = a.bit(i) ? 1 : 0;
        for (auto& limb : r) {
            std::uint32_t out = limb >> 31;
            limb = (limb << 1) | carry;
            carry = out;
        }
        if (compareSameWidth(r, d) >= 0) {
            subtractInPlace(r, d);
        }
    }
    BigUInt result;
    result.limbs_ = std::move(r);
    result.normalize();
    return result;
}

} // namespace sorvel::ssh
