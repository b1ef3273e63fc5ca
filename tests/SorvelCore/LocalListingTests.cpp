// Listing and examining local items, checked field by field against find -printf and stat.
#include <cerrno>
#include <map>
#include <random>
#include <thread>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Local/LocalFileProvider.h"
#include "SorvelCore/Local/LocalTypes.h"
#include "tests/SorvelCore/LocalTestSupport.h"
#include "tests/SorvelPlatform/ToolRunner.h"

using namespace sorvel;
using namespace sorvel::core;
using sorvel::testing::LocalTempDir;
using sorvel::testing::LogRecorder;
using sorvel::testing::runTool;
using sorvel::testing::shellQuote;

namespace {

std::vector<std::string> splitNul(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// "1712345678.1234567890" → a date with nanoseconds.
Date parseFindTime(const std::string& text)
{
    auto dot = text.find('.');
    std::int64_t seconds = std::stoll(text.substr(0, dot));
    std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
    fraction = (fraction + "000000000").substr(0, 9);
    return Date{} + std::chrono::duration_cast<Date::duration>(std::chrono::seconds(seconds) +
                                                               std::chrono::nanoseconds(std::stoll(fraction)));
}

void buildFixture(const LocalTempDir& dir)
{
    dir.file("plain.txt", "hello world");
    dir.file("empty", "");
    dir.file(".hidden", "secret");
    dir.file("readonly.txt", "r", 0444);
    dir.file("nothing-allowed", "n", 0000);
    dir.file("setuid-tool", "#!", 04755);
    dir.file(std::string("latin1-\xE9t\xE9.txt"), "bytes");
    ::mkdir(dir.at("folder").c_str(), 0755);
    ::mkdir(dir.at("sticky").c_str(), 01777);
    dir.file("folder/inner", "deep");
    ::symlink("plain.txt", dir.at("link-to-file").c_str());
    ::symlink("folder", dir.at("link-to-folder").c_str());
    ::symlink("does-not-exist", dir.at("dangling").c_str());
    ::mkfifo(dir.at("pipe").c_str(), 0600);
}

} // namespace

TEST(LocalListing, FieldsAgreeWithFindAndStat)
{
    LocalTempDir dir;
    buildFixture(dir);
    // Reading a link sets its access time once (relatime); both readers should see the settled value.
    std::string findCommand = "find " + shellQuote(dir.path()) +
                         " -mindepth 1 -maxdepth 1 -printf '%f\\0%y\\0%Y\\0%s\\0%b\\0%m\\0%u\\0%g\\0%T@\\0%A@\\0%l\\0'";
    runTool(findCommand);
    auto items = LocalFileProvider::listSync(dir.path(), true, false);

    auto found = runTool(findCommand);
    auto fields = splitNul(found.out);
    ASSERT_EQ(fields.size() % 11, 0u);
    std::map<std::string, std::vector<std::string>> byName;
    for (std::size_t i = 0; i + 11 <= fields.size(); i += 11)
        byName[fields[i]] = std::vector<std::string>(fields.begin() + static_cast<long>(i), fields.begin() + static_cast<long>(i) + 11);
    ASSERT_EQ(items.size(), byName.size());

    for (const auto& item : items) {
        SCOPED_TRACE(item.name);
        ASSERT_TRUE(byName.contains(item.name));
        const auto& f = byName[item.name];
        EXPECT_EQ(item.location, FileLocation::local(dir.at(item.name)));
        char type = f[1][0];
        FileKind expectedKind = type == 'd' ? FileKind::directory : type == 'f' ? FileKind::regular
                                : type == 'l'                     ? FileKind::symlink
                                                                  : FileKind::other;
        EXPECT_EQ(item.kind, expectedKind);
        if (expectedKind == FileKind::directory)
            EXPECT_FALSE(item.size);
        else
            EXPECT_EQ(item.size, std::stoll(f[3]));
        EXPECT_EQ(item.allocatedSize, std::stoll(f[4]) * 512);
        ASSERT_TRUE(item.mode);
        EXPECT_EQ(*item.mode & 07777, std::stoul(f[5], nullptr, 8));
        EXPECT_EQ(item.owner, f[6]);
        EXPECT_EQ(item.group, f[7]);
        EXPECT_EQ(item.modified, parseFindTime(f[8]));
        EXPECT_EQ(item.accessed, parseFindTime(f[9]));
        if (expectedKind == FileKind::symlink) {
            EXPECT_EQ(item.symlinkTarget, f[10]);
            EXPECT_EQ(item.symlinkPointsToDirectory, f[2] == "d");
        } else {
            EXPECT_FALSE(item.symlinkTarget);
            EXPECT_FALSE(item.symlinkPointsToDirectory);
        }
        EXPECT_EQ(item.isHidden, item.name[0] == '.');
        EXPECT_FALSE(item.localizedName);
        // Birth time as stat reports it ("0" where the file system keeps none).
        auto born = runTool("stat -c %W " + shellQuote(dir.at(item.name)));
        if (std::stoll(born.out) == 0)
            EXPECT_FALSE(item.created);
        else
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(item.created->time_since_epoch()).count(),
                      std::stoll(born.out));
    }
}

