// The write diagnosis: its report and summary, the checks with real files, holders and attributes,
// and the checks with a status given as data where root would pass them.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "SorvelBase/Errors/ErrorIdentity.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Diagnostics/FactProbing.h"
#include "SorvelCore/Diagnostics/WriteDiagnostics.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::testsupport;
using WriteDiagnostics::diagnose;

namespace {

std::vector<std::string> ids(const DiagnosticReport& report)
{
    std::vector<std::string> out;
    for (const auto& f : report.findings)
        out.push_back(f.id);
    return out;
}

const DiagnosticFinding* find(const DiagnosticReport& report, const std::string& id)
{
    for (const auto& f : report.findings)
        if (f.id == id)
            return &f;
    return nullptr;
}

// Real answers, except the statuses and access results a test gives as data.
class GivenProbe : public DiagnosticsProbe {
public:
    std::map<std::string, FileStatus> statuses;
    std::map<std::string, int> accessErrors;
    std::optional<VolumeStatus> givenVolume;

    std::optional<FileStatus> lstat(const std::string& path) const override { return lookup(path); }
    std::optional<FileStatus> stat(const std::string& path) const override { return lookup(path); }
    std::optional<VolumeStatus> volume(const std::string& path) const override
    {
        return givenVolume ? givenVolume : DiagnosticsProbe::volume(path);
    }
    int access(const std::string& path, int) const override
    {
        auto it = accessErrors.find(path);
        return it == accessErrors.end() ? 0 : it->second;
    }
    ProcessScanResult scanProcesses(const std::string&, bool) const override { return {}; }

private:
    std::optional<FileStatus> lookup(const std::string& path) const
    {
        auto it = statuses.find(path);
        if (it == statuses.end())
            return std::nullopt;
        return it->second;
    }
};

const ACLIdentity someone{4242, {4242}};

} // namespace

TEST(DiagnosticsWriteModel, RawValuesAndJSON)
{
    EXPECT_FALSE(writeOperationFromRaw("append"));
    EXPECT_EQ(writeOperationFromRaw("createInside"), WriteOperation::createInside);
    EXPECT_FALSE(diagnosticSeverityFromRaw(3));
    EXPECT_EQ(nlohmann::json(WriteOperation::createInside).dump(), "\"createInside\"");
    EXPECT_EQ(nlohmann::json::parse("\"delete\"").get<WriteOperation>(), WriteOperation::delete_);
    EXPECT_THROW(nlohmann::json::parse("\"append\"").get<WriteOperation>(), DecodingError);
    EXPECT_EQ(description(DiagnosticFix::quitProcess(42)), "quitProcess(pid: 42)");
    EXPECT_EQ(description(DiagnosticFix::revealInFinder("/a")), "revealInFinder(path: \"/a\")");
}

TEST(DiagnosticsWriteReport, NewFileInWritableFolderAndNormalisedPaths)
{
    TempDir dir;
    auto report = diagnose(dir.path() + "/new.txt//", WriteOperation::write);
    EXPECT_EQ(report.path, dir.path() + "/new.txt");
    EXPECT_EQ(ids(report), (std::vector<std::string>{"willBeCreated", "summary"}));
    EXPECT_TRUE(report.isWritable);
    ASSERT_TRUE(report.summary());
    EXPECT_EQ(report.summary()->severity, DiagnosticSeverity::info);
    EXPECT_EQ(report.summary()->detail, "No obstacle found: Sorvel should be able to modify “new.txt”.");
    EXPECT_EQ(find(report, "willBeCreated")->facts.at("name"), "new.txt");
    EXPECT_EQ(diagnose("/", WriteOperation::createInside).path, "/");
}

