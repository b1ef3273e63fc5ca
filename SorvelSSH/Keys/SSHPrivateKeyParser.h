// The reader of private-key files: the OpenSSH "openssh-key-v1" format, unencrypted or encrypted with
// bcrypt-pbkdf and AES, and the PEM-armoured DER formats PKCS #1 (RSA), unencrypted PKCS #8 (RSA,
// Ed25519, EC) and SEC1 (EC). Encrypted PEM files are refused with advice to convert them.
//
// Every refusal is SSHError::unsupportedKeyFormat with a short lower-case message, except a missing or
// wrong passphrase, which is SSHError::wrongPassphrase; nothing half-built escapes. All functions are
// pure but `load` and `readKeyFile`, and may run on any thread. Decrypting a key costs a bcrypt
// derivation per candidate passphrase, which a file can make arbitrarily long: run it off the UI
// thread, under a task that can be cancelled (it then throws CancellationError).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "SorvelSSH/Crypto/OpenSSLHandles.h"
#include "SorvelSSH/Keys/SSHPrivateKey.h"
#include "SorvelSSH/Wire/Bytes.h"

namespace sorvel::ssh::SSHPrivateKeyParser {

// The begin marker line of an OpenSSH private key.
inline constexpr std::string_view opensshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
// Key files are small (an RSA key of 16,384 bits is under 13 KiB); anything over 1 MiB is refused
// unread with "key file too large".
inline constexpr std::size_t maximumFileSize = std::size_t{1} << 20;

// "openssh-key-v1" and a zero byte: the first 15 bytes of the decoded OpenSSH container.
ByteView magic();

// The key in a file's contents. Only the OpenSSH format uses the passphrase; a passphrase given in
// decomposed or precomposed Unicode opens a key encrypted with the other form. OpenSSH keys keep their
// comment, the other formats give an empty one.
SSHPrivateKey parse(ByteView contents, const std::optional<std::string>& passphrase);

// Whether `parse` will need a passphrase: an OpenSSH key with a cipher other than "none", or an
// encrypted PEM or PKCS #8 file (which `parse` then refuses). Never throws.
bool isEncrypted(ByteView contents);

// The path with a leading "~" or "~/" taken as the home folder of the real user id (from the user
// database, else $HOME); "~user" and every other path stay as they are.
std::string expandedPath(const std::string& path);

// The contents of the key file at an already expanded path: "cannot read " + path when it is missing,
// unreadable or not a regular file, "key file too large" over `maximumFileSize`.
Bytes readKeyFile(const std::string& expanded);

// `parse` of the file at `path` (expanded as above).
SSHPrivateKey load(const std::string& path, const std::optional<std::string>& passphrase);

// The decoded body between the begin and end marker lines of `label` (RFC 7468), header lines (a name,
// a colon and a value) dropped: "missing PEM armor" or "invalid base64".
Bytes pemBody(std::string_view text, std::string_view label);

// An RSA private key from the DER bytes of a PKCS #1 RSAPrivateKey: "invalid RSA private key".
detail::PKey rsaSecKey(ByteView pkcs1);

// The key of the DER bytes of a PKCS #8 PrivateKeyInfo (RSA, Ed25519 or EC).
SSHPrivateKey parsePKCS8(ByteView der);

// The key of a SEC1 EC private key: the whole file text, armoured as EC PRIVATE KEY.
SSHPrivateKey parseSEC1(std::string_view text);

} // namespace sorvel::ssh::SSHPrivateKeyParser
