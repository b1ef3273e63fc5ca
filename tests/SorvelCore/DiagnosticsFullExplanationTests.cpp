// The full explanation of real failures on real temporary trees: the probed volume and permission
// facts, the write diagnosis, the holders of a busy file, server facts through a probing provider,
// and probing that fails, with findmnt, df, awk and lsof as oracles.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

#include "SorvelBase/Providers/ProblemProbing.h"
#include "SorvelCore/Diagnostics/FullExplanation.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "tests/SorvelCore/ExplainerTestSupport.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testsupport;
using explainer_test::IssueSpec;
using explainer_test::makeIssue;
using Stage = TransferIssue::Stage;

namespace {

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    auto start = text.find_first_not_of(' ');
    return start == std::string::npos ? "" : text.substr(start);
}

// The real system seen by another user: the tests run as root, for whom access(2) allows everything,
// so access is answered from the mode bits for the given identity.
class AsUserProbe : public DiagnosticsProbe {
public:
    explicit AsUserProbe(ACLIdentity identity) : identity_(std::move(identity)) {}
    int access(const std::string& path, int mode) const override
    {
        auto st = stat(path);
        if (!st)
            return ENOENT;
        return (permissionBits(*st, identity_) & mode) == mode ? 0 : EACCES;
    }

private:
    ACLIdentity identity_;
};

// Every question throws: what a broken layer below would do.
class ThrowingProbe : public DiagnosticsProbe {
public:
    std::optional<FileStatus> lstat(const std::string&) const override { throw std::runtime_error("lstat"); }
    std::optional<FileStatus> stat(const std::string&) const override { throw std::runtime_error("stat"); }
    std::optional<VolumeStatus> volume(const std::string&) const override { throw std::runtime_error("vfs"); }
    ProcessScanResult scanProcesses(const std::string&, bool) const override
    {
        throw std::runtime_error("ps");
    }
};

// The real scan, with its holders shown as applications the user started.
class AppHolderProbe : public DiagnosticsProbe {
public:
    ProcessScanResult scanProcesses(const std::string& path, bool includeDescendants) const override
    {
        auto result = DiagnosticsProbe::scanProcesses(path, includeDescendants);
        for (auto& process : result.processes) {
            process.name = "Sleeper";
            process.isRegularApp = true;
        }
        return result;
    }
};

// An item that exists only in the probe's answers.
class GivenItemProbe : public DiagnosticsProbe {
public:
    std::optional<FileStatus> lstat(const std::string& path) const override
    {
        if (path != "/nowhere/a.bin")
            return DiagnosticsProbe::lstat(path);
        FileStatus file;
        file.mode = S_IFREG | 0644;
        file.size = 777;
        return file;
    }
};

class GivenServer : public ProblemProbing {
public:
    explicit GivenServer(std::map<std::string, std::string> answer) : answer_(std::move(answer)) {}
    std::map<std::string, std::string> probeFacts(const TransferIssue& issue) noexcept override
    {
        asked.push_back(issue.sourcePath);
        return answer_;
    }
    std::vector<std::string> asked;

private:
    std::map<std::string, std::string> answer_;
};

const ACLIdentity someone{4242, {4242}};

ErrorExplainer::ProbeSources as(const ACLIdentity& identity, const DiagnosticsProbe& probe,
                                ProblemProbing* remote = nullptr)
{
    ErrorExplainer::ProbeSources sources;
    sources.identity = identity;
    sources.local = &probe;
    sources.remote = remote;
    sources.sandboxed = false;
    return sources;
}

bool has(const std::vector<IssueAction>& actions, IssueAction::Kind kind)
{
    for (const auto& a : actions)
        if (a.kind == kind)
            return true;
    return false;
}

} // namespace