TEST(DiagnosticsWriteReport, MissingItemsAndFilesThatAreNoFolders)
{
    TempDir dir;
    writeFile(dir / "file", "x");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory_symlink(dir / "sub", dir / "link");
    struct Case {
        std::string path;
        WriteOperation op;
        std::vector<std::string> ids;
    };
    for (const auto& c : std::vector<Case>{
             {dir / "gone", WriteOperation::delete_, {"missing", "summary"}},
             {dir / "gone", WriteOperation::createInside, {"missing", "summary"}},
             {dir / "file", WriteOperation::createInside, {"notAFolder", "summary"}},
             {dir / "link", WriteOperation::createInside, {"summary"}},
         }) {
        auto report = diagnose(c.path, c.op);
        EXPECT_EQ(ids(report), c.ids) << c.path << " " << rawValue(c.op);
        EXPECT_EQ(report.isWritable, c.ids.size() == 1);
    }
}

// A write into a folder that is not there, or below a file, is refused by open(2) itself: each gets
// its finding with the text of the errno the real open gives, never "No obstacle found".
TEST(DiagnosticsWriteReport, WriteBelowAMissingFolderOrAFileIsRefusedAsOpenRefusesIt)
{
    TempDir dir;
    writeFile(dir / "file.txt", "x");
    std::filesystem::create_directory(dir / "sub");
    struct Case {
        std::string path;
        std::string id;
        std::string culprit; // the "path" fact: the missing folder, or the file in the way
    };
    for (const auto& c : std::vector<Case>{
             {dir / "missing/new.txt", "folderMissing", dir / "missing"},
             {dir / "sub/a/b/new.txt", "folderMissing", dir / "sub/a"},
             {dir / "file.txt/new.txt", "parentNotAFolder", dir / "file.txt"},
             {dir / "file.txt/deeper/new.txt", "parentNotAFolder", dir / "file.txt"},
         }) {
        errno = 0;
        const int fd = ::open(c.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_LT(fd, 0) << c.path;
        const int openError = errno;
        EXPECT_EQ(openError, c.id == "folderMissing" ? ENOENT : ENOTDIR) << c.path;

        auto report = diagnose(c.path, WriteOperation::write);
        EXPECT_EQ(ids(report), (std::vector<std::string>{c.id, "summary"})) << c.path;
        EXPECT_FALSE(report.isWritable) << c.path;
        const auto* finding = find(report, c.id);
        ASSERT_NE(finding, nullptr);
        EXPECT_EQ(finding->severity, DiagnosticSeverity::blocking);
        EXPECT_NE(finding->detail.find(POSIXText::message(openError)), std::string::npos) << finding->detail;
        EXPECT_EQ(finding->facts.at("path"), c.culprit);
        EXPECT_EQ(finding->facts.at("error"), POSIXText::name(openError));
        EXPECT_EQ(report.summary()->severity, DiagnosticSeverity::blocking);
        EXPECT_EQ(report.summary()->detail.find("No obstacle found"), std::string::npos);
    }
}

TEST(DiagnosticsWriteReport, SummaryOrderAndWording)
{
    auto finding = [](std::string id, DiagnosticSeverity s, std::string title) {
        return DiagnosticFinding{id, s, title, "", std::nullopt, std::nullopt, {}};
    };
    std::vector<DiagnosticFinding> two = {
        finding("systemImmutable", DiagnosticSeverity::blocking, "The item is immutable."),
        finding("posixParent", DiagnosticSeverity::blocking, "No write.")};
    auto s = WriteDiagnostics::summary("/a/b", WriteOperation::delete_, two, false);
    EXPECT_EQ(
        s.detail,
        "Sorvel cannot delete “b”. Main reason: The item is immutable. Other obstacles are listed above.");
    auto one = WriteDiagnostics::summary("/a/b", WriteOperation::rename, {two[1]}, false);
    EXPECT_EQ(one.detail, "Sorvel cannot rename “b”. Reason: No write.");
    auto w = finding("inUse.7", DiagnosticSeverity::warning, "“x” is using this item.");
    w.fixAction = DiagnosticFix::quitProcess(7);
    auto warn = WriteDiagnostics::summary("/a/b", WriteOperation::write, {w}, true);
    EXPECT_EQ(warn.severity, DiagnosticSeverity::warning);
    EXPECT_EQ(warn.fixAction, DiagnosticFix::quitProcess(7));
    EXPECT_EQ(warn.detail, "Nothing prevents Sorvel from trying to modify “b”, but: “x” is using this item.");

    DiagnosticReport report{"/a", WriteOperation::write, {two[0], s}, false};
    report.findings.back().severity = DiagnosticSeverity::blocking;
    EXPECT_EQ(report.blockingFindings().size(), 1u);
    EXPECT_EQ(report.summary()->id, "summary");
}

TEST(DiagnosticsWriteChecks, PermissionsGivenAsDataForAnotherUser)
{
    const FileStatus folder0555{S_IFDIR | 0555, 0, 0};
    const FileStatus stickyFolder{S_IFDIR | 01777, 0, 0};
    const FileStatus rootFile{S_IFREG | 0644, 0, 0};
    const FileStatus ownFile{S_IFREG | 0444, 4242, 4242};
    struct Case {
        std::string name;
        std::map<std::string, FileStatus> statuses;
        std::map<std::string, int> accessErrors;
        std::string path;
        WriteOperation op;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {"0555 folder",
         {{"/d", folder0555}, {"/", folder0555}},
         {{"/d", EACCES}},
         "/d",
         WriteOperation::createInside,
         {"posixParent", "owner", "summary"}},
        {"0555 folder granted by an ACL",
         {{"/d", folder0555}, {"/", folder0555}},
         {},
         "/d",
         WriteOperation::createInside,
         {"aclGrants", "owner", "summary"}},
        {"sticky folder, another user's file",
         {{"/t", stickyFolder}, {"/t/f", rootFile}},
         {},
         "/t/f",
         WriteOperation::delete_,
         {"stickyBit", "owner", "summary"}},
        {"read-only own file",
         {{"/d", folder0555}, {"/d/f", ownFile}},
         {{"/d/f", EACCES}},
         "/d/f",
         WriteOperation::write,
         {"posixItem", "summary"}},
        {"delete in a 0555 folder",
         {{"/d", folder0555}, {"/d/f", ownFile}},
         {{"/d", EACCES}},
         "/d/f",
         WriteOperation::delete_,
         {"posixParent", "summary"}},
    };
    for (const auto& c : cases) {
        GivenProbe probe;
        probe.statuses = c.statuses;
        probe.accessErrors = c.accessErrors;
        probe.givenVolume = VolumeStatus{"/", "ext4", false, false, 1 << 20, 1 << 19, 100};
        auto report = diagnose(c.path, c.op, someone, probe);
        EXPECT_EQ(ids(report), c.ids) << c.name;
    }

    GivenProbe probe;
    probe.statuses = {{"/d", folder0555}, {"/", folder0555}};
    probe.accessErrors = {{"/d", EACCES}};
    probe.givenVolume = VolumeStatus{"/", "ext4", false, false, 1 << 20, 1 << 19, 100};
    auto report = diagnose("/d", WriteOperation::createInside, someone, probe);
    const auto* posix = find(report, "posixParent");
    ASSERT_TRUE(posix);
    EXPECT_EQ(posix->facts.at("perms"), "r-xr-xr-x");
    EXPECT_EQ(posix->facts.at("owner"), "root");
    EXPECT_EQ(posix->fixAction, DiagnosticFix::revealInFinder("/d"));
    EXPECT_EQ(report.summary()->fixAction, DiagnosticFix::revealInFinder("/d"));
    // Root passes every permission check, but another user's item is still named.
    auto asRoot = diagnose("/d", WriteOperation::createInside, ACLIdentity{0, {0}}, probe);
    EXPECT_EQ(ids(asRoot), (std::vector<std::string>{"summary"}));
}

TEST(DiagnosticsWriteChecks, FolderPermissionsAgreeWithNamei)
{
    TempDir dir;
    std::string folder = dir / "ro";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0555);
    GivenProbe probe; // real statuses through the base class are not used: give the real ones as data
    probe.statuses = {{folder, *DiagnosticsProbe::system().stat(folder)},
                      {dir.path(), *DiagnosticsProbe::system().stat(dir.path())}};
    probe.accessErrors = {{folder, EACCES}};
    auto report = diagnose(folder, WriteOperation::createInside, someone, probe);
    const auto* posix = find(report, "posixParent");
    ASSERT_TRUE(posix);
    // namei -l prints the mode with its type letter, then owner and group.
    auto namei = run({"namei", "-l", folder}).text;
    EXPECT_NE(namei.find("d" + posix->facts.at("perms") + " " + posix->facts.at("owner") + " " +
                         posix->facts.at("group") + " ro"),
              std::string::npos)
        << namei;
}

