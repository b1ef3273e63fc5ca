// Fuzz target: an update manifest as the server sends it. Every input either decodes or fails with a
// decoding error; a decoded manifest encodes to itself, and verifying it either passes or fails with
// the verifier's own error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelUpdate/Verify/UpdateVerifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvel::update;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    UpdateManifest manifest;
    try {
        manifest = UpdateManifest::decode(body);
    } catch (const sorvel::DecodingError&) {
        return 0;
    }
    if (!(UpdateManifest::decode(manifest.encode()) == manifest)) {
        std::abort();
    }
    // RFC 8032's first test key.
    static const auto verifier =
        UpdateVerifier::fromPublicKeyBase64("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    if (!verifier) {
        std::abort();
    }
    try {
        verifier->verifyManifest(manifest, "updates.example", {2, 36, 0});
    } catch (const UpdateVerificationError&) {
    }
    static_cast<void>(manifest.isNewer("2.4.0", 120));
    static_cast<void>(manifest.notes.text(manifest.version));
    return 0;
}
