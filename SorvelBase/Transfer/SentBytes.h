// What a copy sent of one file, as the other end acknowledged it: the digests of a few ranges of the
// bytes that went out. A file found later at the copy's name is the copy's own only while it still
// holds them; its length, its name or the source's state prove nothing. The SFTP uploads keep them
// for files left short, the SMB2 fast copy for files that arrived whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "SorvelBase/Model/Bytes.h"

namespace sorvel {

// The ranges are the start, the two furthest of the offsets sampleBytes·2^k, and the end of the
// furthest write: spread over what arrived however far it got; a file of at most sampleBytes is one
// range, all of it. Taken from the bytes that went out, never read again from a source that may have
// changed since. Any thread.
class SentBytes {
public:
    // The most bytes of one sampled range, and the most ranges one record keeps (a stored record with
    // more is not read).
    static constexpr std::int64_t sampleBytes = 4096;
    static constexpr std::size_t maxSamples = 8;
    // A range of what was sent and acknowledged, and the SHA-256 of those bytes.
    struct Sample {
        std::int64_t offset = 0;
        std::int64_t length = 0;
        std::string sha256; // 64 lower-case hexadecimal digits
        bool operator==(const Sample&) const = default;
    };
    // Whether `bytes` are the sample's: as many, of its digest.
    static bool holds(const Sample& sample, std::span<const std::uint8_t> bytes);

    // What one write may add, taken from its buffer before it is sent; digested only once kept.
    struct Taken {
        std::int64_t offset = 0; // of the write, and where it ends
        std::int64_t end = 0;
        std::vector<std::pair<std::int64_t, Bytes>> marks;
        std::int64_t tailOffset = 0;
        Bytes tail;
    };
    static Taken take(std::int64_t offset, std::span<const std::uint8_t> bytes);
    // The same for a write of `length` bytes at `offset` whose bytes did not pass through the program (the
    // server copied them itself): `read` gives those of a range, read where they came from right after
    // the write. A range read otherwise than it was written only keeps the file from being taken for
    // the copy's, never the reverse.
    using Reader = std::function<Bytes(std::int64_t offset, std::int64_t length)>;
    static Taken take(std::int64_t offset, std::int64_t length, const Reader& read);
    // The other end acknowledged the write `taken` came from.
    void acknowledged(const Taken& taken);
    // The bytes acknowledged so far.
    std::int64_t acknowledgedBytes() const;
    // The digests of the kept ranges, by offset; none while nothing was acknowledged.
    std::vector<Sample> samples() const;

private:
    mutable std::mutex mutex_;
    std::int64_t acknowledged_ = 0;
    std::map<std::int64_t, Sample> marks_;
    std::int64_t furthest_ = 0;
    std::int64_t tailOffset_ = 0;
    Bytes tail_;
};

} // namespace sorvel
