/*
 * Converts SFTP packets between values and bytes and renders them for logs. Request bodies are
 * driven by one table, layout, which encode, decode and namedPath all consult, so the two
 * directions cannot drift apart in field order. Replies are chosen by variant alternative when
 * encoding and by type byte when decoding. SFTPPacket puts the type byte and the id or version in
 * front of the body, and framed adds the length field. Decoding expects a payload without that
 * length, as SFTPFrameDecoder delivers it.
 */
#include "SorvelSFTP/Wire/SFTPPacket.h"

#include <algorithm>
#include <array>
#include <span>

#include "SorvelBase/Text/UTF8.h"
#include "SorvelSFTP/Errors/SFTPError.h"

namespace sorvel::sftp {

namespace {

using T = SFTPPacketType;

// The fields of each request body, in wire order.
enum class Field { path, secondPath, handle, offset, length, data, flags, attrs, name, payload };

// The arrays are static because the returned span only points at them; as plain locals they would
// be gone once the function returns. A type without a request layout gets an empty span, for which
// encode would write no body at all.
std::span<const Field> layout(SFTPPacketType type)
{
    static constexpr std::array pathOnly{Field::path};
    static constexpr std::array handleOnly{Field::handle};
    static constexpr std::array pathAttrs{Field::path, Field::attrs};
    static constexpr std::array twoPaths{Field::path, Field::secondPath};
    static constexpr std::array openFields{Field::path, Field::flags, Field::attrs};
    static constexpr std::array readFields{Field::handle, Field::offset, Field::length};
    static constexpr std::array writeFields{Field::handle, Field::offset, Field::data};
    static constexpr std::array handleAttrs{Field::handle, Field::attrs};
    static constexpr std::array extendedFields{Field::name, Field::payload};
    switch (type) {
    case T::open:
        return openFields;
    case T::close:
    case T::fstat:
    case T::readdir:
        return handleOnly;
    case T::read:
        return readFields;
    case T::write:
        return writeFields;
    case T::lstat:
    case T::opendir:
    case T::remove:
    case T::rmdir:
    case T::realpath:
    case T::stat:
    case T::readlink:
        return pathOnly;
    case T::setstat:
    case T::mkdir:
        return pathAttrs;
    case T::fsetstat:
        return handleAttrs;
    case T::rename:
    // For a symlink the target goes out before the link path. That is the order OpenSSH uses,
    // although the protocol draft names the link path first, so swapping the two would break links
    // on OpenSSH servers.
    case T::symlink:
        return twoPaths;
    case T::extended:
        // The payload has no count of its own and runs to the end of the packet, so it has to stay
        // the last field.
        return extendedFields;
    default:
        return {};
    }
}

// Fields not set here keep their defaults, which the field-by-field comparison of requests relies
// on.
SFTPRequest withPath(SFTPPacketType type, std::string path)
{
    SFTPRequest request;
    request.type = type;
    request.path = std::move(path);
    return request;
}

SFTPRequest withHandle(SFTPPacketType type, SFTPHandle handle)
{
    SFTPRequest request;
    request.type = type;
    request.handle = std::move(handle);
    return request;
}

// The view borrows the string's bytes and lasts only as long as the string does; the encoders pass
// members that outlive the call.
std::string_view textView(const std::string& s)
{
    return s;
}

// What a frame reserves before it is written: the data of a write or a data reply and a margin.
std::size_t estimatedSize(const SFTPRequest& request)
{
    // Besides the data, a write frame holds 25 fixed bytes: length 4, type 1, id 4, handle count
    // 4, offset 8 and data count 4. The margin of 64 therefore leaves 39 bytes for the handle.
    return request.type == T::write ? request.data.size() + 64 : 128;
}

std::size_t estimatedSize(const SFTPResponse& response)
{
    if (const auto* data = response.as<SFTPResponse::Data>()) {
        // Length, type, id and data count take 13 bytes, well within the margin of 32.
        return data->data.size() + 32;
    }
    return 128;
}

// Writes a placeholder for the length, lets the body follow, then patches the real value in, so no
// body has to be measured beforehand. The length does not count its own four bytes: a close
// request with a 4-byte handle has 1 + 4 + 4 + 4 = 13 bytes after the field, so 13 is stored and
// the frame is 17 bytes long.
template <typename Body> Bytes framed(std::size_t reserve, Body&& body)
{
    SFTPWriter writer(reserve);
    writer.u32(0);
    body(writer);
    writer.patchU32(0, static_cast<std::uint32_t>(writer.data().size() - 4));
    return writer.take();
}

// No pair count is written; the end of the packet ends the list, so nothing may follow it.
void writeExtensions(SFTPWriter& writer, const std::vector<SFTPExtensionPair>& pairs)
{
    for (const auto& pair : pairs) {
        writer.string(pair.name);
        writer.string(pair.data);
    }
}

std::vector<SFTPExtensionPair> readExtensions(SFTPReader& reader)
{
    std::vector<SFTPExtensionPair> pairs;
    while (!reader.isAtEnd()) {
        // The name is read in a statement of its own because C++ leaves the evaluation order of
        // function arguments open. With both reads inside emplace_back, the data could be taken
        // before the name.
        std::string name = reader.text();
        pairs.emplace_back(std::move(name), reader.string());
    }
    return pairs;
}

// Paths and messages may hold bytes that are not valid UTF-8; replacing them keeps the log text
// well-formed.
std::string quoted(const std::string& text)
{
    return "\"" + UTF8::replacingInvalid(text) + "\"";
}

// Gives sizes and entry counts instead of contents, which keeps a log line short even for a large
// data reply. An attribute reply shows just its type name.
std::string renderResponse(const SFTPResponse& response)
{
    std::string text(caseName(response.packetType()));
    if (const auto* s = response.as<SFTPResponse::Status>()) {
        text += " " + s->code.description();
        if (!s->message.empty()) {
            text += " " + quoted(s->message);
        }
    } else if (const auto* h = response.as<SFTPResponse::Handle>()) {
        text += " " + h->handle.description();
    } else if (const auto* d = response.as<SFTPResponse::Data>()) {
        text += " " + std::to_string(d->data.size()) + " bytes";
    } else if (const auto* n = response.as<SFTPResponse::Name>()) {
        text += " " + std::to_string(n->entries.size()) + " entries";
    } else if (const auto* e = response.as<SFTPResponse::ExtendedReply>()) {
        text += " " + std::to_string(e->data.size()) + " bytes";
    }
    return text;
}

// Lists the names and leaves out the data: pairs named a and b give "[a, b]", no pairs give "[]".
std::string renderExtensions(const std::vector<SFTPExtensionPair>& pairs)
{
    std::string text = "[";
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        text += (i == 0 ? "" : ", ") + UTF8::replacingInvalid(pairs[i].name);
    }
    return text + "]";
}

} // namespace

