/*
 * Times one side against another in alternating runs, and supplies the scratch folders, test data
 * and checks those runs need. A pairing warms up both sides, derives its number of rounds from the
 * time that took, then runs ours and the peer in turn and emits one line of medians, peaks and
 * goals. A side is either a command started through the launcher, which reports over a pipe, or a
 * function called in this process. A problem ends its pairing at once and turns the program's exit
 * status to 1. Scratch folders stand in a locked registry shared by the destructor, the exit and
 * terminate hooks and the signal handler.
 */
#include "bench/Support/PairedTiming.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to the programs spawned here, so what keepUserFoldersIn sets reaches those started after
// it.
extern char** environ;

namespace sorvel::bench {

namespace {

// ---- Scratch folders, removed on every way out

std::mutex registryLock;
// The paths of the living Scratch objects, changed only under registryLock and followed each time
// by rebuildCleanupArgv.
std::vector<std::string> registry;
// What the signal handler runs: "rm -rf -- <every registered folder>", built ahead whenever the list
// changes, because a handler may only fork and exec. While it is being rebuilt the handler leaves it.
std::vector<std::string> cleanupStorage;
// Points into the strings of cleanupStorage and ends in a null pointer for execve, so the two are
// replaced together.
std::vector<char*> cleanupArgv;
volatile std::sig_atomic_t cleanupReady = 0;

// The caller holds registryLock. Everything that allocates is done on local vectors first, so the
// time in which the handler finds the flag at 0 is just two swaps.
void rebuildCleanupArgv()
{
    std::vector<std::string> storage{"/bin/rm", "-rf", "--"};
    storage.insert(storage.end(), registry.begin(), registry.end());
    std::vector<char*> argv;
    for (auto& text : storage) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    cleanupReady = 0;
    // Swapping vectors leaves their elements where they are, so the pointers taken from the
    // strings above stay valid. Copying the strings here would leave them pointing at the old
    // ones.
    cleanupStorage.swap(storage);
    cleanupArgv.swap(argv);
    // The three fixed words alone mean there is no folder to remove; one registered folder makes
    // four and sets the flag.
    cleanupReady = cleanupStorage.size() > 3 ? 1 : 0;
}

// Its entries are removed eight at a time, which parts a tree of many folders across the cores, then
// the folder itself.
void removeFolder(const std::string& path)
{
    // The path travels as $1 and is not pasted into the script, so spaces and quotes in it are not
    // parsed by the shell. The null-separated names do the same for the entries, and -r keeps
    // xargs from running rm for an empty folder.
    runCommand({"/bin/sh", "-c",
                "find \"$1\" -mindepth 1 -maxdepth 1 -print0 | xargs -0 -r -P 8 -n 256 /bin/rm -rf --; "
                "exec /bin/rm -rf -- \"$1\"",
                "sh", path});
}

// Takes the whole list under the lock but deletes after letting it go, as the deletion may be
// slow. A second call, say from exit after another way out, finds an empty list and does nothing.
void removeAllRegistered()
{
    std::vector<std::string> left;
    {
        std::lock_guard guard(registryLock);
        left.swap(registry);
        rebuildCleanupArgv();
    }
    for (const auto& path : left) {
        removeFolder(path);
    }
}

void onSignal(int signal)
{
    if (cleanupReady) {
        // _Fork, not fork: fork takes the allocator's locks for its child, and a signal that came while
        // this thread held one (any allocation) would leave the handler waiting for it for ever.
        pid_t pid = ::_Fork();
        if (pid == 0) {
            ::execve(cleanupArgv[0], cleanupArgv.data(), environ);
            ::_exit(127);
        }
        // Waits for rm, so the folders are gone before the signal ends this process.
        int status = 0;
        if (pid > 0) {
            ::waitpid(pid, &status, 0);
        }
    }
    // With the default action back in place, raising the signal again ends the process by that
    // signal, and its parent sees this in the wait status instead of an ordinary exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Called by the Scratch constructor for every folder; the flag keeps the hooks from being
// registered twice, which would also make the terminate handler its own predecessor.
void installCleanupOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(removeAllRegistered);
        // Static, because a terminate handler is a plain function pointer and its lambda can
        // capture nothing.
        static std::terminate_handler previous = std::set_terminate([] {
            removeAllRegistered();
            if (previous) {
                previous();
            }
            // Reached when there was no earlier handler or it returned; a terminate handler must
            // not return.
            std::abort();
        });
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            std::signal(signal, onSignal);
        }
    });
}

