// File locations: derived properties, path arithmetic through locations, outermost selection and the
// stored JSON form.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SorvelBase/Model/FileLocation.h"
#include "tests/SorvelBase/ModelTestSupport.h"

using namespace sorvel;
using nlohmann::json;

namespace {

const QUuid serverA = QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
const QUuid serverB = QUuid::fromString(QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"));

FileLocation decode(const std::string& text) { return json::parse(text).get<FileLocation>(); }

std::string decodeFailure(const std::string& text)
{
    try {
        decode(text);
    } catch (const DecodingError& e) {
        return e.what();
    }
    return "decoded";
}

} // namespace

TEST(ModelFileLocation, DerivedProperties)
{
    EXPECT_EQ(FileLocation::local("/Users/me/").name(), "me");
    EXPECT_EQ(FileLocation::local("/").name(), "/");
    EXPECT_EQ(FileLocation::local("///").name(), "/");
    EXPECT_EQ(FileLocation::local("").name(), "");
    EXPECT_EQ(FileLocation::applications().name(), "Applications");
    EXPECT_EQ(FileLocation::applications().path(), "/Applications");
    EXPECT_FALSE(FileLocation::applications().isLocal());
    EXPECT_EQ(FileLocation::remote(serverA, "/x").serverID(), serverA);
    EXPECT_EQ(FileLocation::local("/x").serverID(), std::nullopt);
    EXPECT_EQ(FileLocation::local("/a b/c%").fileURL(), "file:///a%20b/c%25");
    EXPECT_EQ(FileLocation::applications().fileURL(), "file:///Applications/");
    EXPECT_EQ(FileLocation::remote(serverA, "/x").fileURL(), std::nullopt);
}

TEST(ModelFileLocation, FromFileURL)
{
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"file:///tmp/", "/tmp"},
        {"file:///", "/"},
        {"file://localhost/a/./b/../c", "/a/c"},
        {"file:///a%20b/%C3%A9", "/a b/\xC3\xA9"},
        {"file:///a/../../b", "/b"},
        {"file:///a/..", "/"},
        {"file://elsewhere/a", std::nullopt},
        {"https://example.com/a", std::nullopt},
        {"file:///etc/passwd%00.txt", std::nullopt},
        // A NUL in a segment that dot-segment removal takes away still makes the URL name nothing.
        {"file:///etc/%00/../passwd", std::nullopt},
        {"file:///a/x%00y/..", std::nullopt},
    };
    for (const auto& c : cases) {
        auto location = FileLocation::fromFileURL(c.url);
        ASSERT_EQ(location.has_value(), c.path.has_value()) << c.url;
        if (location) {
            EXPECT_EQ(*location, FileLocation::local(*c.path)) << c.url;
        }
    }
}

TEST(ModelFileLocation, ParentAppendingAncestry)
{
    EXPECT_EQ(FileLocation::local("/").parent(), std::nullopt);
    EXPECT_EQ(FileLocation::local("/a").parent(), FileLocation::local("/"));
    EXPECT_EQ(FileLocation::remote(serverA, "/a/b/").parent(), FileLocation::remote(serverA, "/a"));
    EXPECT_EQ(FileLocation::applications().parent(), std::nullopt);

    EXPECT_EQ(FileLocation::applications().appending("Safari.app"), FileLocation::local("/Applications/Safari.app"));
    EXPECT_EQ(FileLocation::local("/").appending("x"), FileLocation::local("/x"));
    EXPECT_EQ(FileLocation::remote(serverA, "/srv").appending("x"), FileLocation::remote(serverA, "/srv/x"));

    EXPECT_EQ(FileLocation::remote(serverA, "/srv/www").ancestry(),
              (std::vector{FileLocation::remote(serverA, "/"), FileLocation::remote(serverA, "/srv"),
                           FileLocation::remote(serverA, "/srv/www")}));
    EXPECT_EQ(FileLocation::applications().ancestry(), std::vector{FileLocation::applications()});
    EXPECT_EQ(FileLocation::local("/").ancestry(), std::vector{FileLocation::local("/")});
    // A relative path ends its walk at "." instead of climbing forever.
    EXPECT_EQ(FileLocation::local("a/b").ancestry(),
              (std::vector{FileLocation::local("."), FileLocation::local("a"), FileLocation::local("a/b")}));

    EXPECT_EQ(FileLocation::applications().withPath("/x"), FileLocation::local("/x"));
    EXPECT_EQ(FileLocation::remote(serverA, "/a").withPath("/x"), FileLocation::remote(serverA, "/x"));
}

