// The store of files uploads left short under their own names, in its file: what one store writes the
// next one reads (what the upload knew at the cut, and paths that are not UTF-8, included), a file that
// cannot be read is read as empty with an error logged and is written anew by the next change, and the store
// keeps within its bounds in entries and in bytes, the newest notes first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SorvelSFTP/Transfer/UnfinishedUploads.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::sftp {
namespace {

using Item = UnfinishedUploads::Item;
using testing::ScratchDir;

std::string fileIn(const ScratchDir& dir)
{
    return dir / "unfinished-uploads/server.json";
}

void write(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(UnfinishedUploadsStore, WhatOneRunNotesTheNextReads)
{
    ScratchDir dir;
    const std::string odd = std::string("/srv/a\xff") + "b.bin";
    const UnfinishedUploads::Seen seen{1234, 1700000000, 1000, 100, 0100644};
    // What the upload knew at the cut, its local source's path not UTF-8 either.
    const UnfinishedUploads::Cut cut{300 << 20, 1700000000, std::string("/home/ann/up\xfe") + "1g.bin",
                                     1 << 30};
    {
        UnfinishedUploads store(fileIn(dir));
        store.note("/srv/up1g.bin", 1 << 30, cut);
        store.note(odd, 10);
        store.note("/srv/gone.bin", 5);
        store.saw("/srv/up1g.bin", seen);
        store.forget("/srv/gone.bin");
    }
    UnfinishedUploads next(fileIn(dir));
    EXPECT_EQ(next.in("/srv"), (std::vector<Item>{{odd, 10, std::nullopt, std::nullopt},
                                                  {"/srv/up1g.bin", 1 << 30, seen, cut}}));
    EXPECT_TRUE(next.in("/srv/other").empty());
    // A store for the run only writes nothing.
    UnfinishedUploads runOnly;
    runOnly.note("/srv/x", 1);
    EXPECT_EQ(runOnly.in("/srv").size(), 1u);
}

TEST(UnfinishedUploadsStore, AFileThatCannotBeReadIsReadAsEmptyAndWrittenAnew)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"not JSON", "{\"version\":1,\"items\":[{\"path\":\"/srv/cut"},
        {"another version", "{\"version\":2,\"items\":[]}"},
        {"items not a list", "{\"version\":1,\"items\":{}}"},
        {"an item without its size", "{\"version\":1,\"items\":[{\"path\":\"/srv/x\"}]}"},
        {"a size of the wrong type", "{\"version\":1,\"items\":[{\"path\":\"/srv/x\",\"fullSize\":\"5\"}]}"},
        {"an owner beyond 32 bits",
         "{\"version\":1,\"items\":[{\"path\":\"/srv/x\",\"fullSize\":5,\"seen\":{\"size\":1,\"modified\":2,"
         "\"owner\":4294967296}}]}"},
        {"a NUL that is no escape", "{\"version\":1,\"items\":[{\"path\":\"/srv/\\u0000x\",\"fullSize\":5}]}"},
        {"larger than the bound", std::string(UnfinishedUploads::maxFileBytes + 1, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write(fileIn(dir), c.bytes);
        testing::LogRecorder log;
        UnfinishedUploads store(fileIn(dir));
        EXPECT_TRUE(store.in("/srv").empty());
        EXPECT_EQ(log.withMessage("Unfinished uploads file unreadable; read as empty").size(), 1u);
        store.note("/srv/new.bin", 7);
        EXPECT_EQ(UnfinishedUploads(fileIn(dir)).in("/srv"),
                  (std::vector<Item>{{"/srv/new.bin", 7, std::nullopt, std::nullopt}}));
    }
}

TEST(UnfinishedUploadsStore, TheStoreKeepsItsBoundsNewestFirst)
{
    // In memory: each of the thousand notes syncs its file.
    ScratchDir dir("/dev/shm");
    {
        UnfinishedUploads store(fileIn(dir));
        for (std::size_t i = 0; i < UnfinishedUploads::maxItems + 5; ++i) {
            store.note("/srv/f" + std::to_string(i), 1);
        }
        const auto kept = store.in("/srv");
        EXPECT_EQ(kept.size(), UnfinishedUploads::maxItems);
        for (const auto& item : kept) {
            EXPECT_GE(std::stoul(item.path.substr(6)), 5u) << item.path;
        }
    }
    // Long paths: the oldest go until the file fits its bound in bytes.
    ScratchDir other("/dev/shm");
    UnfinishedUploads store(fileIn(other));
    const std::string folder = "/" + std::string(3000, 'd');
    for (int i = 0; i < 600; ++i) {
        store.note(folder + "/" + std::to_string(i), 1);
    }
    EXPECT_LE(std::filesystem::file_size(fileIn(other)), UnfinishedUploads::maxFileBytes);
    const auto read = UnfinishedUploads(fileIn(other)).in(folder);
    ASSERT_FALSE(read.empty());
    EXPECT_LT(read.size(), 600u);
    EXPECT_EQ(read, store.in(folder));
    bool newest = false;
    for (const auto& item : read) {
        newest = newest || item.path == folder + "/599";
    }
    EXPECT_TRUE(newest);
}

} // namespace
} // namespace sorvel::sftp