// ---- Running one side once

struct RunOutcome {
    double seconds = 0;
    long peakKiB = 0;
    // Empty when the run went right; the other two fields count only then.
    std::string problem;
};

// Both helpers are built beside the benchmarks; CMake names them.
std::string launcherPath()
{
    return SORVEL_BENCH_LAUNCHER;
}

// Runs the side's command through the launcher, whose arguments are the output file, or "-" for
// none, and then the command itself. The launcher's own standard output is the pipe, on which it
// writes the exit status, the seconds and the peak: "0 1.25 20480" is a good run of 1.25 s with a
// peak of 20480 KiB.
RunOutcome launch(const Side& side)
{
    std::vector<std::string> argv{launcherPath(), side.outputFile.empty() ? "-" : side.outputFile};
    argv.insert(argv.end(), side.command.begin(), side.command.end());
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    int pipeFds[2];
    RunOutcome outcome;
    // Close-on-exec keeps the launcher from inheriting both ends as they are; the copy that dup2
    // puts on its standard output does not carry the flag.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        outcome.problem = std::string("pipe: ") + std::strerror(errno);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The launcher's standard input is the command's.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, side.inputFile.empty() ? "/dev/null" : side.inputFile.c_str(),
                                     O_RDONLY, 0);
    if (!side.errorFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, side.errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        outcome.problem = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return outcome;
    }
    std::string report;
    char buffer[256];
    // The read gives 0 once no write end is open any more, which is why this process closed its
    // own above. Without that the loop would wait for ever.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // All three values must be read for the report to count, so a launcher that died early gives a
    // problem and not a time of 0.
    int code = -1;
    if (std::sscanf(report.c_str(), "%d %lf %ld", &code, &outcome.seconds, &outcome.peakKiB) != 3) {
        outcome.problem = "the launcher gave no report for " + side.command.front();
    } else if (code != 0) {
        outcome.problem = side.command.front() + " exited with status " + std::to_string(code);
    }
    return outcome;
}

// The peak resident memory of this process since it was last reset.
long peakOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // The 6 skips "VmHWM:"; strtol passes over the blanks and stops at the unit.
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

// Down to what is resident now, with the heap given back first, so a run's peak is its own.
void resetPeakOfThisProcess()
{
    ::malloc_trim(0);
    // The temporary stream is flushed and closed at the end of this statement, so the reset has
    // been written before the clock starts.
    std::ofstream("/proc/self/clear_refs") << "5\n";
}

// Runs one side once: before, the measured part, check, timed, after. The hooks lie outside the
// measured time, and after runs for a failed run too. Only what work throws becomes a problem; an
// exception from a hook goes on to the caller.
RunOutcome runOnce(const Side& side)
{
    if (side.before) {
        side.before();
    }
    RunOutcome outcome;
    if (!side.command.empty()) {
        outcome = launch(side);
    } else {
        // Work inside this process shares its memory with the benchmark, so the peak is reset
        // first, and before the clock starts so that the reset is not timed.
        resetPeakOfThisProcess();
        const auto start = std::chrono::steady_clock::now();
        try {
            side.work();
        } catch (const std::exception& error) {
            outcome.problem = std::string("threw: ") + error.what();
        } catch (...) {
            outcome.problem = "threw a non-standard exception";
        }
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome.peakKiB = peakOfThisProcess();
    }
    if (outcome.problem.empty() && side.check) {
        outcome.problem = side.check();
    }
    // The hook receives the measured seconds and may put its own in their place; an empty answer
    // counts as a failed run. It is asked only after the check has passed.
    if (outcome.problem.empty() && side.timed) {
        if (auto seconds = side.timed(outcome.seconds)) {
            outcome.seconds = *seconds;
        } else {
            outcome.problem = "gave no time of its own";
        }
    }
    if (side.after) {
        side.after();
    }
    return outcome;
}