TEST(DiagnosticsWriteChecks, ACLThatRemovesWriteAgreesWithGetfacl)
{
    TempDir dir;
    std::string file = dir / "acl.txt";
    writeFile(file, "x");
    ::chmod(file.c_str(), 0666);
    ASSERT_EQ(run({"setfacl", "-m", "u:4242:r--", file}).status, 0);
    auto report = diagnose(file, WriteOperation::write, someone, DiagnosticsProbe::system());
    const auto* deny = find(report, "aclDeny");
    ASSERT_TRUE(deny);
    EXPECT_EQ(deny->detail, "“acl.txt” has an ACL entry denying: write, append.");
    EXPECT_FALSE(report.isWritable);
    EXPECT_NE(run({"getfacl", "-n", "-p", file}).text.find("user:4242:r--"), std::string::npos);

    ASSERT_EQ(run({"setfacl", "-m", "u:4242:r-x", dir.path()}).status, 0);
    auto inFolder = diagnose(dir / "new", WriteOperation::write, someone, DiagnosticsProbe::system());
    const auto* parentDeny = find(inFolder, "aclDenyParent");
    ASSERT_TRUE(parentDeny);
    EXPECT_EQ(parentDeny->facts.at("path"), dir.path());
    EXPECT_NE(parentDeny->detail.find("add_file, add_subdirectory"), std::string::npos);
}