SFTPRequest SFTPRequest::open(std::string path, SFTPOpenFlags flags, SFTPAttributes attributes)
{
    SFTPRequest request = withPath(SFTPPacketType::open, std::move(path));
    request.flags = flags;
    // Attributes are part of the open layout, so they are encoded even when the caller passes
    // none.
    request.attributes = std::move(attributes);
    return request;
}

SFTPRequest SFTPRequest::close(SFTPHandle handle)
{
    return withHandle(SFTPPacketType::close, std::move(handle));
}

SFTPRequest SFTPRequest::read(SFTPHandle handle, std::uint64_t offset, std::uint32_t length)
{
    SFTPRequest request = withHandle(SFTPPacketType::read, std::move(handle));
    request.offset = offset;
    request.length = length;
    return request;
}

SFTPRequest SFTPRequest::write(SFTPHandle handle, std::uint64_t offset, Bytes data)
{
    SFTPRequest request = withHandle(SFTPPacketType::write, std::move(handle));
    // No length is set for a write: the count in front of the data carries it. The length field
    // belongs to reads, where it says how many bytes are wanted.
    request.offset = offset;
    request.data = std::move(data);
    return request;
}

SFTPRequest SFTPRequest::lstat(std::string path)
{
    return withPath(SFTPPacketType::lstat, std::move(path));
}

SFTPRequest SFTPRequest::fstat(SFTPHandle handle)
{
    return withHandle(SFTPPacketType::fstat, std::move(handle));
}

SFTPRequest SFTPRequest::setstat(std::string path, SFTPAttributes attributes)
{
    SFTPRequest request = withPath(SFTPPacketType::setstat, std::move(path));
    request.attributes = std::move(attributes);
    return request;
}