// The first figure of the file, the average over the last minute, or 0 when it cannot be read.
double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// Picks unit and precision by size: 12.5 gives "12.50 s", 1.5 gives "1500 ms", 0.25 gives "250 ms"
// and 0.0042 gives "4.20 ms".
std::string duration(double seconds)
{
    char text[32];
    if (seconds >= 10) {
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    } else if (seconds >= 0.01) {
        std::snprintf(text, sizeof text, "%.0f ms", seconds * 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    }
    return text;
}

std::string mebibytes(long kib)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(kib) / 1024.0);
    return text;
}

// Cleared by the first side that goes wrong and never set again. A missed goal does not touch it.
bool allRight = true;

// Flushed line by line, so a result shows as soon as its pairing ends even when the output is
// redirected. The table is opened for appending each time, so it keeps the lines of earlier
// programs.
void emit(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (const char* table = std::getenv("SORVEL_BENCH_TABLE"); table != nullptr && *table != '\0') {
        std::ofstream(table, std::ios::app) << line << "\n";
    }
}

// The rounds of a pairing whose warm-up of both sides took `warmSeconds`, hooks included.
int roundsFor(const Pairing& pairing, double warmSeconds)
{
    // A positive number here overrides both the pairing's runs and its budget; text that atoi
    // reads as 0 is passed over.
    if (const char* rounds = std::getenv("SORVEL_BENCH_ROUNDS"); rounds != nullptr && std::atoi(rounds) > 0) {
        return std::atoi(rounds);
    }
    const int most = std::max(1, pairing.runs);
    if (warmSeconds <= 0) {
        return most;
    }
    // The warm-up ran each side once, so it costs what one round costs: a budget of 20 s and a
    // warm-up of 4 s fit 5 rounds. The lower bound is itself capped by `most`, because clamp needs
    // its low bound not to exceed its high one when a pairing asks for fewer runs than
    // minimumRuns.
    const int fitting = static_cast<int>(pairing.budgetSeconds / warmSeconds);
    return std::clamp(fitting, std::min(minimumRuns, most), most);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A pairing's own time, as its line gives it.
std::string took(double seconds)
{
    // Starts with the separator because it is appended to a finished line: 125 s gives "; took 2
    // min 05 s".
    char text[48];
    if (seconds >= 60) {
        std::snprintf(text, sizeof text, "; took %d min %02d s", static_cast<int>(seconds) / 60,
                      static_cast<int>(seconds) % 60);
    } else {
        std::snprintf(text, sizeof text, "; took %.1f s", seconds);
    }
    return text;
}

} // namespace

// Takes a copy, as it sorts, and the caller's values must keep the order of the rounds. An even
// count gives the mean of the middle two, so 1, 2, 3, 4 give 2.5; no values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- Scratch

Scratch::Scratch(std::string_view what, const std::string& base)
{
    // The hooks are in place before the folder is made. Their exit function is registered after
    // the registry was set up, so it runs before the registry is destroyed.
    installCleanupOnce();
    // mkdtemp replaces the six X in place, so afterwards the pattern holds the real path.
    std::string pattern = base + "/sorvel-bench-" + std::string(what) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a scratch folder in %s: %s\n", base.c_str(), std::strerror(errno));
        std::exit(1);
    }
    path_ = pattern;
    std::lock_guard guard(registryLock);
    if (const char* record = std::getenv("SORVEL_BENCH_SCRATCH_RECORD");
        record != nullptr && *record != '\0') {
        // Ended by a null byte, as a path may hold any other, a newline included.
        std::ofstream(record, std::ios::app | std::ios::binary) << path_ << '\0';
    }
    registry.push_back(path_);
    rebuildCleanupArgv();
}

