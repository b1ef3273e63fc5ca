// SSH packet protection throughput: seal and open 1 GiB in 32 KiB packets with AES-128-GCM and with
// AES-128-CTR + hmac-sha2-256-etm, beside OpenSSL's raw AES-128-GCM (encrypt, then decrypt and verify)
// over the same sizes in the same run. Each protected run reports `vs_raw_gcm`, its throughput as a
// fraction of the raw AES-GCM run's (the goal for packet protection is at least 0.70); the
// encrypt-then-MAC run also reports `vs_raw_ctr_hmac`, against its own primitives run raw.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "SorvelSSH/Crypto/PacketMAC.h"
#include "SorvelSSH/Transport/PacketCodec.h"

using namespace sorvel::ssh;

namespace {

constexpr std::size_t packetPayload = 32 * 1024;
constexpr std::size_t totalBytes = std::size_t(1) << 30;
constexpr std::size_t packetsPerRun = totalBytes / packetPayload;

double rawGCMBytesPerSecond = 0;
double rawCTRHMACBytesPerSecond = 0;

Bytes keyMaterial(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = std::uint8_t(seed + 17 * i);
    }
    return b;
}

void BM_RawAES128GCM(benchmark::State& state)
{
    Bytes key = keyMaterial(16, 1);
    Bytes nonce = keyMaterial(12, 2);
    Bytes aad = keyMaterial(4, 3);
    Bytes plain = keyMaterial(packetPayload, 4);
    Bytes sealed(packetPayload);
    Bytes opened(packetPayload);
    std::uint8_t tag[16];
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(enc, EVP_aes_128_gcm(), nullptr, key.data(), nullptr);
    EVP_DecryptInit_ex(dec, EVP_aes_128_gcm(), nullptr, key.data(), nullptr);
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < packetsPerRun; ++i) {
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
            if (EVP_DecryptFinal_ex(dec, opened.data() + packetPayload, &n) != 1) {
                state.SkipWithError("raw AES-GCM failed to open");
                break;
            }
            benchmark::DoNotOptimize(opened.data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    rawGCMBytesPerSecond = double(totalBytes) * double(state.iterations()) / seconds;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(totalBytes));
}

// The primitives of the encrypt-then-MAC mode alone: AES-128-CTR and HMAC-SHA-256 over each packet on
// both sides, with no framing.
void BM_RawAES128CTR_HMACSHA256(benchmark::State& state)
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
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < packetsPerRun; ++i) {
            int n = 0;
            EVP_EncryptUpdate(enc, sealed.data(), &n, plain.data(), static_cast<int>(packetPayload));
            sealMAC.compute(std::uint32_t(i), {ByteView(sealed)}, mac);
            openMAC.compute(std::uint32_t(i), {ByteView(sealed)}, check);
            if (!constantTimeEqual(ByteView(mac, 32), ByteView(check, 32))) {
                state.SkipWithError("raw HMAC mismatch");
                break;
            }
            EVP_EncryptUpdate(dec, opened.data(), &n, sealed.data(), static_cast<int>(packetPayload));
            benchmark::DoNotOptimize(opened.data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
    rawCTRHMACBytesPerSecond = double(totalBytes) * double(state.iterations()) / seconds;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(totalBytes));
}

void sealAndOpen(benchmark::State& state, CipherAlgorithm cipher, std::optional<MACAlgorithm> mac)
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
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < packetsPerRun; ++i) {
            Bytes packet = sender.seal(header, body);
            receiver.buffer.append(packet);
            auto opened = receiver.open();
            if (!opened || opened->payload.size() != packetPayload) {
                state.SkipWithError("packet failed to open");
                break;
            }
            benchmark::DoNotOptimize(opened->payload.data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double rate = double(totalBytes) * double(state.iterations()) / seconds;
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(totalBytes));
    if (rawGCMBytesPerSecond > 0) {
        state.counters["vs_raw_gcm"] = rate / rawGCMBytesPerSecond;
    }
    if (mac && rawCTRHMACBytesPerSecond > 0) {
        state.counters["vs_raw_ctr_hmac"] = rate / rawCTRHMACBytesPerSecond;
    }
}

void BM_SSHSealOpen_AES128GCM(benchmark::State& state)
{
    sealAndOpen(state, CipherAlgorithm::aes128gcm, std::nullopt);
}

void BM_SSHSealOpen_AES128CTR_HMACSHA256ETM(benchmark::State& state)
{
    sealAndOpen(state, CipherAlgorithm::aes128ctr, MACAlgorithm::hmacSHA256ETM);
}

} // namespace

// The raw run first: the protected runs compare themselves with it.
BENCHMARK(BM_RawAES128GCM)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RawAES128CTR_HMACSHA256)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SSHSealOpen_AES128GCM)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SSHSealOpen_AES128CTR_HMACSHA256ETM)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK_MAIN();
