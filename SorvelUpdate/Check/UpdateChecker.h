// One check for an update: the manifest fetched over HTTPS (conditionally on automatic checks),
// decoded and verified, and answered as available, up to date or skipped. Blocking: the caller runs
// it on a worker, and cancelling that task ends it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "SorvelUpdate/Check/UpdatePreferences.h"
#include "SorvelUpdate/Manifest/UpdateManifest.h"
#include "SorvelUpdate/Network/UpdateHTTPS.h"
#include "SorvelUpdate/Verify/UpdateVerifier.h"

namespace sorvel::update {

struct UpdateCheckOutcome {
    enum class Kind { available, upToDate, skipped };
    Kind kind = Kind::skipped;
    // The offered release, for `available` only.
    std::optional<UpdateManifest> manifest;

    static UpdateCheckOutcome available(UpdateManifest manifest)
    {
        return {Kind::available, std::move(manifest)};
    }
    static UpdateCheckOutcome upToDate() { return {Kind::upToDate, std::nullopt}; }
    static UpdateCheckOutcome skipped() { return {Kind::skipped, std::nullopt}; }

    bool operator==(const UpdateCheckOutcome&) const = default;
};

struct UpdateChecker {
    std::string manifestURL;
    std::string currentVersion;
    std::int64_t currentBuild = 0;
    UpdateVerifier verifier;
    UpdateCheckPolicy policy;
    // None: the standard session of checks.
    std::optional<UpdateSession> session;

    // The address must be https with a host (invalidManifestURL, before anything else). An automatic
    // check that is not due answers `skipped` without traffic. 304 records the date and answers
    // `upToDate`; any status but 200 and 304 throws httpStatus and records nothing; 200 records the
    // date, decodes and verifies the manifest, and only then keeps its entity tag.
    UpdateCheckOutcome check(bool manual, Date now) const;
};

} // namespace sorvel::update