// The path leaves the registry first, so no other way out takes it up again, and the lock is free
// during the deletion.
Scratch::~Scratch()
{
    {
        std::lock_guard guard(registryLock);
        std::erase(registry, path_);
        rebuildCleanupArgv();
    }
    removeFolder(path_);
}

std::string Scratch::defaultBase()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// ---- Pairing

bool wanted(const std::string& title)
{
    // A plain, case-sensitive part of the title is enough; an unset or empty variable wants every
    // pairing.
    const char* only = std::getenv("SORVEL_BENCH_ONLY");
    return only == nullptr || *only == '\0' || title.find(only) != std::string::npos;
}

// A pairing that is not wanted returns the default result, prints nothing and leaves the exit
// status alone.
PairingResult run(const Pairing& pairing)
{
    PairingResult result;
    if (!wanted(pairing.title)) {
        return result;
    }
    const double loadBefore = loadAverage();
    const auto began = std::chrono::steady_clock::now();
    // Hands back the result as far as it got: outcomesRight has not been set, and rounds finished
    // earlier stay in its lists.
    auto wrong = [&](const Side& side, const std::string& problem) {
        allRight = false;
        emit(pairing.title + ": " + side.label + " went wrong: " + problem + took(secondsSince(began)));
        return result;
    };
    // The warm-up passes the same checks as a round, but its times and peaks serve only to choose
    // the number of rounds.
    for (const Side* side : {&pairing.ours, &pairing.peer}) {
        if (auto warm = runOnce(*side); !warm.problem.empty()) {
            return wrong(*side, warm.problem);
        }
    }
    const int rounds = roundsFor(pairing, secondsSince(began));
    // The sides take turns instead of running in two blocks, so a slow change in the machine's
    // load falls on both.
    for (int round = 0; round < rounds; ++round) {
        auto ours = runOnce(pairing.ours);
        if (!ours.problem.empty()) {
            return wrong(pairing.ours, ours.problem);
        }
        auto peer = runOnce(pairing.peer);
        if (!peer.problem.empty()) {
            return wrong(pairing.peer, peer.problem);
        }
        result.oursSeconds.push_back(ours.seconds);
        result.peerSeconds.push_back(peer.seconds);
        // Below 1 ours was faster: 2 s against 4 s give 0.5. A peer time of 0 gives 0 and not a
        // division by zero.
        result.ratios.push_back(peer.seconds > 0 ? ours.seconds / peer.seconds : 0);
        result.oursPeakKiB = std::max(result.oursPeakKiB, ours.peakKiB);
        result.peerPeakKiB = std::max(result.peerPeakKiB, peer.peakKiB);
    }
    result.outcomesRight = true;
    // The median of the rounds' ratios, not the ratio of the medians: ours 1, 2, 9 against 2, 8, 9
    // gives 0.5, 0.25 and 1, so 0.5, where the medians would give 2 / 8 = 0.25. Each ratio thus
    // compares two neighbouring runs.
    result.medianRatio = median(result.ratios);
    // Dereferencing the minimum needs at least one ratio, so roundsFor must never return 0.
    result.minRatio = *std::min_element(result.ratios.begin(), result.ratios.end());

    std::ostringstream line;
    char ratio[96];
    std::snprintf(ratio, sizeof ratio, "ratio median %.2f, min %.2f", result.medianRatio, result.minRatio);
    line << pairing.title << ": ours " << duration(median(result.oursSeconds)) << ", " << pairing.peer.label << " "
         << duration(median(result.peerSeconds)) << " (medians of " << rounds << ", checked); " << ratio
         << "; peak ours " << mebibytes(result.oursPeakKiB) << ", " << pairing.peer.label << " "
         << mebibytes(result.peerPeakKiB);
    // Goals are optional upper limits, and meeting one exactly is enough. Missing either clears
    // goalMet and is named in the line.
    if (pairing.goal.time) {
        const bool met = result.medianRatio <= *pairing.goal.time;
        result.goalMet = result.goalMet && met;
        char goal[64];
        std::snprintf(goal, sizeof goal, "; time goal <= %.2f %s", *pairing.goal.time, met ? "met" : "MISSED");
        line << goal;
    }
    if (pairing.goal.memory) {
        // Compares the highest peaks over the rounds: 3072 KiB against 2048 KiB is 1.50x. It is 0
        // when the peer's peak is 0, to avoid the division.
        const double memory = result.peerPeakKiB > 0 ? static_cast<double>(result.oursPeakKiB) /
                                                           static_cast<double>(result.peerPeakKiB)
                                                     : 0;
        const bool met = memory <= *pairing.goal.memory;
        result.goalMet = result.goalMet && met;
        char goal[80];
        std::snprintf(goal, sizeof goal, "; memory %.2fx, goal <= %.2f %s", memory, *pairing.goal.memory,
                      met ? "met" : "MISSED");
        line << goal;
    }
    char load[48];
    std::snprintf(load, sizeof load, "; load %.0f-%.0f", loadBefore, loadAverage());
    line << load << took(secondsSince(began));
    emit(line.str());
    return result;
}

