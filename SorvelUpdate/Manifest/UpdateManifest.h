// The update manifest the server publishes for every release, its release notes, and the version
// through which every version text of the updater is read and compared. Plain values; the checker
// fetches and decodes, the verifier enforces the rules on the values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"

namespace sorvel::update {

// A version text that does not read as major.minor[.patch]; `text` is exactly what was handed in.
class UpdateManifestError : public std::exception {
public:
    static UpdateManifestError invalidVersion(std::string text)
    {
        return UpdateManifestError(std::move(text));
    }
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return "invalid version"; }
    bool operator==(const UpdateManifestError& other) const { return text_ == other.text_; }

private:
    explicit UpdateManifestError(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

struct SemanticVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    // Two or three dot-separated non-negative decimal numbers, white space allowed only at the ends;
    // throws UpdateManifestError::invalidVersion(text) otherwise.
    static SemanticVersion parse(std::string_view text);
    static std::optional<SemanticVersion> tryParse(std::string_view text);

    // "major.minor.patch": 1.2 describes itself as 1.2.0.
    std::string description() const;

    auto operator<=>(const SemanticVersion&) const = default;
    bool operator==(const SemanticVersion&) const = default;
};

struct LocalizedNotes {
    std::string en;
    std::string fr;

    // The French notes for fr, fr-XX and fr_XX (any case, white space at the ends ignored), the English
    // ones for anything else; the other language when the chosen one is empty.
    const std::string& text(const std::optional<std::string>& preferredLanguage) const;

    bool operator==(const LocalizedNotes&) const = default;
};

struct UpdateManifest {
    // The largest manifest the updater reads; a body beyond it is refused before it is parsed.
    static constexpr std::size_t maxBytes = 1024 * 1024;
    // The largest archive an update may announce in `size`, which no signature covers: a manifest
    // that announces more is invalid, so that no download can be asked to fill a disk.
    static constexpr std::int64_t maxArchiveBytes = std::int64_t{1} << 30;

    std::string version;
    std::int64_t build = 0;
    // The lowest glibc version the release runs on, under the key every manifest carries.
    std::string minMacOS;
    std::string publishedAt;
    std::string downloadUrl;
    std::string sha256;
    std::int64_t size = 0;
    std::string signature;
    LocalizedNotes notes;

    // Whether this manifest offers a release newer than the given one: a higher version, or the same
    // version with a higher build. False when either version text does not parse.
    bool isNewer(std::string_view thanVersion, std::int64_t build) const;

    // Reads a manifest body: the nine keys present with their JSON types, other keys ignored. Throws
    // DecodingError, with a text the user can be shown, for anything else (over maxBytes included).
    static UpdateManifest decode(std::string_view body);
    // The DecodingError of a body over maxBytes.
    static DecodingError tooLargeError();
    // The JSON form with the nine keys in field order and "notes" holding "en" then "fr".
    std::string encode() const;

    bool operator==(const UpdateManifest&) const = default;
};

void from_json(const nlohmann::json& j, LocalizedNotes& notes);
void from_json(const nlohmann::json& j, UpdateManifest& manifest);

} // namespace sorvel::update