SFTPRequest SFTPRequest::fsetstat(SFTPHandle handle, SFTPAttributes attributes)
{
    SFTPRequest request = withHandle(SFTPPacketType::fsetstat, std::move(handle));
    request.attributes = std::move(attributes);
    return request;
}

SFTPRequest SFTPRequest::opendir(std::string path)
{
    return withPath(SFTPPacketType::opendir, std::move(path));
}

SFTPRequest SFTPRequest::readdir(SFTPHandle handle)
{
    return withHandle(SFTPPacketType::readdir, std::move(handle));
}

SFTPRequest SFTPRequest::remove(std::string path)
{
    return withPath(SFTPPacketType::remove, std::move(path));
}

SFTPRequest SFTPRequest::mkdir(std::string path, SFTPAttributes attributes)
{
    SFTPRequest request = withPath(SFTPPacketType::mkdir, std::move(path));
    request.attributes = std::move(attributes);
    return request;
}

SFTPRequest SFTPRequest::rmdir(std::string path)
{
    return withPath(SFTPPacketType::rmdir, std::move(path));
}

SFTPRequest SFTPRequest::realpath(std::string path)
{
    return withPath(SFTPPacketType::realpath, std::move(path));
}

SFTPRequest SFTPRequest::stat(std::string path)
{
    return withPath(SFTPPacketType::stat, std::move(path));
}

SFTPRequest SFTPRequest::rename(std::string from, std::string to)
{
    SFTPRequest request = withPath(SFTPPacketType::rename, std::move(from));
    request.secondPath = std::move(to);
    return request;
}

SFTPRequest SFTPRequest::readlink(std::string path)
{
    return withPath(SFTPPacketType::readlink, std::move(path));
}

SFTPRequest SFTPRequest::symlink(std::string target, std::string linkPath)
{
    // The target sits in path and the link in secondPath, which is the order layout sends them in
    // and the one namedPath depends on.
    SFTPRequest request = withPath(SFTPPacketType::symlink, std::move(target));
    request.secondPath = std::move(linkPath);
    return request;
}

SFTPRequest SFTPRequest::extended(std::string name, Bytes payload)
{
    SFTPRequest request;
    request.type = SFTPPacketType::extended;
    request.extensionName = std::move(name);
    // The payload must already be in wire form, for example from SFTPExtensionPayload::twoPaths,
    // since encode copies it out as it is.
    request.payload = std::move(payload);
    return request;
}

std::string SFTPRequest::typeName() const
{
    if (type == T::extended) {
        return "extended:" + extensionName;
    }
    return std::string(caseName(type));
}

std::optional<std::string> SFTPRequest::namedPath() const
{
    // Has to come before the layout test: a symlink's layout also starts with a path, so the
    // target would be returned instead of the link.
    if (type == T::symlink) {
        return secondPath;
    }
    auto fields = layout(type);
    // Asking the layout saves a second list of types: setstat starts with a path and yields it,
    // close starts with a handle and yields nothing. The empty test comes first because front() on
    // an empty span is undefined.
    if (!fields.empty() && fields.front() == Field::path) {
        return path;
    }
    return std::nullopt;
}

// Walks the layout and writes each listed field, leaving out fields that are set but not listed. A
// new Field value needs a case here and in decode.
void SFTPRequest::encode(SFTPWriter& writer) const
{
    for (Field field : layout(type)) {
        switch (field) {
        case Field::path:
            writer.string(textView(path));
            break;
        case Field::secondPath:
            writer.string(textView(secondPath));
            break;
        case Field::handle:
            writer.string(handle.rawValue);
            break;
        case Field::offset:
            writer.u64(offset);
            break;
        case Field::length:
            writer.u32(length);
            break;
        case Field::data:
            writer.string(data);
            break;
        case Field::flags:
            writer.u32(flags.rawValue);
            break;
        case Field::attrs:
            writer.attrs(attributes);
            break;
        case Field::name:
            writer.string(textView(extensionName));
            break;
        case Field::payload:
            // Raw, without the count that string puts in front: the receiver takes everything up
            // to the end of the packet.
            writer.raw(payload);
            break;
        }
    }
}