void note(const std::string& line)
{
    emit(line);
}

int exitStatus()
{
    return allRight ? 0 : 1;
}

// Points the user's folders of this process, and of those it starts later, into the scratch
// folder, replacing values already set. Call it before any code that reads these variables.
void keepUserFoldersIn(const Scratch& scratch)
{
    for (const char* name : {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const std::string folder = scratch / name;
        ::mkdir(folder.c_str(), 0700);
        ::setenv(name, folder.c_str(), 1);
    }
}

// ---- Checks

namespace {

// Sorted because readdir promises no order, and compareEntry compares two of these lists as they
// are. The error is 0 or what opendir left, which tells an empty folder from an unreadable one.
std::vector<std::string> sortedNames(const std::string& folder, int& error)
{
    std::vector<std::string> names;
    error = 0;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        error = errno;
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(std::move(name));
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The two read buffers of one tree comparison, made once for the whole tree and left unfilled: a
// buffer made per file compared cost more than the copy being checked on trees of small files.
struct CompareBuffers {
    static constexpr std::size_t size = 1 << 20;
    std::unique_ptr<char[]> a{new char[size]};
    std::unique_ptr<char[]> b{new char[size]};
};

std::string sameBytes(const std::string& a, const std::string& b, CompareBuffers& buffers)
{
    int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    std::string problem;
    if (fa < 0 || fb < 0) {
        problem = "cannot open " + (fa < 0 ? a : b);
    }
    char* ba = buffers.a.get();
    char* bb = buffers.b.get();
    while (problem.empty()) {
        ssize_t na = ::read(fa, ba, CompareBuffers::size);
        // A read may give fewer bytes than asked for, so the second file is read until it matches
        // the first one's chunk: 300 bytes may come as 100 and 200.
        ssize_t nb = 0;
        while (nb < na) {
            ssize_t n = ::read(fb, bb + nb, static_cast<std::size_t>(na - nb));
            if (n <= 0) {
                break;
            }
            nb += n;
        }
        // At the end of the first file both counts are 0, which passes here and ends the loop
        // below. Further bytes in the second file would not be noticed; compareEntry has compared
        // the sizes before.
        if (na < 0 || nb != na || std::memcmp(ba, bb, static_cast<std::size_t>(na)) != 0) {
            problem = "different bytes in " + b;
        } else if (na == 0) {
            break;
        }
    }
    if (fa >= 0) {
        ::close(fa);
    }
    if (fb >= 0) {
        ::close(fb);
    }
    return problem;
}

// Returns the first difference found, or an empty string. The checks of metadata come before any
// contents are read, and a folder's entries are compared by recursion.
std::string compareEntry(const std::string& source, const std::string& copy, CompareBuffers& buffers)
{
    struct stat s{}, c{};
    // lstat examines a link itself, so a link copied as the file it points to shows up as another
    // type.
    if (::lstat(source.c_str(), &s) != 0) {
        return "cannot examine " + source;
    }
    if (::lstat(copy.c_str(), &c) != 0) {
        return "missing " + copy;
    }
    if ((s.st_mode & S_IFMT) != (c.st_mode & S_IFMT)) {
        return "another type at " + copy;
    }
    // A link is judged by its target alone and returns before mode, owner and time are compared.
    // readlink adds no terminating null, hence the lengths and memcmp.
    if (S_ISLNK(s.st_mode)) {
        char a[4096], b[4096];
        ssize_t na = ::readlink(source.c_str(), a, sizeof a);
        ssize_t nb = ::readlink(copy.c_str(), b, sizeof b);
        return na == nb && na >= 0 && std::memcmp(a, b, static_cast<std::size_t>(na)) == 0
                   ? std::string()
                   : "another link target at " + copy;
    }
    // The mask takes in the set-user-id, set-group-id and sticky bits beside the permissions.
    if ((s.st_mode & 07777) != (c.st_mode & 07777) || s.st_uid != c.st_uid || s.st_gid != c.st_gid) {
        return "another mode or owner at " + copy;
    }
    // Exact to the nanosecond, so a copy that kept only whole seconds fails.
    if (s.st_mtim.tv_sec != c.st_mtim.tv_sec || s.st_mtim.tv_nsec != c.st_mtim.tv_nsec) {
        return "another modification time at " + copy;
    }
    if (S_ISREG(s.st_mode)) {
        if (s.st_size != c.st_size) {
            return "another size at " + copy;
        }
        return sameBytes(source, copy, buffers);
    }
    // Pipes, sockets and devices end here, as their contents cannot be compared by reading.
    if (!S_ISDIR(s.st_mode)) {
        return {};
    }
    int error = 0;
    auto names = sortedNames(source, error);
    auto copied = sortedNames(copy, error);
    if (names != copied) {
        return "other entries in " + copy;
    }
    // The name lists are equal here, so walking one of them covers both folders.
    for (const auto& name : names) {
        if (auto problem = compareEntry(source + "/" + name, copy + "/" + name, buffers); !problem.empty()) {
            return problem;
        }
    }
    return {};
}

} // namespace

// An empty string means the trees are alike, the same convention runOnce expects of a side's
// check.
std::string compareTrees(const std::string& source, const std::string& copy)
{
    CompareBuffers buffers;
    return compareEntry(source, copy, buffers);
}

// Counts newline characters, so a last line without one is left out: "a", newline, "b" gives 1. A
// file that cannot be opened gives -1.
long lineCount(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    long lines = 0;
    std::vector<char> buffer(1 << 20);
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
        lines += std::count(buffer.data(), buffer.data() + n, '\n');
    }
    ::close(fd);
    return lines;
}

std::function<std::string()> linesAre(const std::string& file, long expected)
{
    // Captures copies, because the check is called after the run, when the arguments may be gone.
    // The file is read at that call.
    return [=] {
        const long lines = lineCount(file);
        return lines == expected ? std::string()
                                 : "printed " + std::to_string(lines) + " lines, not " + std::to_string(expected);
    };
}

// The path itself counts, so a folder with two files gives 3. Links count as one and are not
// followed; a missing path gives -1.
long entryCount(const std::string& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        return -1;
    }
    long count = 1;
    if (S_ISDIR(st.st_mode)) {
        int error = 0;
        for (const auto& name : sortedNames(path, error)) {
            count += entryCount(path + "/" + name);
        }
    }
    return count;
}

