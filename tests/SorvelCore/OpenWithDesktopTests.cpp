// Applications, defaults, registration, opening and reveal against the desktop's own tools: gio mime,
// xdg-mime, dbus-daemon and dbus-monitor. GIO reads the XDG folders once per process, so every case
// runs in a fresh process (a threadsafe death test) with its own HOME and XDG folders.
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "SorvelBase/Errors/PlatformError.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Explainer/ErrorExplainer.h"
#include "SorvelCore/OpenWith/FileViewerRegistration.h"
#include "SorvelCore/OpenWith/OwnDesktopEntry.h"
#include "SorvelCore/OpenWith/OpenService.h"
#include "SorvelCore/OpenWith/OpenWithPreferences.h"
#include "SorvelPlatform/Desktop/DesktopApplications.h"
#include "SorvelPlatform/Desktop/FileManagerReveal.h"
#include "SorvelPlatform/Desktop/MimeAppsList.h"
#include "tests/SorvelCore/ArchiveTestSupport.h"
#include "tests/Support/FakeFileManager.h"

// Runs real desktop programs as peers and compares what they answer with what the code under test
// answers or has changed. Each test body runs inside ISOLATED, which restarts the test program,
// hands the body a Checks object and turns its failure count into the exit status the parent
// expects. A body builds a Desktop first, because the folders, the entry index and the environment
// must be in place before GIO is first used. Results of launched programs are polled with
// eventually, since these programs run in processes of their own, and Background keeps the bus
// programs alive for the length of a scope.
extern char** environ;

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::core::testing;
namespace desktop = sorvel::platform::DesktopApplications;

