// Whether the program may trust an update: a manifest's values, download address, system requirement
// and Ed25519 signature, checked in a fixed order, and a downloaded archive's SHA-256 against the
// digest the signed manifest names.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelUpdate/Manifest/UpdateManifest.h"

namespace sorvel::update {

class UpdateVerificationError : public std::exception, public IssueDescribing {
public:
    enum class Case {
        unsupportedOS,
        invalidManifest,
        untrustedDownloadURL,
        invalidSignature,
        checksumMismatch
    };

    // `required` is the manifest's minimum system version exactly as written.
    static UpdateVerificationError unsupportedOS(std::string required);
    static UpdateVerificationError invalidManifest()
    {
        return UpdateVerificationError(Case::invalidManifest, {});
    }
    static UpdateVerificationError untrustedDownloadURL()
    {
        return UpdateVerificationError(Case::untrustedDownloadURL, {});
    }
    static UpdateVerificationError invalidSignature()
    {
        return UpdateVerificationError(Case::invalidSignature, {});
    }
    static UpdateVerificationError checksumMismatch()
    {
        return UpdateVerificationError(Case::checksumMismatch, {});
    }

    Case kind() const { return kind_; }
    const std::string& required() const { return required_; }
    std::string errorDescription() const;
    ErrorIdentity issueIdentity() const override;
    const char* what() const noexcept override { return description_.c_str(); }
    bool operator==(const UpdateVerificationError& other) const
    {
        return kind_ == other.kind_ && required_ == other.required_;
    }

private:
    UpdateVerificationError(Case kind, std::string required);
    Case kind_;
    std::string required_;
    std::string description_;
};

class UpdateVerifier {
public:
    // Names the product, the purpose and the format version; the signing tool starts every signed
    // message with the same 16 characters.
    static constexpr std::string_view messagePrefix = "SorvelUpdate-v1:";

    // A verifier for a 32-byte Ed25519 public key given as standard base64 (white space at the ends
    // allowed); none when the text is not such a key.
    static std::optional<UpdateVerifier> fromPublicKeyBase64(std::string_view text);

    // The verifier of the shipped program, made once from the key the build was configured with. A
    // build configured without a key verifies no signature; one whose key is not a key is defective
    // and stops here.
    static const UpdateVerifier& production();

    // The running system's version as updates name it: glibc's.
    static SemanticVersion runningSystemVersion();

    // Returns when the manifest may be trusted; otherwise throws the UpdateVerificationError of the
    // first rule it breaks, in this order: version, build and size, digest form, download address,
    // system requirement, signature. `allowedHost` is the host the manifest was fetched from.
    void verifyManifest(const UpdateManifest& manifest, std::string_view allowedHost,
                        const SemanticVersion& currentOS) const;

    // The prefix, the trimmed version, ":", the build in decimal, ":", the trimmed digest in lower case.
    static std::string signingMessage(std::string_view version, std::int64_t build, std::string_view sha256);

    // Returns when the file's SHA-256 equals the expected digest (trimmed, either case); throws
    // checksumMismatch, or the SorvelError of a file that cannot be read.
    void verifyArchive(const std::string& path, std::string_view expectedSHA256) const;

    // The file's SHA-256 as 64 lower-case hexadecimal digits, read in chunks of 65,536 bytes.
    static std::string sha256Hex(const std::string& path);

    // Whether `signature` is a valid Ed25519 signature (RFC 8032) of `message` under this key.
    bool isValidSignature(const std::vector<std::uint8_t>& signature, std::string_view message) const;

    const std::vector<std::uint8_t>& publicKeyData() const { return publicKeyData_; }

private:
    explicit UpdateVerifier(std::vector<std::uint8_t> key) : publicKeyData_(std::move(key)) {}

    std::vector<std::uint8_t> publicKeyData_;
};

} // namespace sorvel::update
