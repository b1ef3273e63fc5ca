/*
 * Checks a manifest, and then an archive, by an Ed25519 signature and a SHA-256 digest.
 * verifyManifest tests the plain values first and the signature last, over the text that
 * signingMessage builds. Since that text holds the digest, verifyArchive ties the file to the
 * signature by comparing hashes, which holds only for a digest whose manifest has passed
 * verifyManifest. A verifier keeps just the raw key bytes, and a broken rule is thrown as an
 * UpdateVerificationError.
 */
#include "SorvelUpdate/Verify/UpdateVerifier.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <memory>
#include <unistd.h>

#include <openssl/evp.h>

#include "SorvelBase/Text/Localization.h"
#include "SorvelCore/Util/ErrorCaseIdentity.h"
#include "SorvelCore/Util/SorvelErrors.h"
#include "SorvelSSH/Wire/Base64.h"
#include "SorvelUpdate/Manifest/UpdateText.h"
#include "SorvelUpdate/Network/UpdateURL.h"

#ifndef SORVEL_UPDATE_PUBLIC_KEY
#define SORVEL_UPDATE_PUBLIC_KEY ""
#endif

namespace sorvel::update {

namespace {

constexpr std::size_t chunkSize = 65536;
constexpr std::size_t keyLength = 32;
constexpr std::size_t signatureLength = 64;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// Null means the bytes cannot be used as a key: a wrong length or a refusal by OpenSSL. Callers
// must test for it, as nothing is thrown.
Key ed25519Key(const std::vector<std::uint8_t>& raw)
{
    if (raw.size() != keyLength) {
        return nullptr;
    }
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
}

// 64 digits are the 32 bytes of a SHA-256, two for each. Both cases pass here because
// signingMessage and verifyArchive put the digest in lower case.
bool isValidSHA256Hex(std::string_view text)
{
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return false;
        }
    }
    return true;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor twice, and by then the number may belong to another
    // file.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

UpdateVerificationError::UpdateVerificationError(Case kind, std::string required)
    : kind_(kind), required_(std::move(required)), description_(errorDescription())
{
}

UpdateVerificationError UpdateVerificationError::unsupportedOS(std::string required)
{
    return UpdateVerificationError(Case::unsupportedOS, std::move(required));
}

std::string UpdateVerificationError::errorDescription() const
{
    switch (kind_) {
    case Case::unsupportedOS:
        return L("This update requires glibc %@ or later.", required_);
    case Case::invalidManifest:
        return L("The update manifest is invalid.");
    case Case::untrustedDownloadURL:
        return L("The update download address is not trusted.");
    case Case::invalidSignature:
        return L("The update signature could not be verified.");
    case Case::checksumMismatch:
        return L("The downloaded update file failed integrity verification.");
    }
    return {};
}

ErrorIdentity UpdateVerificationError::issueIdentity() const
{
    return core::errorCaseIdentity("SorvelUpdate.UpdateVerificationError", static_cast<std::int64_t>(kind_),
                                   errorDescription());
}

std::optional<UpdateVerifier> UpdateVerifier::fromPublicKeyBase64(std::string_view text)
{
    auto decoded = ssh::Base64::decode(UpdateText::trimmed(text));
    // The key object is made here only as a test and dropped; the verifier stores the raw bytes,
    // and isValidSignature builds the key again on each call.
    if (!decoded || !ed25519Key(*decoded)) {
        return std::nullopt;
    }
    return UpdateVerifier(std::move(*decoded));
}

const UpdateVerifier& UpdateVerifier::production()
{
    static const UpdateVerifier verifier = [] {
        const std::string_view configured = SORVEL_UPDATE_PUBLIC_KEY;
        if (UpdateText::trimmed(configured).empty()) {
            return UpdateVerifier({});
        }
        auto made = fromPublicKeyBase64(configured);
        if (!made) {
            std::fputs(
                "sorvel: the update signing key this build was configured with is not an Ed25519 public "
                "key\n",
                stderr);
            std::abort();
        }
        return std::move(*made);
    }();
    return verifier;
}

SemanticVersion UpdateVerifier::runningSystemVersion()
{
    return SemanticVersion::tryParse(::gnu_get_libc_version()).value_or(SemanticVersion{});
}

void UpdateVerifier::verifyManifest(const UpdateManifest& manifest, std::string_view allowedHost,
                                    const SemanticVersion& currentOS) const
{
    if (!SemanticVersion::tryParse(manifest.version)) {
        throw UpdateVerificationError::invalidManifest();
    }
    if (manifest.build < 1 || manifest.size < 1 || manifest.size > UpdateManifest::maxArchiveBytes) {
        throw UpdateVerificationError::invalidManifest();
    }
    if (!isValidSHA256Hex(UpdateText::trimmed(manifest.sha256))) {
        throw UpdateVerificationError::invalidManifest();
    }
    const auto host = httpsHost(manifest.downloadUrl);
    // The hosts must be equal in full, so a subdomain of allowedHost is refused. httpsHost leaves
    // out scheme and port, so allowedHost has to be a bare host name.
    if (!host || *host != UpdateText::lowercased(allowedHost)) {
        throw UpdateVerificationError::untrustedDownloadURL();
    }
    const auto minimum = SemanticVersion::tryParse(manifest.minMacOS);
    if (!minimum) {
        throw UpdateVerificationError::invalidManifest();
    }
    // A system at exactly the minimum version passes.
    if (currentOS < *minimum) {
        throw UpdateVerificationError::unsupportedOS(manifest.minMacOS);
    }
    const auto signature = ssh::Base64::decode(UpdateText::trimmed(manifest.signature));
    if (!signature || signature->size() != signatureLength ||
        !isValidSignature(*signature, signingMessage(manifest.version, manifest.build, manifest.sha256))) {
        throw UpdateVerificationError::invalidSignature();
    }
}

bool UpdateVerifier::isValidSignature(const std::vector<std::uint8_t>& signature,
                                      std::string_view message) const
{
    const auto key = ed25519Key(publicKeyData_);
    DigestContext context(EVP_MD_CTX_new());
    // No digest is named because Ed25519 hashes the message itself; OpenSSL takes such keys only
    // in the one-shot EVP_DigestVerify call.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // OpenSSL returns 0 for a wrong signature and may return a negative value for other failures,
    // so only 1 counts as valid.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string UpdateVerifier::signingMessage(std::string_view version, std::int64_t build,
                                           std::string_view sha256)
{
    // Version " 1.2.0 ", build 45 and a digest starting "AB12" give
    // "SorvelUpdate-v1:1.2.0:45:ab12" and so on. The signer must produce the same bytes, or the
    // signature does not verify.
    return std::string(messagePrefix) + std::string(UpdateText::trimmed(version)) + ":" +
           std::to_string(build) + ":" + UpdateText::lowercased(UpdateText::trimmed(sha256));
}

void UpdateVerifier::verifyArchive(const std::string& path, std::string_view expectedSHA256) const
{
    // sha256Hex writes lower case, so the expected digest is brought to the same form. Its shape
    // is not checked here: a malformed digest simply never matches.
    if (sha256Hex(path) != UpdateText::lowercased(UpdateText::trimmed(expectedSHA256))) {
        throw UpdateVerificationError::checksumMismatch();
    }
}

std::string UpdateVerifier::sha256Hex(const std::string& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        throw core::SorvelErrors::posix(errno, path);
    }
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        throw core::SorvelErrors::posix(ENOMEM, path);
    }
    std::vector<unsigned char> chunk(chunkSize);
    while (true) {
        const auto n = ::read(file.get(), chunk.data(), chunk.size());
        if (n < 0) {
            // A signal can interrupt the read before any byte arrives; that is no failure, and the
            // read is tried again.
            if (errno == EINTR) {
                continue;
            }
            throw core::SorvelErrors::posix(errno, path);
        }
        if (n == 0) {
            break;
        }
        // Only the n bytes just read are hashed. A file of 100,000 bytes may come as 65,536 and
        // then 34,464, and the rest of the buffer then still holds old data.
        EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first: 0xA7 gives 10 and 7, written "a7".
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0xF];
    }
    return hex;
}

} // namespace sorvel::update
