// Uploads a 1 GiB file and 10,000 files of 4 KiB in 100 folders to Samba's smbd on loopback with the
// fast copy of SMB mounts, against smbclient's `put` and `prompt; recurse; mput *` on the same server,
// the same share and the same login: once at SMB2_10 with the server's signing mandatory (both sides
// sign with HMAC-SHA256), once at SMB3_00 with signing off for both. Each side is a fresh process that
// connects, logs in, uploads and disconnects; they alternate after a warm-up of each, every copy is
// compared with the source (names, kinds, sizes, bytes) and removed before the next run. The share's
// own folder stands in for the mount: its work through the mount (attributes, refreshes) is not timed
// apart, and neither side has any for these plain files. Everything runs in a network namespace of
// its own with only the loopback interface up, as the tests do: no wired interface is there to be
// tried first, which on a loopback address would only wait out its second.
//
// The copy through the mount, which a share mounted without a login the program has cached takes,
// is timed too: 1,000 files of 4 KiB by the parallel network copy onto a GVfs mount of smbd, against
// `cp -r` to the same mount, in wall time and, from the same runs, in the CPU time of each process (user
// and system, its own: the daemons that serve both are not counted) and in that time with what the
// daemons and smbd spent meanwhile added to each. That part runs in a session bus of its own (the
// benchmark starts itself again under dbus-run-session), with GVfs's daemons and their FUSE view in a
// private runtime folder.
#include <dirent.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SorvelBase/Concurrency/Locked.h"
#include "SorvelCore/Network/NetworkParallelCopy.h"
#include "SorvelCore/Network/SMBFastCopy/SMBFastCopy.h"
#include "bench/Support/PairedTiming.h"
#include "tests/SorvelCore/TestSupport/LoopbackPort.h"
#include "tests/Support/PeerProcess.h"
#include "tests/Support/ScratchDir.h"

using namespace sorvel;
using namespace sorvel::bench;