TEST(DiagnosticsFullExplanation, WriteIntoAReadOnlyFolderShowsVolumeAndDiagnosis)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    std::string source = dir / "report.txt", folder = dir / "ro", destination = folder + "/report.txt";
    writeFile(source, "twelve bytes");
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0555);
    // A trailing "/" on the destination is the same place.
    auto issue = makeIssue({.code = EACCES, .source = source, .destination = destination + "/"});
    AsUserProbe probe(someone);
    auto sources = as(someone, probe);

    auto facts = ErrorExplainer::facts(issue, sources);
    EXPECT_EQ(facts.sourceExists, true);
    EXPECT_EQ(facts.itemIsFolder, false);
    EXPECT_EQ(facts.fileSize, 12);
    EXPECT_EQ(facts.neededBytes, 12);
    EXPECT_EQ(facts.destinationFolderExists, true);
    EXPECT_EQ(facts.volumePath, trimmed(run({"findmnt", "-n", "-o", "TARGET", "-T", folder}).text));
    EXPECT_EQ(facts.fileSystemType, trimmed(run({"findmnt", "-n", "-o", "FSTYPE", "-T", folder}).text));
    EXPECT_EQ(facts.volumeIsPresent, true);
    std::istringstream df(run({"df", "-B1", "--output=size", folder}).text);
    std::string header, size;
    df >> header >> size;
    EXPECT_EQ(facts.totalBytes, std::stoll(size));

    EXPECT_EQ(facts.diagnosedPath, destination);
    EXPECT_EQ(facts.diagnosedOperation, WriteOperation::write);
    ASSERT_FALSE(facts.blockingFindings.empty());
    const auto& first = facts.blockingFindings.front();
    EXPECT_EQ(first.id, "posixParent");
    EXPECT_EQ(first.facts.at("path"), folder);
    EXPECT_EQ(first.facts.at("perms"), "r-xr-xr-x");
    ASSERT_TRUE(facts.diagnosticSummary);
    EXPECT_EQ(facts.diagnosticSummary->id, "summary");
    EXPECT_FALSE(facts.isPrivacyProtected);

    auto full = ErrorExplainer::explain(issue, ExplainPresentation::asking(true), sources);
    auto quick = ErrorExplainer::quickExplanation(issue, ExplainPresentation::asking(true));
    EXPECT_EQ(full.problem, "accessDenied");
    EXPECT_EQ(full.problem, quick.problem);
    EXPECT_NE(full.explanation.find("You may not change the contents of the folder “ro”: it belongs to “root”"
                                    " and its permissions are r-xr-xr-x"),
              std::string::npos)
        << full.explanation;
    EXPECT_EQ(quick.explanation.find("You may not change"), std::string::npos) << quick.explanation;
    EXPECT_TRUE(has(full.actions, IssueAction::Kind::diagnose));
}

TEST(DiagnosticsFullExplanation, RefusedReadNamesTheFolderThatCannotBePassed)
{
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    std::string closed = dir / "closed", file = closed + "/inner/data.bin";
    std::filesystem::create_directories(closed + "/inner");
    writeFile(file, "x");
    ::chmod(closed.c_str(), 0700);
    auto issue = makeIssue({.code = EACCES, .stage = Stage::readSource, .source = file});
    AsUserProbe probe(someone);

    auto facts = ErrorExplainer::facts(issue, as(someone, probe));
    EXPECT_EQ(facts.blockingPath, closed);
    EXPECT_EQ(facts.itemIsFolder, true);
    EXPECT_EQ(facts.mode, static_cast<std::uint32_t>(S_IFDIR | 0700));
    EXPECT_EQ(facts.ownerName, "root");
    EXPECT_EQ(facts.currentUserIsOwner, false);
    EXPECT_EQ(facts.currentUserInGroup, false);
    EXPECT_FALSE(facts.diagnosedPath);

    // Root passes every folder: only the item itself is examined.
    auto asRoot = ErrorExplainer::facts(issue, as(ACLIdentity{0, {0}}, DiagnosticsProbe::system()));
    EXPECT_EQ(asRoot.blockingPath, file);
    EXPECT_EQ(asRoot.currentUserName, "root");
    EXPECT_EQ(asRoot.currentUserIsOwner, true);
}

TEST(DiagnosticsFullExplanation, BusyFileNamesItsHoldersWithTheirStartTime)
{
    TempDir dir;
    std::string file = dir / "held.log";
    writeFile(file, "x");
    Child sleeper({"sleep", "600"}, ChildOptions{file, std::nullopt, -1});
    ASSERT_TRUE(waitForLink(sleeper.pid(), "fd/0", real(file)));
    auto issue = makeIssue({.code = EBUSY,
                            .stage = Stage::delete_,
                            .source = file,
                            .destination = std::nullopt,
                            .operation = TransferIssue::Operation::delete_});
    const std::string pidText = std::to_string(sleeper.pid());
    // awk reads field 22 of the stat line; the command name "sleep" holds no blank.
    const auto startTime =
        std::stoull(trimmed(run({"awk", "{print $22}", "/proc/" + pidText + "/stat"}).text));
    EXPECT_EQ(ErrorExplainer::processStartTime(sleeper.pid()), startTime);
    EXPECT_EQ(numbersIn(run({"lsof", "-t", file}).text), std::set<int>{sleeper.pid()});

    auto facts = ErrorExplainer::facts(issue);
    ASSERT_EQ(facts.holders.size(), 1u);
    EXPECT_EQ(facts.holders[0].name, "sleep");
    EXPECT_EQ(facts.holders[0].pid, sleeper.pid());
    EXPECT_EQ(facts.holders[0].startTime, startTime);
    EXPECT_FALSE(facts.holders[0].isRegularApp);

    auto full = ErrorExplainer::explain(issue, ExplainPresentation::listed());
    EXPECT_EQ(full.problem, "busy");
    EXPECT_NE(full.explanation.find("sleep"), std::string::npos) << full.explanation;
    EXPECT_EQ(
        ErrorExplainer::quickExplanation(issue, ExplainPresentation::listed()).explanation.find("sleep"),
        std::string::npos);

    // An application holder gets a quit button that carries the start time of the scan.
    AppHolderProbe apps;
    ErrorExplainer::ProbeSources sources;
    sources.local = &apps;
    auto withApp = ErrorExplainer::explain(issue, ExplainPresentation::asking(true), sources);
    ASSERT_TRUE(has(withApp.actions, IssueAction::Kind::quitApplication));
    EXPECT_EQ(withApp.actions.front(), IssueAction::quitApplication(sleeper.pid(), "Sleeper", startTime));
}

