// The per-type application choices and the pure parts of opening: type keys, the store file and its
// bad forms, the fallback to the system default, effective-first ordering and grouping.
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SorvelCore/OpenWith/FileViewerRegistration.h"
#include "SorvelCore/OpenWith/OpenService.h"
#include "SorvelCore/OpenWith/OpenWithPreferences.h"
#include "SorvelLog/Logger/SorvelLogger.h"
#include "tests/SorvelCore/ArchiveTestSupport.h"

using namespace sorvel;
using namespace sorvel::core;
using namespace sorvel::core::testing;

namespace {

// Tests the stored per-type choices, the ordering and grouping of files to open, and the file
// viewer switch without launching an application. Choices go through a real JSON file in a
// temporary folder, which is read back as text to verify what was saved. Installed applications
// and the system default are replaced by small functions, and the desktop's file viewer setting by
// a store in memory. Log events are part of the expected behaviour and are captured by running the
// action inside eventsDuring.
std::string readText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The events of one message the shared logger saw while `body` ran.
template <typename F> std::vector<LogEvent> eventsDuring(const std::string& message, F&& body)
{
    auto& logger = SorvelLogger::shared();
    // Guarded by a lock, because the logger may call the observer on a thread other than the one
    // running body.
    Locked<std::vector<LogEvent>> seen;
    const auto id = logger.addObserver([&](const LogEvent& event) {
        if (event.message == message) {
            seen.withLock([&](auto& events) { events.push_back(event); });
        }
    });
    body();
    // Flushing before the observer is removed lets events that are still queued reach it. The
    // observer refers to the local seen, so it must be gone before this function returns.
    logger.flush();
    logger.removeObserver(id);
    return seen.get();
}

// Holds one value whatever type is asked for, and counts writes. The count reveals a needless
// write that leaves the value as it was, which comparing values could not.
class MemoryViewerStore : public FileViewerPreferenceStore {
public:
    std::optional<std::string> stored;
    int writes = 0;
    std::optional<std::string> value(const std::string&) override { return stored; }
    void set(const std::optional<std::string>& value, const std::string&) override
    {
        stored = value;
        ++writes;
    }
};

} // namespace

TEST(OpenWithTypeKey, FromNames)
{
    // A double extension is taken as a whole, so Backup.tar.gz is a compressed tar and not plain
    // gzip. An unknown extension yields a made-up type with the extension in lower case, ZZQQ
    // giving zzqq. No key exists for a name without extension, for a .desktop file, or for a
    // folder, even if its name ends like a file's.
    const std::tuple<const char*, bool, std::optional<std::string>> cases[] = {
        {"notes.txt", false, "text/plain"},
        {"Backup.tar.gz", false, "application/x-compressed-tar"},
        {"README", false, std::nullopt},
        {"Mail.desktop", false, std::nullopt},
        {"photos.2024", true, std::nullopt},
        {"report.pdf", true, std::nullopt},
        {"data.ZZQQ", false, "application/x-extension-zzqq"},
    };
    for (const auto& [name, isDirectory, key] : cases) {
        EXPECT_EQ(OpenWithPreferences::typeKey(name, isDirectory), key) << name;
    }
}

TEST(OpenWithPreferences, ChangesAreWrittenThroughAndAnnounced)
{
    TempFolder temp;
    const auto path = temp / "open-with.json";
    OpenWithPreferences preferences(std::make_unique<OpenWithFileStore>(path));
    int announced = 0;
    preferences.addObserver([&](OpenWithPreferences&) { ++announced; });

    preferences.set("org.example.Viewer.desktop", "image/png");
    preferences.set("org.example.Editor.desktop", "text/plain");
    EXPECT_EQ(announced, 2);
    // Comparing parsed JSON ignores the order of members, so the order in the file is checked on
    // the raw text next.
    EXPECT_EQ(nlohmann::json::parse(readText(path)),
              (nlohmann::json{{"image/png", "org.example.Viewer.desktop"},
                              {"text/plain", "org.example.Editor.desktop"}}));
    EXPECT_LT(readText(path).find("image/png"), readText(path).find("text/plain"))
        << "members sorted by name";

    const auto logged = eventsDuring("Open With choice", [&] { preferences.reset("application/pdf"); });
    EXPECT_EQ(announced, 3) << "a reset without a choice still announces";
    // ASSERT stops the test here when the event is absent, because the next line indexes into the
    // list.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].params->at("app"), "system default");

    // A second object on the same path can only know the choices from the file, which proves that
    // each change was saved at once.
    OpenWithPreferences reloaded(std::make_unique<OpenWithFileStore>(path));
    EXPECT_EQ(reloaded.appID("text/plain"), "org.example.Editor.desktop");
    EXPECT_EQ(reloaded.all().size(), 2u);

    // A file named as the store's temporary once was (its name and the process id) is someone else's.
    const auto planted = path + ".sorvel-tmp-" + std::to_string(::getpid());
    writeFile(planted, "not the store's");
    reloaded.set("org.example.Other.desktop", "text/html");
    EXPECT_EQ(readText(planted), "not the store's");
}

