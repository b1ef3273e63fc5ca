// The status code of an SFTP STATUS reply: any 32-bit value, with the names of the known ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace sorvel::sftp {

struct SFTPStatusCode {
    std::uint32_t rawValue = 0;

    constexpr SFTPStatusCode() = default;
    constexpr explicit SFTPStatusCode(std::uint32_t raw) : rawValue(raw) {}

    static const SFTPStatusCode ok;
    static const SFTPStatusCode eof;
    static const SFTPStatusCode noSuchFile;
    static const SFTPStatusCode permissionDenied;
    static const SFTPStatusCode failure;
    static const SFTPStatusCode badMessage;
    static const SFTPStatusCode noConnection;
    static const SFTPStatusCode connectionLost;
    static const SFTPStatusCode opUnsupported;

    // The SSH_FX_ name the protocol drafts give codes 0 to 31 ("SSH_FX_FAILURE"); "SSH_FX_" and the
    // number in decimal for any code above ("SSH_FX_40").
    std::string description() const;

    constexpr bool operator==(const SFTPStatusCode&) const = default;
};

inline constexpr SFTPStatusCode SFTPStatusCode::ok(0);
inline constexpr SFTPStatusCode SFTPStatusCode::eof(1);
inline constexpr SFTPStatusCode SFTPStatusCode::noSuchFile(2);
inline constexpr SFTPStatusCode SFTPStatusCode::permissionDenied(3);
inline constexpr SFTPStatusCode SFTPStatusCode::failure(4);
inline constexpr SFTPStatusCode SFTPStatusCode::badMessage(5);
inline constexpr SFTPStatusCode SFTPStatusCode::noConnection(6);
inline constexpr SFTPStatusCode SFTPStatusCode::connectionLost(7);
inline constexpr SFTPStatusCode SFTPStatusCode::opUnsupported(8);

} // namespace sorvel::sftp

template <> struct std::hash<sorvel::sftp::SFTPStatusCode> {
    std::size_t operator()(const sorvel::sftp::SFTPStatusCode& code) const noexcept
    {
        return std::hash<std::uint32_t>{}(code.rawValue);
    }
};