TEST(DiagnosticsFullExplanation, ServerIssueTakesFactsFromTheProvider)
{
    TempDir dir;
    std::string source = dir / "upload.iso";
    writeFile(source, std::string(1000, 'x'));
    auto issue = makeIssue({.code = ENOSPC,
                            .stage = Stage::writeDestination,
                            .source = source,
                            .destination = std::string("/srv/data/upload.iso"),
                            .destinationIsRemote = true,
                            .facts = {{"serverName", "nas"}}});
    GivenServer server({{"remoteFreeBytes", "0"}, {"remoteTotalBytes", "5000000"}, {"serverName", "other"}});
    auto sources = as(ACLIdentity::current(), DiagnosticsProbe::system(), &server);

    auto probed = ErrorExplainer::withServerFacts(issue, &server);
    EXPECT_EQ(server.asked, std::vector<std::string>{source});
    EXPECT_EQ(probed.facts.at("remoteFreeBytes"), "0");
    EXPECT_EQ(probed.facts.at("serverName"), "nas"); // the issue's own fact wins

    auto facts = ErrorExplainer::facts(probed, sources);
    EXPECT_EQ(facts.remoteFreeBytes, 0);
    EXPECT_EQ(facts.remoteTotalBytes, 5000000);
    EXPECT_EQ(facts.serverName, "nas");
    // The local source of an upload is looked at; the server side gets no volume facts.
    EXPECT_EQ(facts.sourceExists, true);
    EXPECT_EQ(facts.fileSize, 1000);
    EXPECT_FALSE(facts.volumePath);
    EXPECT_FALSE(facts.freeBytes);

    auto full = ErrorExplainer::explain(issue, ExplainPresentation::listed(), sources);
    auto quick = ErrorExplainer::quickExplanation(issue, ExplainPresentation::listed());
    EXPECT_EQ(full.problem, "serverDiskFull");
    EXPECT_NE(full, quick);
    EXPECT_EQ(full, ErrorExplainer::explain(probed, facts, ExplainPresentation::listed()));
    // A local issue asks no server.
    server.asked.clear();
    ErrorExplainer::withServerFacts(makeIssue({.code = ENOSPC, .source = source}), &server);
    EXPECT_TRUE(server.asked.empty());
}

TEST(DiagnosticsFullExplanation, ProbingThatFailsLeavesTheQuickExplanation)
{
    TempDir dir;
    std::string file = dir / "a.txt";
    writeFile(file, "x");
    ThrowingProbe broken;
    GivenServer silent({});
    const auto presentation = ExplainPresentation::asking(true);
    std::vector<TransferIssue> issues{
        makeIssue({.code = EACCES, .source = file, .destination = dir / "b/a.txt"}),
        makeIssue({.code = EBUSY, .stage = Stage::delete_, .source = file, .destination = std::nullopt}),
        makeIssue({.code = EACCES, .stage = Stage::readSource, .source = file}),
        makeIssue({.code = EIO,
                   .stage = Stage::readSource,
                   .source = "/srv/a.txt",
                   .destination = file,
                   .sourceIsRemote = true}),
    };
    for (const auto& issue : issues) {
        auto quick = ErrorExplainer::quickExplanation(issue, presentation);
        EXPECT_EQ(ErrorExplainer::explain(issue, presentation, as(someone, broken, &silent)), quick)
            << quick.problem;
    }
    // A download from a server: only the issue's facts, whatever the disk holds.
    EXPECT_EQ(ErrorExplainer::facts(issues.back(), as(someone, DiagnosticsProbe::system(), &silent)),
              ExplainerFacts::fromIssueFacts(issues.back()));
}

