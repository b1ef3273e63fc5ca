// Uploads to OpenSSH's sftp-server (over pipes and over a loopback sshd) from private folders: the
// scan's order and entries, the cost model's estimates and decisions, the file limits, the tree against
// what OpenSSH's own `sftp -r -p put` makes, every conflict answer against every kind of existing item,
// a full disk, sources that change under the upload, and the destination and strategy checks.
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelSFTP/Errors/TransferErrors.h"
#include "SorvelSFTP/Upload/LocalScanner.h"
#include "SorvelSFTP/Upload/SFTPUploader.h"
#include "SorvelSFTP/Upload/TransferCostModel.h"
#include "tests/SorvelSFTP/SFTPPeer.h"
#include "tests/SorvelSFTP/TransferRig.h"

using namespace sorvel;
using namespace sorvel::sftp;
using namespace sorvel::sftp::test;
namespace support = sorvel::testing;

namespace {

using Kind = LocalEntry::Kind;

std::string describe(const LocalEntry& entry)
{
    return std::string(rawValue(entry.kind)) + " " + entry.displayPath + " [" + entry.subPath + "] " +
           std::to_string(entry.depth) + " " + std::to_string(entry.size) + " " +
           entry.linkTarget.value_or("-");
}

std::vector<std::string> describe(const ScannedItem& item)
{
    std::vector<std::string> lines;
    for (const auto& entry : item.entries) {
        lines.push_back(describe(entry));
    }
    return lines;
}

// A folder's tree, or a file's kind, mode, size and bytes.
std::string itemHash(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return "absent";
    }
    if (S_ISDIR(info.st_mode)) {
        return treeHash(path);
    }
    return shell("stat -c '%F %a %s' '" + path + "' && md5sum < '" + path + "'");
}

std::string sha256(const std::string& path)
{
    return shell("sha256sum < '" + path + "'");
}

} // namespace

TEST(LocalScanner, EntriesComeDepthFirstWithNamesInCodePointOrderAndNoLinkFollowed)
{
    support::ScratchDir dir;
    shell("mkdir -p '" + dir / "x/y" + "' '" + dir / "x/B" + "' && cd '" + dir / "x" +
          "' && printf 1 > y/1 && "
          "printf zz > z && : > a && : > b && : > .git && ln -s y toY && ln -s nowhere dangling && "
          "mkfifo pipe");
    auto scan = LocalScanner::scan({item(dir / "x/"), item(dir / "x/z", ConflictResolution::skip, "copy")},
                                   std::string("/srv/up"), nullptr);
    ASSERT_EQ(scan.items.size(), 2u);
    EXPECT_EQ(describe(scan.items[0]), (std::vector<std::string>{
                                           "directory x [] 0 0 -",
                                           "file x/.git [.git] 1 0 -",
                                           "directory x/B [B] 1 0 -",
                                           "file x/a [a] 1 0 -",
                                           "file x/b [b] 1 0 -",
                                           "symlink x/dangling [dangling] 1 0 nowhere",
                                           "symlink x/toY [toY] 1 0 y",
                                           "directory x/y [y] 1 0 -",
                                           "file x/y/1 [y/1] 2 1 -",
                                           "file x/z [z] 1 2 -",
                                       }));
    EXPECT_EQ(scan.items[0].entries[8].localPath, dir / "x/y/1");
    EXPECT_EQ(describe(scan.items[1]), (std::vector<std::string>{"file z [] 0 2 -"}));
    EXPECT_EQ(scan.skipped, (std::vector<std::string>{dir / "x/pipe"}));
    EXPECT_EQ(scan.totalBytes(), 5);
    EXPECT_EQ(scan.totalEntries(), 11);

    struct stat info {};
    ::lstat((dir / "x/z").c_str(), &info);
    const auto& z = scan.items[1].entries[0];
    EXPECT_EQ(z.device, static_cast<std::uint64_t>(info.st_dev));
    EXPECT_EQ(z.inode, static_cast<std::uint64_t>(info.st_ino));
    // Where the item lies is no part of what it is.
    auto moved = z;
    moved.inode += 1;
    EXPECT_EQ(moved, z);
    EXPECT_EQ(std::hash<LocalEntry>{}(moved), std::hash<LocalEntry>{}(z));

    EXPECT_TRUE(LocalScanner::scan({}, std::nullopt, nullptr).items.empty());
    try {
        LocalScanner::scan({item(dir / "x/pipe")}, std::nullopt, nullptr);
        FAIL() << "a FIFO source is scanned";
    } catch (const LocalFileError& error) {
        EXPECT_EQ(error.code(), ENOTSUP);
        EXPECT_EQ(error.sorvelError(), SorvelError::unsupported("special file " + dir / "x/pipe"));
    }
}

