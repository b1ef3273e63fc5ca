/*
 * Records which bytes of a file the other end confirmed, as digests of a few ranges. The candidate
 * ranges of a write are copied out by take and count only once acknowledged receives them; samples
 * then returns the record. The mutex guards that record, while take touches no shared state.
 */
#include "SorvelBase/Transfer/SentBytes.h"

#include <algorithm>

#include <QByteArrayView>
#include <QCryptographicHash>

namespace sorvel {

namespace {

std::string sha256Hex(std::span<const std::uint8_t> bytes)
{
    const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size()));
    return QCryptographicHash::hash(view, QCryptographicHash::Sha256).toHex().toStdString();
}

SentBytes::Sample sampleOf(std::int64_t offset, const Bytes& bytes)
{
    return {offset, static_cast<std::int64_t>(bytes.size()), sha256Hex(bytes)};
}

} // namespace

bool SentBytes::holds(const Sample& sample, std::span<const std::uint8_t> bytes)
{
    return static_cast<std::int64_t>(bytes.size()) == sample.length && sha256Hex(bytes) == sample.sha256;
}

SentBytes::Taken SentBytes::take(std::int64_t offset, std::span<const std::uint8_t> bytes)
{
    return take(offset, static_cast<std::int64_t>(bytes.size()), [&](std::int64_t from, std::int64_t count) {
        const auto at = bytes.begin() + (from - offset);
        return Bytes(at, at + count);
    });
}

SentBytes::Taken SentBytes::take(std::int64_t offset, std::int64_t length, const Reader& read)
{
    constexpr auto unit = sampleBytes;
    Taken taken;
    taken.offset = offset;
    taken.end = offset + length;
    if (length <= 0) {
        return taken;
    }
    auto range = [&](std::int64_t from) { return read(from, std::min(unit, taken.end - from)); };
    // The furthest mark within the write: 0, or the largest sampleBytes·2^k before its end.
    std::int64_t mark = 0;
    // Halving the end instead of doubling the mark avoids overflow. A write of 20000 bytes at 0
    // gets the mark 16384; one of 4096 bytes at 0 stays at 0.
    while (mark == 0 ? unit < taken.end : mark <= (taken.end - 1) / 2) {
        mark = mark == 0 ? unit : mark * 2;
    }
    if (offset == 0 && mark != 0) {
        taken.marks.emplace_back(0, range(0));
    }
    // A mark before the write is not in its bytes: 1000 bytes at 20000 find the mark 16384 and add
    // only a tail.
    if (mark >= offset) {
        taken.marks.emplace_back(mark, range(mark));
    }
    taken.tailOffset = taken.end - std::min(unit, length);
    taken.tail = range(taken.tailOffset);
    return taken;
}

void SentBytes::acknowledged(const Taken& taken)
{
    // Hashing comes before the lock, so that parallel acknowledgements do not wait for it.
    std::vector<std::pair<std::int64_t, Sample>> digested;
    for (const auto& [offset, bytes] : taken.marks) {
        digested.emplace_back(offset, sampleOf(offset, bytes));
    }
    std::lock_guard lock(mutex_);
    acknowledged_ += taken.end - taken.offset;
    for (auto& [offset, sample] : digested) {
        marks_[offset] = std::move(sample);
    }
    // The start and the two furthest marks.
    while (marks_.size() > 3) {
        // With 0, 4096, 8192 and 16384 held, 4096 goes.
        marks_.erase(std::next(marks_.begin()));
    }
    // An acknowledgement that arrives out of order leaves the tail alone. The tail stays
    // undigested until samples asks, since the next write usually replaces it.
    if (taken.end > furthest_) {
        furthest_ = taken.end;
        tailOffset_ = taken.tailOffset;
        tail_ = taken.tail;
    }
}

std::int64_t SentBytes::acknowledgedBytes() const
{
    std::lock_guard lock(mutex_);
    return acknowledged_;
}

std::vector<SentBytes::Sample> SentBytes::samples() const
{
    std::lock_guard lock(mutex_);
    std::map<std::int64_t, Sample> kept = marks_;
    if (!tail_.empty()) {
        // A first write of at most 4096 bytes has its mark and its tail at the same offset;
        // try_emplace keeps just one.
        kept.try_emplace(tailOffset_, sampleOf(tailOffset_, tail_));
    }
    std::vector<Sample> samples;
    for (auto& [offset, sample] : kept) {
        samples.push_back(std::move(sample));
    }
    return samples;
}

} // namespace sorvel