SFTPRequest SFTPRequest::decode(SFTPPacketType type, SFTPReader& reader)
{
    // Without this check a reply type would meet an empty layout and come back as a request with
    // no fields.
    if (!isRequest(type)) {
        throw SFTPCodecError::unknownPacketType(static_cast<std::uint8_t>(type));
    }
    SFTPRequest request;
    request.type = type;
    for (Field field : layout(type)) {
        switch (field) {
        case Field::path:
            request.path = reader.text();
            break;
        case Field::secondPath:
            request.secondPath = reader.text();
            break;
        case Field::handle:
            request.handle = SFTPHandle(reader.string());
            break;
        case Field::offset:
            request.offset = reader.u64();
            break;
        case Field::length:
            request.length = reader.u32();
            break;
        case Field::data:
            request.data = reader.string();
            break;
        case Field::flags:
            request.flags = SFTPOpenFlags(reader.u32());
            break;
        case Field::attrs:
            request.attributes = reader.attrs();
            break;
        case Field::name:
            request.extensionName = reader.text();
            break;
        case Field::payload:
            // Consumes all remaining bytes, so no field could be read after it.
            request.payload = reader.rest();
            break;
        }
    }
    return request;
}

SFTPPacketType SFTPResponse::packetType() const
{
    // Indexed by the variant's position, so the order must match the alternatives of value: index
    // 2 is Data and gives T::data. Reordering one without the other would send replies under the
    // wrong type byte.
    static constexpr std::array types{T::status, T::handle, T::data, T::name, T::attrs, T::extendedReply};
    return types[value.index()];
}

std::optional<SFTPStatusCode> SFTPResponse::statusCode() const
{
    if (const auto* s = as<Status>()) {
        return s->code;
    }
    return std::nullopt;
}

void SFTPResponse::encode(SFTPWriter& writer) const
{
    if (const auto* s = as<Status>()) {
        // Message and language are written even when empty, although decode also accepts replies
        // that stop earlier.
        writer.u32(s->code.rawValue).string(textView(s->message)).string(textView(s->language));
    } else if (const auto* h = as<Handle>()) {
        writer.string(h->handle.rawValue);
    } else if (const auto* d = as<Data>()) {
        writer.string(d->data);
    } else if (const auto* n = as<Name>()) {
        writer.u32(static_cast<std::uint32_t>(n->entries.size()));
        for (const auto& entry : n->entries) {
            writer.string(textView(entry.filename)).string(textView(entry.longname)).attrs(entry.attrs);
        }
    } else if (const auto* a = as<Attrs>()) {
        writer.attrs(a->attrs);
    } else if (const auto* e = as<ExtendedReply>()) {
        writer.raw(e->data);
    }
}

SFTPResponse SFTPResponse::decode(SFTPPacketType type, SFTPReader& reader)
{
    switch (type) {
    case T::status: {
        Status s;
        s.code = SFTPStatusCode(reader.u32());
        // Short replies without message or language tag are accepted.
        if (!reader.isAtEnd()) {
            s.message = reader.utf8();
        }
        if (!reader.isAtEnd()) {
            s.language = reader.utf8();
        }
        return {std::move(s)};
    }
    case T::handle:
        return {Handle{SFTPHandle(reader.string())}};
    case T::data:
        return {Data{reader.string()}};
    case T::name: {
        std::uint32_t count = reader.u32();
        // Checked before any memory is reserved or any entry read.
        if (count > maxNameCount) {
            throw SFTPCodecError::invalid("NAME count " + std::to_string(count));
        }
        Name n;
        // An entry takes at least twelve bytes (two string counts and the attribute flags): a short
        // packet that claims many entries reserves only what it could hold.
        n.entries.reserve(std::min<std::size_t>(count, reader.remaining() / 12));
        // The loop runs for the announced count, not the reserved one: a count of 1,000 with 120
        // bytes left reserves room for 10 entries but still tries to read 1,000.
        for (std::uint32_t i = 0; i < count; ++i) {
            SFTPDirectoryEntry entry;
            entry.filename = reader.text();
            entry.longname = reader.text();
            entry.attrs = reader.attrs();
            n.entries.push_back(std::move(entry));
        }
        return {std::move(n)};
    }
    case T::attrs:
        return {Attrs{reader.attrs()}};
    case T::extendedReply:
        // The reply does not say which extension it answers, so its bytes stay undecoded; whoever
        // knows the request picks the decoder, such as decodeStatVFS.
        return {ExtendedReply{reader.rest()}};
    default:
        throw SFTPCodecError::unknownPacketType(static_cast<std::uint8_t>(type));
    }
}