TEST(TransferCostModel, EstimatesAndDecisionsFollowTheModel)
{
    const auto& model = TransferCostModel::defaults();
    TransferSettings settings;
    settings.maxInFlight = 16;
    EXPECT_NEAR(model.estimateParallel(1000, 1'024'000, 0.05, 16), 12.83542, 1e-9);
    EXPECT_NEAR(model.estimateTar(1000, 1'024'000, 0.05), 0.47192, 1e-9);
    EXPECT_NEAR(model.estimateParallel(1000, 1'024'000, 0.0001, 16), 0.198245, 1e-9);
    EXPECT_NEAR(model.estimateTar(1000, 1'024'000, 0.0001), 0.17252, 1e-9);

    struct Case {
        std::int64_t entries;
        TarPipeMode mode;
        bool available;
        TransferStrategyKind strategy;
        bool tarEstimate;
        std::string reason;
    };
    const std::vector<Case> cases{
        {1000, TarPipeMode::never, false, TransferStrategyKind::parallel, false, "tar mode is 'never'"},
        {1000, TarPipeMode::always, false, TransferStrategyKind::parallel, false, "tar pipe unavailable"},
        {1, TarPipeMode::always, true, TransferStrategyKind::tarPipe, true, "tar mode is 'always'"},
        {1, TarPipeMode::automatic, true, TransferStrategyKind::parallel, true, "single entry"},
        {12, TarPipeMode::automatic, true, TransferStrategyKind::parallel, true,
         "12 entries below threshold 300"},
        {1000, TarPipeMode::automatic, true, TransferStrategyKind::tarPipe, true,
         "tar estimated faster at this RTT"},
    };
    for (const auto& c : cases) {
        settings.tarMode = c.mode;
        auto decision = model.choose(c.entries, 1'024'000, 0.05, settings, c.available);
        EXPECT_EQ(decision.strategy, c.strategy) << c.reason;
        EXPECT_EQ(decision.estimatedTar.has_value(), c.tarEstimate) << c.reason;
        EXPECT_EQ(decision.reason, c.reason);
        EXPECT_EQ(decision.entries, c.entries);
    }

    // Negative counts estimate as nothing but stay in the decision; equal estimates choose parallel.
    TransferCostModel flat{0, 0, 0, 0, 0, 0, 0, 0, 0};
    settings.tarMode = TarPipeMode::automatic;
    auto equal = flat.choose(400, -5, 0.01, settings, true);
    EXPECT_EQ(equal.reason, "parallel estimated faster at this RTT");
    EXPECT_EQ(equal.bytes, -5);
    EXPECT_DOUBLE_EQ(flat.estimateParallel(-3, 100, 0, 16), 100.0);

    auto decision = model.choose(1000, 1'024'000, 0.05, settings, true);
    EXPECT_EQ(decision.logParams(),
              (std::map<std::string, std::string>{{"strategy", "tarPipe"},
                                                  {"reason", "tar estimated faster at this RTT"},
                                                  {"entries", "1000"},
                                                  {"bytes", "1024000"},
                                                  {"rtt_ms", "50.00"},
                                                  {"estParallel_s", "12.8354"},
                                                  {"estTar_s", "0.4719"}}));
    EXPECT_EQ(decision.description(),
              "tarPipe (parallel\u224812.835 s, tar\u22480.472 s): tar estimated faster at this RTT");
    EXPECT_FALSE(model.choose(1, 0, 0, settings, false).logParams().contains("estTar_s"));

    auto crossover = model.crossoverEntries(0.05, 16, 1024, 100'000);
    ASSERT_TRUE(crossover);
    EXPECT_GT(model.estimateParallel(*crossover, *crossover * 1024, 0.05, 16),
              model.estimateTar(*crossover, *crossover * 1024, 0.05));
    EXPECT_LE(model.estimateParallel(*crossover - 1, (*crossover - 1) * 1024, 0.05, 16),
              model.estimateTar(*crossover - 1, (*crossover - 1) * 1024, 0.05));
}

TEST(TransferCostModel, ItsJSONFormNeedsAllNineKeys)
{
    nlohmann::json json = TransferCostModel::defaults();
    EXPECT_EQ(json.size(), 9u);
    EXPECT_EQ(json.get<TransferCostModel>(), TransferCostModel::defaults());
    json["unknown"] = 1;
    EXPECT_EQ(json.get<TransferCostModel>(), TransferCostModel::defaults());
    auto without = json;
    without.erase("chunkSize");
    EXPECT_THROW(without.get<TransferCostModel>(), nlohmann::json::exception);
    auto mistyped = json;
    mistyped["bandwidth"] = "fast";
    EXPECT_THROW(mistyped.get<TransferCostModel>(), nlohmann::json::exception);
    mistyped = json;
    mistyped["chunkSize"] = 1.5;
    EXPECT_THROW(mistyped.get<TransferCostModel>(), nlohmann::json::exception);
}

TEST(SFTPUploader, TheFileLimitLeavesFourOfTheServersHandlesFree)
{
    const std::vector<std::pair<std::uint64_t, std::int64_t>> cases{
        {0, 16}, {1, 1}, {4, 1}, {5, 1}, {6, 2}, {20, 16}, {UINT64_MAX, 16}};
    for (const auto& [handles, limit] : cases) {
        EXPECT_EQ(SFTPUploader::fileLimit(true, 16, handles), limit) << handles;
        EXPECT_EQ(SFTPUploader::fileLimit(false, 16, handles), 1) << handles;
    }
    EXPECT_EQ(SFTPUploader::fileLimit(true, 1, 0), 1);
}

// A tree with links, an empty file, files of exactly one and of more than one write, and read-only
// folders with contents, put over sshd by us and by OpenSSH's `sftp -r -p put`: equal by diff and by
// mode and time; the links sftp leaves out equal the source's on the server.
TEST(SFTPUpload, ATreeEqualsWhatOpenSSHsSftpPutsAndItsLinksEqualTheSource)
{
    SSHDRig rig;
    const auto& dir = rig.dir;
    const auto tree = dir / "tree";
    shell("mkdir -p '" + tree + "/ro/deeper' '" + tree + "/plain/empty' && cd '" + tree +
          "' && : > zero && "
          "head -c 261120 /dev/urandom > plain/chunk && head -c 600007 /dev/urandom > plain/odd && "
          "printf inside > ro/deeper/file && printf x > ro/file && ln -s plain/odd link && ln -s nowhere "
          "dangling && "
          "touch -h -d '2020-05-06 07:08:09' zero ro/file ro/deeper/file ro/deeper plain/odd plain && "
          "chmod 0444 ro/file && chmod 0555 ro/deeper ro");
    const auto ours = dir / "ours";
    const auto theirs = dir / "theirs";
    ::mkdir(ours.c_str(), 0755);
    ::mkdir(theirs.c_str(), 0755);
    auto report = rig.service->upload({item(tree)}, ours, {});
    EXPECT_EQ(report.strategy, TransferStrategyKind::parallel);
    EXPECT_EQ(report.createdTopLevelPaths, (std::vector<std::string>{ours + "/tree"}));
    EXPECT_EQ(report.items, 12);
    EXPECT_EQ(report.bytes, 261120 + 600007 + 7);
    rig.sftpBatch("put -r -p " + tree + " " + theirs + "\n");

    const auto modesAndTimes = expectSameTreeAs(ours + "/tree", theirs + "/tree", tree);
    EXPECT_NE(modesAndTimes.find("./ro/deeper 555 1588748889"), std::string::npos);
    EXPECT_EQ(shell("find '" + ours + "' -name '.sorvel-*'"), "");
}

// Every answer against nothing, a folder, a file and a link at the destination, for a file and for a
// folder: skip and keep-both leave what stands there alone, replace replaces it, merge adds to a folder
// and replaces a file or link by a file, and never trades a folder for a file or link or the reverse.
TEST(SFTPUpload, EachAnswerMeetsEachKindOfExistingItemAsPlanned)
{
    // With posix-rename a replacement goes in one step; without it, by the client's safe overwrite.
    for (bool posixRename : {true, false}) {
        SCOPED_TRACE(posixRename ? "with posix-rename" : "without posix-rename");
        TransferRig rig(posixRename ? std::vector<std::string>{}
                                    : relayWrapper(relayOptions(ServerVariant::withoutPosixRename)));
        // Inside a merge: a link where a file stands, a file where a link stands, a file where a folder
        // stands.
        shell("mkdir -p '" + rig.local + "/folder/sub' && cd '" + rig.local + "' && printf new > folder/sub/n && "
              "ln -s n folder/sub/l && printf ff > folder/sub/f && printf dd > folder/sub/d && "
              "printf newfile > file");
        enum class Found { nothing, folder, file, link };
        enum class Outcome { created, untouched, keptBoth, replaced, merged, conflict };
        struct Case {
            Found found;
            ConflictResolution resolution;
            bool folder;
            Outcome outcome;
        };
        using R = ConflictResolution;
        std::vector<Case> cases;
        for (bool folder : {false, true}) {
            for (auto resolution : {R::replace, R::skip, R::keepBoth, R::merge}) {
                cases.push_back({Found::nothing, resolution, folder, Outcome::created});
                cases.push_back({Found::folder, resolution, folder, Outcome::untouched});
                cases.push_back({Found::file, resolution, folder, Outcome::untouched});
                cases.push_back({Found::link, resolution, folder, Outcome::untouched});
            }
        }
        for (auto& c : cases) {
            if (c.found == Found::nothing) {
                continue;
            }
            if (c.resolution == R::keepBoth) {
                c.outcome = Outcome::keptBoth;
            } else if (c.resolution == R::replace) {
                c.outcome = Outcome::replaced;
            } else if (c.resolution == R::merge) {
                const bool sameKind = c.folder == (c.found == Found::folder);
                c.outcome = !sameKind ? Outcome::conflict : c.folder ? Outcome::merged : Outcome::replaced;
            }
        }
        int n = 0;
        for (const auto& c : cases) {
            const auto what = "case " + std::to_string(n) + " found " +
                              std::to_string(static_cast<int>(c.found)) + " " +
                              std::string(rawValue(c.resolution)) + (c.folder ? " folder" : " file");
            const auto folder = rig.remote + "/" + std::to_string(n++);
            const auto name = c.folder ? "folder" : "file";
            const auto target = folder + "/" + name;
            ::mkdir(folder.c_str(), 0755);
            switch (c.found) {
            case Found::nothing:
                break;
            case Found::folder:
                shell("mkdir -p '" + target + "/sub/d' && cd '" + target +
                      "/sub' && printf old > o && printf l > l && "
                      "ln -s o f && printf x > d/x");
                break;
            case Found::file:
                support::writeFile(target, "oldfile");
                break;
            case Found::link:
                support::writeFile(folder + "/aim", "aim");
                ::symlink("aim", target.c_str());
                break;
            }
            const auto before = treeHash(folder);
            rig.issues.clear();
            auto report = rig.upload({item(rig.local + "/" + name, c.resolution)}, true, folder);
            const auto after = treeHash(folder);
            EXPECT_EQ(shell("find '" + folder + "' -name '.sorvel-*'"), "") << what;
            const auto uploaded = itemHash(rig.local + "/" + name);
            switch (c.outcome) {
            case Outcome::created:
            case Outcome::replaced:
                EXPECT_EQ(itemHash(target), uploaded) << what;
                EXPECT_EQ(report.createdTopLevelPaths, std::vector<std::string>{target}) << what;
                break;
            case Outcome::untouched:
                EXPECT_EQ(after, before) << what;
                EXPECT_EQ(report.notes,
                          std::vector<std::string>{std::string("Skipped “") + name + "” (already exists)."})
                    << what;
                break;
            case Outcome::keptBoth:
                EXPECT_EQ(itemHash(folder + "/" + name + " 2"), uploaded) << what;
                EXPECT_EQ(report.createdTopLevelPaths, std::vector<std::string>{folder + "/" + name + " 2"})
                    << what;
                break;
            case Outcome::merged:
                EXPECT_EQ(support::readFile(target + "/sub/o"), "old") << what;
                EXPECT_EQ(support::readFile(target + "/sub/n"), "new") << what;
                EXPECT_EQ(shell("readlink '" + target + "/sub/l'"), "n\n") << what;
                EXPECT_EQ(itemHash(target + "/sub/f"), itemHash(rig.local + "/folder/sub/f")) << what;
                EXPECT_EQ(support::readFile(target + "/sub/d/x"), "x") << what;
                EXPECT_TRUE(report.createdTopLevelPaths.empty()) << what;
                ASSERT_EQ(rig.issues.size(), 1u) << what;
                EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::replaceExisting) << what;
                EXPECT_EQ(rig.issues[0].destinationPath, target + "/sub/d") << what;
                EXPECT_FALSE(rig.issues[0].isFatal) << what;
                break;
            case Outcome::conflict:
                EXPECT_EQ(after, before) << what;
                ASSERT_EQ(rig.issues.size(), 1u) << what;
                EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::replaceExisting) << what;
                EXPECT_FALSE(rig.issues[0].isFatal) << what;
                EXPECT_EQ(report.items, 0) << what;
                break;
            }
            if (c.outcome != Outcome::conflict && c.outcome != Outcome::merged) {
                EXPECT_TRUE(rig.issues.empty()) << what;
            }
            if (c.found == Found::link) {
                EXPECT_EQ(support::readFile(folder + "/aim"), "aim") << what;
            }
        }
    }
}

