// The archive stream made from scanned local entries: the pieces it is handed on in, the callbacks,
// files that shrank, grew, vanished or were replaced after the scan, and cancellation.
#include <gtest/gtest.h>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Concurrency/Cancellation.h"
#include "SorvelBase/Concurrency/Task.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/TarPipe/TarStreamProducer.h"
#include "SorvelSFTP/Upload/LocalScanner.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::sftp;
namespace support = sorvel::testing;

namespace {

// Whole-second times, so that no header needs a pax record for its fraction.
void wholeSeconds(const std::string& path)
{
    const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Scans the paths twice. The first scan only finds which files, folders and links exist, so that
// their times can be set, and the second builds the list from entries that carry those times.
// Returning the first scan's entries would leave the old fractions in them, and the extra pax
// blocks would upset the piece sizes the tests expect.
std::vector<TarStreamProducer::Member> members(const std::vector<std::string>& paths)
{
    std::vector<TransferItem> items;
    for (const auto& path : paths) {
        items.emplace_back(path, std::nullopt, ConflictResolution::replace);
    }
    std::vector<TarStreamProducer::Member> out;
    auto scan = LocalScanner::scan(items, std::nullopt, nullptr);
    for (const auto& scanned : scan.items) {
        for (const auto& entry : scanned.entries) {
            wholeSeconds(entry.localPath);
        }
    }
    for (const auto& scanned : LocalScanner::scan(items, std::nullopt, nullptr).items) {
        for (const auto& entry : scanned.entries) {
            out.push_back({entry, scanned.item.destinationName});
        }
    }
    return out;
}

// What one run handed out, in call order: `pieces` holds the size of each piece and `archive` the
// same pieces joined together. An item of `changed` reads as the entry's subpath, "@" and the size
// reported for it.
struct Recorded {
    std::vector<std::size_t> pieces;
    Bytes archive;
    std::vector<std::int64_t> bytes;
    std::vector<std::string> started;
    std::vector<std::string> done;
    std::vector<std::string> changed;
    std::int64_t total = 0;
};

// The callbacks and the sink write into the local `r` by reference, so they are only valid until
// this function returns. The default piece size is the one the 65536 in the expected lists comes
// from.
Recorded produce(const std::vector<TarStreamProducer::Member>& list, std::int64_t pieceSize = 65536)
{
    Recorded r;
    TarStreamProducer::Callbacks callbacks;
    callbacks.onFileStart = [&](const LocalEntry& e) { r.started.push_back(e.subPath); };
    callbacks.onBytes = [&](std::int64_t n) { r.bytes.push_back(n); };
    callbacks.onEntryDone = [&](const LocalEntry& e) { r.done.push_back(e.subPath); };
    callbacks.onChanged = [&](const LocalEntry& e, std::int64_t now) {
        r.changed.push_back(e.subPath + "@" + std::to_string(now));
    };
    r.total = TarStreamProducer{pieceSize}.produce(
        list,
        [&](Bytes piece) {
            r.pieces.push_back(piece.size());
            r.archive.insert(r.archive.end(), piece.begin(), piece.end());
        },
        callbacks);
    return r;
}

} // namespace

TEST(TarStreamProducer, AnEmptyListIsOneRecordOfZeros)
{
    auto r = produce({});
    // 10,240 bytes are 20 blocks of 512, the usual tar record. Even an empty archive is filled up
    // to one.
    EXPECT_EQ(r.total, 10240);
    EXPECT_EQ(r.pieces, std::vector<std::size_t>{10240});
    EXPECT_EQ(r.archive, Bytes(10240, 0));
}

TEST(TarStreamProducer, PiecesFollowTheFileAndItsPadding)
{
    support::ScratchDir dir;
    support::writeFile(dir / "big", std::string(70000, 'b'));
    support::writeFile(dir / "empty", "");
    auto r = produce(members({dir / "big", dir / "empty"}));
    // The 70,000 bytes of "big" need 144 zeros to reach 137 blocks, which is 70,144. The other two
    // blocks are the two headers.
    const std::size_t written = 512 + 70144 + 512;
    // Header, two data pieces (65536 + 4464 = 70000), padding, then the header of the empty file,
    // which has neither data nor padding after it. The trailer comes as a piece of its own.
    EXPECT_EQ(r.pieces, (std::vector<std::size_t>{512, 65536, 4464, 144, 512,
                                                  static_cast<std::size_t>(TarWriter::trailer(written))}));
    EXPECT_EQ(r.bytes, (std::vector<std::int64_t>{65536, 4464}));
    EXPECT_EQ(r.total, static_cast<std::int64_t>(r.archive.size()));
    EXPECT_EQ(r.total % 10240, 0);
    EXPECT_EQ(r.started.size(), 2u) << "an empty file is opened too";
    EXPECT_TRUE(r.changed.empty());
}

TEST(TarStreamProducer, FoldersAndLinksHaveOnlyAHeader)
{
    support::ScratchDir dir;
    ::mkdir((dir / "f").c_str(), 0755);
    // Nothing exists at the target, so the entry can only come from the link itself and not from
    // what it points to.
    ASSERT_EQ(::symlink("../t", (dir / "f/l").c_str()), 0);
    auto r = produce(members({dir / "f"}));
    EXPECT_EQ(r.pieces, (std::vector<std::size_t>{512, 512, 9216}));
    EXPECT_TRUE(r.started.empty());
    // Subpaths are relative to the scanned item, so the folder itself has the empty one.
    EXPECT_EQ(r.done, (std::vector<std::string>{"", "l"}));
}

TEST(TarStreamProducer, AFileThatChangedKeepsItsScannedSize)
{
    support::ScratchDir dir;
    support::writeFile(dir / "shrinks", std::string(1000, 's'));
    support::writeFile(dir / "grows", std::string(1000, 'g'));
    // The scan has to come before the rewrites below, since the sizes in this list are what the
    // headers promise.
    auto list = members({dir / "shrinks", dir / "grows"});
    support::writeFile(dir / "shrinks", "");
    support::writeFile(dir / "grows", std::string(5000, 'g'));
    auto r = produce(list);
    // Both files still take 512 + 1000 + 24 = 1536 bytes, as scanned. The trailer then fills the
    // record after 3072 bytes.
    EXPECT_EQ(r.pieces, (std::vector<std::size_t>{512, 1000, 24, 512, 1000, 24, 10240 - 3072}));
    // The first file's data area holds zeros in place of the bytes that are no longer on disk.
    // Leaving them out would shift every later header off its place.
    EXPECT_EQ(Bytes(r.archive.begin() + 512, r.archive.begin() + 1512), Bytes(1000, 0));
    EXPECT_EQ(r.bytes, std::vector<std::int64_t>{1000}) << "only bytes read from disk count";
    // Both files are scanned items themselves, so their subpaths are empty and only the size found
    // now follows the "@".
    EXPECT_EQ(r.changed, (std::vector<std::string>{"@0", "@5000"}));
}

TEST(TarStreamProducer, AVanishedOrReplacedFileEndsTheStreamWithItsLocalError)
{
    support::ScratchDir dir;
    support::writeFile(dir / "gone", "x");
    support::writeFile(dir / "swapped", "x");
    auto gone = members({dir / "gone"});
    auto swapped = members({dir / "swapped"});
    ::unlink((dir / "gone").c_str());
    // The scanned file lives on under another name, so that the file put in its place cannot be
    // given its inode number again (ext4 hands a freed number out at once).
    ASSERT_EQ(::link((dir / "swapped").c_str(), (dir / "kept").c_str()), 0);
    ::unlink((dir / "swapped").c_str());
    // One byte long like the scanned file, so the size alone cannot reveal the exchange.
    support::writeFile(dir / "other", "y");
    ASSERT_EQ(::rename((dir / "other").c_str(), (dir / "swapped").c_str()), 0);
    try {
        produce(gone);
        FAIL() << "nothing thrown";
    } catch (const LocalFileError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.path(), dir / "gone");
    }
    try {
        produce(swapped);
        FAIL() << "nothing thrown";
    } catch (const StagedError& error) {
        EXPECT_EQ(error.stage(), TransferIssue::Stage::readSource);
        EXPECT_NE(std::string(error.what()).find("replaced"), std::string::npos) << error.what();
    }
}

TEST(TarStreamProducer, ACancelledTaskStopsBeforeTheNextPiece)
{
    support::ScratchDir dir;
    support::writeFile(dir / "big", std::string(1 << 20, 'c'));
    auto list = members({dir / "big"});
    std::atomic<int> pieces{0};
    auto task = spawn([&] {
        // The sink's exception leaves produce and comes out of task.get(). The third call is the
        // second data piece, after the 512-byte header and 4096 bytes, while the whole file would
        // need 256 data pieces. A count of exactly 3 shows that no piece follows the throw.
        TarStreamProducer{4096}.produce(list, [&](Bytes) {
            if (++pieces == 3) {
                // The task cancels itself through its own token, as the operation would.
                throw CancellationError();
            }
        });
    });
    EXPECT_THROW(task.get(), CancellationError);
    EXPECT_EQ(pieces.load(), 3);
}
