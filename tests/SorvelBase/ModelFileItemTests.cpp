// File items, kinds, display names, Finder tags and file origins.
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelBase/Model/FileItem.h"
#include "tests/SorvelBase/ModelTestSupport.h"

using namespace sorvel;
using nlohmann::json;

TEST(ModelFileItem, DerivedNameAndHiddenFlag)
{
    FileItem derived({.location = FileLocation::local("/tmp/.cache")});
    EXPECT_EQ(derived.name, ".cache");
    EXPECT_TRUE(derived.isHidden);
    FileItem shown({.location = FileLocation::local("/tmp/.cache"), .isHidden = false});
    EXPECT_FALSE(shown.isHidden);
    FileItem given({.location = FileLocation::local("/tmp/x"), .name = ".given"});
    EXPECT_EQ(given.name, ".given");
    EXPECT_TRUE(given.isHidden);
    EXPECT_EQ(FileItem({.location = FileLocation::applications()}).name, "Applications");
}

TEST(ModelFileItem, FileExtension)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Archive.TAR.GZ", "gz"}, {".bashrc", std::nullopt}, {"README", std::nullopt},
        {"trailing.", std::nullopt}, {"photo.JPÉG", "jpég"},  {"a.b", "b"},
    };
    for (const auto& [name, ext] : cases) {
        EXPECT_EQ(FileItem({.name = name}).fileExtension(), ext) << name;
    }
}

TEST(ModelFileItem, PermissionString)
{
    const std::pair<std::optional<std::uint32_t>, std::optional<std::string>> cases[] = {
        {S_IFREG | 0644, "rw-r--r--"},
        {S_IFDIR | S_ISUID | 0755, "rwxr-xr-x"},
        {S_IFREG | S_ISGID | S_ISVTX, "---------"},
        {0777, "rwxrwxrwx"},
        {0421, "r---w---x"},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [mode, text] : cases) {
        EXPECT_EQ(FileItem({.mode = mode}).permissionString(), text);
    }
}

TEST(ModelFileItem, DisplayName)
{
    struct Case {
        FileKind kind;
        bool remote;
        bool showExtensions;
        const char* shown;
    };
    const Case cases[] = {
        {FileKind::package, false, true, "Safari.app"}, {FileKind::package, false, false, "Safari"},
        {FileKind::regular, false, true, "Safari.app"}, {FileKind::regular, false, false, "Safari"},
        {FileKind::directory, false, true, "Safari"},   {FileKind::directory, false, false, "Safari"},
        {FileKind::directory, true, true, "Safari.app"}, {FileKind::regular, true, false, "Safari.app"},
    };
    QUuid server = QUuid::createUuid();
    for (const auto& c : cases) {
        auto location = c.remote ? FileLocation::remote(server, "/Safari.app") : FileLocation::local("/Safari.app");
        FileItem item({.location = location, .localizedName = "Safari", .kind = c.kind});
        EXPECT_EQ(item.displayName(c.showExtensions), c.shown) << rawValue(c.kind) << c.remote << c.showExtensions;
    }
    // Without a localised name, hidden extensions hide a local file's own; folders, server items and
    // names without an extension stay whole.
    const std::pair<FileItem, const char*> whole[] = {
        {FileItem({.location = FileLocation::local("/r/a.b.txt")}), "a.b"},
        {FileItem({.location = FileLocation::local("/r/.bashrc")}), ".bashrc"},
        {FileItem({.location = FileLocation::local("/r/README")}), "README"},
        {FileItem({.location = FileLocation::local("/r/trailing.")}), "trailing."},
        {FileItem({.location = FileLocation::local("/r/photos.2024"), .kind = FileKind::directory}), "photos.2024"},
        {FileItem({.location = FileLocation::remote(server, "/r/a.txt")}), "a.txt"},
    };
    for (const auto& [item, shown] : whole) {
        EXPECT_EQ(item.displayName(false), shown) << item.name;
        EXPECT_EQ(item.displayName(true), item.name);
    }
}

TEST(ModelFileItem, NavigabilityIdentityAndEquality)
{
    EXPECT_TRUE(FileItem({.kind = FileKind::directory}).isNavigable());
    EXPECT_TRUE(FileItem({.kind = FileKind::symlink, .symlinkPointsToDirectory = true}).isNavigable());
    EXPECT_FALSE(FileItem({.kind = FileKind::symlink}).isNavigable());
    EXPECT_FALSE(FileItem({.kind = FileKind::package}).isNavigable());
    EXPECT_TRUE(isDirectoryLike(FileKind::package));
    EXPECT_FALSE(isContainer(FileKind::package));

    FileItem a({.location = FileLocation::local("/a"), .accessed = Date{std::chrono::seconds(1)}});
    FileItem b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<FileItem>()(a), std::hash<FileItem>()(b));
    b.accessed = Date{std::chrono::seconds(2)};
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
    EXPECT_EQ(FileItem({.name = "x", .localizedName = "Docs"}).sortName(), "Docs");
}

