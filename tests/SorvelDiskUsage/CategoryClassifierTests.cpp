// File categories and the classifier: the fixed tables, the package and folder rules, and the MIME
// database behind extensions the tables do not know.
#include "SorvelDiskUsage/Categories/CategoryClassifier.h"

#include <gtest/gtest.h>

#include "SorvelDiskUsage/Categories/DiskUsageLocalization.h"

namespace sorvel::diskusage {
namespace {

using C = FileCategory;
namespace CC = CategoryClassifier;

// Raw values run without gaps from 0 to 9 and double as the index into allCases, so a category can
// be looked up either way. Inserting or reordering one shifts the numbers of those after it.
TEST(SorvelDiskUsageFileCategory, RawValuesNamesAndColours)
{
    ASSERT_EQ(FileCategories::allCases.size(), 10u);
    ASSERT_EQ(FileCategories::contentCases.size(), 9u);
    for (int raw = 0; raw < 10; ++raw) {
        auto category = fileCategoryFromRaw(raw);
        ASSERT_TRUE(category);
        EXPECT_EQ(rawValue(*category), raw);
        EXPECT_EQ(FileCategories::allCases[static_cast<std::size_t>(raw)], *category);
        // The localization key is built on the log name: applications has the key
        // category.applications. Renaming one without the other breaks the lookup of the text.
        EXPECT_EQ(localizationKey(*category), "category." + std::string(logName(*category)));
        EXPECT_FALSE(localizedName(*category).empty());
        // A lookup without a text returns its key, so a name equal to its key would mean that the
        // English text is missing.
        EXPECT_NE(localizedName(*category), localizationKey(*category));
        const auto colour = rgb(*category);
        for (double component : {colour.red, colour.green, colour.blue}) {
            EXPECT_GE(component, 0);
            EXPECT_LE(component, 1);
        }
    }
    // The two values just outside the range give no category.
    EXPECT_FALSE(fileCategoryFromRaw(-1));
    EXPECT_FALSE(fileCategoryFromRaw(10));
    EXPECT_EQ(logName(C::applications), "applications");
    EXPECT_EQ(rgb(C::images), (CategoryRGB{0.98, 0.62, 0.11}));
    EXPECT_EQ(rgb(C::free), (CategoryRGB{0.86, 0.87, 0.89}));
}

TEST(SorvelDiskUsageFileCategory, TranslationsReplaceTheEnglishTexts)
{
    // The table is shared state that outlasts the call. A key it lacks, such as the one for
    // videos, falls back to the English text.
    DiskUsageLocalization::setTable({{"category.images", "Bilder"}});
    EXPECT_EQ(localizedName(C::images), "Bilder");
    EXPECT_EQ(localizedName(C::videos), "Videos");
    // An empty table brings the English texts back. Without this step later tests in the same
    // process would still see the German name.
    DiskUsageLocalization::setTable({});
    EXPECT_EQ(localizedName(C::images), "Images");
    EXPECT_EQ(DiskUsageLocalization::string("no.such.key"), "no.such.key");
}

// The sizes are pinned so that an entry added, dropped or merged by accident shows up; a
// deliberate change to a table has to change its number here too.
TEST(SorvelDiskUsageCategoryClassifier, TableSizes)
{
    EXPECT_EQ(CC::staticTableSize(), 192u);
    EXPECT_EQ(CC::developerDirectoryNames().size(), 28u);
    EXPECT_EQ(CC::systemRoots().size(), 11u);
    EXPECT_EQ(CC::applicationPackageExtensions().size(), 18u);
    EXPECT_EQ(CC::knownPackageExtensions().size(), 43u);
    EXPECT_EQ(CC::developerPackageExtensions().size(), 8u);
}

struct ExtensionCase {
    const char* extension;
    FileCategory expected;
};

// Each row of the instantiation becomes a test of its own, so one wrong extension does not hide
// the others.
class SorvelDiskUsageExtensionGolden : public testing::TestWithParam<ExtensionCase> {};

TEST_P(SorvelDiskUsageExtensionGolden, Classifies)
{
    EXPECT_EQ(CC::category(std::string_view(GetParam().extension)), GetParam().expected)
        << GetParam().extension;
}

// One or more per list of the fixed table, the extensions listed twice, and extensions only the MIME
// database knows.
INSTANTIATE_TEST_SUITE_P(
    Golden, SorvelDiskUsageExtensionGolden,
    testing::Values(ExtensionCase{"jpg", C::images}, ExtensionCase{"ai", C::images},
                    ExtensionCase{"svg", C::images}, ExtensionCase{"mov", C::videos},
                    ExtensionCase{"mxf", C::videos}, ExtensionCase{"ts", C::videos},
                    ExtensionCase{"mp3", C::audio}, ExtensionCase{"amr", C::audio},
                    ExtensionCase{"pdf", C::documents}, ExtensionCase{"json", C::documents},
                    ExtensionCase{"pages", C::documents}, ExtensionCase{"zip", C::archives},
                    ExtensionCase{"pkg", C::archives}, ExtensionCase{"cpio", C::archives},
                    ExtensionCase{"app", C::applications}, ExtensionCase{"apk", C::applications},
                    ExtensionCase{"swift", C::developer}, ExtensionCase{"entitlements", C::developer},
                    ExtensionCase{"xcodeproj", C::developer}, ExtensionCase{"yml", C::developer},
                    // Known only to the MIME database.
                    ExtensionCase{"jp2", C::images}, ExtensionCase{"ogv", C::videos},
                    ExtensionCase{"oga", C::audio}, ExtensionCase{"deb", C::archives},
                    ExtensionCase{"rpm", C::archives}, ExtensionCase{"appimage", C::applications},
                    ExtensionCase{"hs", C::developer}, ExtensionCase{"cmake", C::developer},
                    ExtensionCase{"ics", C::documents}, ExtensionCase{"odg", C::images},
                    ExtensionCase{"kra", C::documents}, ExtensionCase{"numbers", C::documents},
                    // Equal matches (Perl module and PageMaker; Perl script and troff): the conformance
                    // order decides.
                    ExtensionCase{"pm", C::developer}, ExtensionCase{"t", C::developer},
                    ExtensionCase{"qqqzzzunknown", C::other}, ExtensionCase{"", C::other}),
    [](const testing::TestParamInfo<ExtensionCase>& info) {
        // GoogleTest needs a non-empty, unique name made of letters, digits and underscores for
        // each parameter. The row with the empty extension is therefore called "empty", and no
        // extension may be listed twice.
        return *info.param.extension ? std::string(info.param.extension) : std::string("empty");
    });

TEST(SorvelDiskUsageCategoryClassifier, MissingAndUnknownExtensionsAreOtherAndCached)
{
    EXPECT_EQ(CC::category(std::nullopt), C::other);
    EXPECT_EQ(CC::utTypeCategory("zzqqunknownext"), C::other);
    // The same question is put twice because the answer must be the same for a first and for a
    // repeated lookup.
    EXPECT_EQ(CC::category(std::string_view("zzqqunknownext")), C::other);
    EXPECT_EQ(CC::category(std::string_view("zzqqunknownext")), C::other);
}

// The dot rules match those of BulkEntry::lowercasedExtension, but invalid bytes are treated
// differently: here they come back as they are, there they are replaced by U+FFFD.
TEST(SorvelDiskUsageCategoryClassifier, ExtensionsOfNames)
{
    EXPECT_EQ(CC::lowercasedExtension("Photo.JPG"), "jpg");
    EXPECT_EQ(CC::lowercasedExtension("archive.tar.GZ"), "gz");
    EXPECT_EQ(CC::lowercasedExtension(".bashrc"), std::nullopt);
    EXPECT_EQ(CC::lowercasedExtension("trailing."), std::nullopt);
    EXPECT_EQ(CC::lowercasedExtension("README"), std::nullopt);
    EXPECT_EQ(CC::lowercasedExtension(".hidden.PNG"), "png");
    // Bytes that are not UTF-8 pass through unchanged.
    EXPECT_EQ(CC::lowercasedExtension("x.\xff\xfe"), "\xff\xfe");
}

TEST(SorvelDiskUsageCategoryClassifier, FileNamesAndInheritance)
{
    EXPECT_EQ(CC::category("IMG_0001.HEIC", std::nullopt), C::images);
    // An inherited category wins over the extension: a PNG below a system folder stays system and
    // does not become an image.
    EXPECT_EQ(CC::category("picture.png", C::system), C::system);
    EXPECT_EQ(CC::category(".profile", std::nullopt), C::other);
    // The extension ts is used by both MPEG transport streams and TypeScript; a file name alone
    // settles it as video.
    EXPECT_EQ(CC::category("clip.ts", std::nullopt), C::videos);
}

// Numeric suffixes are passed over from the end until so is found: libstdc++.so.6.0.30 gives up
// 30, 0 and 6 and ends at so. If any suffix on the way is empty or not a number, or no so is
// reached, the plain last extension stands.
TEST(SorvelDiskUsageCategoryClassifier, VersionedSharedLibrariesAreClassifiedByTheirSoSuffix)
{
    struct Case {
        const char* name;
        std::optional<std::string> extension;
    };
    const Case cases[] = {
        {"libc.so.6", "so"},
        {"libstdc++.so.6.0.30", "so"},
        {"LIBZ.SO.1.2.13", "so"},
        {"libm.so", "so"},
        {"chapter.6", "6"},         // a manual page stays one
        {"libx.so.6a", "6a"},       // not a version number
        {"libx.so..6", "6"},        // an empty suffix is no version either
        {".so.6", "6"},             // the dot of a hidden name begins no suffix
        {"notso.6", "6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CC::classifyingExtension(c.name), c.extension) << c.name;
    }
    // The so found behind the version decides the category, where the plain last extension would
    // have been 6.
    EXPECT_EQ(CC::category("libc.so.6", std::nullopt), C::developer);
    EXPECT_EQ(CC::category("libstdc++.so.6.0.30", std::nullopt), C::developer);
    // Inheritance comes before the version rule too.
    EXPECT_EQ(CC::category("libc.so.6", C::system), C::system);
}

TEST(SorvelDiskUsageCategoryClassifier, Packages)
{
    EXPECT_TRUE(CC::isPackage(std::string_view("photoslibrary")));
    // Being a package and having a category are separate answers: photoslibrary is a package
    // without a category, so an empty category must not be read as "not a package".
    EXPECT_EQ(CC::packageCategory(std::string_view("photoslibrary")), std::nullopt);
    EXPECT_TRUE(CC::isPackage(std::string_view("app")));
    EXPECT_FALSE(CC::isPackage(std::string_view("txt")));
    // An empty extension and a missing one are both accepted as input and are never packages.
    EXPECT_FALSE(CC::isPackage(std::string_view("")));
    EXPECT_FALSE(CC::isPackage(std::nullopt));
    EXPECT_EQ(CC::packageCategory(std::nullopt), std::nullopt);

    const std::vector<std::pair<const char*, FileCategory>> golden{
        {"app", C::applications},   {"framework", C::applications}, {"xcodeproj", C::developer},
        {"mlmodelc", C::developer}, {"pkg", C::archives},           {"sparsebundle", C::archives},
        {"rtfd", C::documents},     {"key", C::documents},          {"logicx", C::audio},
        {"band", C::audio},         {"fcpbundle", C::videos},       {"tvlibrary", C::videos},
    };
    for (const auto& [extension, expected] : golden) {
        EXPECT_EQ(CC::packageCategory(std::string_view(extension)), expected) << extension;
        EXPECT_TRUE(CC::isPackage(std::string_view(extension))) << extension;
    }
}

// A developer folder name wins over everything: .git under /etc is developer even when system is
// inherited. Next comes the inherited category, so a folder under /System keeps applications. Only
// then does a system root decide, and with none of these the result is empty.
TEST(SorvelDiskUsageCategoryClassifier, DirectoryRules)
{
    struct Case {
        const char* name;
        const char* path;
        std::optional<FileCategory> inherited;
        std::optional<FileCategory> expected;
    };
    // Roots match whole path components, so /usrlocal is not below /usr. Folder names are compared
    // with their case, so NODE_MODULES is no developer folder.
    const std::vector<Case> cases{
        {"node_modules", "/usr/lib/node_modules", std::nullopt, C::developer},
        {"usr", "/usr", std::nullopt, C::system},
        {"usrlocal", "/usrlocal", std::nullopt, std::nullopt},
        {"Frameworks", "/System/Library/Frameworks", C::applications, C::applications},
        {"Documents", "/home/ann/Documents", std::nullopt, std::nullopt},
        {"Documents", "/home/ann/Documents", C::images, C::images},
        {"Developer", "/home/ann/Library/Developer", std::nullopt, C::developer},
        {"NODE_MODULES", "/home/ann/NODE_MODULES", std::nullopt, std::nullopt},
        {"x", "/home/ann/x", C::system, C::system},
        {".git", "/etc/.git", C::system, C::developer},
        {"lib", "/System/Volumes/Data/lib", std::nullopt, C::system},
        {"tmp", "/tmp", std::nullopt, C::system},
        {"src", "/home/ann/src", C::developer, C::developer},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CC::directoryCategory(c.name, c.path, c.inherited), c.expected) << c.path;
    }
}

} // namespace
} // namespace sorvel::diskusage