// Waits for the command and returns its exit status, or -1 when it could not be started or was
// ended by a signal. With an output file its error output is discarded; without one it shares this
// process's streams.
int runCommand(const std::vector<std::string>& command, const std::string& outputFile)
{
    std::vector<char*> args;
    for (const auto& a : command) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeDataFile(const std::string& path, long long size)
{
    // O_EXCL refuses a file that already exists, so data is never written over another file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        // exit, unlike abort, runs the registered cleanup, so the scratch folders still go.
        std::exit(1);
    }
    // Only the bytes the file takes are made: a tree of 10,000 small files took 10 GiB of this.
    std::vector<unsigned char> block(static_cast<std::size_t>(std::clamp<long long>(size, 0, 1 << 20)));
    // A fixed start gives the same bytes in every run, and it must not be 0, from which the shifts
    // below would make only zeros. The state carries on from block to block, so a large file does
    // not repeat its first block.
    unsigned state = 2463534242u;
    for (long long done = 0; done < size;) {
        // The last block is cut to what is left: 1,500,000 bytes are written as 1,048,576 and
        // 451,424. A size of 0 or less never enters the loop and leaves an empty file.
        auto n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(block.size()), size - done));
        for (std::size_t i = 0; i < n; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            block[i] = static_cast<unsigned char>(state);
        }
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            std::perror(path.c_str());
            std::exit(1);
        }
        done += static_cast<long long>(n);
    }
    ::fsync(fd);
    ::close(fd);
}