namespace {

// Checks inside the isolated process, reported on its standard error and through its exit status.
struct Checks {
    // Failures are counted instead of ending the process at the first one, so a single run reports
    // all mismatches of a body.
    int failures = 0;
    // Execution goes on after a failed check, so later code has to cope with what the check found
    // wrong. That is why conditions such as `!ours.empty() && ours.front() == ...` carry their own
    // guard.
    void operator()(bool ok, const std::string& what)
    {
        if (!ok) {
            ++failures;
            std::cerr << "check failed: " << what << std::endl;
        }
    }
    // _Exit runs no exit handlers and no static destructors. The body has returned by then, so its
    // own locals, such as the temporary folder and background processes, are already cleaned up.
    [[noreturn]] void finish() { std::_Exit(failures == 0 ? 0 : 1); }
};

// Joins the values for a failure message, each followed by a space, which is why callers put the
// next word straight after it. An empty list gives an empty string.
template <typename T> std::string show(const T& values)
{
    std::string text;
    for (const auto& value : values) {
        text += value + " ";
    }
    return text;
}

// A file that does not exist reads as an empty string, not as an error. The polling conditions
// depend on this, as they read files that a launched program may not have created yet.
std::string readText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Waits (bounded) for a condition that another process brings about.
template <typename F> bool eventually(F&& condition)
{
    // 200 rounds of 50 ms bound the wait at about 10 seconds plus the time the condition itself
    // takes. A condition that already holds returns without sleeping.
    for (int i = 0; i < 200; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the final sleep, so a change that arrived during that sleep still
    // counts.
    return condition();
}

// A desktop with the fixture entries installed in the user's applications folder and the fixture
// mimeapps.list as the user's own.
struct Desktop {
    TempFolder temp;
    // Entries are written before they are indexed, and the environment is set last but before the
    // body can make its first GIO call. /usr/share stays in XDG_DATA_DIRS behind the empty system
    // folder, so the machine's shared MIME data is still found. Clearing the desktop name keeps
    // desktop-specific lists out of the lookup, and clearing the bus address keeps the case off
    // the session bus of whoever runs the tests.
    Desktop()
    {
        const std::string fixtures = std::string(SORVEL_FIXTURES_DIR) + "/desktop/";
        makeFolder(temp / "data/applications");
        makeFolder(temp / "system");
        for (const char* id :
             {"sorvel-test-editor", "sorvel-test-viewer", "sorvel-test-files", "sorvel-test-self"}) {
            writeFile(temp / "data/applications/" + id + ".desktop", readText(fixtures + id + ".desktop"));
        }
        writeFile(temp / "config/mimeapps.list", readText(fixtures + "mimeapps.list"));
        indexEntries();
        ::setenv("XDG_DATA_DIRS", (temp / "system" + ":/usr/share").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // The id is the full file name with its .desktop suffix and also serves as the Name. Using a
    // fixture's id replaces that fixture, which the reveal case relies on. Types are a list in
    // which each item ends in a semicolon, for example "text/plain;"; left empty, the entry is
    // indexed for no type.
    void addEntry(const std::string& id, const std::string& exec, const std::string& types = "")
    {
        writeFile(temp / "data/applications/" + id, "[Desktop Entry]\nType=Application\nName=" + id +
                                                        "\nExec=" + exec + "\nMimeType=" + types + "\n");
        indexEntries();
    }
    // GIO takes the types of an applications folder from its mimeinfo.cache, as installed systems have it.
    void indexEntries() { runPeer("/usr/bin/update-desktop-database", {temp / "data/applications"}); }
};

// A failing command, no output and an empty first line all become nullopt, so "no default"
// compares equal to the empty optional that the code under test returns.
std::optional<std::string> xdgDefault(const std::string& type)
{
    const auto result = runPeer("/usr/bin/xdg-mime", {"query", "default", type});
    if (result.status != 0 || result.out.empty() || result.out.front().empty()) {
        return std::nullopt;
    }
    return result.out.front();
}

// defaultApp stays empty when gio prints no default line; registered is a set because the
// comparison with it ignores order.
struct GioMime {
    std::optional<std::string> defaultApp;
    std::set<std::string> registered;
};

// Reads gio's text line by line: an unindented line opens a section and a line starting with a tab
// is an entry of the current one. Only entries under the "Registered" heading are collected, so
// those under "Recommended" do not get mixed in. The headings are matched by their English
// wording.
GioMime gioMime(const std::string& type)
{
    GioMime parsed;
    std::string section;
    for (const auto& line : runPeer("/usr/bin/gio", {"mime", type}).out) {
        if (line.starts_with("Default application for")) {
            // The id follows the last ": " of the line, so a line ending in "“text/plain”:
            // a.desktop" gives "a.desktop".
            parsed.defaultApp = line.substr(line.rfind(": ") + 2);
        } else if (!line.empty() && line[0] != '\t') {
            section = line;
        } else if (section.starts_with("Registered") && line.size() > 1) {
            // Drops the leading tab and keeps the id.
            parsed.registered.insert(line.substr(1));
        }
    }
    return parsed;
}

// A child process that runs until the scope ends, or the test process does; its standard output goes to
// a file.
class Background {
public:
    // The child gets the environment as it is at this moment, so a variable set just before
    // construction reaches it and may be unset right afterwards. Its standard output replaces
    // whatever the output file held. The program is started by path, without a PATH search.
    Background(const std::vector<std::string>& argv, const std::string& output) : output_(output)
    {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The argument pointers below point into these strings, so the vector has to live until
        // posix_spawn has returned.
        const std::vector<std::string> command = sorvel::testing::diesWithThisProcess(argv);
        std::vector<char*> args;
        for (const auto& arg : command) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        // posix_spawn finds the end of the argument list by this null pointer.
        args.push_back(nullptr);
        ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() { stop(); }
    // Asks the child to end and then waits for it, so no zombie is left and the child writes
    // nothing after this returns. Setting pid_ to 0 makes a second call, such as the one from the
    // destructor, do nothing.
    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }
    std::string output() const { return readText(output_); }

private:
    pid_t pid_ = 0;
    std::string output_;
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Runs a body in a fresh process; variadic, so that a body with commas needs no extra parentheses.
template <typename Body> [[noreturn]] void runIsolated(Body&& body)
{
    // finish never returns, so the process ends here with status 0 only if no check failed, and
    // gtest code after the body is not reached in the child.
    Checks check;
    body(check);
    check.finish();
}

// The threadsafe style executes the test binary anew for the child instead of just forking, which
// is what gives GIO a process that has read no XDG folders yet. Code placed before ISOLATED in a
// test would run in both parent and child. The empty pattern accepts whatever the child prints.
// The macro expands to two statements, so it cannot be the unbraced body of an if.
#define ISOLATED(...)                                                                                        \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                                          \
    EXPECT_EXIT(runIsolated(__VA_ARGS__), ::testing::ExitedWithCode(0), "")

} // namespace

TEST(OpenWithDesktop, ApplicationsAndDefaultsAgreeWithGioAndXdgMime)
{
    ISOLATED([](Checks& check) {
        Desktop desktop;
        // The three types take their default from different places: the fixture list's handling of
        // image/png differs between GIO and xdg-mime, which is why that type skips the xdg-mime
        // comparison below.
        for (const char* type : {"text/plain", "image/png", "inode/directory"}) {
            const auto gio = gioMime(type);
            const auto ours = desktop::applicationsForType(type);
            // Compared as sets, because only membership has to agree with gio; that the default
            // comes first is checked separately below.
            check(std::set<std::string>(ours.begin(), ours.end()) == gio.registered,
                  std::string(type) + ": ours " + show(ours) + "gio " + show(gio.registered));
            check(desktop::defaultForType(type) == gio.defaultApp, std::string(type) + " default as gio");
            if (std::string(type) != "image/png") {
                // xdg-mime does not take a default from "Added Associations" as GIO does.
                check(desktop::defaultForType(type) == xdgDefault(type),
                      std::string(type) + " default as xdg-mime");
            }
            check(!ours.empty() && ours.front() == desktop::defaultForType(type),
                  std::string(type) + " default first");
        }
        check(desktop::defaultForType("text/plain") == "sorvel-test-viewer.desktop", "the user's default");
        check(desktop::isInstalled("sorvel-test-editor.desktop"), "installed");
        check(!desktop::isInstalled("sorvel-test-gone.desktop"), "not installed");

        // A choice of ours comes first; one that is no longer installed gives the system default.
        writeFile(desktop.temp / "notes.txt", "hello\n");
        // The shared preferences are process-wide state. Changing them here affects no other test,
        // because this process ends with the body.
        OpenWithPreferences::shared().set("sorvel-test-editor.desktop", "text/plain");
        const auto list = OpenService::applicationsToOpen(desktop.temp / "notes.txt");
        check(!list.empty() && list.front() == "sorvel-test-editor.desktop", "chosen first: " + show(list));
        // Replaces the choice made above for the same type. The id has no entry, as checked
        // earlier, so the lookup must pass it over and arrive at the viewer.
        OpenWithPreferences::shared().set("sorvel-test-gone.desktop", "text/plain");
        check(OpenService::defaultApplication(desktop.temp / "notes.txt") == "sorvel-test-viewer.desktop",
              "an uninstalled choice falls back to the system default");
        check(OpenService::systemDefaultApplication("text/plain") == "sorvel-test-viewer.desktop",
              "system default");
    });
}

TEST(OpenWithDesktop, RegistrationShowsInXdgMimeAndWithdrawalRestoresThePreviousDefault)
{
    ISOLATED([](Checks& check) {
        Desktop desktop;
        const std::string self = "sorvel-test-self.desktop";
        MimeAppsPreferenceStore store(self);
        // Pins down the starting point; without it, the restored default further down could match
        // by accident.
        check(xdgDefault("inode/directory") == "sorvel-test-files.desktop", "the previous default");

        FileViewerRegistration::apply(true, self, store);
        check(xdgDefault("inode/directory") == self,
              "registered: " + xdgDefault("inode/directory").value_or("-"));
        check(gioMime("inode/directory").defaultApp == self, "gio sees the registration");
        check(FileViewerRegistration::isFileViewer(self, store), "isFileViewer");
        // The raw text is inspected because a parsed list would not show whether comments and
        // unrelated groups survived the rewrite.
        const auto list = readText(platform::MimeAppsList::userListPath());
        check(list.find("# the user's own choices") != std::string::npos, "comments kept");
        check(list.find("image/png=sorvel-test-viewer.desktop;") != std::string::npos, "other groups kept");

        FileViewerRegistration::apply(false, self, store);
        check(xdgDefault("inode/directory") == "sorvel-test-files.desktop",
              "withdrawn: " + xdgDefault("inode/directory").value_or("-"));
        check(!FileViewerRegistration::isFileViewer(self, store), "no longer the file viewer");

        // Withdrawing while another file manager was made the default afterwards leaves it alone.
        FileViewerRegistration::apply(true, self, store);
        // Registration has put our entry first; this puts the other file manager ahead of it,
        // giving files;self. Withdrawal then finds that the default is not ours and changes
        // nothing, so both ids are expected in that order.
        platform::MimeAppsList::prependDefault("inode/directory", "sorvel-test-files.desktop");
        FileViewerRegistration::apply(false, self, store);
        check(xdgDefault("inode/directory") == "sorvel-test-files.desktop", "another's registration stays");
        check(platform::MimeAppsList::userDefaults("inode/directory") ==
                  std::vector<std::string>{"sorvel-test-files.desktop", self},
              "only our own entry is ever taken out");
    });
}

// Wherever the user's file manager was chosen, registering makes xdg-mime answer this program and
// withdrawing makes it answer what it answered before: a desktop's own list outranks the general one,
// the system's lists come last, another tool may rewrite the list meanwhile, and our own entry may not
// be installed at all when the setting goes off.
TEST(OpenWithDesktop, RegistrationTakesEffectWhereverTheDefaultCameFromAndWithdrawalPutsItBack)
{
    ISOLATED([](Checks& check) {
        Desktop desktop;
        const std::string self = "sorvel-test-self.desktop", files = "sorvel-test-files.desktop",
                          absent = "sorvel-test-absent.desktop";
        const std::string general = desktop.temp / "config/mimeapps.list",
                          gnome = desktop.temp / "config/gnome-mimeapps.list",
                          system = desktop.temp / "system/applications/mimeapps.list";
        makeFolder(desktop.temp / "system/applications");
        // One starting situation: the desktop name decides which list files are consulted, and
        // lists says which of them exist and whom they name.
        struct Case {
            const char* name;
            const char* currentDesktop;
            std::map<std::string, std::string> lists; // path → its "inode/directory" entry, if any
            bool rewrittenMeanwhile;                  // another tool sets our entry alone, as xdg-mime does
        };
        // List names use the desktop name in lower case, so GNOME reads gnome-mimeapps.list before
        // mimeapps.list. With "ubuntu:GNOME" the names are tried in turn, and as no list for
        // ubuntu exists, the second one decides. In the second case the general list names an
        // application that is not installed, so an answer of files can only come from the GNOME
        // list.
        const Case cases[] = {
            {"the user's general list", "", {{general, files}}, false},
            {"a desktop's own list outranks the general one", "GNOME", {{gnome, files}, {general, absent}}, false},
            {"the second desktop's list", "ubuntu:GNOME", {{gnome, files}}, false},
            {"only the system's list", "", {{system, files}}, false},
            {"the list rewritten by another tool meanwhile", "", {{general, files}}, true},
            {"a desktop's list rewritten meanwhile", "GNOME", {{gnome, files}}, true},
        };
        for (const auto& c : cases) {
            ::setenv("XDG_CURRENT_DESKTOP", c.currentDesktop, 1);
            // Removes the lists of the previous case, and in the first round the fixture's own, so
            // that each case starts with just the files it names.
            for (const auto& path : {general, gnome, system}) {
                ::unlink(path.c_str());
            }
            for (const auto& [path, entry] : c.lists) {
                // The "# kept" line is a marker that is looked for again after withdrawal.
                writeFile(path, "# kept\n[Default Applications]\ninode/directory=" + entry + ";\n");
            }
            // This answer is what withdrawal has to bring back. Checking it against files first
            // makes sure that the case really set up the situation it describes.
            const auto before = xdgDefault("inode/directory");
            check(before == files, std::string(c.name) + ": set up " + before.value_or("-"));
            // One store object serves both registration and withdrawal of a case, and the next
            // case starts with a new one.
            MimeAppsPreferenceStore store(self);
            FileViewerRegistration::apply(true, self, store);
            check(xdgDefault("inode/directory") == self,
                  std::string(c.name) + ": registered " + xdgDefault("inode/directory").value_or("-"));
            check(FileViewerRegistration::isFileViewer(self, store), std::string(c.name) + ": isFileViewer");
            if (c.rewrittenMeanwhile) {
                runPeer("/usr/bin/xdg-mime", {"default", self, "inode/directory"});
                // The rewritten cases have a single list each, so the first key of the map is that
                // list.
                const auto target = c.lists.begin()->first;
                // Leaves our entry as the only one in the file, so the previous default can no
                // longer be read from it. Withdrawal still has to make xdg-mime answer files
                // again.
                writeFile(target, "[Default Applications]\ninode/directory=" + self + ";\n");
            }
            FileViewerRegistration::apply(false, self, store);
            check(xdgDefault("inode/directory") == before,
                  std::string(c.name) + ": withdrawn " + xdgDefault("inode/directory").value_or("-"));
            // The right answer from xdg-mime alone would not prove this: our id could remain in a
            // list that is merely outranked. So each of the user's lists is searched for it.
            for (const auto& path : platform::MimeAppsList::userListPaths()) {
                const auto ids = platform::MimeAppsList::defaults(path, "inode/directory");
                check(std::find(ids.begin(), ids.end(), self) == ids.end(),
                      std::string(c.name) + ": our entry is gone from " + path);
            }
            for (const auto& [path, entry] : c.lists) {
                // The rewrite above replaced the whole file, marker included, so comments can only
                // be expected in the other cases.
                if (!c.rewrittenMeanwhile) {
                    check(readText(path).find("# kept") != std::string::npos, std::string(c.name) + ": comments kept");
                }
            }
        }

        // Our entry is withdrawn also when it is not installed: then only the lists name it.
        ::unsetenv("XDG_CURRENT_DESKTOP");
        // Both ids stand in one entry, ours first. Withdrawal must remove the first and leave the
        // second, which the exact comparison with {files} below verifies.
        writeFile(general, "[Default Applications]\ninode/directory=vantrel.Sorvel.desktop;" + files + ";\n");
        MimeAppsPreferenceStore ours;
        check(FileViewerRegistration::isFileViewer(FileViewerRegistration::desktopID, ours),
              "registered while not installed");
        FileViewerRegistration::apply(false, FileViewerRegistration::desktopID, ours);
        check(platform::MimeAppsList::userDefaults("inode/directory") == std::vector<std::string>{files},
              "exactly our entry is taken out: " + show(platform::MimeAppsList::userDefaults("inode/directory")));
        check(xdgDefault("inode/directory") == files, "withdrawn while not installed");
    });
}

// The shipped entry is installed with Exec naming the program, whatever its path holds: the desktop's
// own tools accept it, launch the program with a folder, list it for folders, and take it as the file
// manager once registered.
TEST(OpenWithDesktop, OwnDesktopEntryIsInstalledForTheRunningProgram)
{
    ISOLATED([](Checks& check) {
        Desktop desktop;
        check(OwnDesktopEntry::shipped().find("MimeType=inode/directory;") != std::string_view::npos,
              "the shipped entry opens folders");
        // /proc/self/exe links to the program file of the process that reads it, which gives an
        // independent answer to compare with.
        check(OwnDesktopEntry::runningExecutable() == std::filesystem::read_symlink("/proc/self/exe").string(),
              "the running program");
        const auto installed = desktop.temp / "data/applications/vantrel.Sorvel.desktop";
        check(OwnDesktopEntry::installedPath() == installed, "installed path");

        // A program path that needs every kind of quoting, as a script that notes its arguments.
        makeFolder(desktop.temp / "odd dir");
        const std::string program = desktop.temp / "odd dir/so\"r$ve`l\\ 'x' & (y);";
        const std::string noted = desktop.temp / "arguments";
        // Writes each argument on a line of its own, so an argument split at a blank would show up
        // as two lines. The target path stands unquoted in the script, so the temporary folder's
        // path must hold no blanks or shell characters.
        writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + noted + "\n");
        ::chmod(program.c_str(), 0755);
        // install returns true when it wrote the entry and false when the entry already had the
        // right content, so the same call made twice gives true and then false.
        check(OwnDesktopEntry::install(program), "written when missing");
        check(!OwnDesktopEntry::install(program), "not written again when up to date");
        check(runPeer("/usr/bin/desktop-file-validate", {installed}).status == 0, "desktop-file-validate accepts it");
        makeFolder(desktop.temp / "shown");
        runPeer("/usr/bin/gio", {"launch", installed, desktop.temp / "shown"});
        // GIO hands a local folder over by its path, also for %U.
        check(eventually([&] { return readText(noted) == desktop.temp / "shown" + "\n"; }),
              "gio launch runs the program with the folder: " + readText(noted));
        check(gioMime("inode/directory").registered.count(FileViewerRegistration::desktopID) == 1,
              "listed for folders");

        // A moved program makes the entry stale; it names the running program again.
        check(OwnDesktopEntry::install(), "rewritten for the running program");
        // The path is compared without quotes, which matches as long as the test program's own
        // path needs no quoting.
        check(readText(installed).find("Exec=" + OwnDesktopEntry::runningExecutable() + " %U\n") !=
                  std::string::npos,
              "Exec names the running program: " + readText(installed));
        MimeAppsPreferenceStore store;
        FileViewerRegistration::apply(true, FileViewerRegistration::desktopID, store);
        check(xdgDefault("inode/directory") == FileViewerRegistration::desktopID, "the file manager");
        check(gioMime("inode/directory").defaultApp == FileViewerRegistration::desktopID, "gio agrees");

        // Three paths that must be turned down: one that is not absolute, one with a percent sign,
        // which starts a field code in Exec, and one with the byte 0xFF, which is not valid UTF-8.
        for (const std::string bad : {"relative/sorvel", "/opt/100%/sorvel", "/opt/\xff/sorvel"}) {
            bool refused = false;
            try {
                OwnDesktopEntry::contents(bad);
            } catch (const SorvelError&) {
                refused = true;
            }
            check(refused, "a program path an entry cannot name is refused: " + bad);
        }
    });
}

TEST(OpenWithDesktop, OpeningLaunchesWithoutAShellAndAsksBeforeForeignPrograms)
{
    ISOLATED([](Checks& check) {
        Desktop desktop;
        const auto copied = desktop.temp / "copied";
        // `/` binds tighter than `+`, so expressions like "text" + temp / "name" build the path
        // first and then join it to the text.
        desktop.addEntry("sorvel-test-copier.desktop", "/usr/bin/cp %f " + copied, "text/plain;");
        // Read by a shell, this name would end one command at the semicolon and run `touch x`. The
        // check below looks for a file x in the home folder and in the working directory.
        writeFile(desktop.temp / "a;b $(touch x).txt", "payload\n");
        OpenService::open({desktop.temp / "a;b $(touch x).txt"}, "sorvel-test-copier.desktop");
        check(eventually([&] { return readText(copied) == "payload\n"; }),
              "the chosen application got the file");
        check(!exists(desktop.temp / "home/x") && !exists("x"), "the name was never read by a shell");

        // A desktop entry that came from elsewhere runs only after the user agrees.
        makeFolder(desktop.temp / "Downloads");
        const auto foreign = desktop.temp / "Downloads/tool.desktop";
        // The entry lies outside the applications folders, so it counts as foreign. Running it
        // leaves the file foreign-ran behind.
        writeFile(foreign, "[Desktop Entry]\nType=Application\nName=Tool\nExec=/usr/bin/touch " +
                               desktop.temp / "foreign-ran\n");
        std::vector<std::string> asked;
        // Returning false declines the launch. The paths are collected in a vector so that a
        // second question for the same entry would be noticed.
        OpenService::open({foreign}, std::nullopt, [&](const std::string& path) {
            asked.push_back(path);
            return false;
        });
        check(asked == std::vector<std::string>{foreign}, "asked once for the foreign entry");
        OpenService::open({foreign}, std::nullopt, [](const std::string&) { return true; });
        check(eventually([&] { return exists(desktop.temp / "foreign-ran"); }), "runs once agreed");

        // An installed entry starts without a question.
        desktop.addEntry("sorvel-test-toucher.desktop", "/usr/bin/touch " + desktop.temp / "installed-ran");
        bool askedInstalled = false;
        // The assignment yields true, so the entry would start even if the question were asked;
        // only the flag tells the two apart.
        OpenService::open({desktop.temp / "data/applications/sorvel-test-toucher.desktop"}, std::nullopt,
                          [&](const std::string&) { return askedInstalled = true; });
        check(!askedInstalled, "no question for an installed entry");
        check(eventually([&] { return exists(desktop.temp / "installed-ran"); }), "the installed entry ran");

        // A copied executable is asked about too.
        const auto binary = desktop.temp / "Downloads/true-copy";
        // A std::string holds any bytes, zeros included, so the binary is copied whole. It becomes
        // executable only through the chmod that follows.
        writeFile(binary, readText("/usr/bin/true"));
        ::chmod(binary.c_str(), 0755);
        check(OpenService::isProgram(binary), "an executable binary is a program");
        check(!OpenService::isProgram(desktop.temp / "a;b $(touch x).txt"), "a text file is not");
        bool askedBinary = false;
        // Notes the question and returns false, so the copy is not started.
        OpenService::open({binary}, std::nullopt, [&](const std::string&) { return !(askedBinary = true); });
        check(askedBinary, "asked before running a foreign executable");
    });
}

// A text file whose default application runs in a terminal, where no terminal is installed: the failure
// says so, and the explanation offers another application instead of a retry.
TEST(OpenWithDesktop, ATerminalApplicationWithNoTerminalIsExplainedAsSuch)
{
    ISOLATED([](Checks& check) {
        Desktop desktop;
        const auto ran = desktop.temp / "editor-ran";
        // Written directly because addEntry has no way to set Terminal=true. If the editor were
        // started after all, it would create the marker file.
        writeFile(desktop.temp / "data/applications/sorvel-test-console-editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Console Editor\nTerminal=true\nExec=/usr/bin/touch " +
                      ran + " %f\nMimeType=text/plain;\n");
        // Has to follow the direct write, and runs before PATH is reduced, while tools can still
        // find what they need.
        desktop.indexEntries();
        writeFile(desktop.temp / "config/mimeapps.list",
                  "[Default Applications]\ntext/plain=sorvel-test-console-editor.desktop\n");
        // GIO looks for a terminal on the PATH only.
        makeFolder(desktop.temp / "no-terminal");
        ::setenv("PATH", (desktop.temp / "no-terminal").c_str(), 1);
        writeFile(desktop.temp / "notes.txt", "hello\n");

        // The exception is kept because it is used twice: rethrown to check its type, and passed
        // on to build the issue that gets explained.
        std::exception_ptr failure;
        try {
            OpenService::open({desktop.temp / "notes.txt"}, std::nullopt);
        } catch (...) {
            failure = std::current_exception();
        }
        check(failure != nullptr, "the open failed");
        // Rethrowing a null exception pointer is undefined, so the body stops here; the check
        // above has already recorded the failure.
        if (failure == nullptr) {
            return;
        }
        try {
            std::rethrow_exception(failure);
        } catch (const PlatformError& error) {
            check(error.domain() == PlatformError::launchDomain && error.code() == PlatformError::launchNeedsTerminal,
                  "named as a missing terminal: " + error.domain() + " " + std::to_string(error.code()));
        } catch (const std::exception& error) {
            check(false, std::string("another error: ") + error.what());
        }
        check(!exists(ran), "nothing was started");

        // The operation is set to open by hand after the issue is built, before the explainer is
        // asked.
        auto issue = TransferIssue::from(failure, TransferIssue::Stage::readSource, desktop.temp / "notes.txt");
        issue.operation = TransferIssue::Operation::open;
        const auto shown = ErrorExplainer::quickExplanation(issue, ExplainPresentation::listed());
        check(shown.title == "No terminal to run it in", "title: " + shown.title);
        check(shown.explanation.find("“notes.txt”") != std::string::npos &&
                  shown.explanation.find("terminal") != std::string::npos,
              "explanation: " + shown.explanation);
        check(shown.suggestion && shown.suggestion->find("Open With › Other…") != std::string::npos,
              "suggestion: " + shown.suggestion.value_or(""));
    });
}

TEST(OpenWithDesktop, RevealSendsOneShowItemsCall)
{
    ISOLATED([](Checks& check) {
        Desktop desktop;
        // A session bus that activates no installed service: a desktop file manager registered on the
        // machine would otherwise answer for FileManager1.
        writeFile(desktop.temp / "bus.conf",
                  "<busconfig><type>session</type><listen>" + std::string(sorvel::testing::shortBusAddress) +
                      "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                      "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        // --nofork keeps the daemon in the process that Background started, so stopping it ends
        // the bus. The address goes to descriptor 1, which is the output file read below.
        Background daemon({"/usr/bin/dbus-daemon", "--config-file=" + desktop.temp / "bus.conf", "--nofork",
                           "--print-address=1"},
                          desktop.temp / "bus");
        // Waiting for the line break makes sure that the address has been written completely.
        check(eventually([&] { return daemon.output().find('\n') != std::string::npos; }),
              "dbus-daemon started");
        auto address = daemon.output();
        address.resize(address.find('\n'));
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        // Without a file manager on the bus, the folder is opened with one that is not this program.
        desktop.addEntry("sorvel-test-self.desktop", "/usr/bin/touch " + desktop.temp / "self-opened",
                         "inode/directory;");
        // This and the entry before it replace the fixtures with commands that leave different
        // files behind, so it is visible which application was launched.
        desktop.addEntry("sorvel-test-files.desktop", "/usr/bin/touch " + desktop.temp / "files-opened",
                         "inode/directory;");
        // Makes this program the default for folders, so that the fallback has to pass over the
        // default to reach the other file manager.
        platform::MimeAppsList::prependDefault("inode/directory", "sorvel-test-self.desktop");
        writeFile(desktop.temp / "one.txt", "1");
        writeFile(desktop.temp / "two.txt", "2");
        check(!platform::FileManagerReveal::isAvailable(), "no file manager on the new bus");
        OpenService::reveal({desktop.temp / "one.txt"}, "sorvel-test-self.desktop");
        check(eventually([&] { return exists(desktop.temp / "files-opened"); }),
              "the other file manager opened the folder");
        check(!exists(desktop.temp / "self-opened"), "never this program");

        // Declared after the folder and the daemon, so monitor and manager are stopped before the
        // bus goes away and before the folder with their output files is removed.
        Background monitor({"/usr/bin/dbus-monitor", "--address", address}, desktop.temp / "monitor");
        // The monitor prints this once it is connected. Calling reveal earlier could send the
        // message before anyone records it.
        check(eventually([&] { return monitor.output().find("NameAcquired") != std::string::npos; }),
              "monitor ready");
        ::setenv(sorvel::testing::fakeFileManagerVariable, "1", 1);
        // Starts the test program again, with the variable set only around this line, so that it
        // plays the file manager and no later child does.
        Background manager({"/proc/self/exe"}, desktop.temp / "manager");
        ::unsetenv(sorvel::testing::fakeFileManagerVariable);
        check(eventually([] { return platform::FileManagerReveal::isAvailable(); }),
              "file manager on the bus");

        OpenService::reveal({desktop.temp / "one.txt", desktop.temp / "two.txt"}, "sorvel-test-self.desktop");
        check(eventually([&] { return count(monitor.output(), "member=ShowItems") >= 1; }), "ShowItems seen");
        // One snapshot for both checks, so the call count and the URI are judged on the same text.
        const auto seen = monitor.output();
        check(count(seen, "member=ShowItems") == 1, "exactly one ShowItems call");
        check(seen.find("file://" + desktop.temp / "two.txt") != std::string::npos,
              "the items' URIs are sent");
    });
}