TEST(ModelFileLocation, EqualityIsByBytes)
{
    EXPECT_NE(FileLocation::local("/caf\xC3\xA9"), FileLocation::local("/cafe\xCC\x81"));
    EXPECT_NE(FileLocation::local("/a/"), FileLocation::local("/a"));
    EXPECT_NE(FileLocation::local("/A"), FileLocation::local("/a"));
    EXPECT_NE(FileLocation::remote(serverA, "/a"), FileLocation::remote(serverB, "/a"));
    EXPECT_NE(FileLocation::remote(serverA, "/a"), FileLocation::local("/a"));
    EXPECT_NE(FileLocation::applications(), FileLocation::local("/Applications"));
    std::hash<FileLocation> hash;
    EXPECT_EQ(hash(FileLocation::remote(serverA, "/a")), hash(FileLocation::remote(serverA, "/a")));
}

TEST(ModelFileLocation, SameProvider)
{
    EXPECT_TRUE(FileLocation::local("/a").sameProvider(FileLocation::applications()));
    EXPECT_FALSE(FileLocation::remote(serverA, "/a").sameProvider(FileLocation::local("/a")));
    EXPECT_FALSE(FileLocation::remote(serverA, "/a").sameProvider(FileLocation::remote(serverB, "/a")));
    EXPECT_TRUE(FileLocation::remote(serverA, "/a").sameProvider(FileLocation::remote(serverA, "/b")));
}

TEST(ModelFileLocation, Outermost)
{
    auto L = [](const char* p) { return FileLocation::local(p); };
    auto same = [](const FileLocation& l) { return l; };
    struct Case {
        std::vector<FileLocation> input;
        std::vector<FileLocation> kept;
    };
    const Case cases[] = {
        {{L("/a/b"), L("/a"), L("/c"), L("/a")}, {L("/a"), L("/c")}},
        {{L("/a/b"), L("/a/")}, {L("/a/")}},
        {{L("/a/"), L("/a")}, {L("/a/")}},
        {{L("/ab"), L("/a")}, {L("/ab"), L("/a")}},
        {{FileLocation::remote(serverA, "/a/b"), L("/a")}, {FileLocation::remote(serverA, "/a/b"), L("/a")}},
        {{L("/x/y/z"), L("/")}, {L("/")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileLocation::outermost(c.input, same), c.kept);
    }
}

TEST(ModelFileLocation, DecodingRules)
{
    EXPECT_EQ(decode(R"({"local":{"path":"/tmp"},"note":1})"), FileLocation::local("/tmp"));
    EXPECT_EQ(decode(R"({"applications":{}})"), FileLocation::applications());
    EXPECT_EQ(decode(R"({"remote":{"serverID":"0f8fad5b-d9cb-469f-a165-70867728950e","path":"/"}})"),
              FileLocation::remote(serverA, "/"));

    const std::string invalidKeys = "Invalid number of keys found, expected one.";
    EXPECT_EQ(decodeFailure(R"({"local":{"path":"/a"},"remote":{"serverID":"x","path":"/"}})"), invalidKeys);
    EXPECT_EQ(decodeFailure("{}"), invalidKeys);
    for (const char* bad : {R"({"applications":true})", R"([])", R"("local")", R"({"local":{}})",
                            R"({"local":{"path":3}})", R"({"remote":{"path":"/"}})",
                            R"({"remote":{"serverID":"not-a-uuid","path":"/"}})",
                            R"({"remote":{"serverID":"{0f8fad5b-d9cb-469f-a165-70867728950e}","path":"/"}})",
                            R"({"local":{"path":"/a\u0000zz"}})",
                            // The escape of a NUL byte: the system would act on "/etc/passwd".
                            R"({"local":{"path":"/etc/passwd\u000000.txt"}})"}) {
        EXPECT_NE(decodeFailure(bad), "decoded") << bad;
    }
}

TEST(ModelFileLocation, GoldenJSON)
{
    const std::vector<FileLocation> locations = {
        FileLocation::local("/tmp"),
        FileLocation::remote(serverA, "/srv/www"),
        FileLocation::applications(),
        FileLocation::local("/home/me/caf\xC3\xA9"),
        FileLocation::local("/home/me/latin1-\xE9.txt"),
    };
    auto golden = modeltest::modelFixture("locations.json");
    EXPECT_EQ(modeltest::canonical(json(locations)), modeltest::canonical(golden));
    EXPECT_EQ(golden.get<std::vector<FileLocation>>(), locations);
}

TEST(ModelFileLocation, NonUTF8PathsSurviveTheRoundTrip)
{
    for (std::string path : {std::string("/\xFF\xFE"), std::string("/a\xC3"), std::string("/\xED\xA0\x80x"),
                             std::string("/\xC0\xAF"), std::string("/ok/\xF0\x9F\x98\x80")}) {
        auto text = json(FileLocation::local(path)).dump();
        EXPECT_EQ(json::parse(text).get<FileLocation>(), FileLocation::local(path)) << text;
    }
    EXPECT_EQ(json(FileLocation::local("/ok/\xF0\x9F\x98\x80")).dump(), "{\"local\":{\"path\":\"/ok/\xF0\x9F\x98\x80\"}}");
}
