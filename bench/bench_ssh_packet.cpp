// SSH packet protection throughput: seal and open 1 GiB in 32 KiB packets with AES-128-GCM, AES-256-GCM
// and AES-128-CTR + hmac-sha2-256-etm, each against OpenSSL's raw primitives over the same sizes (raw
// AES-GCM of the same key size encrypt, then decrypt and verify; raw AES-128-CTR with HMAC-SHA-256 on
// both sides), alternating through the paired timing. The goal for packet protection is at least 0.70 of
// raw AES-GCM's throughput, a time ratio of at most 1/0.70; encrypt-then-MAC is shown against its own
// primitives. Every packet is checked to open whole.
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "SorvelSSH/Crypto/PacketMAC.h"
#include "SorvelSSH/Transport/PacketCodec.h"
#include "bench/Support/PairedTiming.h"

using namespace sorvel::ssh;

namespace {

constexpr std::size_t packetPayload = 32 * 1024;
constexpr std::size_t totalBytes = std::size_t(1) << 30;
constexpr std::size_t packetsPerRun = totalBytes / packetPayload;

Bytes keyMaterial(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = std::uint8_t(seed + 17 * i);
    }
    return b;
}

void rawAESGCM(const EVP_CIPHER* cipher, std::size_t keyBytes)
{
    Bytes key = keyMaterial(keyBytes, 1);
    Bytes nonce = keyMaterial(12, 2);
    Bytes aad = keyMaterial(4, 3);
    Bytes plain = keyMaterial(packetPayload, 4);
    Bytes sealed(packetPayload);
    Bytes opened(packetPayload);
    std::uint8_t tag[16];
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(enc, cipher, nullptr, key.data(), nullptr);
    EVP_DecryptInit_ex(dec, cipher, nullptr, key.data(), nullptr);
    bool failed = false;
    for (std::size_t i = 0; i < packetsPerRun && !failed; ++i) {
        int n = 0;
        nonce[11] = std::uint8_t(i);
        EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, nonce.data());
        EVP_EncryptUpdate(enc, nullptr, &n, aad.data(), 4);
        EVP_EncryptUpdate(enc, sealed.data(), &n, plain.data(), static_cast<int>(packetPayload));
        EVP_EncryptFinal_ex(enc, sealed.data() + packetPayload, &n);
        EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_GCM_GET_TAG, 16, tag);
        EVP_DecryptInit_ex(dec, nullptr, nullptr, nullptr, nonce.data());
        EVP_DecryptUpdate(dec, nullptr, &n, aad.data(), 4);
        EVP_DecryptUpdate(dec, opened.data(), &n, sealed.data(), static_cast<int>(packetPayload));
        EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_GCM_SET_TAG, 16, tag);
        failed = EVP_DecryptFinal_ex(dec, opened.data() + packetPayload, &n) != 1 || opened != plain;
    }
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    if (failed) {
        throw std::runtime_error("raw AES-GCM failed to open");
    }
}

// The primitives of the encrypt-then-MAC mode alone: AES-128-CTR and HMAC-SHA-256 over each packet on
// both sides, with no framing.
void rawAES128CTRHMACSHA256()
{
    Bytes key = keyMaterial(16, 1);
    Bytes iv = keyMaterial(16, 2);
    Bytes macKey = keyMaterial(32, 3);
    Bytes plain = keyMaterial(packetPayload, 4);
    Bytes sealed(packetPayload);
    Bytes opened(packetPayload);
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(enc, EVP_aes_128_ctr(), nullptr, key.data(), iv.data());
    EVP_EncryptInit_ex(dec, EVP_aes_128_ctr(), nullptr, key.data(), iv.data());
    PacketMAC sealMAC(MACAlgorithm::hmacSHA256ETM, macKey);
    PacketMAC openMAC(MACAlgorithm::hmacSHA256ETM, macKey);
    std::uint8_t mac[32];
    std::uint8_t check[32];
    bool failed = false;
    for (std::size_t i = 0; i < packetsPerRun && !failed; ++i) {
        int n = 0;
        EVP_EncryptUpdate(enc, sealed.data(), &n, plain.data(), static_cast<int>(packetPayload));
        sealMAC.compute(std::uint32_t(i), {ByteView(sealed)}, mac);
        openMAC.compute(std::uint32_t(i), {ByteView(sealed)}, check);
        EVP_EncryptUpdate(dec, opened.data(), &n, sealed.data(), static_cast<int>(packetPayload));
        failed = !constantTimeEqual(ByteView(mac, 32), ByteView(check, 32)) || opened != plain;
    }
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    if (failed) {
        throw std::runtime_error("raw AES-CTR with HMAC failed to open");
    }
}

void sealAndOpen(CipherAlgorithm cipher, std::optional<MACAlgorithm> mac)
{
    Bytes key = keyMaterial(32, 5);
    Bytes iv = keyMaterial(16, 6);
    Bytes macKey = keyMaterial(64, 7);
    PacketCodec sender;
    PacketCodec receiver;
    sender.outbound = std::make_unique<PacketProtection>(cipher, mac, key, iv, ByteView(macKey));
    receiver.inbound = std::make_unique<PacketProtection>(cipher, mac, key, iv, ByteView(macKey));
    // A CHANNEL_DATA header built apart and the data travelling beside it as the body, as the
    // connection sends it.
    Bytes header = keyMaterial(9, 8);
    header[0] = 94;
    Bytes body = keyMaterial(packetPayload - header.size(), 9);
    // The packet buffer is reused as the connection reuses the buffers its socket has written.
    Bytes spare;
    for (std::size_t i = 0; i < packetsPerRun; ++i) {
        Bytes packet = sender.seal(header, body, std::move(spare));
        receiver.buffer.append(packet);
        spare = std::move(packet);
        auto opened = receiver.open();
        if (!opened || opened->payload.size() != packetPayload ||
            !std::equal(body.begin(), body.end(), opened->payload.begin() + static_cast<std::ptrdiff_t>(header.size()))) {
            throw std::runtime_error("a packet failed to open whole");
        }
    }
}

} // namespace

int main()
{
    using namespace sorvel::bench;
    run({.title = "1 GiB in 32 KiB packets sealed and opened with aes128-gcm@openssh.com",
         .ours = {.label = "ours", .work = [] { sealAndOpen(CipherAlgorithm::aes128gcm, std::nullopt); }},
         .peer = {.label = "raw AES-128-GCM", .work = [] { rawAESGCM(EVP_aes_128_gcm(), 16); }},
         .runs = 3,
         .goal = {.time = 1.0 / 0.70}});
    run({.title = "1 GiB in 32 KiB packets sealed and opened with aes256-gcm@openssh.com",
         .ours = {.label = "ours", .work = [] { sealAndOpen(CipherAlgorithm::aes256gcm, std::nullopt); }},
         .peer = {.label = "raw AES-256-GCM", .work = [] { rawAESGCM(EVP_aes_256_gcm(), 32); }},
         .runs = 3,
         .goal = {.time = 1.0 / 0.70}});
    run({.title = "1 GiB in 32 KiB packets sealed and opened with aes128-ctr and hmac-sha2-256-etm",
         .ours = {.label = "ours",
                  .work = [] { sealAndOpen(CipherAlgorithm::aes128ctr, MACAlgorithm::hmacSHA256ETM); }},
         .peer = {.label = "raw AES-128-CTR + HMAC-SHA-256", .work = rawAES128CTRHMACSHA256},
         .runs = 3});
    return exitStatus();
}
