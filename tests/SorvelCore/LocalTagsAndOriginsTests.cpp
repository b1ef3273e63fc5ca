// Tags and origins on real files, read back by plistlib and getfattr, and an origin written by curl.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Local/OriginService.h"
#include "SorvelCore/Local/TagService.h"
#include "SorvelCore/Local/XAttr.h"
#include "SorvelPlatform/Plist/PropertyList.h"
#include "tests/SorvelCore/LocalTestSupport.h"
#include "tests/SorvelPlatform/ToolRunner.h"

using namespace sorvel;
using namespace sorvel::core;
using sorvel::testing::LocalTempDir;
using sorvel::testing::LogRecorder;
using sorvel::testing::runTool;
using sorvel::testing::shellQuote;

namespace {
const char* tagAttr = "com.apple.metadata:_kMDItemUserTags";
}

TEST(LocalTags, WrittenTagsReadByPlistlibAndGetfattr)
{
    LocalTempDir dir;
    auto file = dir.file("doc");
    TagService::write({{"Work", TagColor::blue}, {"work", TagColor::green}, {"Ünï", TagColor::none}}, file);
    auto py = runTool(std::string(sorvel::testing::python()) + " -c " +
                      shellQuote("import plistlib, os, sys\n"
                                 "v = os.getxattr(sys.argv[1], 'user." + std::string(tagAttr) + "')\n"
                                 "print(repr(plistlib.loads(v)))") +
                      " " + shellQuote(file));
    EXPECT_EQ(py.out, "['work\\n2', 'Ünï\\n0']\n");
    auto xdg = runTool("getfattr --only-values -n user.xdg.tags " + shellQuote(file));
    EXPECT_EQ(xdg.out, "work,Ünï");
    auto info = XAttr::get(file, "com.apple.FinderInfo");
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[9], 4);
    EXPECT_EQ(TagService::tags(file), (std::vector<FinderTag>{{"work", TagColor::green}, {"Ünï", TagColor::none}}));

    // Only colourless tags clear the label, and an all-zero FinderInfo goes.
    TagService::write({{"B", TagColor::none}}, file);
    EXPECT_FALSE(XAttr::get(file, "com.apple.FinderInfo"));
    TagService::write({}, file);
    EXPECT_TRUE(XAttr::names(file).empty());
}

TEST(LocalTags, ParsingAndForeignTags)
{
    auto bytes = platform::BinaryPlist::write(platform::PlistValue(platform::PlistArray{"Work\n6", "Home", "Old\n9"}));
    EXPECT_EQ(TagService::parse(bytes),
              (std::vector<FinderTag>{{"Work", TagColor::red}, {"Home", TagColor::none}, {"Old", TagColor::none}}));
    EXPECT_FALSE(TagService::parse({1, 2, 3}));
    EXPECT_FALSE(TagService::parse(platform::BinaryPlist::write(platform::PlistValue(platform::PlistArray{1}))));

    LocalTempDir dir;
    auto file = dir.file("f");
    ASSERT_EQ(runTool("setfattr -n user.xdg.tags -v 'alpha,beta' " + shellQuote(file)).status, 0);
    EXPECT_EQ(TagService::tags(file), (std::vector<FinderTag>{{"alpha", TagColor::none}, {"beta", TagColor::none}}));
    // A malformed tag attribute gives no tags, never a crash.
    XAttr::set(file, tagAttr, {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xFF});
    EXPECT_TRUE(TagService::tags(file).empty());
}

TEST(LocalTags, MultiItemChangesAreAllOrNothing)
{
    LocalTempDir dir;
    auto a = dir.file("a");
    auto c = dir.file("c");
    std::string link = dir.at("link");
    ::symlink("a", link.c_str());
    TagService::write({{"urgent", TagColor::none}}, a);

    // The link in the middle cannot take tags: a gets its list back, c is never touched.
    try {
        TagService::add({"Urgent", TagColor::red}, {a, link, c});
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e.kind(), SorvelError::Kind::unsupported);
    }
    EXPECT_EQ(TagService::tags(a), (std::vector<FinderTag>{{"urgent", TagColor::none}}));
    EXPECT_TRUE(TagService::tags(c).empty());

    auto saved = TagService::add({"Urgent", TagColor::red}, {a, c});
    EXPECT_EQ(saved[a], (std::vector<FinderTag>{{"urgent", TagColor::none}}));
    EXPECT_TRUE(saved[c].empty());
    EXPECT_EQ(TagService::tags(a), (std::vector<FinderTag>{{"Urgent", TagColor::red}}));
    auto removed = TagService::remove("URGENT", {a, c});
    EXPECT_TRUE(TagService::tags(a).empty());

    // Restore tries every item and throws the first failure at the end.
    SavedTags back = removed;
    back[dir.at("missing")] = {{"x", TagColor::none}};
    EXPECT_THROW(TagService::restore(back), SorvelError);
    EXPECT_EQ(TagService::tags(a), (std::vector<FinderTag>{{"Urgent", TagColor::red}}));
    EXPECT_EQ(TagService::tags(c), (std::vector<FinderTag>{{"Urgent", TagColor::red}}));
}