TEST(LocalListing, TypesLockedFlagAndWritability)
{
    LocalTempDir dir;
    buildFixture(dir);
    auto items = LocalFileProvider::listSync(dir.path(), true, false);
    std::map<std::string, FileItem> byName;
    for (auto& i : items)
        byName[i.name] = i;
    EXPECT_EQ(byName["plain.txt"].typeIdentifier, "text/plain");
    EXPECT_TRUE(byName["plain.txt"].kindDescription);
    EXPECT_EQ(byName["folder"].typeIdentifier, "inode/directory");
    EXPECT_EQ(byName["pipe"].typeIdentifier, "inode/fifo");
    EXPECT_EQ(byName["pipe"].kind, FileKind::other);
    EXPECT_EQ(byName["dangling"].typeIdentifier, "inode/symlink");

    // find -writable asks access(2) as the listing does; links are judged by themselves here.
    auto writable = splitNul(
        runTool("find " + shellQuote(dir.path()) + " -mindepth 1 -maxdepth 1 ! -type l -writable -printf '%f\\0'").out);
    std::set<std::string> writableNames(writable.begin(), writable.end());
    for (const auto& [name, item] : byName)
        if (item.kind != FileKind::symlink) {
            EXPECT_EQ(item.isLocked, !writableNames.contains(name)) << name;
        }

    // An immutable file is locked even for root (needs CAP_LINUX_IMMUTABLE to set up).
    std::string locked = dir.file("immutable", "i");
    if (runTool("chattr +i " + shellQuote(locked) + " 2>/dev/null").status == 0) {
        EXPECT_TRUE(LocalFileProvider::shared().stat(FileLocation::local(locked)).isLocked);
        runTool("chattr -i " + shellQuote(locked));
    }
}

// A listing leaves the types to be looked up when a view or a sort reads them, once per kind of name,
// with the answer the database gives for the name; readers on several threads all get that answer.
TEST(LocalListing, TypesAreLookedUpWhenFirstReadOncePerKindOfName)
{
    LocalTempDir dir;
    // A suffix no other listing of this process has seen, so its type cannot be known yet.
    const std::string suffix = ".lazy" + std::to_string(std::random_device{}());
    for (int i = 0; i < 40; ++i)
        dir.file("item-" + std::to_string(i) + suffix, "x");
    dir.file("notes" + suffix + ".txt", "x");
    auto items = LocalFileProvider::listSync(dir.path(), true, false);
    ASSERT_EQ(items.size(), 41u);
    for (const auto& item : items) {
        EXPECT_TRUE(item.typeIdentifier.isPending()) << item.name;
        EXPECT_TRUE(item.kindDescription.isPending()) << item.name;
    }

    const FileItem* notes = nullptr;
    const FileItem* first = nullptr;
    for (const auto& item : items) {
        if (item.name.starts_with("notes"))
            notes = &item;
        else if (!first)
            first = &item;
    }
    ASSERT_TRUE(notes && first);
    std::vector<std::string> seen(8);
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < seen.size(); ++t)
        readers.emplace_back([&, t] { seen[t] = first->typeIdentifier.value(); });
    for (auto& reader : readers)
        reader.join();
    const auto expected = LocalTypes::forFileName(first->name);
    for (const auto& text : seen)
        EXPECT_EQ(text, expected.identifier);
    for (const auto& item : items) {
        if (&item == notes)
            continue;
        EXPECT_FALSE(item.typeIdentifier.isPending()) << item.name;
        EXPECT_EQ(item.kindDescription.optional(), expected.description) << item.name;
    }
    // Another kind of name is still to be looked up, and then has its own type.
    EXPECT_TRUE(notes->typeIdentifier.isPending());
    EXPECT_EQ(notes->typeIdentifier, "text/plain");
}

TEST(LocalListing, HiddenEntriesAndRoot)
{
    LocalTempDir dir;
    buildFixture(dir);
    auto shown = LocalFileProvider::shared().list(FileLocation::local(dir.path()), false);
    for (const auto& item : shown)
        EXPECT_NE(item.name[0], '.');
    auto all = LocalFileProvider::shared().list(FileLocation::local(dir.path()), true);
    EXPECT_EQ(all.size(), shown.size() + 1);

    auto root = LocalFileProvider::listSync("/", true, false);
    ASSERT_FALSE(root.empty());
    for (const auto& item : root)
        EXPECT_EQ(item.location.path(), "/" + item.name);
}