// A replacement whose write finds the server's disk full: the blocking question carries the free
// space, a skip leaves the old file as it was and nothing hidden behind.
TEST(SFTPUpload, AReplacementThatFillsTheServersDiskLeavesTheOldFileIntact)
{
    TransferRig rig;
    const auto volume = rig.dir / "small";
    ::mkdir(volume.c_str(), 0755);
    auto mount = support::runTool({"mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", volume});
    ASSERT_EQ(mount.status, 0) << "a 1 MiB tmpfs is needed: " << mount.output;
    writeRandom(volume + "/data", 300'000, 11);
    const auto old = sha256(volume + "/data");
    writeRandom(rig.local + "/data", 2 << 20, 12);
    auto report = rig.upload({item(rig.local + "/data")}, true, volume);
    const auto now = sha256(volume + "/data");
    const auto left = shell("ls -A '" + volume + "'");
    support::runTool({"umount", volume});
    EXPECT_EQ(now, old);
    EXPECT_EQ(left, "data\n");
    EXPECT_EQ(rig.questions, 1);
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_TRUE(rig.issues[0].facts.contains("remoteFreeBytes"));
    EXPECT_EQ(rig.issues[0].facts.at("fileSize"), std::to_string(2 << 20));
    EXPECT_EQ(report.bytes, 0);
    EXPECT_EQ(report.items, 0);
}

// Sources that change once the transfer has begun: a file truncated under a folder that replaces an
// old one (the file is reported, and the old folder comes back whole), a file swapped for a link (refused,
// never followed), and a file cut short while its bytes are on their way (reported, never sent short).
TEST(SFTPUpload, SourcesChangedUnderTheUploadAreReportedAndWhatTheyReplaceStays)
{
    TransferRig rig;
    shell("mkdir -p '" + rig.local + "/tree/in' '" + rig.remote + "/tree/old' && printf new > '" + rig.local +
          "/tree/in/a' && printf shrinks > '" + rig.local + "/tree/in/b' && printf old > '" + rig.remote +
          "/tree/old/f' && printf secret > '" + rig.dir / "secret" + "' && printf plain > '" + rig.local +
          "/swapped'");
    const auto before = treeHash(rig.remote);
    bool changed = false;
    rig.onProgress = [&](const TransferProgress& progress) {
        if (!changed && progress.phase == TransferPhase::transferring) {
            changed = true;
            ::truncate((rig.local + "/tree/in/b").c_str(), 2);
            ::unlink((rig.local + "/swapped").c_str());
            ::symlink((rig.dir / "secret").c_str(), (rig.local + "/swapped").c_str());
        }
    };
    auto report = rig.upload({item(rig.local + "/tree"), item(rig.local + "/swapped")});
    EXPECT_EQ(treeHash(rig.remote), before);
    EXPECT_EQ(rig.leftovers(), "");
    ASSERT_EQ(rig.issues.size(), 2u);
    for (const auto& issue : rig.issues) {
        EXPECT_EQ(issue.stage, TransferIssue::Stage::readSource) << issue.sourcePath;
        EXPECT_FALSE(issue.isFatal) << issue.sourcePath;
    }
    EXPECT_TRUE(report.createdTopLevelPaths.empty());

    // Cut short after planning, so that the file ends long before the size the plan counted: the part
    // already sent goes, the name stays free. The cut is made when the transfer phase is announced,
    // before the first byte is read, so it does not race the upload of a file that loopback sends
    // whole before a later progress report could arrive.
    rig.issues.clear();
    writeRandom(rig.local + "/big", 16 << 20, 13);
    bool cut = false;
    rig.onProgress = [&](const TransferProgress& progress) {
        if (!cut && progress.phase == TransferPhase::transferring) {
            cut = true;
            ::truncate((rig.local + "/big").c_str(), 1000);
        }
    };
    report = rig.upload({item(rig.local + "/big")});
    EXPECT_TRUE(cut);
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::readSource);
    EXPECT_EQ(shell("ls -A '" + rig.remote + "'"), "tree\n");
    EXPECT_EQ(report.items, 0);
}