namespace {

// An account every Debian system has; its Samba password lives in the benchmark's own database.
constexpr const char* user = "daemon";
constexpr const char* password = "sorvel-smb2-bench";

// smbd on a free loopback port with one share "work" for the user.
class BenchSMBD {
public:
    BenchSMBD(const Scratch& data, const std::string& maxProtocol, const std::string& signing) : port(testing::freeLoopbackPort())
    {
        // The share is reached as the logged-in account, through the scratch folder.
        ::chmod(data.path().c_str(), 0755);
        dir = data / ("smbd-" + maxProtocol);
        for (const char* sub : {"", "/lock", "/state", "/cache", "/private", "/pid", "/work"}) {
            ::mkdir((dir + sub).c_str(), 0755);
        }
        ::chmod((dir + "/work").c_str(), 0777);
        conf = dir + "/smb.conf";
        testing::writeFile(conf, "[global]\nserver role = standalone server\ninterfaces = 127.0.0.1\n"
                                 "bind interfaces only = yes\nsmb ports = " + std::to_string(port) +
                                     "\ndisable netbios = yes\nserver min protocol = SMB2_02\n"
                                     "server max protocol = " + maxProtocol + "\nserver signing = " + signing +
                                     "\nlock directory = " + dir + "/lock\nstate directory = " + dir +
                                     "/state\ncache directory = " + dir + "/cache\nprivate dir = " + dir +
                                     "/private\npid directory = " + dir + "/pid\nncalrpc dir = " + dir +
                                     "/lock/ncalrpc\npassdb backend = tdbsam:" + dir +
                                     "/private/passdb.tdb\nload printers = no\nprinting = bsd\n"
                                     "printcap name = /dev/null\ndisable spoolss = yes\n"
                                     "[work]\npath = " + dir + "/work\nvalid users = " + user +
                                     "\nread only = no\n");
        const std::string twice = std::string(password) + "\n" + password + "\n";
        testing::runTool({"smbpasswd", "-c", conf, "-s", "-a", user}, {}, twice);
        // In the benchmark's process group, which a stop of the benchmark (make bench's limit, Ctrl+C)
        // ends as a whole; smbd's own children end with it.
        smbd = std::make_unique<testing::PeerProcess>(
            std::vector<std::string>{"smbd", "-F", "--no-process-group", "--debug-stdout", "-s", conf},
            dir + "/smbd.log");
        for (int i = 0; i < 1500 && !testing::loopbackAccepts(port); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::string share() const { return dir + "/work"; }

    std::uint16_t port;
    std::string dir;
    std::string conf;
    std::unique_ptr<testing::PeerProcess> smbd;
};

// 10,000 files of 4 KiB, a hundred to a folder, each beginning with its own number.
void makeFourKiBFiles(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    for (int index = 0; index < 10'000; ++index) {
        const std::string folder = root + "/folder-" + std::to_string(index / 100);
        if (index % 100 == 0) {
            ::mkdir(folder.c_str(), 0755);
        }
        std::string content = std::to_string(index) + ":";
        content.resize(4096, static_cast<char>('a' + index % 26));
        testing::writeFile(folder + "/file-" + std::to_string(index % 100) + ".txt", content);
    }
}

// Empty when `copy` holds the same names, kinds, sizes and bytes as `source`; times and modes are
// left out, as smbclient's put carries neither.
std::string sameContent(const std::string& source, const std::string& copy)
{
    struct stat a {};
    struct stat b {};
    if (::lstat(source.c_str(), &a) != 0 || ::lstat(copy.c_str(), &b) != 0) {
        return "missing: " + copy;
    }
    if ((a.st_mode & S_IFMT) != (b.st_mode & S_IFMT) || (S_ISREG(a.st_mode) && a.st_size != b.st_size)) {
        return "differs: " + copy;
    }
    if (S_ISREG(a.st_mode)) {
        return testing::sameBytes(source, copy) ? "" : "other bytes: " + copy;
    }
    if (!S_ISDIR(a.st_mode)) {
        return "";
    }
    long names = 0;
    DIR* dir = ::opendir(source.c_str());
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        ++names;
        if (auto difference = sameContent(source + "/" + name, copy + "/" + name); !difference.empty()) {
            ::closedir(dir);
            return difference;
        }
    }
    if (dir) {
        ::closedir(dir);
    }
    return entryCount(copy) == entryCount(source) ? "" : "extra entries in " + copy;
}

// The child process of our side: copyEntries of SOURCE to DESTINATION (a path in the share folder).
int oursChild(const std::string& share, std::uint16_t port, const std::string& source, const std::string& destination)
{
    core::SMBMountInfo mount;
    mount.mountPoint = share;
    mount.host = "127.0.0.1";
    mount.port = port;
    mount.share = "work";
    mount.username = user;
    CancelFlag cancel;
    const auto outcome = core::SMBFastCopy::copyEntries({{source, destination}}, mount,
                                                        core::SMBCredential{"", user, password}, cancel);
    return outcome.issues.empty() && outcome.method == "smb2" ? 0 : 1;
}

void pairing(const std::string& title, const BenchSMBD& server, const Scratch& data, const std::string& source,
             const std::string& protocol, const std::vector<std::string>& peerOptions, const std::string& peerLine,
             double goal)
{
    if (!wanted(title)) {
        return;
    }
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string ours = server.share() + "/ours";
    const std::string theirs = server.share() + "/theirs";
    Pairing p;
    p.title = title;
    p.runs = 5;
    p.goal.time = goal;
    p.ours.label = "SMBFastCopy.copyEntries";
    p.ours.command = {selfPath(), "--ours", server.share(), std::to_string(server.port), source, ours + "/" + name};
    p.ours.before = [=] { runCommand({"mkdir", "-m", "0777", "-p", ours}); };
    p.ours.check = [=] { return sameContent(source, ours + "/" + name); };
    p.ours.after = [=] { runCommand({"rm", "-rf", ours}); };
    p.peer.label = "smbclient " + peerLine;
    p.peer.command = {"smbclient", "//127.0.0.1/work", "-p", std::to_string(server.port), "-s", server.conf,
                      "-U", std::string(user) + "%" + password, "-m", protocol};
    p.peer.command.insert(p.peer.command.end(), peerOptions.begin(), peerOptions.end());
    p.peer.outputFile = data / "smbclient.out";
    // A line for every file it puts: ten thousand a run.
    p.peer.errorFile = data / "smbclient.err";
    p.peer.before = [=] { runCommand({"mkdir", "-m", "0777", "-p", theirs + (peerLine.starts_with("put") ? "" : "/" + name)}); };
    p.peer.check = [=] { return sameContent(source, theirs + "/" + name); };
    p.peer.after = [=] { runCommand({"rm", "-rf", theirs}); };
    run(p);
}

// This process and all it starts in a network namespace with only the loopback interface, up.
bool enterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0) {
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

} // namespace

// The child process of our side through a mount: the parallel network copy of SOURCE to DESTINATION
// with the workers the local copy gives it.
int fallbackChild(const std::string& source, const std::string& destination)
{
    CancelFlag cancel;
    const auto outcome = core::NetworkParallelCopy::copyTree(source, destination, 6, cancel);
    return outcome.issues.empty() && outcome.method == "network-parallel" ? 0 : 1;
}

// The child of a side timed by its CPU: runs COMMAND, writes the user and system seconds it spent
// (it and what it reaped) to FILE, and exits as it did.
int cpuChild(const std::string& file, char** command)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(command[0], command);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (pid > 0 && ::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    std::ofstream(file) << seconds(usage.ru_utime) + seconds(usage.ru_stime) << "\n";
    return pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The CPU seconds spent so far by what serves the copies through the mount: every process of the
// session (those with its runtime folder: the bus, GVfs's daemons, their FUSE view), smbd's and all
// below them, with what each of them has reaped. This process is left out, and with it the timed
// command it reaped.
double serversCPU()
{
    const std::string session = std::string("XDG_RUNTIME_DIR=") + std::getenv("XDG_RUNTIME_DIR");
    std::map<pid_t, std::vector<pid_t>> children;
    std::map<pid_t, double> seconds;
    std::vector<pid_t> open;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = proc ? ::readdir(proc) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
        const std::string folder = "/proc/" + std::string(entry->d_name);
        std::string stat;
        if (pid <= 0 || pid == ::getpid() || !std::getline(std::ifstream(folder + "/stat"), stat)) {
            continue;
        }
        // The fields after the command's name, which may itself hold spaces and parentheses: the
        // state, the parent (4th of the line), and the user, system, reaped user and reaped system
        // times (14th to 17th).
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> after(15);
        for (auto& field : after) {
            fields >> field;
        }
        const auto parent = static_cast<pid_t>(std::atol(after[1].c_str()));
        children[parent].push_back(pid);
        seconds[pid] = (std::atof(after[11].c_str()) + std::atof(after[12].c_str()) +
                        std::atof(after[13].c_str()) + std::atof(after[14].c_str())) /
                       tick;
        std::ifstream environment(folder + "/environ");
        for (std::string variable; std::getline(environment, variable, '\0');) {
            if (variable == session) {
                open.push_back(pid);
                break;
            }
        }
    }
    if (proc) {
        ::closedir(proc);
    }
    // smbd, started from here.
    open.insert(open.end(), children[::getpid()].begin(), children[::getpid()].end());
    std::set<pid_t> counted;
    double total = 0;
    while (!open.empty()) {
        const pid_t pid = open.back();
        open.pop_back();
        if (counted.insert(pid).second) {
            total += seconds[pid];
            open.insert(open.end(), children[pid].begin(), children[pid].end());
        }
    }
    return total;
}

// The CPU seconds of each run of one side, warm-up first: its process's own, and those with what the
// processes serving the mount spent meanwhile.
struct CPUSamples {
    std::vector<double> own;
    std::vector<double> withServers;
};

// A side's command run through cpuChild, which notes its CPU seconds in `samples` after each run; its
// time stays the wall time measured from outside.
void sampleCPU(Side& side, const std::string& file, const std::shared_ptr<CPUSamples>& samples)
{
    side.command.insert(side.command.begin(), {selfPath(), "--cpu", file});
    auto before = std::make_shared<double>(0);
    side.before = [before] { *before = serversCPU(); };
    side.timed = [file, before, samples](double measured) -> std::optional<double> {
        double seconds = -1;
        std::ifstream(file) >> seconds;
        if (seconds < 0) {
            return std::nullopt;
        }
        samples->own.push_back(seconds);
        samples->withServers.push_back(seconds + serversCPU() - *before);
        return measured;
    };
}

// The line of a comparison by CPU time from the timed rounds of a pairing (its warm-up left out), in
// the form of a pairing's line.
void noteCPU(const std::string& title, const std::string& peer, const std::vector<double>& ours,
             const std::vector<double>& theirs, std::optional<double> goal)
{
    const auto rounds = std::min(ours.size(), theirs.size());
    if (rounds < 2) {
        return;
    }
    std::vector<double> ratios;
    for (std::size_t i = 1; i < rounds; ++i) {
        ratios.push_back(theirs[i] > 0 ? ours[i] / theirs[i] : 0);
    }
    const double ratio = median(ratios);
    const auto end = static_cast<long>(rounds);
    char line[400];
    std::snprintf(line, sizeof line,
                  "%s: ours %.2f s, %s %.2f s (medians of %zu, checked); ratio median %.2f, min %.2f",
                  title.c_str(), median({ours.begin() + 1, ours.begin() + end}), peer.c_str(),
                  median({theirs.begin() + 1, theirs.begin() + end}), rounds - 1, ratio,
                  *std::min_element(ratios.begin(), ratios.end()));
    std::string text = line;
    if (goal) {
        char met[64];
        std::snprintf(met, sizeof met, "; time goal <= %.2f %s", *goal, ratio <= *goal ? "met" : "MISSED");
        text += met;
    }
    note(text);
}

// Inside the session bus: smbd (tests/peers/loopback_smbd.sh), a GVfs mount of its share "work", and
// the pairings through that mount. Both sides are checked on the server's own folder.
int gvfsSession(const std::string& tree)
{
    Scratch served("smb2-gvfs-smbd");
    ::chmod(served.path().c_str(), 0711);
    const std::uint16_t port = testing::freeLoopbackPort();
    testing::PeerProcess smbd({"bash", std::string(SORVEL_PEERS_DIR) + "/loopback_smbd.sh", served.path(),
                               std::to_string(port), "ann", "s3cret"},
                              served / "smbd.out");
    for (int i = 0; i < 1500 && !testing::loopbackAccepts(port); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string url = "smb://127.0.0.1:" + std::to_string(port) + "/work";
    testing::writeFile(served / "login", "ann\nWORKGROUP\ns3cret\n");
    if (runCommand({"sh", "-c", "exec gio mount '" + url + "' < '" + served / "login" + "'"}, served / "gio.out") != 0) {
        note("smb2 through a GVfs mount: gio mount failed");
        return 1;
    }
    const std::string mount = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/gvfs/smb-share:port=" +
                              std::to_string(port) + ",server=127.0.0.1,share=work";
    const std::string share = served / "work";
    // cp -r sets no times; with --preserve=timestamps it sets them on the open file, as many copies do,
    // which this mount loses at the close. Ours writes each file and then its time through the mount's
    // daemon, once the file is closed, and they stay.
    // The runs without times also give the CPU time of each process, its own (which leaves out the
    // daemons' work for it, which cp's writes through the FUSE view hand to them), and that time with
    // what the daemons and smbd spent meanwhile: two more comparisons of the same runs, a line each.
    for (const bool times : {false, true}) {
        const std::string copying = "1,000 files of 4 KiB copied through a GVfs mount of loopback smbd";
        Pairing p;
        p.title = copying + (times ? ", cp keeping times" : "");
        p.runs = 5;
        p.goal.time = 1.0;
        p.ours.label = "NetworkParallelCopy.copyTree, 6 workers";
        p.ours.command = {selfPath(), "--fallback", tree, mount + "/ours"};
        p.ours.check = [=] { return sameContent(tree, share + "/ours"); };
        p.ours.after = [=] { runCommand({"rm", "-rf", mount + "/ours"}); };
        p.peer.label = times ? "cp -r --preserve=timestamps" : "cp -r";
        p.peer.command = {"cp", "-r", tree, mount + "/theirs"};
        if (times) {
            p.peer.command.insert(p.peer.command.begin() + 2, "--preserve=timestamps");
        }
        p.peer.check = [=] { return sameContent(tree, share + "/theirs"); };
        p.peer.after = [=] { runCommand({"rm", "-rf", mount + "/theirs"}); };
        const auto ours = std::make_shared<CPUSamples>();
        const auto theirs = std::make_shared<CPUSamples>();
        if (!times) {
            sampleCPU(p.ours, served / "ours.cpu", ours);
            sampleCPU(p.peer, served / "theirs.cpu", theirs);
        }
        if (run(p).outcomesRight && !times) {
            noteCPU(copying + ", CPU time of each process", p.peer.label, ours->own, theirs->own, 2.0);
            noteCPU(copying + ", CPU time with the daemons' and smbd's for it", p.peer.label,
                    ours->withServers, theirs->withServers, std::nullopt);
        }
    }
    runCommand({"gio", "mount", "-u", url});
    return exitStatus();
}

// 1,000 files of 4 KiB in one folder.
void makeThousandFiles(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    for (int index = 0; index < 1000; ++index) {
        std::string content = std::to_string(index) + ":";
        content.resize(4096, static_cast<char>('a' + index % 26));
        testing::writeFile(root + "/file-" + std::to_string(index) + ".txt", content);
    }
}

// The pairing through a GVfs mount, in a session bus of its own; its FUSE folder is unmounted after.
void throughGVfs(const Scratch& data)
{
    if (!wanted("1,000 files of 4 KiB copied through a GVfs mount of loopback smbd")) {
        return;
    }
    const std::string tree = data / "thousand";
    makeThousandFiles(tree);
    Scratch session("smb2-gvfs-session");
    ::mkdir((session / "run").c_str(), 0700);
    ::mkdir((session / "home").c_str(), 0700);
    // What the session's bus and daemons say on their way (activations, a FUSE view they unmount as they
    // go) is kept in a file, and shown only when the session fails.
    const std::string said = session / "session.err";
    const std::string status =
        std::to_string(runCommand({"sh", "-c", "exec \"$@\" 2>\"$0\"", said, "env", "-u", "GVFS_DISABLE_FUSE",
                                   "XDG_RUNTIME_DIR=" + session / "run", "HOME=" + session / "home",
                                   "dbus-run-session", "--", selfPath(), "--gvfs", tree}));
    // Mostly gone already with the session's daemons: what fusermount3 says of that is no news.
    runCommand({"fusermount3", "-u", "-z", session / "run/gvfs"}, "/dev/null");
    if (status != "0") {
        note("smb2 through a GVfs mount: the session ended with status " + status + "; it said:\n" +
             testing::readFile(said));
    }
}

int main(int argc, char** argv)
{
    if (argc >= 4 && std::string(argv[1]) == "--cpu") {
        return cpuChild(argv[2], argv + 3);
    }
    if (argc == 3 && std::string(argv[1]) == "--gvfs") {
        return gvfsSession(argv[2]);
    }
    if (argc == 6 && std::string(argv[1]) == "--ours") {
        return oursChild(argv[2], static_cast<std::uint16_t>(std::stoi(argv[3])), argv[4], argv[5]);
    }
    if (argc == 4 && std::string(argv[1]) == "--fallback") {
        return fallbackChild(argv[2], argv[3]);
    }
    if (!enterPrivateNetwork()) {
        note("smb2 upload: no private network namespace (not root?); a wired interface is tried first");
    }
    Scratch home("smb2-upload-home");
    keepUserFoldersIn(home);
    Scratch data("smb2-upload");
    throughGVfs(data);
    const std::string big = data / "big";
    writeDataFile(big, 1LL << 30);
    const std::string tree = data / "tree";
    makeFourKiBFiles(tree);
    ::sync();
    struct Setting {
        const char* protocol;
        const char* serverSigning;
        std::vector<std::string> peerOptions;
        const char* words;
    };
    for (const Setting& setting :
         {Setting{"SMB2_10", "mandatory", {}, "SMB2_10, signed"},
          Setting{"SMB3_00", "auto", {"--option=client signing=if_required"}, "SMB3_00, unsigned"}}) {
        BenchSMBD server(data, setting.protocol, setting.serverSigning);
        auto options = setting.peerOptions;
        options.insert(options.end(), {"-c", "cd theirs; put " + big + " big"});
        pairing(std::string("1 GiB file uploaded to loopback smbd (") + setting.words + ")", server, data, big,
                setting.protocol, options, "put", 1.0);
        options = setting.peerOptions;
        options.insert(options.end(), {"-D", "theirs/tree", "-c", "lcd " + tree + "; prompt; recurse; mput *"});
        pairing(std::string("10,000 files of 4 KiB in 100 folders uploaded to loopback smbd (") + setting.words + ")",
                server, data, tree, setting.protocol, options, "prompt; recurse; mput *", 0.5);
    }
    return exitStatus();
}
