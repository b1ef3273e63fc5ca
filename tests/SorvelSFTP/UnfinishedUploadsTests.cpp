// The store of files uploads left short under their own names, in its file: what one store writes the
// next one reads (what the upload knew at the cut, and paths that are not UTF-8, included), a file that
// cannot be read is read as empty with an error logged and kept aside whole while the next change starts a
// new file, and the store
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
    const UnfinishedUploads::Cut cut{
        300 << 20,
        1700000000,
        std::string("/home/ann/up\xfe") + "1g.bin",
        1 << 30,
        {{0, 4096, std::string(64, 'a')}, {(300 << 20) - 10, 10, std::string(64, '0')}}};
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
    // A store of an older run kept no samples: its cut reads without them.
    ScratchDir older;
    write(fileIn(older), "{\"version\":1,\"items\":[{\"path\":\"/srv/a.bin\",\"fullSize\":9,\"cut\":{"
                         "\"acknowledged\":4,\"at\":5,\"source\":\"/home/a.bin\",\"sourceSize\":9}}]}");
    EXPECT_EQ(UnfinishedUploads(fileIn(older)).in("/srv"),
              (std::vector<Item>{
                  {"/srv/a.bin", 9, std::nullopt, UnfinishedUploads::Cut{4, 5, "/home/a.bin", 9, {}}}}));
    // A store for the run only writes nothing.
    UnfinishedUploads runOnly;
    runOnly.note("/srv/x", 1);
    EXPECT_EQ(runOnly.in("/srv").size(), 1u);
}

// A store's file whose one cut holds `samples` as they stand.
std::string cutWithSamples(const std::string& samples)
{
    return "{\"version\":1,\"items\":[{\"path\":\"/srv/x\",\"fullSize\":5,\"cut\":{\"acknowledged\":1,"
           "\"at\":2,\"source\":\"/a\",\"sourceSize\":5,\"samples\":" +
           samples + "}}]}";
}

// A file that cannot be read is kept aside whole, never written over: the store reads as empty and its
// next note starts a new file beside the one kept.
TEST(UnfinishedUploadsStore, AFileThatCannotBeReadIsKeptAsideAndTheStoreStartsAnew)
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
        {"a NUL that is no escape",
         "{\"version\":1,\"items\":[{\"path\":\"/srv/\\u0000x\",\"fullSize\":5}]}"},
        {"larger than the bound", std::string(UnfinishedUploads::maxFileBytes + 1, ' ')},
        {"a sample without its digest", cutWithSamples("[{\"offset\":0,\"length\":4}]")},
        {"a digest that is not 64 hexadecimal digits",
         cutWithSamples("[{\"offset\":0,\"length\":4,\"sha256\":\"" + std::string(63, 'a') + "G\"}]")},
        {"a sample longer than a sampled range",
         cutWithSamples("[{\"offset\":0,\"length\":4097,\"sha256\":\"" + std::string(64, 'a') + "\"}]")},
        {"more samples than a cut keeps",
         cutWithSamples("[" +
                        [] {
                            std::string list;
                            for (std::size_t i = 0; i <= UnfinishedUploads::maxSamples; ++i) {
                                list += (i ? "," : "") +
                                        std::string("{\"offset\":0,\"length\":1,\"sha256\":\"") +
                                        std::string(64, 'a') + "\"}";
                            }
                            return list;
                        }() +
                        "]")},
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
        EXPECT_EQ(testing::keptAside(fileIn(dir)), std::vector<std::string>{c.bytes});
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

// What an upload sent, as the server acknowledged it: the start, the two furthest offsets
// sampleBytes·2^k and the end of the furthest write, each the digest of the bytes sent there, whatever
// order the acknowledgements came in; nothing before the first one. A file holds a sample only with
// those bytes at its range.
TEST(SentBytesRecord, KeepsTheDigestsOfAFewRangesOfWhatWasAcknowledged)
{
    constexpr std::int64_t chunk = 32768;
    Bytes file(static_cast<std::size_t>(10 * chunk + 100));
    for (std::size_t i = 0; i < file.size(); ++i) {
        file[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    auto write = [&](std::int64_t offset) {
        const auto end = std::min<std::int64_t>(offset + chunk, static_cast<std::int64_t>(file.size()));
        return SentBytes::take(offset, std::span(file).subspan(static_cast<std::size_t>(offset),
                                                               static_cast<std::size_t>(end - offset)));
    };
    SentBytes sent;
    EXPECT_TRUE(sent.samples().empty());
    // Acknowledged out of order, the last write never.
    for (const std::int64_t index : {1, 0, 3, 2, 5, 4, 6, 8, 7}) {
        sent.acknowledged(write(index * chunk));
    }
    EXPECT_EQ(sent.acknowledgedBytes(), 9 * chunk);
    const auto samples = sent.samples();
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const auto& sample : samples) {
        ranges.emplace_back(sample.offset, sample.length);
        const auto bytes = std::span(file).subspan(static_cast<std::size_t>(sample.offset),
                                                   static_cast<std::size_t>(sample.length));
        EXPECT_TRUE(SentBytes::holds(sample, bytes)) << sample.offset;
        Bytes other(bytes.begin(), bytes.end());
        other[other.size() / 2] ^= 1;
        EXPECT_FALSE(SentBytes::holds(sample, other)) << sample.offset;
        EXPECT_FALSE(SentBytes::holds(sample, bytes.first(bytes.size() - 1))) << sample.offset;
    }
    EXPECT_EQ(ranges, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                          {0, 4096}, {4096 * 32, 4096}, {4096 * 64, 4096}, {9 * chunk - 4096, 4096}}));

    // A file shorter than a range: one sample, of all of it.
    SentBytes small;
    const Bytes few{1, 2, 3};
    small.acknowledged(SentBytes::take(0, few));
    ASSERT_EQ(small.samples().size(), 1u);
    EXPECT_EQ(small.samples()[0].length, 3);
}

// The cut as the facts of the issue that names its file, and back: whole, or none at all.
TEST(SentBytesRecord, ACutGoesThroughTheFactsOfItsIssue)
{
    const UnfinishedUploads::Cut cut{
        300, 1700000000, "/home/ann/a.bin", 1000, {{0, 300, std::string(64, 'f')}}};
    TransferIssue issue;
    issue.date = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    issue.facts = UnfinishedUploads::facts(cut);
    EXPECT_EQ(UnfinishedUploads::cutOf(issue), cut);
    // An issue of an older run, without samples: a cut that no file can be shown to be left by.
    issue.facts.erase("sentSamples");
    ASSERT_TRUE(UnfinishedUploads::cutOf(issue));
    EXPECT_TRUE(UnfinishedUploads::cutOf(issue)->samples.empty());
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"bytesDoneInFile", "12x"},
                                                          {"fileSize", "-1"},
                                                          {"sentSamples", "[{\"offset\":0}]"},
                                                          {"sentSamples", "not JSON"}}) {
        auto facts = UnfinishedUploads::facts(cut);
        facts[key] = value;
        issue.facts = facts;
        EXPECT_FALSE(UnfinishedUploads::cutOf(issue)) << key << " " << value;
    }
}

} // namespace
} // namespace sorvel::sftp
