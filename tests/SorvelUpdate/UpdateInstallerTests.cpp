// The installer with real archives and tools: bsdtar unpacking a program folder, the entries a program
// folder never holds refused before anything is written, the staged copy's checks, the swap script run
// by /bin/sh against a process it must wait for, and a whole update from the local HTTPS server.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <future>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "SorvelBase/Settings/Settings.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelUpdate/Check/UpdateChecker.h"
#include "SorvelUpdate/Install/UpdateArchiveListing.h"
#include "SorvelUpdate/Install/UpdateInstaller.h"
#include "SorvelUpdate/Manifest/UpdateManifest.h"
#include "SorvelUpdate/Network/UpdateDownload.h"
#include "tests/SorvelUpdate/UpdateTestSupport.h"
#include "tests/Support/AsNobody.h"
#include "tests/Support/FuseVolume.h"
#include "tests/Support/KillLoop.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::update;
using namespace std::chrono_literals;
using sorvel::testing::Blocker;
using sorvel::testing::exists;
using sorvel::testing::makeProgramFolder;
using sorvel::testing::readFile;
using sorvel::testing::runTool;
using sorvel::testing::ScratchDir;
using sorvel::testing::writeFile;
using sorvel::testing::zipOf;
using Case = UpdateInstallError::Case;

