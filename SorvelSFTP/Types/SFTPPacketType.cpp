/*
 * Translates packet types to and from their numbers and names, and tells requests from replies.
 * The lookups and the list of cases all walk one table, so a type added to the enum needs a row
 * there too; the request and reply tests compare number ranges instead and need their own change.
 */
#include "SorvelSFTP/Types/SFTPPacketType.h"

#include <array>
#include <utility>

namespace sorvel::sftp {

namespace {

using enum SFTPPacketType;

// The row order is the order of `allPacketTypes`. The size must match the rows: a larger one would
// add zero-valued rows with empty names.
constexpr std::array<std::pair<SFTPPacketType, std::string_view>, 27> table{{
    {initialize, "initialize"}, {version, "version"},   {open, "open"},
    {close, "close"},           {read, "read"},         {write, "write"},
    {lstat, "lstat"},           {fstat, "fstat"},       {setstat, "setstat"},
    {fsetstat, "fsetstat"},     {opendir, "opendir"},   {readdir, "readdir"},
    {remove, "remove"},         {mkdir, "mkdir"},       {rmdir, "rmdir"},
    {realpath, "realpath"},     {stat, "stat"},         {rename, "rename"},
    {readlink, "readlink"},     {symlink, "symlink"},   {status, "status"},
    {handle, "handle"},         {data, "data"},         {name, "name"},
    {attrs, "attrs"},           {extended, "extended"}, {extendedReply, "extendedReply"},
}};

} // namespace

std::optional<SFTPPacketType> packetTypeFromRaw(std::uint8_t raw)
{
    for (const auto& [type, _] : table) {
        if (static_cast<std::uint8_t>(type) == raw) {
            // Only values from the table are returned, so a byte such as 21 never becomes an enum
            // value without a case.
            return type;
        }
    }
    return std::nullopt;
}

const std::vector<SFTPPacketType>& allPacketTypes()
{
    // Built once, on the first call; the returned reference stays valid until static objects are
    // destroyed.
    static const std::vector<SFTPPacketType> all = [] {
        std::vector<SFTPPacketType> types;
        for (const auto& [type, _] : table) {
            types.push_back(type);
        }
        return types;
    }();
    return all;
}

std::string_view caseName(SFTPPacketType type)
{
    for (const auto& [candidate, text] : table) {
        if (candidate == type) {
            return text;
        }
    }
    return "unknown";
}

bool isReply(SFTPPacketType type)
{
    auto raw = static_cast<std::uint8_t>(type);
    // Types 1 and 2, the opening exchange, are neither reply nor request.
    return (raw >= 101 && raw <= 105) || raw == 201;
}

bool isRequest(SFTPPacketType type)
{
    auto raw = static_cast<std::uint8_t>(type);
    return (raw >= 3 && raw <= 20) || raw == 200;
}

} // namespace sorvel::sftp