TEST(ModelFileItem, FileKindJSON)
{
    EXPECT_EQ(json(FileKind::symlink), "symlink");
    EXPECT_EQ(json("package").get<FileKind>(), FileKind::package);
    EXPECT_THROW(json("folder").get<FileKind>(), DecodingError);
    EXPECT_THROW(json(2).get<FileKind>(), DecodingError);
}

TEST(ModelFinderTag, ColoursAndEquality)
{
    EXPECT_EQ(allTagColors().size(), 8u);
    EXPECT_EQ(tagColorFromRaw(7), TagColor::orange);
    EXPECT_EQ(tagColorFromRaw(8), std::nullopt);
    EXPECT_EQ(tagColorFromRaw(-1), std::nullopt);
    EXPECT_EQ(json(TagColor::orange), 7);
    EXPECT_EQ(json(0).get<TagColor>(), TagColor::none);
    for (json bad : {json(8), json(-1), json(2.5), json("red"), json(nullptr), json(1ULL << 63)}) {
        EXPECT_THROW(bad.get<TagColor>(), DecodingError) << bad.dump();
    }

    FinderTag red{"Work", TagColor::red};
    FinderTag blue{"Work", TagColor::blue};
    EXPECT_NE(red, blue);
    EXPECT_EQ(red.id(), blue.id());
    FinderTag composed{"Caf\xC3\xA9", TagColor::none};
    FinderTag decomposed{"Cafe\xCC\x81", TagColor::none};
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<FinderTag>()(composed), std::hash<FinderTag>()(decomposed));
    EXPECT_NE(composed, (FinderTag{"caf\xC3\xA9", TagColor::none}));
}

TEST(ModelFinderTag, JSON)
{
    const std::vector<FinderTag> tags = {{"Work", TagColor::blue}, {"Important", TagColor::orange}, {"Plain", TagColor::none}};
    auto golden = modeltest::modelFixture("tags.json");
    EXPECT_EQ(modeltest::canonical(json(tags)), modeltest::canonical(golden));
    EXPECT_EQ(golden.get<std::vector<FinderTag>>(), tags);
    EXPECT_EQ(json::parse(R"({"name":"A","color":2,"extra":true})").get<FinderTag>(), (FinderTag{"A", TagColor::green}));
    for (const char* bad : {R"({"name":"A"})", R"({"color":1})", R"({"name":1,"color":1})", R"([])"}) {
        EXPECT_THROW(json::parse(bad).get<FinderTag>(), DecodingError) << bad;
    }
}

TEST(ModelFileOrigin, SourceHostAndFlags)
{
    const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
        {{"tool.dmg", "https://example.org/page"}, "example.org"},
        {{}, std::nullopt},
        {{"mailto:someone@example.org", "http://files.example.net:8080/x"}, "files.example.net"},
        {{"not a url at all", "also not"}, std::nullopt},
        {{"file:///tmp/x"}, std::nullopt},
    };
    for (const auto& [entries, host] : cases) {
        EXPECT_EQ(FileOrigin{entries}.sourceHost(), host);
    }
    FileOrigin quarantinedOnly{{}, "0081;0;Safari;"};
    EXPECT_TRUE(quarantinedOnly.isQuarantined());
    EXPECT_FALSE(quarantinedOnly.isEmpty());
    FileOrigin fromsOnly{{"https://example.org"}};
    EXPECT_FALSE(fromsOnly.isQuarantined());
    EXPECT_FALSE(fromsOnly.isEmpty());
    EXPECT_TRUE((FileOrigin{{}, std::nullopt, "agent"}).isEmpty());
}

TEST(ModelFileOrigin, JSON)
{
    using namespace std::chrono;
    FileOrigin origin{{"https://downloads.example.org/tool.dmg", "https://example.org/download"},
                      "0083;66321a80;Firefox;", "Firefox", sys_days{2024y / 5 / 1} + 10h};
    auto golden = modeltest::modelFixture("origin.json");
    EXPECT_EQ(modeltest::canonical(json(origin)), modeltest::canonical(golden));
    EXPECT_EQ(golden.get<FileOrigin>(), origin);

    FileOrigin bare{{"x"}};
    EXPECT_EQ(json(bare).dump(), R"({"whereFroms":["x"]})");
    EXPECT_EQ(json(bare).get<FileOrigin>(), bare);
    for (const char* bad : {R"({})", R"({"whereFroms":"x"})", R"({"whereFroms":[1]})",
                            R"({"whereFroms":[],"quarantineDate":"soon"})", R"({"whereFroms":[],"quarantineRaw":5})"}) {
        EXPECT_THROW(json::parse(bad).get<FileOrigin>(), DecodingError) << bad;
    }
}