void makeEmptyFiles(const std::string& folder, long count, std::string_view prefix)
{
    // Opening the files relative to the folder saves resolving its whole path for each one.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        std::perror(folder.c_str());
        std::exit(1);
    }
    static const char* extensions[] = {".txt", ".png", ""};
    std::string name;
    for (long i = 0; i < count; ++i) {
        name.assign(prefix);
        name += std::to_string(i);
        // The three endings take turns by number, so with the prefix "f" the files begin f0.txt,
        // f1.png, f2, f3.txt.
        name += extensions[i % 3];
        int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::perror(name.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
    ::close(dir);
}

// Gives a folder of `count` empty files, reused between programs when a shared folder is named.
// The count is part of the name, so different sizes do not mix. A caller must leave the files
// unchanged, since later ones take the folder as it stands.
std::string emptyFilesFolder(const Scratch& scratch, long count)
{
    const std::string name = "empty-files-" + std::to_string(count);
    const char* shared = std::getenv("SORVEL_BENCH_SHARED");
    struct stat info {};
    // Without a usable shared folder the files are made in the caller's own scratch folder and go
    // with it.
    if (shared == nullptr || *shared == '\0' || ::stat(shared, &info) != 0 || !S_ISDIR(info.st_mode)) {
        const std::string folder = scratch / name;
        ::mkdir(folder.c_str(), 0755);
        makeEmptyFiles(folder, count);
        return folder;
    }
    const std::string folder = std::string(shared) + "/" + name;
    // The mark stands beside the folder, so that the folder holds only its files; a benchmark stopped
    // while it made them left no mark, and its part is made again.
    const std::string made = folder + ".made";
    if (::access(made.c_str(), F_OK) == 0) {
        return folder;
    }
    removeFolder(folder);
    if (::mkdir(folder.c_str(), 0755) != 0) {
        std::perror(folder.c_str());
        std::exit(1);
    }
    makeEmptyFiles(folder, count);
    ::sync();
    // Written last, after the sync, so the mark never stands beside a folder that is still being
    // filled.
    std::ofstream(made) << count << "\n";
    return folder;
}

// Returns false when the kernel refuses the write, as it does without root rights. The sync comes
// first because only clean pages can be dropped.
bool dropCaches()
{
    ::sync();
    std::ofstream drop("/proc/sys/vm/drop_caches");
    drop << "3\n";
    // The stream buffers, so without the flush a refused write would not yet show in the state
    // returned below.
    drop.flush();
    return static_cast<bool>(drop);
}

std::string listCommand()
{
    return SORVEL_BENCH_LIST;
}

std::string engineCommand()
{
    return SORVEL_BENCH_ENGINE;
}

std::string selfPath()
{
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return {};
    }
    // readlink does not end the text with a null, so the string is built from the length it
    // returned.
    return std::string(self, static_cast<std::size_t>(n));
}

} // namespace sorvel::bench
