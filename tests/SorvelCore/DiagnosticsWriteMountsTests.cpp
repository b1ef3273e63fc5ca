// Volume findings on real mounts: a read-only bind mount and a tiny full tmpfs, made in a private mount
// namespace (the test binary runs itself again under `unshare -m`), with findmnt and df as oracles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "SorvelCore/Diagnostics/WriteDiagnostics.h"
#include "tests/SorvelPlatform/ProcTestSupport.h"

using namespace sorvel::core;
using namespace sorvel::testsupport;

namespace {

const DiagnosticFinding* find(const DiagnosticReport& report, const std::string& id)
{
    for (const auto& f : report.findings)
        if (f.id == id)
            return &f;
    return nullptr;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    auto start = text.find_first_not_of(' ');
    return start == std::string::npos ? "" : text.substr(start);
}

// Writes until the volume refuses with ENOSPC; true when it did.
bool fillUntilFull(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string block(4096, 'x');
    int error = 0;
    for (int i = 0; i < 100000; ++i) {
        if (::write(fd, block.data(), block.size()) < 0) {
            error = errno;
            break;
        }
    }
    ::close(fd);
    return error == ENOSPC;
}

} // namespace

TEST(DiagnosticsWriteMounts, ReadOnlyBindAndFullTmpfsInAPrivateNamespace)
{
    char self[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    auto out = run({"unshare", "-m", "--propagation", "private", self, "--gtest_also_run_disabled_tests",
                    "--gtest_filter=DiagnosticsWriteMounts.DISABLED_InsideNamespace"});
    ASSERT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0) << out.text;
    EXPECT_NE(out.text.find("[  PASSED  ] 1 test"), std::string::npos) << out.text;
}

// Runs only inside the namespace the test above makes.
TEST(DiagnosticsWriteMounts, DISABLED_InsideNamespace)
{
    TempDir dir;
    std::string source = dir / "src", readOnly = dir / "ro", tiny = dir / "tiny";
    for (const auto& p : {source, readOnly, tiny})
        std::filesystem::create_directory(p);
    writeFile(source + "/file", "x");
    ASSERT_EQ(run({"mount", "--bind", source, readOnly}).status, 0);
    ASSERT_EQ(run({"mount", "-o", "remount,bind,ro", readOnly}).status, 0);
    ASSERT_EQ(run({"mount", "-t", "tmpfs", "-o", "size=64k,nr_inodes=64", "tmpfs", tiny}).status, 0);

    auto ro = WriteDiagnostics::diagnose(readOnly + "/file", WriteOperation::write);
    const auto* readOnlyFinding = find(ro, "readOnlyVolume");
    ASSERT_TRUE(readOnlyFinding);
    EXPECT_EQ(readOnlyFinding->facts.at("volume"), "ro");
    EXPECT_FALSE(ro.isWritable);
    EXPECT_EQ(trimmed(run({"findmnt", "-n", "-o", "TARGET", "-T", readOnly + "/file"}).text), readOnly);
    EXPECT_NE(run({"findmnt", "-n", "-o", "OPTIONS", "-T", readOnly}).text.find("ro"), std::string::npos);
    EXPECT_EQ(DiagnosticsProbe::system().volume(readOnly)->mountPoint, readOnly);
    // The same files through the writable source are not on a read-only volume.
    EXPECT_FALSE(find(WriteDiagnostics::diagnose(source + "/file", WriteOperation::write), "readOnlyVolume"));

    ASSERT_TRUE(fillUntilFull(tiny + "/filler"));
    auto full = WriteDiagnostics::diagnose(tiny + "/new", WriteOperation::write);
    const auto* fullFinding = find(full, "volumeFull");
    ASSERT_TRUE(fullFinding);
    auto df = run({"df", "-B1", "--output=avail,size", tiny}).text;
    std::istringstream lines(df);
    std::string header, avail, size;
    std::getline(lines, header);
    lines >> avail >> size;
    EXPECT_EQ(fullFinding->facts.at("freeBytes"), avail) << df;
    EXPECT_EQ(fullFinding->facts.at("totalBytes"), size) << df;
    auto volume = DiagnosticsProbe::system().volume(tiny + "/filler");
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->fileSystemType, trimmed(run({"findmnt", "-n", "-o", "FSTYPE", "-T", tiny}).text));
    EXPECT_EQ(volume->mountPoint, tiny);
    // Deleting needs no space.
    EXPECT_FALSE(find(WriteDiagnostics::diagnose(tiny + "/filler", WriteOperation::delete_), "volumeFull"));

    run({"umount", tiny});
    run({"umount", readOnly});
}