namespace {

// A zip whose entries are exactly these (name, type, mode, data).
std::string craftedZip(const ScratchDir& scratch, const std::string& name, const nlohmann::json& entries)
{
    const auto spec = scratch / (name + ".json");
    writeFile(spec, entries.dump());
    const auto archive = scratch / name;
    const auto made = runTool(
        {"/usr/bin/python3", std::string(SORVEL_PEERS_DIR) + "/make_update_archive.py", archive, spec});
    if (made.status != 0) {
        throw std::runtime_error("archive: " + made.output);
    }
    ::unlink(spec.c_str());
    return archive;
}

std::vector<std::string> everythingBelow(const std::string& folder)
{
    const auto listed = runTool({"find", folder, "-mindepth", "1"});
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < listed.output.size()) {
        const auto end = listed.output.find('\n', start);
        paths.push_back(listed.output.substr(start, end - start));
        start = end == std::string::npos ? listed.output.size() : end + 1;
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

UpdateInstaller::SwapOutcome installedAs(const std::string& version)
{
    return {true, version, std::nullopt};
}

UpdateInstaller::SwapOutcome notInstalled(Case why, const std::string& text = {})
{
    return {false, {}, UpdateInstallError::make(why, text)};
}

UpdateInstallError installError(const std::function<void()>& body)
{
    return sorvel::testing::thrownBy<UpdateInstallError>(body);
}

mode_t modeOf(const std::string& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

int waitForExit(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's folder in its parent, and an update of it unpacked into a staging root beside it, which
// this process holds as the update manager does.
struct SwapSetup {
    ScratchDir scratch;
    std::string target = scratch / "Sorvel";
    std::string root = UpdateInstaller::stagingRootFor(target);
    UpdateInstaller::StagingRoot held = UpdateInstaller::StagingRoot::create(root);
    std::string staged;
    std::string helper = SORVEL_EXCHANGE_HELPER;

    SwapSetup()
    {
        makeProgramFolder(target, "2.4.0");
        ScratchDir build;
        makeProgramFolder(build / "Sorvel", "2.5.0");
        const auto archive = zipOf(build, "Sorvel-2.5.0.zip", {"Sorvel"});
        staged = UpdateInstaller::extractArchive(archive, root + "/extracted");
    }
    // The swap scheduled as the manager schedules it, which then lets its own hold on the root go.
    pid_t schedule(pid_t pid, bool relaunch = true)
    {
        const auto script =
            UpdateInstaller::scheduleSwapAndRelaunch(staged, held, target, pid, relaunch, helper);
        held.release();
        return script;
    }
    std::string runningVersion() const
    {
        return nlohmann::json::parse(readFile(target + "/version.json"))["version"].get<std::string>();
    }
};

} // namespace

TEST(UpdateInstallerExtraction, UnpacksTheFirstProgramFolderWithModesMasked)
{
    ScratchDir scratch;
    const auto archive = craftedZip(
        scratch, "update.zip",
        nlohmann::json::array({
            {{"name", ".Hidden/version.json"}, {"data", "{}"}},
            {{"name", "Another/readme"}, {"data", "no version file"}},
            {{"name", "Sorvel/"}, {"type", "dir"}, {"mode", "777"}},
            {{"name", "Sorvel/version.json"}, {"data", "{\"id\": \"vantrel.Sorvel\", \"version\": \"2.5\"}"}},
            {{"name", "Sorvel/sorvel"}, {"mode", "6777"}, {"data", "#!/bin/sh\n"}},
            {{"name", "Sorvel/lib/data"}, {"mode", "666"}, {"data", "d"}},
            {{"name", "Sorvel/lib/current"}, {"type", "symlink"}, {"mode", "777"}, {"data", "data"}},
            {{"name", "Sorvel/lib/up"}, {"type", "symlink"}, {"mode", "777"}, {"data", "../sorvel"}},
            {{"name", "Zorvel/version.json"}, {"data", "{}"}},
        }));
    const auto folder = scratch / "staging/extracted";
    const auto staged = UpdateInstaller::extractArchive(archive, folder);
    EXPECT_EQ(staged, folder + "/Sorvel");
    EXPECT_EQ(modeOf(staged + "/sorvel"), 0755u);
    EXPECT_EQ(modeOf(staged + "/lib/data"), 0644u);
    EXPECT_EQ(modeOf(staged), 0755u);
    EXPECT_EQ(readFile(staged + "/lib/current"), "d");
    EXPECT_NO_THROW(UpdateInstaller::validateStagedApp(staged, "2.5.0"));

    // Only the top level counts, hidden folders do not, and a folder needs the version file.
    ScratchDir other;
    const auto nested =
        craftedZip(other, "nested.zip",
                   nlohmann::json::array({{{"name", "release/Sorvel/version.json"}, {"data", "{}"}},
                                          {{"name", ".Sorvel/version.json"}, {"data", "{}"}},
                                          {{"name", "version.json"}, {"data", "{}"}}}));
    EXPECT_EQ(installError([&] { UpdateInstaller::extractArchive(nested, other / "out"); }).kind(),
              Case::appBundleNotFound);
    writeFile(other / "not.zip", "this is no archive");
    EXPECT_EQ(
        installError([&] { UpdateInstaller::extractArchive(other / "not.zip", other / "out2"); }).kind(),
        Case::extractionFailed);
}

TEST(UpdateInstallerExtraction, RefusesEntriesAProgramFolderNeverHoldsBeforeWritingAnything)
{
    const nlohmann::json folder = {{"name", "Sorvel/"}, {"type", "dir"}, {"mode", "755"}};
    const nlohmann::json versionFile = {{"name", "Sorvel/version.json"}, {"data", "{}"}};
    const auto link = [](const std::string& name, const std::string& target) {
        return nlohmann::json{{"name", name}, {"type", "symlink"}, {"mode", "777"}, {"data", target}};
    };
    struct Row {
        std::string what;
        std::vector<nlohmann::json> entries;
        std::string refused;
    };
    const std::vector<Row> cases{
        {"parent", {{{"name", "../x"}, {"data", "x"}}}, "../x"},
        {"inner parent", {{{"name", "Sorvel/../../y"}, {"data", "y"}}}, "Sorvel/../../y"},
        {"absolute", {{{"name", "/abs"}, {"data", "a"}}}, "/abs"},
        {"link outside", {link("Sorvel/etc", "../../etc")}, "Sorvel/etc"},
        {"absolute link", {link("Sorvel/passwd", "/etc/passwd")}, "Sorvel/passwd"},
        {"link to a sibling folder", {link("Sorvel/other", "../Other")}, "Sorvel/other"},
        {"link out through a link",
         {link("Sorvel/here", "."), link("Sorvel/out", "here/../..")},
         "Sorvel/out"},
        {"link at the top", {link("Sorvel2", "Sorvel")}, "Sorvel2"},
        {"write through a link",
         {link("Sorvel/lib", "data"), {{"name", "Sorvel/lib/x"}, {"data", "x"}}},
         "Sorvel/lib/x"},
        {"device", {{{"name", "Sorvel/null"}, {"type", "char"}, {"data", ""}}}, "Sorvel/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        auto entries = nlohmann::json::array({folder, versionFile});
        for (const auto& entry : c.entries) {
            entries.push_back(entry);
        }
        const auto archive = craftedZip(scratch, "evil.zip", entries);
        const auto error = installError([&] { UpdateInstaller::extractArchive(archive, scratch / "out"); });
        EXPECT_EQ(error, UpdateInstallError::make(UpdateInstallError::Case::unsafeArchiveEntry, c.refused));
        // Nothing was written, inside the folder or beside it.
        EXPECT_EQ(everythingBelow(scratch.path()),
                  (std::vector<std::string>{scratch / "evil.zip", scratch / "out"}));
    }

    // A FIFO, which only a tar archive can hold.
    ScratchDir scratch;
    ScratchDir source;
    ::mkdir((source / "Sorvel").c_str(), 0755);
    ::mkfifo((source / "Sorvel/pipe").c_str(), 0644);
    const auto tar = scratch / "fifo.tar";
    ASSERT_EQ(runTool({"bsdtar", "-c", "-f", tar, "-C", source.path(), "Sorvel"}).status, 0);
    EXPECT_EQ(installError([&] { UpdateInstaller::extractArchive(tar, scratch / "out"); }),
              UpdateInstallError::make(UpdateInstallError::Case::unsafeArchiveEntry, "Sorvel/pipe"));
    EXPECT_EQ(everythingBelow(scratch.path()),
              (std::vector<std::string>{scratch / "fifo.tar", scratch / "out"}));
}

TEST(UpdateInstallerValidation, AcceptsOnlyThisProgramInTheAnnouncedVersion)
{
    ScratchDir scratch;
    struct Row {
        std::string what;
        std::string versionFile;
        bool launcher;
        std::string expected;
        std::optional<UpdateInstallError::Case> error;
    };
    const std::vector<Row> cases{
        {"2.4 for 2.4.0", R"({"id": "vantrel.Sorvel", "version": "2.4"})", true, "2.4.0", std::nullopt},
        {"2.4.1", R"({"id": "vantrel.Sorvel", "version": "2.4.1"})", true, "2.4.0", Case::versionMismatch},
        {"2.4-beta", R"({"id": "vantrel.Sorvel", "version": "2.4-beta"})", true, "2.4",
         Case::versionMismatch},
        {"version as number", R"({"id": "vantrel.Sorvel", "version": 2.4})", true, "2.4",
         Case::versionMismatch},
        {"no version", R"({"id": "vantrel.Sorvel"})", true, "2.4", Case::versionMismatch},
        {"case of the id", R"({"id": "Vantrel.Sorvel", "version": "2.4"})", true, "2.4",
         Case::bundleIdentifierMismatch},
        {"no id", R"({"version": "2.4"})", true, "2.4", Case::bundleIdentifierMismatch},
        {"not an object", R"(["vantrel.Sorvel"])", true, "2.4", Case::appBundleNotFound},
        {"not JSON", "id=vantrel.Sorvel", true, "2.4", Case::appBundleNotFound},
        {"no launcher", R"({"id": "vantrel.Sorvel", "version": "2.4"})", false, "2.4",
         Case::appBundleNotFound},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto folder = scratch / ("case" + std::to_string(n++));
        ::mkdir(folder.c_str(), 0755);
        writeFile(folder + "/version.json", c.versionFile);
        if (c.launcher) {
            writeFile(folder + "/sorvel", "#!/bin/sh\n", 0755);
        }
        if (!c.error) {
            EXPECT_NO_THROW(UpdateInstaller::validateStagedApp(folder, c.expected));
        } else {
            EXPECT_EQ(installError([&] { UpdateInstaller::validateStagedApp(folder, c.expected); }).kind(),
                      *c.error);
        }
    }
    EXPECT_EQ(UpdateInstallError::make(Case::bundleIdentifierMismatch).errorDescription(),
              "The downloaded app does not match Sorvel\u2019s bundle identifier.");
}

TEST(UpdateInstallerSwap, WaitsForTheProgramThenSwapsRelaunchesAndDropsTheBackupAtTheNextStart)
{
    SwapSetup setup;
    Blocker program;
    const auto script = setup.schedule(program.pid());
    // While the program runs nothing moves.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(setup.runningVersion(), "2.4.0");
    program.release();
    EXPECT_EQ(waitForExit(script), 0);
    EXPECT_EQ(setup.runningVersion(), "2.5.0");
    // The new launcher ran; the previous copy waits in the staging root until the new one has started.
    const auto launched = setup.scratch / "launched";
    for (int i = 0; i < 500 && readFile(launched).empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(readFile(launched), "2.5.0\n");
    EXPECT_TRUE(exists(setup.root + "/previous/version.json"));

    EXPECT_EQ(UpdateInstaller::settlePreviousSwap(setup.target), installedAs("2.5.0"));
    EXPECT_FALSE(exists(setup.root));
    EXPECT_EQ(everythingBelow(setup.scratch.path()).size(), 4u); // the folder, its two files, the note
    EXPECT_EQ(UpdateInstaller::settlePreviousSwap(setup.target), std::nullopt);
}

TEST(UpdateInstallerSwap, AFailedMoveKeepsTheProgramAndIsToldAtTheNextLaunch)
{
    SwapSetup setup;
    Blocker program;
    const auto script = setup.schedule(program.pid());
    // The staged copy goes while the script waits, so its move into place fails.
    ASSERT_EQ(::rename(setup.staged.c_str(), (setup.scratch / "elsewhere").c_str()), 0);
    program.release();
    EXPECT_EQ(waitForExit(script), 1);
    EXPECT_EQ(setup.runningVersion(), "2.4.0");
    EXPECT_FALSE(exists(setup.scratch / "launched"));

    EXPECT_EQ(UpdateInstaller::settlePreviousSwap(setup.target), notInstalled(Case::swapMoveIntoPlaceFailed));
    EXPECT_FALSE(exists(setup.root));
    EXPECT_EQ(UpdateInstaller::settlePreviousSwap(setup.target), std::nullopt);
}

TEST(UpdateInstallerSwap, KeepsAPreviousCopyThatCouldNotBePutBackAndSaysWhereItIs)
{
    ScratchDir scratch;
    const auto target = scratch / "Sorvel";
    const auto interrupted = UpdateInstaller::stagingRootFor(target);
    const auto failed = UpdateInstaller::stagingRootFor(target);
    for (const auto& root : {interrupted, failed}) {
        ::mkdir(root.c_str(), 0700);
        makeProgramFolder(root + "/previous", "2.4.0");
    }
    writeFile(failed + "/swap-failed", "restoreFailed\n");
    // Not ours: a name of the same form without a UUID.
    ::mkdir((scratch / ".Sorvel-update-mine").c_str(), 0755);

    const auto first = UpdateInstaller::settlePreviousSwap(target);
    ASSERT_TRUE(first && first->failure);
    EXPECT_EQ(first->failure->kind(), Case::swapRestoreFailed);
    EXPECT_TRUE(exists(interrupted + "/previous/sorvel"));
    EXPECT_TRUE(exists(failed + "/previous/sorvel"));
    EXPECT_TRUE(exists(scratch / ".Sorvel-update-mine"));
}

TEST(UpdateInstallerSwap, QuotesPathsForTheShellAndRelaunchesOnlyWhenAsked)
{
    const auto script = UpdateInstaller::buildSwapScript(42, "/tmp/it's/extracted/Sorvel", "/opt/it's/Sorvel",
                                                         "/opt/it's/.Sorvel-update-X", false);
    EXPECT_NE(script.find("PID=42\n"), std::string::npos);
    EXPECT_NE(script.find("TARGET='/opt/it'\\''s/Sorvel'\n"), std::string::npos);
    EXPECT_NE(script.find("BACKUP='/opt/it'\\''s/.Sorvel-update-X/previous'\n"), std::string::npos);
    EXPECT_TRUE(script.ends_with("\n:"));
    EXPECT_EQ(script.find("xattr"), std::string::npos);
    EXPECT_TRUE(UpdateInstaller::buildSwapScript(1, "/a", "/b", "/c", true)
                    .ends_with("\nexec \"$TARGET\"/sorvel 3>&-"));
    // What the shell makes of a quoted name is the name.
    const auto echoed =
        runTool({"/bin/sh", "-c", "printf %s " + UpdateInstaller::shellQuoted("it's $HOME `x` \"q\"")});
    EXPECT_EQ(echoed.output, "it's $HOME `x` \"q\"");
}

TEST(UpdateInstallerSwap, RefusesATargetItCannotWrite)
{
    SwapSetup setup;
    // As root nothing is refused: the check runs as nobody, who cannot reach the scratch folder.
    const auto answer = sorvel::testing::asNobody([&] {
        try {
            UpdateInstaller::scheduleSwapAndRelaunch(setup.staged, setup.held, setup.target, 1, false, "");
            return 0;
        } catch (const UpdateInstallError& error) {
            return error == UpdateInstallError::make(Case::targetNotWritable, setup.scratch.path()) ? 1 : 2;
        } catch (...) {
            return 3;
        }
    });
    if (::geteuid() == 0) {
        EXPECT_EQ(answer, 1);
    }
    EXPECT_EQ(UpdateInstallError::make(Case::targetNotWritable, "/opt").errorDescription(),
              "Cannot write to /opt. Move Sorvel to a folder you can write to or check folder permissions.");
}

TEST(UpdateInstallerOwnership, LeavesCopiesOfTheSystemsPackagesAlone)
{
    ScratchDir scratch;
    // dpkg itself answers for its own files.
    EXPECT_EQ(installError([] { UpdateInstaller::checkReplaceable("/usr/bin/dpkg-query"); }),
              UpdateInstallError::make(Case::installedByPackageManager, "dpkg"));
    EXPECT_NO_THROW(UpdateInstaller::checkReplaceable(scratch / "sorvel"));
    // A stand-in for a packaged copy of the program.
    const auto standIn = scratch / "dpkg-query";
    writeFile(standIn, "#!/bin/sh\necho \"sorvel: $2\"\n", 0755);
    const auto error =
        installError([&] { UpdateInstaller::checkReplaceable("/opt/Sorvel/sorvel", standIn); });
    EXPECT_EQ(error, UpdateInstallError::make(Case::installedByPackageManager, "sorvel"));
    EXPECT_EQ(error.errorDescription(),
              "This copy of Sorvel was installed by the system\u2019s package manager "
              "(sorvel). Update it through the system\u2019s software updates.");
    writeFile(standIn, "#!/bin/sh\necho \"dpkg-query: no path found matching pattern $2\" >&2\nexit 1\n",
              0755);
    EXPECT_NO_THROW(UpdateInstaller::checkReplaceable("/opt/Sorvel/sorvel", standIn));
    EXPECT_NO_THROW(UpdateInstaller::checkReplaceable("/opt/Sorvel/sorvel", scratch / "missing-tool"));
}

TEST(UpdateInstallerOwnership, FindsTheProgramFolderBesideOrAboveTheExecutable)
{
    ScratchDir scratch;
    makeProgramFolder(scratch / "Sorvel", "2.4.0");
    ::mkdir((scratch / "Sorvel/bin").c_str(), 0755);
    EXPECT_EQ(UpdateInstaller::programFolder(scratch / "Sorvel/sorvel"), scratch / "Sorvel");
    EXPECT_EQ(UpdateInstaller::programFolder(scratch / "Sorvel/bin/sorvel"), scratch / "Sorvel");
    EXPECT_EQ(UpdateInstaller::programFolder(scratch / "sorvel"), std::nullopt);
    EXPECT_FALSE(UpdateInstaller::runningExecutable().empty());
    const auto root = UpdateInstaller::stagingRootFor(scratch / "Sorvel");
    EXPECT_TRUE(root.starts_with(scratch / ".Sorvel-update-"));
    EXPECT_EQ(root.size(), (scratch / ".Sorvel-update-").size() + 36);
}

TEST(UpdateInstallerEndToEnd, AnUpdateFromTheServerReplacesAPortableCopyAndRelaunchesIt)
{
    // The release: a program folder packed by zip, its manifest signed by the project's tool.
    sorvel::testing::LocalUpdateServer server;
    ScratchDir release;
    makeProgramFolder(release / "Sorvel", "2.5.0");
    const auto archive = zipOf(release, "Sorvel-2.5.0.zip", {"Sorvel"});
    ASSERT_EQ(::rename(archive.c_str(), (server.folder() + "/Sorvel-2.5.0.zip").c_str()), 0);
    const sorvel::testing::UpdateSigningKey key(release.path());
    server.put("manifest.json", key.sign(server.folder() + "/Sorvel-2.5.0.zip", "2.5.0", 130,
                                         server.url("/files/Sorvel-2.5.0.zip")));

    // The portable copy that runs, and what the update manager does for it, step by step.
    ScratchDir installed;
    const auto target = installed / "Sorvel";
    makeProgramFolder(target, "2.4.0");
    SettingsStore settings{release / "Sorvel.conf"};
    const UpdateCheckPolicy policy{std::make_shared<UserDefaultsUpdatePreferences>(settings, true), 86400};
    const UpdateChecker checker{
        server.url("/files/manifest.json"), "2.4.0", 120, key.verifier(), policy, server.session()};
    const auto outcome = checker.check(true, std::chrono::system_clock::now());
    ASSERT_EQ(outcome.kind, UpdateCheckOutcome::Kind::available);
    const auto& manifest = *outcome.manifest;
    ASSERT_NO_THROW(UpdateInstaller::checkReplaceable(target + "/sorvel"));
    auto root = UpdateInstaller::StagingRoot::create(UpdateInstaller::stagingRootFor(target));
    const auto download = root.path() + "/Sorvel-2.5.0.zip";
    UpdateDownload::download(manifest.downloadUrl, download, manifest.size, "Sorvel/2.4.0", server.session(),
                             {});
    ASSERT_NO_THROW(key.verifier().verifyArchive(download, manifest.sha256));
    const auto staged = UpdateInstaller::extractArchive(download, root.path() + "/extracted");
    ASSERT_NO_THROW(UpdateInstaller::validateStagedApp(staged, manifest.version));
    Blocker program;
    const auto script = UpdateInstaller::scheduleSwapAndRelaunch(staged, root, target, program.pid(), true,
                                                                 SORVEL_EXCHANGE_HELPER);
    root.release();
    program.release();
    EXPECT_EQ(waitForExit(script), 0);

    // The new copy stands in the old one's place and was started; its first launch clears the rest.
    EXPECT_EQ(nlohmann::json::parse(readFile(target + "/version.json"))["version"], "2.5.0");
    const auto launched = installed / "launched";
    for (int i = 0; i < 500 && readFile(launched).empty(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(readFile(launched), "2.5.0\n");
    EXPECT_EQ(UpdateInstaller::settlePreviousSwap(target), installedAs("2.5.0"));
    EXPECT_EQ(everythingBelow(installed.path()),
              (std::vector<std::string>{installed / "Sorvel", installed / "Sorvel/sorvel",
                                        installed / "Sorvel/version.json", launched}));
}

namespace {

// Two releases of a program folder with more than the version file in them, so that a copy cut short
// or mixed from both would show in its tree hash.
void makeRelease(const std::string& folder, const std::string& version)
{
    makeProgramFolder(folder, version);
    ::mkdir((folder + "/lib").c_str(), 0755);
    writeFile(folder + "/lib/data", std::string(200000, version.back()));
    ::symlink("data", (folder + "/lib/current").c_str());
}

// A process id that names no process: a child that has ended and been reaped.
pid_t endedProcess()
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// The two releases and where a swap of one by the other happens: `prepare` puts the old one at the
// program's path and the new one in a fresh staging root, ready for the script.
struct KilledSwap {
    ScratchDir scratch;
    std::string target = scratch / "Sorvel";
    std::string root = UpdateInstaller::stagingRootFor(target);
    std::string staged = root + "/extracted/Sorvel";
    sorvel::testing::TreeHash oldTree;
    sorvel::testing::TreeHash newTree;
    pid_t awaited = endedProcess();

    KilledSwap()
    {
        makeRelease(scratch / "old", "2.4.0");
        makeRelease(scratch / "new", "2.5.0");
        oldTree = sorvel::testing::treeHash(scratch / "old");
        newTree = sorvel::testing::treeHash(scratch / "new");
    }
    void prepare() const
    {
        ScratchDir::removeTree(target);
        ScratchDir::removeTree(root);
        EXPECT_EQ(runTool({"cp", "-a", scratch / "old", target}).status, 0);
        ::mkdir(root.c_str(), 0700);
        ::mkdir((root + "/extracted").c_str(), 0700);
        EXPECT_EQ(runTool({"cp", "-a", scratch / "new", staged}).status, 0);
        UpdateInstaller::prepareSwap(staged, root, target, awaited, SORVEL_EXCHANGE_HELPER);
    }
};

} // namespace

// SIGKILL at random points of the swap, the script and the tools it runs ended at once as by a crash:
// the program's path holds a whole copy after every run, and the next launch says which.
TEST(UpdateInstallerSwap, AKillAtAnyPointLeavesAWholeCopyAndTheNextLaunchSaysWhichOne)
{
    sorvel::testing::adoptOrphans();
    const KilledSwap swap;
    const auto& [scratch, target, root, staged, oldTree, newTree, awaited] = swap;
    ASSERT_NE(oldTree, newTree);
    const auto prepare = [&] { swap.prepare(); };
    int installedRuns = 0;
    int interruptedRuns = 0;
    const auto examine = [&](bool killed) {
        const auto tree = sorvel::testing::treeHash(target);
        const bool isNew = tree == newTree;
        EXPECT_TRUE(isNew || tree == oldTree) << "the program's path holds neither copy whole";
        EXPECT_TRUE(isNew || killed) << "a swap that ran to its end did not install";
        const auto told = UpdateInstaller::settlePreviousSwap(target);
        if (isNew) {
            EXPECT_EQ(told, installedAs("2.5.0"));
            ++installedRuns;
        } else {
            EXPECT_EQ(told, notInstalled(Case::swapInterrupted));
            ++interruptedRuns;
        }
        // The next launch cleared the rest and left the program as it stood.
        EXPECT_FALSE(exists(root));
        EXPECT_EQ(sorvel::testing::treeHash(target), tree);
    };
    const auto script = UpdateInstaller::buildSwapScript(awaited, staged, target, root, false);
    const auto result = sorvel::testing::killLoop({"/bin/sh", "-c", script}, 30, prepare, examine, true);
    EXPECT_EQ(result.runs, 30);
    RecordProperty("killed", result.killed);
    RecordProperty("installed", installedRuns);
    RecordProperty("interrupted", interruptedRuns);
    EXPECT_TRUE(sorvel::testing::noChildrenLeft());
}

// SIGKILL at each step of the swap in turn: every tool the script runs (the exchange helper, each move)
// is stopped short of it with the script, or killed itself once its work is done (the script goes on
// and takes the step for failed), or ended with the script right after its work; on a volume that
// exchanges and on one that refuses to, and after each step's real failure (which leads the script to
// its other steps: putting the previous copy back). After each run the next launch tells what stands
// at the program's path: the new version whole, or the previous one whole and not installed, or,
// between the two moves where no exchange is had, nothing there and the previous copy kept where it
// says.
TEST(UpdateInstallerSwap, AKillAtEachStepOfTheSwapEndsWithAWholeCopyAndTheSentenceForIt)
{
    const KilledSwap swap;
    const auto& [scratch, target, root, staged, oldTree, newTree, awaited] = swap;
    const auto steps = scratch / "steps";
    ::mkdir(steps.c_str(), 0700);
    // Each tool of the script runs through this: it counts the steps and, at step KILL_AT, kills the
    // script before the tool runs ("before"), or kills itself ("tool") or the script and itself
    // ("script") after the tool's work; step FAIL_AT fails without doing anything.
    writeFile(steps + "/step",
              "#!/bin/sh\n"
              "tool=$1; shift\n"
              "n=$(( $(cat \"$STEPS/count\") + 1 )); echo $n > \"$STEPS/count\"\n"
              "if [ $n = \"$KILL_AT\" ] && [ \"$KILL_MODE\" = before ]; then kill -KILL $PPID $$; fi\n"
              "if [ $n = \"$FAIL_AT\" ]; then status=1\n"
              "elif [ \"$tool\" = refuse ]; then status=3; else \"$tool\" \"$@\"; status=$?; fi\n"
              "if [ $n = \"$KILL_AT\" ] && [ \"$KILL_MODE\" = tool ]; then kill -KILL $$; fi\n"
              "if [ $n = \"$KILL_AT\" ] && [ \"$KILL_MODE\" = script ]; then kill -KILL $PPID $$; fi\n"
              "exit $status\n",
              0755);
    const auto script = UpdateInstaller::buildSwapScript(awaited, staged, target, root, false);
    // The script's moves go through the counter; the tool stays the one the script names.
    std::string counted;
    for (std::size_t at = 0;;) {
        const auto found = script.find("/bin/mv ", at);
        counted += script.substr(at, found - at);
        if (found == std::string::npos) {
            break;
        }
        counted += "\"$STEPS/step\" /bin/mv ";
        at = found + 8;
    }
    ASSERT_NE(counted, script);

    // One run: the tools counted, step `failAt` failing and step `killAt` killed as `mode` says (0 for
    // none); the steps the run reached.
    const auto run = [&](bool exchanges, int failAt, int killAt, const std::string& mode) {
        swap.prepare();
        // The helper the script finds is the counter, running the real one or refusing.
        const auto helper = root + "/sorvel-exchange";
        EXPECT_EQ(::rename(helper.c_str(), (steps + "/exchange").c_str()), 0);
        writeFile(helper,
                  "#!/bin/sh\nexec \"$STEPS/step\" " +
                      std::string(exchanges ? "\"$STEPS/exchange\"" : "refuse") + " \"$@\"\n",
                  0755);
        writeFile(steps + "/count", "0");
        runTool({"/usr/bin/env", "STEPS=" + steps, "FAIL_AT=" + std::to_string(failAt),
                 "KILL_AT=" + std::to_string(killAt), "KILL_MODE=" + mode, "/bin/sh", "-c", counted});
        return std::stoi(readFile(steps + "/count"));
    };
    const auto examine = [&](bool exchanges) {
        const auto tree = sorvel::testing::treeHash(target);
        const auto told = UpdateInstaller::settlePreviousSwap(target);
        ASSERT_TRUE(told.has_value());
        if (tree == newTree) {
            EXPECT_EQ(told, installedAs("2.5.0"));
            EXPECT_FALSE(exists(root));
        } else if (tree == oldTree) {
            ASSERT_TRUE(told->failure);
            EXPECT_FALSE(told->installed);
            EXPECT_NE(told->failure->kind(), Case::swapRestoreFailed) << told->description();
            EXPECT_FALSE(exists(root));
        } else {
            EXPECT_FALSE(exchanges) << "an exchange left the program's path without a whole copy";
            EXPECT_FALSE(exists(target));
            const auto backup = UpdateInstaller::backupPath(root);
            EXPECT_EQ(told, notInstalled(Case::swapRestoreFailed, backup));
            EXPECT_EQ(sorvel::testing::treeHash(backup), oldTree);
        }
    };

    for (const bool exchanges : {true, false}) {
        const int taken = run(exchanges, 0, 0, "none");
        examine(exchanges);
        EXPECT_EQ(taken, exchanges ? 2 : 3);
        for (int failAt = 0; failAt <= taken; ++failAt) {
            for (int killAt = 1;; ++killAt) {
                int reached = 0;
                for (const char* mode : {"before", "tool", "script"}) {
                    SCOPED_TRACE(std::string(exchanges ? "exchanging" : "refusing") +
                                 (failAt > 0 ? ", step " + std::to_string(failAt) + " failing" : "") +
                                 ", step " + std::to_string(killAt) + " killed " + mode);
                    reached = std::max(reached, run(exchanges, failAt, killAt, mode));
                    examine(exchanges);
                }
                // Every step the script takes has been killed at, each way.
                if (reached < killAt) {
                    break;
                }
            }
        }
    }
}

namespace {

constexpr const char* underWaySentence = "An update is being installed.";
constexpr const char* updatedSentence = "Sorvel was updated to version 2.5.0.";

// A second launch of the program in a process of its own: it settles the earlier updates beside
// `target` as every launch does, and answers what it would tell ("-" for nothing).
std::string secondLaunch(const std::string& target)
{
    return sorvel::testing::trimmedOutput(runTool({SORVEL_SETTLE_DRIVER, target}).output);
}

std::string toldAt(const std::string& target)
{
    const auto told = UpdateInstaller::settlePreviousSwap(target);
    return told ? told->description() : "-";
}

// A release with `files` files more, a hundred to a folder, so that copying or removing it takes a while.
void makeLargeRelease(const std::string& folder, const std::string& version, int files)
{
    makeRelease(folder, version);
    ::mkdir((folder + "/share").c_str(), 0755);
    for (int i = 0; i < files; ++i) {
        const auto sub = folder + "/share/" + std::to_string(i / 100);
        if (i % 100 == 0) {
            ::mkdir(sub.c_str(), 0755);
        }
        writeFile(sub + "/" + std::to_string(i), version + "/" + std::to_string(i));
    }
}

} // namespace

// A second launch while the swap is scheduled, on program folders of 300 and 20,000 files: while the
// script waits for the program to end, it leaves the update to the script and says it is being
// installed; started as the program ends, or while the script exchanges the folders, it waits for the
// swap and tells it (or leaves it to the next launch). After each, the new copy stands whole at the
// program's path and the launches said so.
TEST(UpdateInstallerSwap, ASecondLaunchDuringTheSwapLeavesItToTheScriptAndTellsWhatStands)
{
    enum class Moment { whileItWaits, asTheProgramEnds, whileItExchanges };
    for (const int files : {300, 20000}) {
        ScratchDir scratch;
        makeLargeRelease(scratch / "old", "2.4.0", files);
        makeLargeRelease(scratch / "new", "2.5.0", files);
        const auto newTree = sorvel::testing::treeHash(scratch / "new");
        // The exchange helper, slowed: it says when it starts and waits a second before the exchange.
        const auto exchanging = scratch / "exchanging";
        const auto slowHelper = scratch / "slow-exchange";
        writeFile(slowHelper,
                  "#!/bin/sh\n: > " + UpdateInstaller::shellQuoted(exchanging) + "\n/bin/sleep 1\nexec " +
                      UpdateInstaller::shellQuoted(SORVEL_EXCHANGE_HELPER) + " \"$@\"\n",
                  0755);
        const auto target = scratch / "Sorvel";
        for (const auto moment : {Moment::whileItWaits, Moment::asTheProgramEnds, Moment::whileItExchanges}) {
            SCOPED_TRACE(std::to_string(files) + " files, " +
                         (moment == Moment::whileItWaits       ? "while the script waits"
                          : moment == Moment::asTheProgramEnds ? "as the program ends"
                                                               : "while the script exchanges"));
            ScratchDir::removeTree(target);
            ::unlink(exchanging.c_str());
            // Copies made of links to the releases' files: quick, and the swap only moves names.
            ASSERT_EQ(runTool({"cp", "-al", scratch / "old", target}).status, 0);
            auto root = UpdateInstaller::StagingRoot::create(UpdateInstaller::stagingRootFor(target));
            const auto staged = root.path() + "/extracted/Sorvel";
            ::mkdir((root.path() + "/extracted").c_str(), 0700);
            ASSERT_EQ(runTool({"cp", "-al", scratch / "new", staged}).status, 0);
            Blocker program;
            const auto script = UpdateInstaller::scheduleSwapAndRelaunch(
                staged, root, target, program.pid(), false,
                moment == Moment::whileItExchanges ? slowHelper : std::string(SORVEL_EXCHANGE_HELPER));
            root.release();

            std::string second;
            switch (moment) {
            case Moment::whileItWaits:
                second = secondLaunch(target);
                program.release();
                break;
            case Moment::asTheProgramEnds: {
                auto launch = std::async(std::launch::async, [&] { return secondLaunch(target); });
                program.release();
                second = launch.get();
                break;
            }
            case Moment::whileItExchanges:
                program.release();
                for (int i = 0; i < 3000 && !exists(exchanging); ++i) {
                    std::this_thread::sleep_for(10ms);
                }
                ASSERT_TRUE(exists(exchanging));
                second = secondLaunch(target);
                break;
            }
            EXPECT_EQ(waitForExit(script), 0);
            const auto next = toldAt(target);
            const auto stands = sorvel::testing::treeHash(target);
            EXPECT_TRUE(stands == newTree) << "the program's path holds " << stands.size()
                                           << " entries, not the new copy's " << newTree.size();
            if (moment == Moment::whileItWaits) {
                EXPECT_EQ(second, underWaySentence);
                EXPECT_EQ(next, updatedSentence);
            } else if (moment == Moment::whileItExchanges) {
                EXPECT_EQ(second, updatedSentence);
                EXPECT_EQ(next, "-");
            } else {
                EXPECT_TRUE((second == underWaySentence && next == updatedSentence) ||
                            (second == updatedSentence && next == "-"))
                    << second << " / " << next;
            }
            EXPECT_FALSE(exists(root.path()));
        }
    }
}

// Two launches at once, as when the program is started twice: one settles the swap that was made and
// tells it, the other finds the root held by it and says nothing; neither takes it apart under the other.
TEST(UpdateInstallerSwap, TwoLaunchesAtOnceSettleARootOnce)
{
    ScratchDir scratch;
    const auto target = scratch / "Sorvel";
    makeRelease(target, "2.5.0");
    const auto root = UpdateInstaller::stagingRootFor(target);
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    makeLargeRelease(UpdateInstaller::backupPath(root), "2.4.0", 20000);
    writeFile(root + "/staged-version", "2.5.0");
    writeFile(root + "/awaited-pid", std::to_string(endedProcess()));
    writeFile(root + "/swapped", "");
    auto first = std::async(std::launch::async, [&] { return secondLaunch(target); });
    auto second = std::async(std::launch::async, [&] { return secondLaunch(target); });
    EXPECT_EQ((std::multiset<std::string>{first.get(), second.get()}),
              (std::multiset<std::string>{"-", updatedSentence}));
    EXPECT_FALSE(exists(root));
    EXPECT_EQ(nlohmann::json::parse(readFile(target + "/version.json"))["version"], "2.5.0");
}

// The swap script killed while it waits, as by a crash: the lock it held went with it, and the next
// launch settles its root as an installation that was interrupted, the previous copy in place. While
// it ran, a launch left the root to it.
TEST(UpdateInstallerSwap, TheLockOfAKilledScriptIsFreeForTheNextLaunch)
{
    SwapSetup setup;
    Blocker program;
    const auto script = setup.schedule(program.pid(), false);
    EXPECT_EQ(secondLaunch(setup.target), underWaySentence);
    EXPECT_TRUE(exists(setup.staged + "/version.json"));
    ASSERT_EQ(::kill(script, SIGKILL), 0);
    EXPECT_EQ(waitForExit(script), -1);
    EXPECT_EQ(secondLaunch(setup.target), notInstalled(Case::swapInterrupted).description());
    EXPECT_FALSE(exists(setup.root));
    EXPECT_EQ(setup.runningVersion(), "2.4.0");
}

// The program the script starts settles the update at its launch, as every launch does: the script's
// lock is not passed on to it, so it finds the swap made and says so.
TEST(UpdateInstallerSwap, TheRelaunchedProgramSettlesTheUpdateThatStartedIt)
{
    SwapSetup setup;
    writeFile(setup.staged + "/sorvel",
              "#!/bin/sh\nexec " + UpdateInstaller::shellQuoted(SORVEL_SETTLE_DRIVER) +
                  " \"$(dirname \"$0\")\" > \"$(dirname \"$0\")/../launched\"\n",
              0755);
    Blocker program;
    const auto script = setup.schedule(program.pid());
    program.release();
    // The script becomes the launcher, which becomes the launch's settling.
    EXPECT_EQ(waitForExit(script), 0);
    EXPECT_EQ(readFile(setup.scratch / "launched"), std::string(updatedSentence) + "\n");
    EXPECT_FALSE(exists(setup.root));
    EXPECT_EQ(setup.runningVersion(), "2.5.0");
}

// Where a program runs from, by its executable's path: its program folder; and for a copy in a staging
// root (moved there by the swap, as /proc/self/exe then says, or unpacked there), the program folder
// beside the root, also once the root is removed. A name that is no staging root's is an ordinary folder.
TEST(UpdateInstallerSwap, ACopyInsideAStagingRootBelongsToTheProgramFolderBesideIt)
{
    ScratchDir scratch;
    const auto target = scratch / "Sorvel";
    makeProgramFolder(target, "2.4.0");
    const auto root = UpdateInstaller::stagingRootFor(target);
    makeProgramFolder(scratch / ".Sorvel-update-later", "2.4.0");
    using Place = UpdateInstaller::ProgramPlace;
    const std::vector<std::pair<std::string, std::optional<Place>>> rows{
        {target + "/sorvel", Place{target, "sorvel", std::nullopt}},
        {root + "/previous/sorvel", Place{target, "sorvel", root}},
        {root + "/previous/sorvel (deleted)", Place{target, "sorvel", root}},
        {root + "/extracted/Sorvel/sorvel", Place{target, "sorvel", root}},
        {root + "/previous/bin/sorvel", Place{target, "bin/sorvel", root}},
        {root + "/elsewhere/sorvel", std::nullopt},
        {root + "/sorvel", std::nullopt},
        {scratch / ".Sorvel-update-later/sorvel",
         Place{scratch / ".Sorvel-update-later", "sorvel", std::nullopt}},
        {scratch / "build/sorvel", std::nullopt},
    };
    for (const auto& [executable, place] : rows) {
        SCOPED_TRACE(executable);
        EXPECT_EQ(UpdateInstaller::programPlace(executable), place);
    }
    // A copy inside a staging root may not update itself: an update would go into that root.
    const auto refused = installError([&] { UpdateInstaller::checkReplaceable(root + "/previous/sorvel"); });
    EXPECT_EQ(refused, UpdateInstallError::make(Case::runsFromStagingRoot, root));
}

// exFAT through FUSE has no exchange: the probe says so, the script moves the folders one after the
// other, and the update is still installed and told.
TEST(UpdateInstallerSwap, OnAVolumeWithoutExchangeTheProbeSaysSoAndTheTwoMovesInstall)
{
    sorvel::testing::FuseVolume volume;
    ASSERT_TRUE(volume.ready()) << volume.failure();
    const auto target = volume / "Sorvel";
    makeProgramFolder(target, "2.4.0");
    EXPECT_TRUE(UpdateInstaller::volumeRefusesExchangeBeside(target));
    // The probe leaves nothing beside the program.
    EXPECT_EQ(everythingBelow(volume.path()),
              (std::vector<std::string>{target, target + "/sorvel", target + "/version.json"}));
    ScratchDir local;
    EXPECT_FALSE(UpdateInstaller::volumeRefusesExchangeBeside(local / "Sorvel"));
    EXPECT_EQ(platform::exchangeItems(volume / "Sorvel", volume / "missing"), ENOENT);

    auto held = UpdateInstaller::StagingRoot::create(UpdateInstaller::stagingRootFor(target));
    const auto root = held.path();
    makeProgramFolder(root + "/Sorvel", "2.5.0");
    Blocker program;
    const auto script = UpdateInstaller::scheduleSwapAndRelaunch(
        root + "/Sorvel", held, target, program.pid(), false, SORVEL_EXCHANGE_HELPER);
    held.release();
    program.release();
    EXPECT_EQ(waitForExit(script), 0);
    EXPECT_EQ(nlohmann::json::parse(readFile(target + "/version.json"))["version"], "2.5.0");
    EXPECT_TRUE(exists(UpdateInstaller::backupPath(root) + "/version.json"));
    EXPECT_EQ(UpdateInstaller::settlePreviousSwap(target), installedAs("2.5.0"));
    EXPECT_FALSE(exists(root));
}

// What the next launch tells, by the version at the program's path against the staged one, for each
// point a swap can stop at: the exchange's script, and the script of earlier versions that only moves
// (which has no record of the staged version), whose roots the first launch after it settles. A mark
// the script wrote after a step it took for failed (its tool killed once the work was done) does not
// outweigh what stands at the path.
TEST(UpdateInstallerSwap, TheNextLaunchTellsEachOutcomeByTheVersionAtTheProgramsPath)
{
    struct Row {
        std::string what;
        std::optional<std::string> atTarget; // the copy at the program's path
        std::optional<std::string> recorded; // the staged version the exchange's script recorded
        std::optional<std::string> waiting;  // a copy still in "extracted"
        std::optional<std::string> previous; // the copy in the backup
        bool swapped;
        std::optional<UpdateInstaller::SwapOutcome> told;
        std::string kept = {};                // where the previous copy stays, below the root
        std::optional<std::string> mark = {}; // what the script wrote in swap-failed
    };
    const std::vector<Row> rows{
        {"exchanged and marked", "2.5.0", "2.5.0", std::nullopt, "2.4.0", true, installedAs("2.5.0")},
        {"exchanged, previous not yet moved", "2.5.0", "2.5.0", "2.4.0", std::nullopt, false,
         installedAs("2.5.0")},
        {"a version written shorter", "2.5", "2.5.0", std::nullopt, "2.4.0", false, installedAs("2.5")},
        {"ended before the exchange", "2.4.0", "2.5.0", "2.5.0", std::nullopt, false,
         notInstalled(Case::swapInterrupted)},
        {"moved aside on a volume without exchange", std::nullopt, "2.5.0", "2.5.0", "2.4.0", false,
         notInstalled(Case::swapRestoreFailed, "previous"), "previous"},
        {"earlier script: moved in, not marked", "2.5.0", std::nullopt, std::nullopt, "2.4.0", false,
         installedAs("2.5.0")},
        {"earlier script: moved in and marked", "2.5.0", std::nullopt, std::nullopt, "2.4.0", true,
         installedAs("2.5.0")},
        {"earlier script: between its moves", std::nullopt, std::nullopt, "2.5.0", "2.4.0", false,
         notInstalled(Case::swapRestoreFailed, "previous"), "previous"},
        // Nothing says the swap was ever scheduled: the program ended while it downloaded or unpacked.
        {"never scheduled", "2.4.0", std::nullopt, "2.5.0", std::nullopt, false, std::nullopt},
        {"exchanged, the helper killed before it could tell", "2.5.0", "2.5.0", "2.4.0", std::nullopt, false,
         installedAs("2.5.0"), "", "moveIntoPlaceFailed"},
        {"moved aside, the move killed before it could tell", std::nullopt, "2.5.0", "2.5.0", "2.4.0", false,
         notInstalled(Case::swapRestoreFailed, "previous"), "previous", "moveAsideFailed"},
        {"moved in, the move killed before it could tell, the put-back refused", "2.5.0", "2.5.0",
         std::nullopt, "2.4.0", false, installedAs("2.5.0"), "", "restoreFailed"},
        {"put back, the move killed before it could tell", "2.4.0", "2.5.0", "2.5.0", std::nullopt, false,
         notInstalled(Case::swapMoveIntoPlaceFailed), "", "restoreFailed"},
        {"a failed move told", "2.4.0", "2.5.0", "2.5.0", std::nullopt, false,
         notInstalled(Case::swapMoveIntoPlaceFailed), "", "moveIntoPlaceFailed"},
        {"nothing at the path, the exchange's previous copy still in extracted", std::nullopt, "2.5.0", "2.4.0",
         std::nullopt, false, notInstalled(Case::swapRestoreFailed, "extracted/Sorvel"), "extracted/Sorvel"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScratchDir scratch;
        const auto target = scratch / "Sorvel";
        const auto root = UpdateInstaller::stagingRootFor(target);
        ::mkdir(root.c_str(), 0700);
        if (row.atTarget) {
            makeProgramFolder(target, *row.atTarget);
        }
        if (row.recorded) {
            writeFile(root + "/staged-version", *row.recorded);
        }
        if (row.waiting) {
            ::mkdir((root + "/extracted").c_str(), 0700);
            makeProgramFolder(root + "/extracted/Sorvel", *row.waiting);
        }
        if (row.previous) {
            makeProgramFolder(UpdateInstaller::backupPath(root), *row.previous);
        }
        if (row.swapped) {
            writeFile(root + "/swapped", "");
        }
        if (row.mark) {
            writeFile(root + "/swap-failed", *row.mark + "\n");
        }
        auto expected = row.told;
        if (expected && expected->failure && expected->failure->kind() == Case::swapRestoreFailed) {
            expected->failure = UpdateInstallError::make(Case::swapRestoreFailed, root + "/" + row.kept);
        }
        EXPECT_EQ(UpdateInstaller::settlePreviousSwap(target), expected);
        EXPECT_EQ(exists(root), !row.kept.empty());
        if (!row.kept.empty()) {
            EXPECT_EQ(nlohmann::json::parse(readFile(root + "/" + row.kept + "/version.json"))["version"], "2.4.0");
        }
    }
    EXPECT_EQ(installedAs("2.5.0").description(), "Sorvel was updated to version 2.5.0.");
    EXPECT_EQ(notInstalled(Case::swapInterrupted).description(),
              "The last update was not installed: its installation was interrupted before Sorvel was "
              "replaced. The download was removed.");
}

// Every file the installer reads is opened without following a link and without waiting, and only a
// regular file is read: a FIFO named version.json answers at once.
TEST(UpdateInstallerValidation, ReadsOnlyARegularVersionFileAndNeverWaitsOnOne)
{
    ScratchDir scratch;
    const std::string good = R"({"id": "vantrel.Sorvel", "version": "2.5"})";
    writeFile(scratch / "elsewhere.json", good);
    struct Row {
        std::string what;
        std::function<void(const std::string& file)> make;
    };
    const std::vector<Row> rows{
        {"a FIFO", [](const std::string& file) { ::mkfifo(file.c_str(), 0644); }},
        {"a link to a good file",
         [&](const std::string& file) { ::symlink((scratch / "elsewhere.json").c_str(), file.c_str()); }},
        {"a folder", [](const std::string& file) { ::mkdir(file.c_str(), 0755); }},
        {"a file over the bound",
         [](const std::string& file) {
             writeFile(file, std::string(UpdateInstaller::maxVersionFileBytes + 1, ' ') + "{}");
         }},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto folder = scratch / ("case" + std::to_string(n++));
        ::mkdir(folder.c_str(), 0755);
        writeFile(folder + "/sorvel", "#!/bin/sh\n", 0755);
        row.make(folder + "/version.json");
        auto answer = std::async(std::launch::async, [&] {
            return installError([&] { UpdateInstaller::validateStagedApp(folder, "2.5"); }).kind();
        });
        if (answer.wait_for(30s) != std::future_status::ready) {
            // A reader stuck on the FIFO is let go by a writer, so that the test can end.
            const int fd = ::open((folder + "/version.json").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            ADD_FAILURE() << "the check waited on the version file";
            if (fd >= 0) {
                ::close(fd);
            }
        }
        EXPECT_EQ(answer.get(), Case::appBundleNotFound);
        EXPECT_EQ(UpdateInstaller::readVersionFile(folder), std::nullopt);
    }
    // The same content as a regular file passes.
    const auto folder = scratch / "regular";
    makeProgramFolder(folder, "2.5");
    EXPECT_NO_THROW(UpdateInstaller::validateStagedApp(folder, "2.5"));
    const auto parsed = UpdateInstaller::parseVersionFile(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->id, "vantrel.Sorvel");
    EXPECT_EQ(parsed->version, "2.5");
}

// An archive from the server with one entry more than a program folder may hold is refused as such,
// from its listing, before anything is unpacked.
TEST(UpdateInstallerExtraction, AnArchiveOverTheEntryCapIsToldAsSuch)
{
    sorvel::testing::LocalUpdateServer server;
    const auto archive = server.folder() + "/Sorvel-2.5.0.zip";
    const auto made = runTool(
        {"/usr/bin/python3", "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
         "    z.writestr('Sorvel/version.json', '{\"id\": \"vantrel.Sorvel\", \"version\": \"2.5.0\"}')\n"
         "    for i in range(int(sys.argv[2])):\n"
         "        z.writestr('Sorvel/e/%d' % i, '')\n",
         archive, std::to_string(UpdateArchiveListing::maxEntries)});
    ASSERT_EQ(made.status, 0) << made.output;
    const sorvel::testing::UpdateSigningKey key(server.folder());
    const auto manifest =
        UpdateManifest::decode(key.sign(archive, "2.5.0", 130, server.url("/files/Sorvel-2.5.0.zip")));

    ScratchDir installed;
    const auto root = UpdateInstaller::stagingRootFor(installed / "Sorvel");
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    const auto download = root + "/Sorvel-2.5.0.zip";
    UpdateDownload::download(manifest.downloadUrl, download, manifest.size, "Sorvel/2.4.0", server.session(),
                             {});
    ASSERT_NO_THROW(key.verifier().verifyArchive(download, manifest.sha256));
    const auto error = installError([&] { UpdateInstaller::extractArchive(download, root + "/extracted"); });
    EXPECT_EQ(error.kind(), Case::tooManyEntries);
    EXPECT_EQ(error.errorDescription(), "The downloaded update archive holds more than 200,000 entries.");
    EXPECT_EQ(everythingBelow(root + "/extracted"), std::vector<std::string>{});
}