TEST(LocalListing, BadInput)
{
    LocalTempDir dir;
    auto file = dir.file("f");
    auto& provider = LocalFileProvider::shared();
    try {
        provider.list(FileLocation::local(dir.at("missing")), false);
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e, SorvelError::notFound(dir.at("missing")));
    }
    try {
        provider.list(FileLocation::local(file), false);
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e, SorvelError::notADirectory(file));
    }
    auto remote = FileLocation::remote(QUuid::createUuid(), "/x");
    EXPECT_THROW(provider.list(remote, false), SorvelError);
    try {
        provider.stat(remote);
        FAIL();
    } catch (const SorvelError& e) {
        EXPECT_EQ(e, SorvelError::unsupported("remote location given to the local provider"));
    }
    EXPECT_FALSE(provider.exists(remote));
    EXPECT_THROW(provider.stat(FileLocation::local(dir.at("missing"))), SorvelError);
}

TEST(LocalListing, VanishedEntriesAreLeftOutAndCounted)
{
    LocalTempDir dir;
    dir.file("a");
    dir.file("b");
    LogRecorder log;
    auto items = LocalFileProvider::listSync(dir.path(), true, false, [](const std::string&) {
        return std::vector<std::string>{"a", "gone", "b"};
    });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "a");
    EXPECT_EQ(items[1].name, "b");
    auto warnings = log.withAction("local.list.unreadable");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].params->at("count"), "1");

    // A reader that fails falls back to readdir and says so.
    auto fallback = LocalFileProvider::listSync(dir.path(), true, false, [](const std::string& p) -> std::vector<std::string> {
        throw SorvelError::permissionDenied(p);
    });
    EXPECT_EQ(fallback.size(), 2u);
    EXPECT_EQ(log.withAction("local.list.fallback").size(), 1u);
}

TEST(LocalListing, StatExistsAndDirectoryNames)
{
    LocalTempDir dir;
    buildFixture(dir);
    auto& provider = LocalFileProvider::shared();
    EXPECT_TRUE(provider.exists(FileLocation::local(dir.at("dangling"))));
    EXPECT_FALSE(provider.exists(FileLocation::local(dir.at("nope"))));
    EXPECT_TRUE(provider.exists(FileLocation::applications()));

    auto link = provider.stat(FileLocation::local(dir.at("link-to-folder")));
    EXPECT_EQ(link.kind, FileKind::symlink);
    EXPECT_TRUE(link.symlinkPointsToDirectory);
    EXPECT_TRUE(link.isNavigable());
    EXPECT_EQ(link.name, "link-to-folder");
    auto dangling = provider.stat(FileLocation::local(dir.at("dangling")));
    EXPECT_EQ(dangling.symlinkTarget, "does-not-exist");
    EXPECT_FALSE(dangling.symlinkPointsToDirectory);

    auto apps = provider.stat(FileLocation::applications());
    EXPECT_EQ(apps.typeIdentifier, "inode/directory");
    EXPECT_EQ(apps.kind, FileKind::directory);
    EXPECT_FALSE(apps.modified);

    ::mkdir(dir.at("empty-folder").c_str(), 0755);
    auto names = LocalFileProvider::directoryNames(dir.at("empty-folder"));
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(names));
    EXPECT_TRUE(std::get<std::vector<std::string>>(names).empty());
    auto missing = LocalFileProvider::directoryNames(dir.at("none"));
    ASSERT_TRUE(std::holds_alternative<POSIXErrorBox>(missing));
    EXPECT_EQ(std::get<POSIXErrorBox>(missing).code, ENOENT);
}

TEST(LocalListing, NetworkMountsTypeLinksByName)
{
    LocalTempDir dir;
    buildFixture(dir);
    auto items = LocalFileProvider::listSync(dir.path(), true, true);
    for (const auto& item : items) {
        if (item.name == "link-to-folder") {
            EXPECT_EQ(item.typeIdentifier, "inode/directory");
        }
        if (item.name == "link-to-file") {
            EXPECT_EQ(item.typeIdentifier, "application/octet-stream");
        }
    }
}

TEST(LocalListing, FarFutureTimesDoNotWrap)
{
    LocalTempDir dir;
    auto future = dir.file("future");
    // 2300-01-01, which ext4, XFS and tmpfs keep, lies beyond a nanosecond time point.
    timespec late[2] = {{10413792000, 0}, {10413792000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, future.c_str(), late, 0), 0);
    const Date year2200 = Date{} + std::chrono::seconds(7258118400);
    auto items = LocalFileProvider::listSync(dir.path(), true, false);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].modified && items[0].accessed);
    EXPECT_GT(*items[0].modified, year2200);
    EXPECT_GT(*items[0].accessed, year2200);
    EXPECT_GT(*LocalFileProvider::shared().stat(FileLocation::local(future)).modified, year2200);
}
