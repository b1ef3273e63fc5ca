#include "SorvelUpdate/Check/UpdateChecker.h"

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelUpdate/Network/UpdateURL.h"

namespace sorvel::update {

UpdateCheckOutcome UpdateChecker::check(bool manual, Date now) const
{
    const auto allowedHost = httpsHost(manifestURL);
    if (!allowedHost) {
        throw UpdateNetworkError::invalidManifestURL();
    }
    if (!manual && !policy.shouldAutoCheck(now)) {
        return UpdateCheckOutcome::skipped();
    }

    std::vector<std::string> headers;
    const auto storedTag = policy.store->lastCheckETag();
    if (!manual && storedTag && !storedTag->empty()) {
        headers.push_back("If-None-Match: " + *storedTag);
    }
    std::string body;
    const auto response = UpdateHTTPS::get(
        manifestURL, headers, "Sorvel/" + currentVersion, session.value_or(UpdateSession::forChecks()),
        [](const HTTPSResponse& head) {
            if (head.status != 200 && head.status != 304) {
                throw UpdateNetworkError::httpStatus(head.status);
            }
            if (head.contentLength &&
                *head.contentLength > static_cast<std::int64_t>(UpdateManifest::maxBytes)) {
                throw UpdateManifest::tooLargeError();
            }
        },
        [&](const char* data, std::size_t size) {
            if (body.size() + size > UpdateManifest::maxBytes) {
                throw UpdateManifest::tooLargeError();
            }
            body.append(data, size);
        });

    if (response.status == 304) {
        policy.recordCheck(now, std::nullopt);
        return UpdateCheckOutcome::upToDate();
    }
    // The check counts from here, but the tag is kept only for a manifest that holds: a tag kept for
    // a bad one would make the next automatic check's 304 read as "up to date".
    policy.recordCheck(now, std::nullopt);
    const auto manifest = UpdateManifest::decode(body);
    verifier.verifyManifest(manifest, *allowedHost, UpdateVerifier::runningSystemVersion());
    policy.recordCheck(now, response.etag);

    if (!manifest.isNewer(currentVersion, currentBuild)) {
        return UpdateCheckOutcome::upToDate();
    }
    if (!manual && policy.store->lastNotifiedVersion() == manifest.version) {
        return UpdateCheckOutcome::skipped();
    }
    return UpdateCheckOutcome::available(manifest);
}

} // namespace sorvel::update
