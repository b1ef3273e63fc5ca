/*
 * Turns manifest text into an UpdateManifest and back, and decides whether the release it
 * describes is newer than a given one. decode checks the size, parses, then has nlohmann::json
 * call the from_json overload for UpdateManifest, which passes the notes to the other overload.
 * The version stays a plain string until isNewer parses it, so decoding does not test its form,
 * and an unreadable one simply makes isNewer return false.
 */
#include "SorvelUpdate/Manifest/UpdateManifest.h"

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Model/Coding/JSONFields.h"
#include "SorvelBase/Text/Localization.h"
#include "SorvelUpdate/Manifest/UpdateText.h"

namespace sorvel::update {

SemanticVersion SemanticVersion::parse(std::string_view text)
{
    auto parsed = tryParse(text);
    if (!parsed) {
        throw UpdateManifestError::invalidVersion(std::string(text));
    }
    return *parsed;
}

std::optional<SemanticVersion> SemanticVersion::tryParse(std::string_view text)
{
    const auto rest = UpdateText::trimmed(text);
    std::int64_t numbers[3] = {0, 0, 0};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = rest.find('.', start);
        const auto piece =
            rest.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (count == 3) {
            return std::nullopt;
        }
        // An empty piece is no number, so "1..2" and "1.2." fail here. For "1.2." start equals the
        // length, which substr still accepts.
        const auto number = UpdateText::decimalInteger(piece);
        if (!number || *number < 0) {
            return std::nullopt;
        }
        numbers[count++] = *number;
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    // "7" leaves count at 1 and is refused; "1.2" passes with patch still 0.
    if (count < 2) {
        return std::nullopt;
    }
    return SemanticVersion{numbers[0], numbers[1], numbers[2]};
}

std::string SemanticVersion::description() const
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

const std::string& LocalizedNotes::text(const std::optional<std::string>& preferredLanguage) const
{
    // The trimmed view points into the temporary string made by value_or; lowercased copies it
    // before that temporary dies at the end of the statement.
    const auto code = UpdateText::lowercased(UpdateText::trimmed(preferredLanguage.value_or("")));
    const bool french = code == "fr" || code.starts_with("fr-") || code.starts_with("fr_");
    if (french) {
        // The result refers to a member, so it must not outlive these notes. With both languages
        // empty it is an empty string.
        return fr.empty() ? en : fr;
    }
    return en.empty() ? fr : en;
}

bool UpdateManifest::isNewer(std::string_view thanVersion, std::int64_t thanBuild) const
{
    const auto offered = SemanticVersion::tryParse(version);
    const auto running = SemanticVersion::tryParse(thanVersion);
    if (!offered || !running) {
        return false;
    }
    // Fields compare as numbers in declaration order, so 1.10.0 beats 1.9.0. 1.2 equals 1.2.0, and
    // then only a strictly higher build counts as newer.
    if (*offered != *running) {
        return *running < *offered;
    }
    return thanBuild < build;
}

UpdateManifest UpdateManifest::decode(std::string_view body)
{
    if (body.size() > maxBytes) {
        throw tooLargeError();
    }
    // With false as the last argument malformed text yields a discarded value instead of an
    // exception, so that state has to be tested before j is read.
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded()) {
        throw DecodingError(L("The update manifest is not valid JSON."));
    }
    try {
        return j.get<UpdateManifest>();
    } catch (const DecodingError& error) {
        throw DecodingError(L("The update manifest is incomplete or has a value of the wrong type: %@",
                              std::string(error.what())));
    }
}

DecodingError UpdateManifest::tooLargeError()
{
    return DecodingError(L("The update manifest is larger than 1 MiB."));
}

std::string UpdateManifest::encode() const
{
    // ordered_json keeps this insertion order, where plain json would sort the keys. A braced list
    // becomes an object only while each element is a pair starting with a string.
    const nlohmann::ordered_json j{{"version", version},
                                   {"build", build},
                                   {"minMacOS", minMacOS},
                                   {"publishedAt", publishedAt},
                                   {"downloadUrl", downloadUrl},
                                   {"sha256", sha256},
                                   {"size", size},
                                   {"signature", signature},
                                   {"notes", {{"en", notes.en}, {"fr", notes.fr}}}};
    // Invalid UTF-8 in a field is written as U+FFFD; the default handler would throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void from_json(const nlohmann::json& j, LocalizedNotes& notes)
{
    const auto& object = JSONFields::object(j, "notes");
    notes.en = JSONFields::string(object, "en");
    notes.fr = JSONFields::string(object, "fr");
}

void from_json(const nlohmann::json& j, UpdateManifest& manifest)
{
    const auto& object = JSONFields::object(j, "manifest");
    // Fields are filled in place, so a throw midway leaves the earlier ones overwritten. Through
    // decode, that half-filled value is never returned.
    manifest.version = JSONFields::string(object, "version");
    manifest.build = JSONFields::integer(object, "build");
    manifest.minMacOS = JSONFields::string(object, "minMacOS");
    manifest.publishedAt = JSONFields::string(object, "publishedAt");
    manifest.downloadUrl = JSONFields::string(object, "downloadUrl");
    manifest.sha256 = JSONFields::string(object, "sha256");
    manifest.size = JSONFields::integer(object, "size");
    manifest.signature = JSONFields::string(object, "signature");
    from_json(JSONFields::member(object, "notes"), manifest.notes);
}

} // namespace sorvel::update