TEST(OpenWithPreferences, MalformedFilesGiveNoChoicesAndOneWarning)
{
    TempFolder temp;
    const auto path = temp / "open-with.json";
    // Four kinds of bad content: an array, a bare number, an object whose value is not a string,
    // and text that does not parse.
    for (const char* content : {"[1, 2]", "42", "{\"text/plain\": 7}", "{not json"}) {
        writeFile(path, content);
        const auto warnings = eventsDuring("Open With choices unreadable", [&] {
            // Built inside the observed body, so a warning given while loading is caught as well.
            OpenWithPreferences preferences(std::make_unique<OpenWithFileStore>(path));
            EXPECT_TRUE(preferences.all().empty()) << content;
        });
        EXPECT_EQ(warnings.size(), 1u) << content;
        EXPECT_EQ(readText(path), content) << "the broken file stays until the next save";
    }
    // The last broken text is still in the file here. The first save replaces it completely,
    // leaving just the new choice.
    OpenWithPreferences preferences(std::make_unique<OpenWithFileStore>(path));
    preferences.set("a.desktop", "text/plain");
    EXPECT_EQ(nlohmann::json::parse(readText(path)), (nlohmann::json{{"text/plain", "a.desktop"}}));

    // A file that does not exist is the normal state before the first choice, so it gives no
    // choices and no warning.
    const auto missing = eventsDuring("Open With choices unreadable", [&] {
        OpenWithPreferences none(std::make_unique<OpenWithFileStore>(temp / "absent.json"));
        EXPECT_TRUE(none.all().empty());
    });
    EXPECT_TRUE(missing.empty());
}

TEST(OpenWithPreferences, AnUninstalledChoiceFallsBackToTheSystemDefault)
{
    TempFolder temp;
    OpenWithPreferences preferences(std::make_unique<OpenWithFileStore>(temp / "open-with.json"));
    preferences.set("gone.desktop", "text/plain");
    // These functions stand in for the desktop: a lookup returns the id if the application is
    // installed and nothing otherwise. The paths below need not exist, as the type comes from the
    // name.
    auto systemDefault = [](const std::string&) -> std::optional<std::string> { return "system.desktop"; };
    auto nothingInstalled = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    auto installed = [](const std::string& id) -> std::optional<std::string> { return id; };
    EXPECT_EQ(preferences.effectiveApplication("/x/notes.txt", nothingInstalled, systemDefault),
              "system.desktop");
    EXPECT_EQ(preferences.effectiveApplication("/x/notes.txt", installed, systemDefault), "gone.desktop");
    // No choice is recorded for PNG images, so the system default is used although every id counts
    // as installed.
    EXPECT_EQ(preferences.effectiveApplication("/x/picture.png", installed, systemDefault), "system.desktop");
    EXPECT_EQ(preferences.appID("text/plain"), "gone.desktop") << "the record stays";
}

TEST(OpenService, EffectiveFirstAndGroups)
{
    EXPECT_EQ(OpenService::effectiveFirst({"a", "b", "c"}, std::nullopt),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(OpenService::effectiveFirst({"a", "b", "c"}, "b"), (std::vector<std::string>{"b", "a", "c"}));
    // An application that is not in the list is put in front of it, so the effective one is
    // offered even if it is not registered for the type.
    EXPECT_EQ(OpenService::effectiveFirst({"a"}, "z"), (std::vector<std::string>{"z", "a"}));

    const std::map<std::string, std::string> apps{{"a.txt", "E"}, {"b.png", "V"}, {"c.txt", "E"}};
    const auto grouping =
        OpenService::groups({"a.txt", "b.png", "c.txt", "d.xyz"}, [&](const std::string& path) {
            const auto found = apps.find(path);
            return found != apps.end() ? std::optional(found->second) : std::nullopt;
        });
    // Groups appear in the order in which their application first occurs, and files keep their
    // order within a group: a.txt and c.txt go to E, b.png to V. d.xyz has no application and
    // lands in the separate list.
    EXPECT_EQ(grouping, (OpenService::Grouping{{{"E", {"a.txt", "c.txt"}}, {"V", {"b.png"}}}, {"d.xyz"}}));
}

TEST(FileViewerRegistration, TouchesOnlyItsOwnEntry)
{
    // loggedPrevious is empty when no event is expected, and "-" when one is expected but there
    // was no previous viewer. In this table an event goes with exactly the cases that write.
    struct Case {
        const char* name;
        std::optional<std::string> before;
        bool enabled;
        std::optional<std::string> after;
        int writes;
        std::optional<std::string> loggedPrevious;
    };
    const Case cases[] = {
        {"enable when registered", "me.desktop", true, "me.desktop", 0, std::nullopt},
        {"enable over another", "other.desktop", true, "me.desktop", 1, "other.desktop"},
        {"enable over none", std::nullopt, true, "me.desktop", 1, "-"},
        {"disable leaves another", "other.desktop", false, "other.desktop", 0, std::nullopt},
        {"disable withdraws own", "me.desktop", false, std::nullopt, 1, "me.desktop"},
        {"disable with none", std::nullopt, false, std::nullopt, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        MemoryViewerStore store;
        store.stored = c.before;
        const auto logged = eventsDuring(
            "File viewer preference", [&] { FileViewerRegistration::apply(c.enabled, "me.desktop", store); });
        EXPECT_EQ(store.stored, c.after) << c.name;
        EXPECT_EQ(store.writes, c.writes) << c.name;
        ASSERT_EQ(logged.size(), c.loggedPrevious ? 1u : 0u) << c.name;
        if (c.loggedPrevious) {
            EXPECT_EQ(logged[0].params->at("previous"), *c.loggedPrevious) << c.name;
            EXPECT_EQ(logged[0].params->at("enabled"), c.enabled ? "true" : "false") << c.name;
        }
        // An empty optional never equals a string, so after a withdrawal the expected answer is
        // false.
        EXPECT_EQ(FileViewerRegistration::isFileViewer("me.desktop", store), c.after == "me.desktop")
            << c.name;
    }
}
