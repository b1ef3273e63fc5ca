#include "SorvelSSH/Keys/BcryptPBKDF.h"

#include <algorithm>
#include <array>
#include <atomic>

#include <openssl/crypto.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelSSH/Crypto/WipeOnExit.h"
#include "SorvelSSH/Errors/SSHError.h"
#include "SorvelSSH/Kex/SSHHash.h"
#include "SorvelSSH/Keys/Blowfish.h"

namespace sorvel::ssh::BcryptPBKDF {

namespace {

constexpr std::size_t hashLength = 32;
using HashBlock = std::array<std::uint8_t, hashLength>;

// The constant of OpenBSD's bcrypt hash, encrypted 64 times under the expanded state.
constexpr std::array<char, hashLength + 1> magic{"OxychromaticBlowfishSwatDynamite"};

std::atomic<std::uint64_t> computedHashes{0};

HashBlock bcryptHash(ByteView sha2pass, ByteView sha2salt)
{
    computedHashes.fetch_add(1, std::memory_order_relaxed);
    Blowfish state;
    detail::WipeOnExit wipeP(state.p);
    detail::WipeOnExit wipeS(state.s);
    state.expandState(sha2salt, sha2pass);
    for (int i = 0; i < 64; ++i) {
        state.expand0State(sha2salt);
        state.expand0State(sha2pass);
    }
    std::array<std::uint32_t, hashLength / 4> cdata{};
    detail::WipeOnExit wipeData(cdata);
    for (std::size_t i = 0; i < cdata.size(); ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            cdata[i] = (cdata[i] << 8) | static_cast<std::uint8_t>(magic[4 * i + b]);
        }
    }
    for (int i = 0; i < 64; ++i) {
        state.encryptWords(cdata);
    }
    HashBlock out{};
    for (std::size_t i = 0; i < cdata.size(); ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            out[4 * i + b] = static_cast<std::uint8_t>(cdata[i] >> (8 * b));
        }
    }
    return out;
}

} // namespace

std::uint64_t hashesComputed()
{
    return computedHashes.load(std::memory_order_relaxed);
}

Bytes derive(ByteView password, ByteView salt, std::int64_t rounds, std::int64_t keyLength)
{
    if (rounds < 1 || password.empty() || keyLength < 1 || keyLength > std::int64_t{maximumKeyLength} ||
        salt.empty() || salt.size() > maximumSaltLength) {
        throw SSHError::unsupportedKeyFormat("invalid bcrypt_pbkdf parameters");
    }
    const auto length = static_cast<std::size_t>(keyLength);
    Bytes sha2pass = hash(SSHHash::sha512, password);
    detail::WipeOnExit wipePass(sha2pass);
    const std::size_t stride = (length + hashLength - 1) / hashLength;
    std::size_t amount = (length + stride - 1) / stride;
    std::size_t remaining = length;
    Bytes key(length, 0);
    try {
        for (std::uint32_t count = 1; remaining > 0; ++count) {
            const std::array<std::uint8_t, 4> countBytes{
                static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
            Bytes sha2salt;
            HashBlock tmp{};
            HashBlock out{};
            detail::WipeOnExit wipeSalt(sha2salt);
            detail::WipeOnExit wipeTmp(tmp);
            detail::WipeOnExit wipeOut(out);
            checkCancellation();
            sha2salt = hash(SSHHash::sha512, {salt, ByteView(countBytes)});
            tmp = bcryptHash(sha2pass, sha2salt);
            out = tmp;
            for (std::int64_t round = 1; round < rounds; ++round) {
                checkCancellation();
                OPENSSL_cleanse(sha2salt.data(), sha2salt.size());
                sha2salt = hash(SSHHash::sha512, ByteView(tmp));
                tmp = bcryptHash(sha2pass, sha2salt);
                for (std::size_t i = 0; i < out.size(); ++i) {
                    out[i] ^= tmp[i];
                }
            }
            // Block `count` supplies the key positions congruent to count - 1 modulo the stride.
            amount = std::min(amount, remaining);
            std::size_t placed = 0;
            for (; placed < amount; ++placed) {
                std::size_t destination = placed * stride + (count - 1);
                if (destination >= length) {
                    break;
                }
                key[destination] = out[placed];
            }
            remaining -= placed;
        }
    } catch (...) {
        OPENSSL_cleanse(key.data(), key.size());
        throw;
    }
    return key;
}

} // namespace sorvel::ssh::BcryptPBKDF
