// A sparse file copied by the local provider against `cp -a` in the same run: 256 MiB holding one
// 4-byte extent, copied within the temporary folder's volume and onto /dev/shm. After a warm-up of each,
// ours and cp alternate; every copy is checked (same bytes as the source, as much disk as cp's copy
// takes) and removed; the data lives in a private temporary folder removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "SorvelBase/Model/FileLocation.h"
#include "SorvelCore/Local/LocalFileProvider.h"

using namespace sorvel;

namespace {

constexpr int rounds = 9;

int run(std::vector<std::string> argv)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (auto& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string folderIn(const std::string& base)
{
    std::string pattern = base + "/sorvel-bench-sparse-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

long long allocated(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : -1;
}

double millisecondsOf(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool check(const std::string& source, const std::string& copy, long long expectedAllocation)
{
    bool same = run({"cmp", "-s", source, copy}) == 0;
    bool sparse = allocated(copy) == expectedAllocation;
    if (!same || !sparse) {
        std::fprintf(stderr, "bad copy %s: same=%d allocated=%lld expected=%lld\n", copy.c_str(), same,
                     allocated(copy), expectedAllocation);
    }
    return same && sparse;
}

} // namespace

int main()
{
    const std::string here = folderIn("/tmp");
    const std::string source = here + "/sparse";
    {
        int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, off_t{256} << 20) != 0 || ::pwrite(fd, "data", 4, off_t{128} << 20) != 4) {
            std::perror("source");
            return 1;
        }
        ::close(fd);
    }
    bool allGood = true;
    for (const std::string& base : {std::string("/tmp"), std::string("/dev/shm")}) {
        const std::string folder = base == "/tmp" ? here : folderIn(base);
        const std::string ours = folder + "/ours";
        const std::string theirs = folder + "/cp";
        auto copyOurs = [&] {
            core::LocalFileProvider::shared().copy(FileLocation::local(source), FileLocation::local(ours),
                                                   LocalCopyListener{});
        };
        auto copyTheirs = [&] { run({"cp", "-a", source, theirs}); };
        // Warm-up, which also gives the allocation cp's copy takes.
        copyTheirs();
        const long long expected = allocated(theirs);
        copyOurs();
        allGood = check(source, ours, expected) && check(source, theirs, expected) && allGood;
        ::unlink(ours.c_str());
        ::unlink(theirs.c_str());
        std::vector<double> oursTimes;
        std::vector<double> theirTimes;
        for (int round = 0; round < rounds; ++round) {
            oursTimes.push_back(millisecondsOf(copyOurs));
            theirTimes.push_back(millisecondsOf(copyTheirs));
            allGood = check(source, ours, expected) && check(source, theirs, expected) && allGood;
            ::unlink(ours.c_str());
            ::unlink(theirs.c_str());
        }
        std::printf("256 MiB, one 4-byte extent, into %s: ours %.2f ms, cp -a %.2f ms (medians of %d), "
                    "ratio %.2f, %lld bytes allocated\n",
                    base.c_str(), median(oursTimes), median(theirTimes), rounds, median(oursTimes) / median(theirTimes),
                    expected);
        if (folder != here) {
            run({"rm", "-rf", folder});
        }
    }
    run({"rm", "-rf", here});
    return allGood ? 0 : 1;
}