TEST(LocalTags, StandardAndCustomTags)
{
    auto standard = TagService::standardTags(false);
    ASSERT_EQ(standard.size(), 7u);
    EXPECT_EQ(standard.front(), (FinderTag{"Red", TagColor::red}));
    EXPECT_EQ(standard.back(), (FinderTag{"Gray", TagColor::gray}));

    LocalTempDir dir;
    std::string plist = dir.at("finder.plist");
    auto r = runTool(std::string(sorvel::testing::python()) + " -c " +
                     shellQuote("import plistlib, sys\n"
                                "tags = [{'n': 'Project', 'l': 3}, {'n': 'PROJECT'}, {'l': 2}, {'n': 'Bad', 'l': 12}]\n"
                                "d = {'values': {'FinderTagDict': {'value': {'FinderTags': tags}}}}\n"
                                "open(sys.argv[1], 'wb').write(plistlib.dumps(d, fmt=plistlib.FMT_BINARY))") +
                     " " + shellQuote(plist));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(TagService::customTags(plist),
              (std::vector<FinderTag>{{"Project", TagColor::purple}, {"Bad", TagColor::none}}));
    EXPECT_TRUE(TagService::customTags(dir.at("none.plist")).empty());
}

TEST(LocalOrigins, QuarantineRecords)
{
    auto record = OriginService::parseQuarantine("0083;5F5E1000;Downloader;1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    EXPECT_EQ(record.agent, "Downloader");
    EXPECT_EQ(record.date, Date{} + std::chrono::seconds(1600000000));
    auto empty = OriginService::parseQuarantine("0083;;;");
    EXPECT_FALSE(empty.agent);
    EXPECT_FALSE(empty.date);
    EXPECT_FALSE(OriginService::parseQuarantine("0083;5Z;A").date);
    EXPECT_FALSE(OriginService::parseQuarantine("0083;FFFFFFFFFFFFFFFFF;A").date);
    EXPECT_EQ(OriginService::parseQuarantine("0083;-10;A").date, Date{} - std::chrono::seconds(16));
    // Values that fit 64 bits but no time point give no date instead of an overflowed one.
    auto far = OriginService::parseQuarantine("0083;7FFFFFFFFFFFFFFF;A");
    EXPECT_FALSE(far.date);
    EXPECT_EQ(far.agent, "A");
    EXPECT_FALSE(OriginService::parseQuarantine("0083;-400000000;A").date);
    EXPECT_EQ(OriginService::parseQuarantine("0083;200000000;A").date, Date{} + std::chrono::seconds(0x200000000));
    EXPECT_EQ(OriginService::decodeQuarantine({'a', ';', 'b', 0, 'z'}), "a;b");
}

TEST(LocalOrigins, RemoveAndRestoreQuarantine)
{
    LocalTempDir dir;
    auto a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
    XAttr::set(a, "com.apple.quarantine", {'q', '1', 0});
    XAttr::set(c, "com.apple.quarantine", {'q', '3'});
    LogRecorder log;
    auto saved = OriginService::removeQuarantine({a, b, c});
    EXPECT_EQ(saved, (SavedQuarantine{{a, "q1"}, {c, "q3"}}));
    EXPECT_FALSE(XAttr::get(a, "com.apple.quarantine"));
    auto ends = log.withAction("quarantine.remove");
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().params->at("removed"), "2");

    OriginService::restoreQuarantine(saved);
    EXPECT_EQ(XAttr::get(a, "com.apple.quarantine"), (XAttr::Bytes{'q', '1'}));

    // A missing third item: the first two keep their attribute.
    try {
        OriginService::removeQuarantine({a, c, dir.at("missing")});
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e, SorvelError::notFound(dir.at("missing")));
    }
    EXPECT_TRUE(XAttr::get(a, "com.apple.quarantine"));
    EXPECT_TRUE(XAttr::get(c, "com.apple.quarantine"));

    SavedQuarantine partial{{a, ""}, {dir.at("gone"), "x"}, {b, "qb"}};
    EXPECT_THROW(OriginService::restoreQuarantine(partial), SorvelError);
    EXPECT_FALSE(XAttr::get(a, "com.apple.quarantine"));
    EXPECT_EQ(XAttr::get(b, "com.apple.quarantine"), (XAttr::Bytes{'q', 'b'}));
}

TEST(LocalOrigins, WhereFromsAndCurlOrigin)
{
    LocalTempDir dir;
    auto file = dir.file("w");
    XAttr::set(file, "com.apple.metadata:kMDItemWhereFroms",
               platform::BinaryPlist::write(platform::PlistValue(platform::PlistArray{"https://a.example/f", "", "https://a.example/"})));
    auto origin = OriginService::origin(file);
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->whereFroms, (std::vector<std::string>{"https://a.example/f", "https://a.example/"}));
    XAttr::set(file, "com.apple.metadata:kMDItemWhereFroms", {'j', 'u', 'n', 'k'});
    EXPECT_FALSE(OriginService::origin(file));

    // curl --xattr records the URL it fetched from a local web server.
    dir.file("served.txt", "payload");
    auto port = runTool(std::string(sorvel::testing::python()) +
                        " -c 'import socket; s=socket.socket(); s.bind((\"127.0.0.1\",0)); print(s.getsockname()[1])'")
                    .out;
    port.erase(port.find_last_not_of("\n") + 1);
    std::string server = std::string(sorvel::testing::python()) + " -m http.server --bind 127.0.0.1 --directory " +
                         shellQuote(dir.path()) + " " + port + " >/dev/null 2>&1 & echo $!";
    auto pid = runTool(server).out;
    std::string url = "http://127.0.0.1:" + port + "/served.txt";
    std::string out = dir.at("downloaded.txt");
    // The server listens a moment after it starts, later on a loaded machine.
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((status = runTool("curl -sf --xattr -o " + shellQuote(out) + " " + url).status) != 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    runTool("kill " + pid);
    ASSERT_EQ(status, 0) << "python's http.server on port " << port << " did not serve " << url << " within 60 s";
    auto downloaded = OriginService::origin(out);
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->whereFroms, std::vector<std::string>{url});
    EXPECT_FALSE(downloaded->isQuarantined());
}