// Writes the packet without its length field. INIT and VERSION carry the version number in the
// place where requests and replies have their id.
void SFTPPacket::write(SFTPWriter& writer) const
{
    if (const auto* init = as<Initialize>()) {
        writer.u8(static_cast<std::uint8_t>(T::initialize)).u32(init->version);
        writeExtensions(writer, init->extensions);
    } else if (const auto* v = as<Version>()) {
        writer.u8(static_cast<std::uint8_t>(T::version)).u32(v->version);
        writeExtensions(writer, v->extensions);
    } else if (const auto* r = as<Request>()) {
        writer.u8(static_cast<std::uint8_t>(r->request.packetType())).u32(r->id);
        r->request.encode(writer);
    } else if (const auto* p = as<Response>()) {
        writer.u8(static_cast<std::uint8_t>(p->response.packetType())).u32(p->id);
        p->response.encode(writer);
    }
}

// Requests and replies go through the static overloads, which size the buffer to the data they
// carry. What remains is INIT and VERSION, for which a fixed reserve will do.
Bytes SFTPPacket::encodeFramed() const
{
    if (const auto* r = as<Request>()) {
        return encodeFramed(r->id, r->request);
    }
    if (const auto* p = as<Response>()) {
        return encodeFramed(p->id, p->response);
    }
    return framed(128, [&](SFTPWriter& writer) { write(writer); });
}

Bytes SFTPPacket::encodeFramed(std::uint32_t id, const SFTPRequest& request)
{
    return framed(estimatedSize(request), [&](SFTPWriter& writer) {
        // The same type byte and id that write puts in front of a request; the two must stay
        // alike, or framed and unframed encodings of one packet would differ.
        writer.u8(static_cast<std::uint8_t>(request.packetType())).u32(id);
        request.encode(writer);
    });
}

Bytes SFTPPacket::encodeFramed(std::uint32_t id, const SFTPResponse& response)
{
    return framed(estimatedSize(response), [&](SFTPWriter& writer) {
        // The type byte follows from the alternative held in the reply, so the two cannot
        // disagree.
        writer.u8(static_cast<std::uint8_t>(response.packetType())).u32(id);
        response.encode(writer);
    });
}

// The result is what decode takes; encodeFramed yields the same bytes with four more in front.
Bytes SFTPPacket::encodePayload() const
{
    SFTPWriter writer(64);
    write(writer);
    return writer.take();
}

SFTPPacket SFTPPacket::decode(ByteView payload)
{
    SFTPReader reader(payload);
    std::uint8_t raw = reader.u8();
    // The raw byte is mapped first, so the error for an unknown type can still report the number
    // received.
    auto type = packetTypeFromRaw(raw);
    if (!type) {
        throw SFTPCodecError::unknownPacketType(raw);
    }
    // These two have no request id: the four bytes after the type are the version, and the rest
    // are extension pairs. They have to be handled before the id is read.
    if (*type == T::initialize || *type == T::version) {
        std::uint32_t number = reader.u32();
        auto extensions = readExtensions(reader);
        if (*type == T::initialize) {
            return {Initialize{number, std::move(extensions)}};
        }
        return {Version{number, std::move(extensions)}};
    }
    std::uint32_t id = reader.u32();
    // Everything that is not a reply goes to the request decoder, which throws for types that are
    // no request either.
    if (isReply(*type)) {
        return {Response{id, SFTPResponse::decode(*type, reader)}};
    }
    return {Request{id, SFTPRequest::decode(*type, reader)}};
}

std::string SFTPPacket::rendering() const
{
    if (const auto* init = as<Initialize>()) {
        return "initialize(version: " + std::to_string(init->version) +
               ", extensions: " + renderExtensions(init->extensions) + ")";
    }
    if (const auto* v = as<Version>()) {
        return "version(version: " + std::to_string(v->version) + ", extensions: " + renderExtensions(v->extensions) +
               ")";
    }
    if (const auto* r = as<Request>()) {
        std::string text = "request(id: " + std::to_string(r->id) + ", " + r->request.typeName();
        if (auto path = r->request.namedPath()) {
            text += " " + quoted(*path);
        }
        return text + ")";
    }
    // The three tests above leave only Response. With a further alternative in the variant,
    // std::get would throw here until it gets a branch of its own.
    const auto& p = std::get<Response>(value);
    return "response(id: " + std::to_string(p.id) + ", " + renderResponse(p.response) + ")";
}

} // namespace sorvel::sftp
