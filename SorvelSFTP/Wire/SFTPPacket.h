// SFTP version 3 packets as values: the requests, the replies, INIT and VERSION, their byte layouts in
// both directions, and the framing of one packet on the channel. Requests and replies can both be
// encoded and decoded, so the same layouts serve the client and the peers the tests build on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "SorvelBase/Model/Bytes.h"
#include "SorvelSFTP/Types/SFTPAttributes.h"
#include "SorvelSFTP/Types/SFTPHandle.h"
#include "SorvelSFTP/Types/SFTPPacketType.h"
#include "SorvelSFTP/Types/SFTPStatusCode.h"
#include "SorvelSFTP/Wire/SFTPReader.h"
#include "SorvelSFTP/Wire/SFTPWriter.h"

namespace sorvel::sftp {

// One request. Only the fields of its type's layout are used; the others keep their empty values, so
// requests compare equal field by field. Built through the static functions, one per type.
struct SFTPRequest {
    // What the session keeps of an outstanding request and logs: the type name and the path it names.
    struct Summary {
        std::string type;
        std::optional<std::string> path;
        bool operator==(const Summary&) const = default;
    };

    SFTPPacketType type = SFTPPacketType::realpath;
    // The path of a path request; the old path of a rename; the target of a symlink.
    std::string path;
    // The new path of a rename; the link path of a symlink.
    std::string secondPath;
    SFTPHandle handle;
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    Bytes data;
    SFTPOpenFlags flags;
    SFTPAttributes attributes;
    std::string extensionName;
    Bytes payload;

    static SFTPRequest open(std::string path, SFTPOpenFlags flags, SFTPAttributes attributes = {});
    static SFTPRequest close(SFTPHandle handle);
    static SFTPRequest read(SFTPHandle handle, std::uint64_t offset, std::uint32_t length);
    static SFTPRequest write(SFTPHandle handle, std::uint64_t offset, Bytes data);
    static SFTPRequest lstat(std::string path);
    static SFTPRequest fstat(SFTPHandle handle);
    static SFTPRequest setstat(std::string path, SFTPAttributes attributes);
    static SFTPRequest fsetstat(SFTPHandle handle, SFTPAttributes attributes);
    static SFTPRequest opendir(std::string path);
    static SFTPRequest readdir(SFTPHandle handle);
    static SFTPRequest remove(std::string path);
    static SFTPRequest mkdir(std::string path, SFTPAttributes attributes = {});
    static SFTPRequest rmdir(std::string path);
    static SFTPRequest realpath(std::string path);
    static SFTPRequest stat(std::string path);
    static SFTPRequest rename(std::string from, std::string to);
    static SFTPRequest readlink(std::string path);
    static SFTPRequest symlink(std::string target, std::string linkPath);
    static SFTPRequest extended(std::string name, Bytes payload);

    SFTPPacketType packetType() const { return type; }
    // "extended:" and the extension's name for extended requests; the type's case name otherwise.
    std::string typeName() const;
    // The path the request names: the path of a path request, the old path of a rename, the link
    // path of a symlink; none for the handle requests and extended ones.
    std::optional<std::string> namedPath() const;
    Summary summary() const { return {typeName(), namedPath()}; }

    // The body after the request id.
    void encode(SFTPWriter& writer) const;
    // Throws SFTPCodecError; a type that is no request is `unknownPacketType`.
    static SFTPRequest decode(SFTPPacketType type, SFTPReader& reader);

    bool operator==(const SFTPRequest&) const = default;
};

struct SFTPResponse {
    // A NAME reply may announce at most this many entries.
    static constexpr std::uint32_t maxNameCount = 1'000'000;

    struct Status {
        SFTPStatusCode code;
        std::string message;
        std::string language;
        bool operator==(const Status&) const = default;
    };
    struct Handle {
        SFTPHandle handle;
        bool operator==(const Handle&) const = default;
    };
    struct Data {
        Bytes data;
        bool operator==(const Data&) const = default;
    };
    struct Name {
        std::vector<SFTPDirectoryEntry> entries;
        bool operator==(const Name&) const = default;
    };
    struct Attrs {
        SFTPAttributes attrs;
        bool operator==(const Attrs&) const = default;
    };
    struct ExtendedReply {
        Bytes data;
        bool operator==(const ExtendedReply&) const = default;
    };

    std::variant<Status, Handle, Data, Name, Attrs, ExtendedReply> value;

    static SFTPResponse status(SFTPStatusCode code, std::string message = {}, std::string language = {})
    {
        return {Status{code, std::move(message), std::move(language)}};
    }

    SFTPPacketType packetType() const;
    template <typename T> const T* as() const { return std::get_if<T>(&value); }
    template <typename T> T* as() { return std::get_if<T>(&value); }
    // The status reply's code, when this is a status reply.
    std::optional<SFTPStatusCode> statusCode() const;

    void encode(SFTPWriter& writer) const;
    // Throws SFTPCodecError; a type that is no reply is `unknownPacketType`.
    static SFTPResponse decode(SFTPPacketType type, SFTPReader& reader);

    bool operator==(const SFTPResponse&) const = default;
};

struct SFTPPacket {
    // The largest frame length the session accepts (8 MiB).
    static constexpr std::size_t maxPacketLength = 8'388'608;

    struct Initialize {
        std::uint32_t version = 3;
        std::vector<SFTPExtensionPair> extensions;
        bool operator==(const Initialize&) const = default;
    };
    struct Version {
        std::uint32_t version = 3;
        std::vector<SFTPExtensionPair> extensions;
        bool operator==(const Version&) const = default;
    };
    struct Request {
        std::uint32_t id = 0;
        SFTPRequest request;
        bool operator==(const Request&) const = default;
    };
    struct Response {
        std::uint32_t id = 0;
        SFTPResponse response;
        bool operator==(const Response&) const = default;
    };

    std::variant<Initialize, Version, Request, Response> value;

    template <typename T> const T* as() const { return std::get_if<T>(&value); }

    // The length field, the type and the body.
    Bytes encodeFramed() const;
    // The type and the body, without the length field.
    Bytes encodePayload() const;
    void write(SFTPWriter& writer) const;
    // Throws SFTPCodecError. Bytes after a request's or reply's body are ignored.
    static SFTPPacket decode(ByteView payload);

    // A request framed for the channel without first copying it into a packet.
    static Bytes encodeFramed(std::uint32_t id, const SFTPRequest& request);
    static Bytes encodeFramed(std::uint32_t id, const SFTPResponse& response);

    // A readable one-line form for logs and error messages ("response(id: 3, status SSH_FX_EOF)").
    std::string rendering() const;

    bool operator==(const SFTPPacket&) const = default;
};

} // namespace sorvel::sftp