// The source item is read through the probe like every other fact, its size included.
TEST(DiagnosticsFullExplanation, TheSourceItemIsReadThroughTheProbe)
{
    GivenItemProbe probe;
    auto facts = ErrorExplainer::facts(makeIssue({.code = ENOSPC, .source = "/nowhere/a.bin"}), as(someone, probe));
    EXPECT_EQ(facts.sourceExists, true);
    EXPECT_EQ(facts.itemIsFolder, false);
    EXPECT_EQ(facts.fileSize, 777);
    EXPECT_EQ(facts.neededBytes, 777);
}

TEST(DiagnosticsFullExplanation, VolumeOfAMissingRemovableDiskAndOfAPathNotYetMade)
{
    ExplainerFacts missing;
    ErrorExplainer::fillVolume("/media/sorvel-nobody/NoSuchStick/photos/a.jpg", missing,
                               DiagnosticsProbe::system());
    EXPECT_EQ(missing.volumeIsPresent, false);
    EXPECT_EQ(missing.volumeName, "NoSuchStick");
    EXPECT_EQ(missing.volumePath, "/media/sorvel-nobody/NoSuchStick");
    EXPECT_FALSE(missing.freeBytes);
    EXPECT_FALSE(missing.totalBytes);
    EXPECT_FALSE(missing.fileSystemType);
    EXPECT_EQ(missing.isStartupDisk, false);

    TempDir dir;
    ExplainerFacts notYet;
    ErrorExplainer::fillVolume(dir / "x/y/z.txt", notYet, DiagnosticsProbe::system());
    EXPECT_EQ(notYet.volumePath, trimmed(run({"findmnt", "-n", "-o", "TARGET", "-T", dir.path()}).text));
    EXPECT_EQ(notYet.volumeIsPresent, true);
    auto issue = makeIssue({.code = ENOENT, .source = dir / "a", .destination = dir / "x/y/z.txt"});
    EXPECT_EQ(ErrorExplainer::facts(issue).destinationFolderExists, false);
    // A relative path climbs to "." and stops.
    ExplainerFacts relative;
    ErrorExplainer::fillVolume("no/such/relative", relative, DiagnosticsProbe::system());
    EXPECT_TRUE(relative.volumePath);
    EXPECT_EQ(ErrorExplainer::localPath(makeIssue({.source = "", .destination = std::string()}), false),
              std::nullopt);
}

TEST(DiagnosticsFullExplanationMounts, FullTmpfsInAPrivateNamespace)
{
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    auto out = run({"unshare", "-m", "--propagation", "private", self, "--gtest_also_run_disabled_tests",
                    "--gtest_filter=DiagnosticsFullExplanationMounts.DISABLED_InsideNamespace"});
    ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.text;
    EXPECT_NE(out.text.find("[  PASSED  ] 1 test"), std::string::npos) << out.text;
}

// Runs only inside the namespace the test above makes.
TEST(DiagnosticsFullExplanationMounts, DISABLED_InsideNamespace)
{
    TempDir dir;
    std::string tiny = dir / "tiny";
    std::filesystem::create_directory(tiny);
    ASSERT_EQ(run({"mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", tiny}).status, 0);
    // dd stops when the volume refuses with ENOSPC.
    EXPECT_NE(run({"dd", "if=/dev/zero", "of=" + tiny + "/filler", "bs=4096"}).status, 0);
    std::string source = dir / "movie.mkv";
    writeFile(source, std::string(10000, 'x'));
    auto issue = makeIssue({.code = ENOSPC, .source = source, .destination = tiny + "/movie.mkv"});

    auto facts = ErrorExplainer::facts(issue);
    std::istringstream df(run({"df", "-B1", "--output=avail,size", tiny}).text);
    std::string header, avail, size;
    std::getline(df, header);
    df >> avail >> size;
    EXPECT_EQ(facts.freeBytes, std::stoll(avail));
    EXPECT_EQ(facts.totalBytes, std::stoll(size));
    EXPECT_EQ(facts.volumePath, tiny);
    EXPECT_EQ(facts.volumeName, "tiny");
    EXPECT_EQ(facts.fileSystemType, "tmpfs");
    EXPECT_EQ(facts.isStartupDisk, false);
    EXPECT_EQ(facts.neededBytes, 10000);

    auto full = ErrorExplainer::explain(issue, ExplainPresentation::listed());
    EXPECT_EQ(full.problem, "diskFull");
    EXPECT_NE(full, ErrorExplainer::quickExplanation(issue, ExplainPresentation::listed()));
    EXPECT_NE(full.explanation.find("tiny"), std::string::npos) << full.explanation;
    run({"umount", tiny});
}