// A replaced folder is swapped out only once its replacement has arrived whole. One whose replacement
// did not (a source cut short) stays untouched under its name, and the temporary tree that cannot be
// removed (the server folder became read-only meanwhile) is reported as left over. One whose swap the
// server refuses halfway (the move-in and the put-back) stays under its hidden name with everything in
// it, the new tree beside it, and the issue names it and its place; nothing is removed.
TEST(SFTPUpload, AReplacedFolderStaysUntilTheSwapAndOneThatCannotGoBackIsReportedAndKept)
{
    {
        TransferRig rig({}, true);
        shell("mkdir -p '" + rig.local + "/tree' '" + rig.remote + "/tree/old' && printf new > '" + rig.local +
              "/tree/a' && printf shrinks > '" + rig.local + "/tree/b' && printf old > '" + rig.remote +
              "/tree/old/f' && chown -R nobody '" + rig.remote + "'");
        const auto before = treeHash(rig.remote + "/tree");
        bool locked = false;
        rig.onProgress = [&](const TransferProgress& progress) {
            if (!locked && progress.itemsDone > 0) {
                locked = true;
                ::truncate((rig.local + "/tree/b").c_str(), 2);
                ::chmod(rig.remote.c_str(), 0555);
            }
        };
        auto report = rig.upload({item(rig.local + "/tree")});
        const auto left = rig.leftovers();
        ::chmod(rig.remote.c_str(), 0755);
        ASSERT_TRUE(locked);
        EXPECT_EQ(treeHash(rig.remote + "/tree"), before);
        ASSERT_EQ(std::count(left.begin(), left.end(), '\n'), 1) << left;
        const auto staged = left.substr(0, left.size() - 1);
        EXPECT_EQ(staged.rfind(rig.remote + "/.sorvel-tmp-", 0), 0u) << staged;
        ASSERT_EQ(rig.issues.size(), 2u);
        EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::readSource);
        EXPECT_EQ(rig.issues[1].code, static_cast<std::int64_t>(SorvelIssueCode::temporaryFolderLeftover));
        EXPECT_EQ(rig.issues[1].sourcePath, staged);
        EXPECT_EQ(rig.issues[1].destinationPath, rig.remote + "/tree");
        EXPECT_TRUE(report.createdTopLevelPaths.empty());
    }
    {
        TransferRig rig({"python3", std::string(SORVEL_PEERS_DIR) + "/sftp_relay.py", "--refuse-renames-from",
                         ".sorvel-", "--"});
        shell("mkdir -p '" + rig.local + "/tree' '" + rig.remote + "/tree/old' && printf new > '" + rig.local +
              "/tree/a' && printf old > '" + rig.remote + "/tree/old/f'");
        auto report = rig.upload({item(rig.local + "/tree")});
        EXPECT_FALSE(support::exists(rig.remote + "/tree"));
        const auto parked = shell("find '" + rig.remote + "' -maxdepth 1 -name '.sorvel-old-*'");
        ASSERT_EQ(std::count(parked.begin(), parked.end(), '\n'), 1) << parked;
        const auto parkedPath = parked.substr(0, parked.size() - 1);
        EXPECT_EQ(support::readFile(parkedPath + "/old/f"), "old");
        const auto staged = shell("find '" + rig.remote + "' -maxdepth 1 -name '.sorvel-tmp-*'");
        ASSERT_FALSE(staged.empty());
        EXPECT_EQ(support::readFile(staged.substr(0, staged.size() - 1) + "/a"), "new");
        bool named = false;
        for (const auto& issue : rig.issues) {
            if (issue.sourcePath == parkedPath) {
                named = true;
                EXPECT_EQ(issue.stage, TransferIssue::Stage::replaceExisting);
                EXPECT_EQ(issue.destinationPath, rig.remote + "/tree");
            }
        }
        EXPECT_TRUE(named) << "the parked old item is not named";
        EXPECT_TRUE(report.createdTopLevelPaths.empty());
    }
}

