// The manifest's JSON form, version texts and their order, the newer-than rule and the notes' language.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelUpdate/Manifest/UpdateManifest.h"
#include "SorvelUpdate/Manifest/UpdateText.h"

using namespace sorvel;
using namespace sorvel::update;

namespace {

nlohmann::json goodManifestJSON()
{
    return {{"version", "2.4.1"},
            {"build", 120},
            {"minMacOS", "2.36"},
            {"publishedAt", "2025-06-01T12:00:00Z"},
            {"downloadUrl", "https://updates.example/Sorvel-2.4.1.zip"},
            {"sha256", std::string(64, 'a')},
            {"size", 1234},
            {"signature", "c2ln"},
            {"notes", {{"en", "Fixes."}, {"fr", "Corrections."}}}};
}

} // namespace

TEST(UpdateManifestVersions, ParseTrimmedTwoOrThreeNonNegativeNumbers)
{
    struct Case {
        std::string text;
        std::optional<SemanticVersion> parsed;
    };
    const Case cases[] = {
        {"2.4", SemanticVersion{2, 4, 0}},
        {"  2.4 ", SemanticVersion{2, 4, 0}},
        {"2.4\n", SemanticVersion{2, 4, 0}},
        {"\u00a02.4\u3000", SemanticVersion{2, 4, 0}},
        {"2.4.1", SemanticVersion{2, 4, 1}},
        {"2.+1.0", SemanticVersion{2, 1, 0}},
        {"0.0", SemanticVersion{0, 0, 0}},
        {"9223372036854775807.0", SemanticVersion{INT64_MAX, 0, 0}},
        {"2", std::nullopt},
        {"2.4.1.7", std::nullopt},
        {"2..1", std::nullopt},
        {"2.4.", std::nullopt},
        {".2.4", std::nullopt},
        {"2.4.1-beta", std::nullopt},
        {"v2.4.1", std::nullopt},
        {"2. 4", std::nullopt},
        {"", std::nullopt},
        {"2.-1.0", std::nullopt},
        {"2.+-1.0", std::nullopt},
        {"2.++1", std::nullopt},
        {"9223372036854775808.0", std::nullopt},
        {"2.4\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SemanticVersion::tryParse(c.text), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(SemanticVersion::parse(c.text), *c.parsed);
        } else {
            try {
                SemanticVersion::parse(c.text);
                ADD_FAILURE() << "parsed";
            } catch (const UpdateManifestError& error) {
                EXPECT_EQ(error, UpdateManifestError::invalidVersion(c.text));
            }
        }
    }
}

TEST(UpdateManifestVersions, CompareNumericallyAndDescribeInFull)
{
    EXPECT_LT(SemanticVersion::parse("2.9.9"), SemanticVersion::parse("2.10.0"));
    EXPECT_LT(SemanticVersion::parse("1.99.99"), SemanticVersion::parse("2.0"));
    EXPECT_EQ(SemanticVersion::parse("1.2"), SemanticVersion::parse("1.2.0"));
    EXPECT_GE(SemanticVersion::parse("2.4.1"), SemanticVersion::parse("2.4"));
    EXPECT_EQ(SemanticVersion::parse(" 1.2 ").description(), "1.2.0");
    EXPECT_EQ((SemanticVersion{10, 0, 3}).description(), "10.0.3");
}

TEST(UpdateManifestVersions, NewerByVersionThenByBuild)
{
    struct Case {
        std::string offered;
        std::int64_t offeredBuild;
        std::string running;
        std::int64_t runningBuild;
        bool newer;
    };
    const Case cases[] = {
        {"2.4.1", 1, "2.4.0", 500, true},      {"2.4", 120, "2.4.0", 119, true},
        {"2.4", 120, "2.4.0", 120, false},     {"2.4", 120, "2.4.0", 121, false},
        {"2.3.9", 999, "2.4", 1, false},       {"2.x", 120, "2.4", 1, false},
        {"3.0", 1, "not a version", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered + " vs " + c.running);
        UpdateManifest manifest;
        manifest.version = c.offered;
        manifest.build = c.offeredBuild;
        EXPECT_EQ(manifest.isNewer(c.running, c.runningBuild), c.newer);
    }
}

