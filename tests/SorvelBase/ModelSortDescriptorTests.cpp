// The ordering of file items under every sort key, and the stored form of a sort descriptor.
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelBase/Model/SortDescriptor.h"
#include "tests/SorvelBase/ModelTestSupport.h"

using namespace sorvel;
using nlohmann::json;

namespace {

FileItem file(const std::string& name) { return FileItem({.location = FileLocation::local("/t/" + name)}); }

FileItem folder(const std::string& name)
{
    return FileItem({.location = FileLocation::local("/t/" + name), .kind = FileKind::directory});
}

std::vector<std::string> names(const std::vector<FileItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items) {
        out.push_back(item.name);
    }
    return out;
}

std::vector<std::string> sorted(SortDescriptor descriptor, const std::vector<FileItem>& items)
{
    return names(descriptor.sort(items));
}

Date at(int seconds) { return Date{std::chrono::seconds(seconds)}; }

} // namespace

TEST(ModelSortDescriptor, ByName)
{
    SortDescriptor byName{SortKey::name, true, false};
    EXPECT_EQ(sorted(byName, {file("file10"), file("file2"), file("File1")}),
              (std::vector<std::string>{"File1", "file2", "file10"}));
    EXPECT_EQ(sorted({SortKey::name, false, false}, {file("b"), file("A"), file("c")}),
              (std::vector<std::string>{"c", "b", "A"}));
    // The localised name decides, not the raw one.
    auto renamed = FileItem({.location = FileLocation::local("/t/zzz"), .localizedName = "Aaa"});
    EXPECT_EQ(sorted(byName, {file("mmm"), renamed}), (std::vector<std::string>{"zzz", "mmm"}));
    // Equal under the collation (letter case only): the input order stays, in both directions.
    EXPECT_EQ(sorted(byName, {file("readme"), file("README"), file("ReadMe")}),
              (std::vector<std::string>{"readme", "README", "ReadMe"}));
    EXPECT_EQ(sorted({SortKey::name, false, false}, {file("README"), file("readme")}),
              (std::vector<std::string>{"README", "readme"}));
}

TEST(ModelSortDescriptor, FoldersFirstAndSize)
{
    auto big = file("big.bin");
    big.size = 1'000'000;
    auto noSize = folder("Docs");
    EXPECT_EQ(sorted({SortKey::size, false, true}, {big, noSize}), (std::vector<std::string>{"Docs", "big.bin"}));
    EXPECT_EQ(sorted({SortKey::size, false, false}, {noSize, big}), (std::vector<std::string>{"big.bin", "Docs"}));

    auto empty = file("empty");
    empty.size = 0;
    auto unknown = file("unknown");
    EXPECT_EQ(sorted({SortKey::size, true, false}, {empty, unknown}), (std::vector<std::string>{"unknown", "empty"}));

    auto link = FileItem({.location = FileLocation::local("/t/link"), .kind = FileKind::symlink,
                          .symlinkPointsToDirectory = true});
    auto package = FileItem({.location = FileLocation::local("/t/App.app"), .kind = FileKind::package});
    EXPECT_EQ(sorted({SortKey::name, true, true}, {package, file("a"), link, folder("z")}),
              (std::vector<std::string>{"link", "z", "a", "App.app"}));
}

TEST(ModelSortDescriptor, ByDateTiesByNameAscending)
{
    auto a = file("a");
    auto b = file("b");
    auto c = file("c");
    auto d = file("d");
    c.modified = at(10);
    d.modified = at(10);
    auto undated = std::vector{d, b, c, a};
    EXPECT_EQ(sorted({SortKey::modified, true, false}, undated), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Descending reverses the dates but not the name tie-break.
    EXPECT_EQ(sorted({SortKey::modified, false, false}, undated), (std::vector<std::string>{"c", "d", "a", "b"}));
    a.created = at(5);
    EXPECT_EQ(sorted({SortKey::created, true, false}, {a, b}), (std::vector<std::string>{"b", "a"}));
}

TEST(ModelSortDescriptor, ByKindAndOrigin)
{
    auto described = file("z.bin");
    described.kindDescription = "Binary";
    auto upper = file("x.PDF");
    auto plain = file("noext");
    EXPECT_EQ(sorted({SortKey::kind, true, false}, {upper, described, plain}),
              (std::vector<std::string>{"noext", "z.bin", "x.PDF"}));

    auto fromB = file("one");
    fromB.origin = FileOrigin{{"https://b.example/x"}};
    auto fromA = file("two");
    fromA.origin = FileOrigin{{"bare name", "https://a.example/x"}};
    auto hostless = file("three");
    hostless.origin = FileOrigin{{"mailto:x@y"}};
    auto none = file("four");
    auto result = sorted({SortKey::origin, true, false}, {fromB, none, fromA, hostless});
    // Both items without a host compare as "~", so they stay together and tie-break by name.
    auto four = std::find(result.begin(), result.end(), "four");
    ASSERT_NE(four, result.end());
    EXPECT_EQ(*(four + 1), "three");
    EXPECT_LT(std::find(result.begin(), result.end(), "two"), std::find(result.begin(), result.end(), "one"));
}

TEST(ModelSortDescriptor, StableForEqualItems)
{
    auto first = file("same");
    first.location = FileLocation::local("/x/same");
    auto second = file("same");
    second.location = FileLocation::local("/y/same");
    auto out = SortDescriptor{SortKey::size, false, true}.sort({first, second});
    EXPECT_EQ(out[0].location, first.location);
    EXPECT_EQ(out[1].location, second.location);
}

TEST(ModelSortDescriptor, JSON)
{
    SortDescriptor descriptor{SortKey::size, false, true};
    auto golden = modeltest::modelFixture("sort-descriptor.json");
    EXPECT_EQ(modeltest::canonical(json(descriptor)), modeltest::canonical(golden));
    EXPECT_EQ(golden.get<SortDescriptor>(), descriptor);
    EXPECT_EQ(json::parse(R"({"key":"name","ascending":true,"foldersFirst":false,"x":1})").get<SortDescriptor>(),
              (SortDescriptor{SortKey::name, true, false}));
    for (const char* bad : {R"({"key":"name","ascending":true})", R"({"key":"colour","ascending":true,"foldersFirst":false})",
                            R"({"key":"name","ascending":"yes","foldersFirst":false})", R"({"key":1,"ascending":true,"foldersFirst":false})",
                            R"(["name"])"}) {
        EXPECT_THROW(json::parse(bad).get<SortDescriptor>(), DecodingError) << bad;
    }
    for (auto key : allSortKeys()) {
        EXPECT_EQ(json(key).get<SortKey>(), key);
    }
    EXPECT_NE(std::hash<SortDescriptor>()(descriptor), std::hash<SortDescriptor>()({SortKey::size, true, true}));
}