// A writable file in a folder the server's user cannot write: no name beside it can be made, so the
// file is written over where it stands.
TEST(SFTPUpload, AFileInAFolderThatTakesNoNewNameIsWrittenInPlace)
{
    TransferRig rig({}, true);
    const auto locked = rig.remote + "/locked";
    shell("mkdir '" + locked + "' && printf old > '" + locked + "/f' && chown nobody '" + locked +
          "/f' && chmod 0755 '" + locked + "'");
    writeRandom(rig.local + "/f", 100'000, 14);
    auto report = rig.upload({item(rig.local + "/f")}, true, locked);
    EXPECT_TRUE(rig.issues.empty());
    EXPECT_EQ(sha256(locked + "/f"), sha256(rig.local + "/f"));
    EXPECT_EQ(shell("ls -A '" + locked + "'"), "f\n");
    EXPECT_EQ(report.bytes, 100'000);
}

// What is checked before anything is written: the destination, the names, the strategy.
TEST(SFTPUpload, TheDestinationTheNamesAndTheStrategyAreCheckedFirst)
{
    TransferRig rig;
    support::writeFile(rig.local + "/data", "d");
    support::writeFile(rig.dir / "file", "f");
    ::symlink(rig.remote.c_str(), (rig.dir / "link").c_str());
    const std::vector<std::pair<std::string, SorvelError>> destinations{
        {rig.dir / "missing", SorvelError::notFound(rig.dir / "missing")},
        {rig.dir / "file", SorvelError::notADirectory(rig.dir / "file")}};
    for (const auto& [destination, expected] : destinations) {
        try {
            rig.upload({item(rig.local + "/data")}, true, destination);
            ADD_FAILURE() << destination;
        } catch (const SorvelError& error) {
            EXPECT_EQ(error, expected);
        }
    }
    // A link to a folder is a folder to upload into.
    rig.upload({item(rig.local + "/data")}, true, rig.dir / "link");
    EXPECT_EQ(support::readFile(rig.remote + "/data"), "d");
    for (const char* name : {"..", "a/b"}) {
        EXPECT_THROW(rig.upload({item(rig.local + "/data", ConflictResolution::skip, name)}), SorvelError)
            << name;
    }
    EXPECT_THROW(rig.upload({item(rig.local + "/data", ConflictResolution::keepBoth)}, true, std::nullopt,
                            TransferStrategyKind::local),
                 SorvelError);
    EXPECT_EQ(shell("ls -A '" + rig.remote + "'"), "data\n");

    struct Case {
        TarPipeMode mode;
        std::optional<TransferStrategyKind> forced;
        std::string reason;
    };
    const std::vector<Case> cases{
        {TarPipeMode::never, std::nullopt, "tar mode is 'never'"},
        {TarPipeMode::automatic, std::nullopt, "tar pipe unavailable (no exec channel available)"},
        {TarPipeMode::always, std::nullopt, "tar pipe unavailable (no exec channel available)"},
        {TarPipeMode::automatic, TransferStrategyKind::tarPipe,
         "forced tar pipe not possible: no exec channel available"},
        {TarPipeMode::automatic, TransferStrategyKind::sequential, "forced sequential"},
    };
    for (const auto& c : cases) {
        TransferSettings settings;
        settings.tarMode = c.mode;
        SFTPTransferService service(rig.client, nullptr, settings);
        auto report = service.upload({item(rig.local + "/data", ConflictResolution::keepBoth)}, rig.remote,
                                     c.forced, {});
        ASSERT_TRUE(service.lastDecision()) << c.reason;
        EXPECT_EQ(service.lastDecision()->reason, c.reason);
        EXPECT_EQ(report.strategy, c.forced == TransferStrategyKind::sequential
                                       ? TransferStrategyKind::sequential
                                       : TransferStrategyKind::parallel);
    }
    // An item whose name is taken by an earlier one of the same upload, with replace or merge.
    rig.issues.clear();
    support::writeFile(rig.local + "/other", "o");
    auto report = rig.upload({item(rig.local + "/data", ConflictResolution::replace, "twice"),
                              item(rig.local + "/other", ConflictResolution::merge, "twice")});
    EXPECT_EQ(support::readFile(rig.remote + "/twice"), "d");
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_EQ(rig.issues[0].sourcePath, rig.local + "/other");
    EXPECT_EQ(report.items, 1);

    // A FIFO among the sources: reported and left out, the others go.
    rig.issues.clear();
    ASSERT_EQ(::mkfifo((rig.local + "/pipe").c_str(), 0644), 0);
    report = rig.upload({item(rig.local + "/pipe"), item(rig.local + "/other")});
    ASSERT_EQ(rig.issues.size(), 1u);
    EXPECT_EQ(rig.issues[0].stage, TransferIssue::Stage::scanSource);
    EXPECT_EQ(rig.issues[0].code, ENOTSUP);
    EXPECT_EQ(rig.issues[0].destinationPath, rig.remote + "/pipe");
    EXPECT_EQ(support::readFile(rig.remote + "/other"), "o");
}