TEST(UpdateManifestNotes, FrenchForFrenchCodesAndTheOtherTextWhenOneIsEmpty)
{
    const LocalizedNotes both{"English", "Français"};
    const LocalizedNotes onlyFrench{"", "Français"};
    const LocalizedNotes onlyEnglish{"English", ""};
    struct Case {
        std::optional<std::string> code;
        const LocalizedNotes* notes;
        std::string text;
    };
    const Case cases[] = {
        {"fr", &both, "Français"},          {"FR", &both, "Français"},       {" fr-BE \n", &both, "Français"},
        {"fr_FR", &both, "Français"},       {"fra", &both, "English"},       {"de", &both, "English"},
        {std::nullopt, &both, "English"},   {"de", &onlyFrench, "Français"}, {"fr", &onlyEnglish, "English"},
        {"en-GB", &onlyFrench, "Français"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code.value_or("none"));
        EXPECT_EQ(c.notes->text(c.code), c.text);
    }
    EXPECT_EQ(LocalizedNotes{}.text("fr"), "");
}

TEST(UpdateManifestJSON, DecodesTheNineKeysIgnoringOthers)
{
    auto j = goodManifestJSON();
    j["channel"] = "beta";
    const auto manifest = UpdateManifest::decode(j.dump());
    EXPECT_EQ(manifest.version, "2.4.1");
    EXPECT_EQ(manifest.build, 120);
    EXPECT_EQ(manifest.minMacOS, "2.36");
    EXPECT_EQ(manifest.size, 1234);
    EXPECT_EQ(manifest.notes, (LocalizedNotes{"Fixes.", "Corrections."}));
    // Encoding keeps the field order and reads back to the same manifest.
    const auto encoded = manifest.encode();
    EXPECT_LT(encoded.find("\"version\""), encoded.find("\"build\""));
    EXPECT_LT(encoded.find("\"signature\""), encoded.find("\"notes\""));
    EXPECT_LT(encoded.find("\"en\""), encoded.find("\"fr\""));
    EXPECT_EQ(UpdateManifest::decode(encoded), manifest);
}

TEST(UpdateManifestJSON, RefusesMissingKeysWrongTypesAndOversizedBodies)
{
    std::vector<std::pair<std::string, nlohmann::json>> cases;
    for (const auto* key : {"version", "build", "minMacOS", "publishedAt", "downloadUrl", "sha256", "size",
                            "signature", "notes"}) {
        auto missing = goodManifestJSON();
        missing.erase(key);
        cases.emplace_back(std::string("without ") + key, missing);
        auto null = goodManifestJSON();
        null[key] = nullptr;
        cases.emplace_back(std::string("null ") + key, null);
    }
    auto buildText = goodManifestJSON();
    buildText["build"] = "120";
    cases.emplace_back("build as text", buildText);
    auto sizeFraction = goodManifestJSON();
    sizeFraction["size"] = 12.5;
    cases.emplace_back("size with a fraction", sizeFraction);
    auto sizeHuge = goodManifestJSON();
    sizeHuge["size"] = std::uint64_t{1} << 63;
    cases.emplace_back("size beyond 64 bits", sizeHuge);
    auto onlyEnglish = goodManifestJSON();
    onlyEnglish["notes"].erase("fr");
    cases.emplace_back("notes without fr", onlyEnglish);
    auto notesText = goodManifestJSON();
    notesText["notes"] = "text";
    cases.emplace_back("notes as text", notesText);
    auto wrongCase = goodManifestJSON();
    wrongCase["downloadURL"] = wrongCase["downloadUrl"];
    wrongCase.erase("downloadUrl");
    cases.emplace_back("downloadURL", wrongCase);
    cases.emplace_back("an array", nlohmann::json::array({goodManifestJSON()}));
    for (const auto& [what, j] : cases) {
        SCOPED_TRACE(what);
        EXPECT_THROW(UpdateManifest::decode(j.dump()), DecodingError);
    }
    EXPECT_THROW(UpdateManifest::decode("{\"version\": "), DecodingError);

    auto padded = goodManifestJSON();
    padded["padding"] = std::string(UpdateManifest::maxBytes, ' ');
    try {
        UpdateManifest::decode(padded.dump());
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& error) {
        EXPECT_STREQ(error.what(), "The update manifest is larger than 1 MiB.");
    }
}

TEST(UpdateText, TrimsUnicodeWhiteSpaceOnlyAtTheEnds)
{
    EXPECT_EQ(UpdateText::trimmed(" \t\r\n a b \u2028\u00a0"), "a b");
    EXPECT_EQ(UpdateText::trimmed("\xff "), "\xff");
    EXPECT_EQ(UpdateText::trimmed("x\xe2\x80"), "x\xe2\x80");
    EXPECT_EQ(UpdateText::trimmed("   "), "");
    EXPECT_EQ(UpdateText::decimalInteger("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(UpdateText::decimalInteger("+7"), 7);
    EXPECT_EQ(UpdateText::decimalInteger("42a"), std::nullopt);
    EXPECT_EQ(UpdateText::decimalInteger("-"), std::nullopt);
}
