// The one writer of SFTP payloads: big-endian integers, strings with a 32-bit count, raw bytes and
// the attribute block, appended to a growing buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "SorvelBase/Model/Bytes.h"
#include "SorvelSFTP/Types/SFTPAttributes.h"

namespace sorvel::sftp {

class SFTPWriter {
public:
    explicit SFTPWriter(std::size_t capacity = 0) { data_.reserve(capacity); }

    SFTPWriter& u8(std::uint8_t value);
    SFTPWriter& u32(std::uint32_t value);
    SFTPWriter& u64(std::uint64_t value);
    // The text's bytes as they are, with their count.
    SFTPWriter& string(std::string_view text);
    SFTPWriter& string(std::span<const std::uint8_t> bytes);
    SFTPWriter& raw(std::span<const std::uint8_t> bytes);
    // Flags from `SFTPAttributes::flags()`, then the groups present. An absent uid or gid of the pair is
    // written as 0; an absent time of the pair takes the other one's value.
    SFTPWriter& attrs(const SFTPAttributes& attrs);

    // Writes a big-endian 32-bit value over four bytes already written, at `offset`.
    void patchU32(std::size_t offset, std::uint32_t value);

    const Bytes& data() const { return data_; }
    Bytes take() { return std::move(data_); }

private:
    Bytes data_;
};

} // namespace sorvel::sftp
