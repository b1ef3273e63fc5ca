// An arbitrary-precision unsigned integer with just what deriving the two RSA CRT exponents of an
// OpenSSH private key needs: conversion to and from big-endian bytes, comparison, subtraction and the
// remainder. Nothing here is constant-time, and there is no multiplication.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh {

class BigUInt {
public:
    // Zero.
    BigUInt() = default;
    // The number whose unsigned big-endian bytes are given; leading zeros are allowed, empty is zero.
    explicit BigUInt(ByteView bigEndian);

    // The minimal unsigned big-endian bytes; zero gives none.
    Bytes bigEndianBytes() const;
    // Bit `index`, counted from the least significant bit 0; false beyond the top limb.
    bool bit(std::size_t index) const;
    bool isZero() const { return limbs_.empty(); }
    // Least significant first, never with a zero most-significant limb; zero has none.
    const std::vector<std::uint32_t>& limbs() const { return limbs_; }

    // -1, 0 or 1 as a is less than, equal to or greater than b.
    static int compare(const BigUInt& a, const BigUInt& b);

    // a - b; throws std::domain_error when b is greater than a.
    friend BigUInt operator-(const BigUInt& a, const BigUInt& b);
    // The remainder of a divided by b; throws std::domain_error when b is zero.
    friend BigUInt operator%(const BigUInt& a, const BigUInt& b);

    bool operator==(const BigUInt&) const = default;

private:
    void normalize();

    std::vector<std::uint32_t> limbs_;
};

} // namespace sorvel::ssh