TEST(DiagnosticsWriteChecks, ImmutableAndAppendOnlyNeedAnAdministrator)
{
    TempDir dir;
    std::string file = dir / "frozen";
    writeFile(file, "x");
    if (run({"chattr", "+ia", file}).status != 0)
        GTEST_SKIP() << "the file system of " << dir.path() << " takes no chattr attributes";
    auto report = diagnose(file, WriteOperation::delete_);
    const auto* immutable = find(report, "systemImmutable");
    const auto* append = find(report, "appendOnly");
    ASSERT_TRUE(immutable && append);
    EXPECT_FALSE(immutable->fixAction);
    EXPECT_EQ(immutable->facts.at("needsAdministrator"), "1");
    EXPECT_NE(immutable->suggestion->find("Needs administrator"), std::string::npos);
    EXPECT_TRUE(find(diagnose(dir / "new", WriteOperation::write), "willBeCreated"));

    // The fix clears the immutable attribute alone.
    WriteDiagnostics::apply(DiagnosticFix::removeImmutableFlag(file));
    auto lsattr = run({"lsattr", "-d", file}).text;
    auto flags = lsattr.substr(0, lsattr.find(' '));
    EXPECT_EQ(flags.find('i'), std::string::npos) << lsattr;
    EXPECT_NE(flags.find('a'), std::string::npos) << lsattr;
    run({"chattr", "-ia", file});
}

