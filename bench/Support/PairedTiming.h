// The one way every benchmark here compares us with a peer: after one warm-up of each, ours and the
// peer alternate (A B A B) the same number of times, every outcome of both is checked, and one line
// says ours, the peer, the median and the smallest of the paired ratios, the peak memory of each, and
// how long the pairing took. A pairing whose warm-up shows that its rounds would overrun its budget
// gets fewer rounds (never fewer than `minimumRuns`), so that a slow side costs rounds, not the run's
// time.
// Scratch folders are private and go on every way out of the process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel::bench {

// A private folder (mkdtemp) removed with everything in it when the object goes, when the process
// ends through exit() or std::terminate, and when SIGINT, SIGTERM or SIGHUP stops it. Each is noted
// in the file $SORVEL_BENCH_SCRATCH_RECORD names (the path and a NUL), where make bench's run gives
// one, so that the run removes what a benchmark stopped before its own removal ended leaves behind.
class Scratch {
public:
    explicit Scratch(std::string_view what, const std::string& base = defaultBase());
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

    // $TMPDIR, else /tmp.
    static std::string defaultBase();

private:
    std::string path_;
};

// One side of a pairing: a command run as a child process without a shell (timed from spawn to reap,
// its peak resident memory its own), or work done in this process (its peak is this process's peak
// over the run). The hooks run untimed around every run.
struct Side {
    std::string label{};
    std::vector<std::string> command{};
    std::function<void()> work{};
    // The command's standard output goes here; /dev/null when empty.
    std::string outputFile{};
    // The command's standard input comes from here; /dev/null when empty.
    std::string inputFile{};
    // The command's standard error goes here (a peer's progress display, say); this process's when empty.
    std::string errorFile{};
    std::function<void()> before{};
    // After each run: empty when the outcome is right, else what is wrong. A command that exits with a
    // status other than 0, and work that throws, fail without it.
    std::function<std::string()> check{};
    // For a command that times the part of its run that is compared (a starter that times the program
    // it starts): after a right outcome, the run's seconds are what this returns, given the seconds
    // measured from outside; none makes the run wrong.
    std::function<std::optional<double>(double measured)> timed{};
    std::function<void()> after{};
};

struct Goal {
    // The median of the paired time ratios (ours over the peer's) must not exceed this.
    std::optional<double> time{};
    // Our peak memory over the peer's must not exceed this.
    std::optional<double> memory{};
};

struct Pairing {
    std::string title{};
    Side ours{};
    Side peer{};
    // Timed runs of each after the warm-up, at most; SORVEL_BENCH_ROUNDS overrides it (and the budget).
    int runs = 5;
    // What the timed rounds may take, hooks included, as the warm-up foretells them.
    double budgetSeconds = 15;
    Goal goal{};
};

// The fewest timed rounds a pairing gets, however slow its warm-up.
inline constexpr int minimumRuns = 3;

struct PairingResult {
    bool outcomesRight = false;
    std::vector<double> oursSeconds;
    std::vector<double> peerSeconds;
    std::vector<double> ratios;
    double medianRatio = 0;
    double minRatio = 0;
    long oursPeakKiB = 0;
    long peerPeakKiB = 0;
    bool goalMet = true;
};

// Runs the pairing and prints its line (also appended to the file named by SORVEL_BENCH_TABLE). When an
// outcome is wrong the line says so and the pairing stops there. A pairing that is not wanted is left
// out (its result says no outcome was checked).
PairingResult run(const Pairing& pairing);
// Whether a pairing of this title is to run: all of them, or those whose title holds the text of
// SORVEL_BENCH_ONLY. Benchmarks ask before they make a pairing's data.
bool wanted(const std::string& title);

// A line of its own in the same table (a measure without a peer, such as a stall of the UI thread).
void note(const std::string& line);

// Whether every pairing so far had right outcomes: the exit status for a benchmark's main.
int exitStatus();

// Points the XDG state, data, config and cache folders into `scratch`, so that the log, settings and
// caches of what runs (here and in the child processes) never reach the user's home. Call it before
// anything logs.
void keepUserFoldersIn(const Scratch& scratch);

// ---- Checks shared by the benchmarks
// Empty when `copy` holds what `source` holds: the same names, types, sizes, permission bits,
// modification times, link targets and bytes; else the first difference.
std::string compareTrees(const std::string& source, const std::string& copy);
// Lines in a file (a command's output).
long lineCount(const std::string& path);
// A check that a command's output file holds `expected` lines.
std::function<std::string()> linesAre(const std::string& file, long expected);
// Entries below `path`, itself included; -1 when it does not exist.
long entryCount(const std::string& path);
// Runs a command without a shell and waits, its standard output into `outputFile` when one is named;
// its exit status (-1 when it did not exit).
int runCommand(const std::vector<std::string>& command, const std::string& outputFile = {});
// A file of `size` bytes of varied data, written and flushed to disk.
void writeDataFile(const std::string& path, long long size);
// Empty files named `prefix` + i + one of three extensions, written straight into `folder`.
void makeEmptyFiles(const std::string& folder, long count, std::string_view prefix = "entry-");
// A folder of `count` empty files as makeEmptyFiles makes them, for benchmarks that only read it. Under
// `make bench` (SORVEL_BENCH_SHARED names a folder the run removes at its end) it is made once and kept
// for the next benchmark that asks for the same count; otherwise it is made in `scratch`.
std::string emptyFilesFolder(const Scratch& scratch, long count);
// Flushes what was written and drops the page cache where allowed (root); false where not allowed.
bool dropCaches();
// The median of `values`; 0 when there are none.
double median(std::vector<double> values);
// This executable's path, for benchmarks that run themselves as the child process.
std::string selfPath();
// The listing tool a fresh process runs: `sorvel-bench-list PATH KEY` lists PATH through the local
// provider, sorts it by KEY as a pane does and prints the names one a line.
std::string listCommand();
// Our side of the local benchmarks as a fresh process: `sorvel-bench-engine copy|move SOURCE FOLDER`,
// `delete PATH` or `holders FILE` (see Support/EngineDriver.cpp).
std::string engineCommand();

} // namespace sorvel::bench