TEST(DiagnosticsWriteChecks, SixHoldersInsideAFolderGiveFiveInUseFindings)
{
    TempDir dir;
    std::string folder = dir / "busy";
    std::filesystem::create_directory(folder);
    std::vector<std::unique_ptr<Child>> holders;
    for (int i = 0; i < 6; ++i) {
        std::string file = folder + "/f" + std::to_string(i);
        writeFile(file, "x");
        holders.push_back(std::make_unique<Child>(std::vector<std::string>{"sleep", "600"},
                                                  ChildOptions{file, std::nullopt, -1}));
        ASSERT_TRUE(waitForLink(holders.back()->pid(), "fd/0", real(file)));
    }
    auto report = diagnose(folder, WriteOperation::delete_);
    int inUse = 0;
    for (const auto& f : report.findings) {
        if (f.id.rfind("inUse.", 0) == 0) {
            ++inUse;
            EXPECT_EQ(f.severity, DiagnosticSeverity::warning);
            EXPECT_EQ(f.facts.at("process"), "sleep");
            EXPECT_EQ(f.id, "inUse." + f.facts.at("pid"));
            ASSERT_TRUE(f.fixAction);
            EXPECT_EQ(f.fixAction->kind, DiagnosticFix::Kind::quitProcess);
        }
    }
    EXPECT_EQ(inUse, 5);
    EXPECT_TRUE(report.isWritable);
    EXPECT_EQ(report.summary()->severity, DiagnosticSeverity::warning);

    // The summary's fix quits the first holder through the handle of the scan.
    auto fix = *report.summary()->fixAction;
    WriteDiagnostics::apply(fix);
    for (auto& h : holders) {
        if (h->pid() == fix.pid) {
            int status = h->wait();
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
        }
    }
}

// A holder that ended between the scan and the finding holds nothing any more, and its pid may name a
// newcomer by now: it gets no finding and no quit fix.
TEST(DiagnosticsWriteChecks, AHolderThatEndedAfterTheScanIsNotOffered)
{
    TempDir dir;
    std::string file = dir / "held";
    writeFile(file, "x");
    auto holder = holderOf(file);
    class StaleScan : public DiagnosticsProbe {
    public:
        ProcessScanResult scan;
        ProcessScanResult scanProcesses(const std::string&, bool) const override { return scan; }
    } probe;
    probe.scan = DiagnosticsProbe::system().scanProcesses(file, false);
    ASSERT_EQ(probe.scan.processes.size(), 1u);
    EXPECT_NE(find(diagnose(file, WriteOperation::write, ACLIdentity::current(), probe),
                   "inUse." + std::to_string(holder->pid())),
              nullptr);
    holder.reset();
    EXPECT_EQ(ids(diagnose(file, WriteOperation::write, ACLIdentity::current(), probe)),
              std::vector<std::string>{"summary"});
}

TEST(DiagnosticsWriteFixes, QuitFixCarriesTheStartTimeAndReachesOnlyThatProcess)
{
    TempDir dir;
    std::string file = dir / "held";
    writeFile(file, "x");
    Child holder({"sleep", "600"}, ChildOptions{file, std::nullopt, -1});
    ASSERT_TRUE(waitForLink(holder.pid(), "fd/0", real(file)));
    auto report = diagnose(file, WriteOperation::write);
    std::optional<DiagnosticFix> fix;
    for (const auto& f : report.findings) {
        if (f.id == "inUse." + std::to_string(holder.pid())) {
            fix = f.fixAction;
        }
    }
    ASSERT_TRUE(fix);
    ASSERT_TRUE(fix->startTime) << "a quit names the process by pid and start time";
    EXPECT_EQ(fix->startTime, ErrorExplainer::processStartTime(holder.pid()));

    // A start time that is not the running process's reaches nobody.
    DiagnosticFix other = *fix;
    other.startTime = *fix->startTime + 1;
    EXPECT_THROW(WriteDiagnostics::apply(other), SorvelError);
    EXPECT_EQ(::kill(holder.pid(), 0), 0) << "the holder still runs";

    WriteDiagnostics::apply(*fix);
    int status = holder.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

TEST(DiagnosticsWriteFixes, RefusedQuitAndFixesWithoutEffect)
{
    EXPECT_NO_THROW(WriteDiagnostics::apply(DiagnosticFix::grantFolderAccess("/tmp")));
    EXPECT_NO_THROW(WriteDiagnostics::apply(DiagnosticFix::openFullDiskAccessSettings()));
    try {
        WriteDiagnostics::apply(DiagnosticFix::quitProcess(::getpid()));
        FAIL() << "quitting ourselves must be refused";
    } catch (const SorvelError& e) {
        EXPECT_EQ(e.kind(), SorvelError::Kind::permissionDenied);
        EXPECT_EQ(e.payload(), "pid " + std::to_string(::getpid()));
    }
}
