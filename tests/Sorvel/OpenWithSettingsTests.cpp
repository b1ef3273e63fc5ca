// The Applications tab against a private desktop of fake entries, with gio mime and xdg-mime as the
// oracles: rows sorted by the types' descriptions (also in German), each picker in gio's order with the
// chosen application first (once per desktop-file ID, an uninstalled one as "ID (not installed)"), the
// desktop's own default under it, every change through the store and back, the desktop's
// mimeapps.list never written; the add sheet's extension rule; the applications folders' entries
// as the only choices of "Other…". GIO reads the XDG folders once per process: ctest runs each test in
// a process of its own, and each makes its desktop before anything asks GIO.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include "Sorvel/Preferences/ApplicationsSettings.h"
#include "SorvelCore/OpenWith/OpenService.h"
#include "SorvelCore/OpenWith/OpenWithPreferences.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Support/LogRecorder.h"
#include "tests/Support/ScratchDir.h"

namespace sorvel::testing {
namespace {

using Model = app::ApplicationsSettingsModel;

void entry(const std::string& folder, const std::string& id, const std::string& name,
           const std::string& types)
{
    std::filesystem::create_directories(folder);
    writeFile(folder + "/" + id, "[Desktop Entry]\nType=Application\nName=" + name +
                                     "\nExec=/bin/true %F\nMimeType=" + types + "\n");
}

// The user's and the system's applications folders with the fake entries, and the user's mimeapps.list.
struct FakeDesktop {
    explicit FakeDesktop(const ScratchDir& dir) : root(dir.path())
    {
        const auto user = root + "/data/applications";
        const auto system = root + "/system/applications";
        entry(user, "notes-alpha.desktop", "Alpha Notes", "text/markdown;");
        entry(user, "notes-beta.desktop", "Beta Writer", "text/markdown;");
        entry(user, "pictures.desktop", "Picture Viewer", "image/png;");
        // One desktop-file ID in two folders: the user's copy hides the system's.
        entry(user, "twice.desktop", "Twice Editor", "text/markdown;");
        entry(system, "twice.desktop", "Twice Editor (system)", "text/markdown;");
        std::filesystem::create_directories(root + "/config");
        mimeapps = root + "/config/mimeapps.list";
        writeFile(mimeapps,
                  "[Default Applications]\ntext/markdown=notes-beta.desktop;\nimage/png=pictures.desktop;\n");
        for (const auto& folder : {user, system}) {
            QProcess::execute(QStringLiteral("/usr/bin/update-desktop-database"),
                              {QString::fromStdString(folder)});
        }
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root + "/system:/usr/share").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::unsetenv("SORVEL_APP_SUPPORT");
    }
    std::string root;
    std::string mimeapps;
};

std::string sha256(const std::string& file)
{
    return runTool({"sha256sum", file}).output.substr(0, 64);
}

// gio's answer for a type: the default first, then the other registered applications in its order.
std::vector<std::string> gioOrder(const std::string& type)
{
    std::vector<std::string> order;
    std::string section;
    std::istringstream lines(runTool({"gio", "mime", type}).output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Default application for")) {
            order.push_back(line.substr(line.rfind(": ") + 2));
        } else if (!line.empty() && line.front() != '\t') {
            section = line;
        } else if (section.starts_with("Registered") && line.size() > 1 &&
                   std::ranges::find(order, line.substr(1)) == order.end()) {
            order.push_back(line.substr(1));
        }
    }
    return order;
}

std::vector<std::string> idsOf(const std::vector<Model::Application>& applications)
{
    std::vector<std::string> ids;
    for (const auto& application : applications) {
        ids.push_back(application.desktopID);
    }
    return ids;
}

std::vector<std::string> typesOf(const Model& model)
{
    std::vector<std::string> types;
    for (const auto& choice : model.choices()) {
        types.push_back(choice.type);
    }
    return types;
}

bool loaded(const Model& model)
{
    return std::ranges::all_of(model.choices(), [](const Model::Choice& choice) { return choice.loaded; });
}

TEST(OpenWithSettings, RowsFollowTheStoreSortedByDescription)
{
    ScratchDir dir;
    FakeDesktop desktop(dir);
    const auto listSum = sha256(desktop.mimeapps);
    auto& store = core::OpenWithPreferences::shared();
    app::ApplicationsSettings tab;
    tab.show();
    auto& model = tab.model();
    ASSERT_TRUE(runEventsUntil([&] { return loaded(model); }));
    EXPECT_TRUE(model.choices().empty());
    EXPECT_TRUE(tab.findChild<QLabel*>("openwith.empty")->isVisible());

    store.set("pictures.desktop", "image/png");
    store.set("notes-alpha.desktop", "text/markdown");
    store.set("gone.desktop", "application/x-extension-zzqx");
    store.set("notes-alpha.desktop", "no type at all");
    ASSERT_TRUE(runEventsUntil([&] { return model.choices().size() == 3 && loaded(model); }));
    EXPECT_FALSE(tab.findChild<QLabel*>("openwith.empty")->isVisible());
    // By description: the extension's own type has none and sorts by its identifier.
    EXPECT_EQ(typesOf(model),
              (std::vector<std::string>{"application/x-extension-zzqx", "text/markdown", "image/png"}));
    EXPECT_EQ(model.choices()[1].extensions.split(", ").front(), QStringLiteral(".md"));
    EXPECT_EQ(model.choices()[0].extensions, QStringLiteral(".zzqx"));

    // The picker: the choice first, then what gio offers, each ID once.
    const auto& markdown = model.choices()[1];
    auto expected =
        core::OpenService::effectiveFirst(gioOrder("text/markdown"), std::string("notes-alpha.desktop"));
    EXPECT_EQ(idsOf(markdown.applications), expected);
    EXPECT_EQ(std::ranges::count(idsOf(markdown.applications), "twice.desktop"), 1);
    // The caption names the desktop's default, as xdg-mime finds it.
    auto query = runTool({"xdg-mime", "query", "default", "text/markdown"});
    EXPECT_EQ(query.output, "notes-beta.desktop\n");
    EXPECT_EQ(markdown.desktopDefault, QStringLiteral("Beta Writer"));
    auto* picker = tab.findChild<QComboBox*>("openwith.app.text/markdown");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Alpha Notes"));
    EXPECT_EQ(tab.findChild<QLabel*>("openwith.default.text/markdown")->text(),
              QStringLiteral("Desktop default: Beta Writer"));
    EXPECT_EQ(picker->itemText(picker->count() - 1), QStringLiteral("Other…"));
    // An application that is not installed is still shown, first and chosen.
    const auto& zzqx = model.choices()[0];
    ASSERT_FALSE(zzqx.applications.empty());
    EXPECT_EQ(zzqx.applications.front(),
              (Model::Application{"gone.desktop", QStringLiteral("gone.desktop (not installed)")}));
    EXPECT_EQ(zzqx.desktopDefault, QStringLiteral("none"));

    // Picking the shown application writes nothing.
    LogRecorder log;
    const auto file = dir / "data/Sorvel/open-with.json";
    const auto saved = readFile(file);
    model.choose(1, "notes-alpha.desktop");
    EXPECT_TRUE(log.withMessage("Open With choice").empty());
    EXPECT_EQ(readFile(file), saved);
    // Another one goes through the store and comes back.
    const int beta = picker->findData(QStringLiteral("notes-beta.desktop"));
    ASSERT_GE(beta, 0);
    picker->setCurrentIndex(beta);
    emit picker->activated(beta);
    EXPECT_EQ(store.appID("text/markdown"), "notes-beta.desktop");
    ASSERT_TRUE(runEventsUntil(
        [&] { return model.choices()[1].desktopID == "notes-beta.desktop" && loaded(model); }));
    EXPECT_EQ(idsOf(model.choices()[1].applications).front(), "notes-beta.desktop");
    // "Other…" cancelled changes nothing.
    app::ApplicationsSettings::chooser() = [](QWidget*) { return std::optional<std::string>(); };
    picker = tab.findChild<QComboBox*>("openwith.app.text/markdown");
    picker->setCurrentIndex(picker->count() - 1);
    emit picker->activated(picker->count() - 1);
    EXPECT_EQ(store.appID("text/markdown"), "notes-beta.desktop");
    EXPECT_EQ(picker->currentText(), QStringLiteral("Beta Writer"));

    // The remove button gives the type back to the desktop's default.
    tab.findChild<QToolButton*>("openwith.reset.image/png")->click();
    ASSERT_TRUE(runEventsUntil([&] { return model.choices().size() == 2; }));
    EXPECT_EQ(store.appID("image/png"), std::nullopt);
    EXPECT_EQ(store.appID("no type at all"), "notes-alpha.desktop");

    // The same order in German.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    store.set("pictures.desktop", "image/png");
    ASSERT_TRUE(runEventsUntil([&] { return model.choices().size() == 3; }));
    EXPECT_EQ(typesOf(model),
              (std::vector<std::string>{"application/x-extension-zzqx", "text/markdown", "image/png"}));
    QLocale::setDefault(QLocale::c());

    EXPECT_EQ(sha256(desktop.mimeapps), listSum);
}

TEST(OpenWithSettings, TheAddSheetNamesTheTypeOfTheLastPart)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {" .MD ", "text/markdown"},
        {"\tmd.", "text/markdown"},
        {"tar.gz", "application/gzip"},
        {"zzqx", "application/x-extension-zzqx"},
        {"", std::nullopt},
        {"...", std::nullopt},
        {"a/b", std::nullopt},
        {"desktop", std::nullopt},
    };
    for (const auto& [typed, type] : cases) {
        EXPECT_EQ(Model::typeForExtension(QString::fromUtf8(typed)), type) << typed;
    }

    ScratchDir dir;
    FakeDesktop desktop(dir);
    app::AddOpenWithSheet sheet;
    sheet.show();
    auto* add = sheet.findChild<QPushButton*>("openwith.add.confirm");
    auto* picker = sheet.applicationPicker();
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(picker->isVisible());
    sheet.extensionField()->setText(QStringLiteral("..."));
    EXPECT_FALSE(picker->isVisible());
    sheet.extensionField()->setText(QStringLiteral(" .MD "));
    EXPECT_EQ(sheet.type(), "text/markdown");
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->currentText(), QStringLiteral("Choose…"));
    EXPECT_FALSE(add->isEnabled());
    // "Other…" cancelled shows "Choose…" again.
    app::ApplicationsSettings::chooser() = [](QWidget*) { return std::optional<std::string>(); };
    emit picker->activated(picker->count() - 1);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Choose…"));
    EXPECT_FALSE(add->isEnabled());
    const int alpha = picker->findData(QStringLiteral("notes-alpha.desktop"));
    ASSERT_GE(alpha, 0);
    picker->setCurrentIndex(alpha);
    emit picker->activated(alpha);
    EXPECT_TRUE(add->isEnabled());
    app::ApplicationsSettings tab;
    QObject::connect(&sheet, &QDialog::accepted, &tab,
                     [&] { tab.model().add(*sheet.type(), sheet.desktopID()); });
    add->click();
    EXPECT_EQ(core::OpenWithPreferences::shared().appID("text/markdown"), "notes-alpha.desktop");
}

TEST(OpenWithSettings, OtherOffersOnlyEntriesOfTheApplicationsFolders)
{
    ScratchDir dir;
    FakeDesktop desktop(dir);
    entry(dir / "data/applications/tools", "probe.desktop", "Probe", "text/plain;");
    entry(dir / "elsewhere", "stray.desktop", "Stray", "text/plain;");
    EXPECT_EQ(Model::applicationForEntry(dir / "data/applications/notes-alpha.desktop"),
              "notes-alpha.desktop");
    EXPECT_EQ(Model::applicationForEntry(dir / "data/applications/tools/probe.desktop"),
              "tools-probe.desktop");
    EXPECT_EQ(Model::applicationForEntry(dir / "system/applications/twice.desktop"), "twice.desktop");
    EXPECT_EQ(Model::applicationForEntry(dir / "elsewhere/stray.desktop"), std::nullopt);
    EXPECT_EQ(Model::applicationForEntry(dir / "data/applications"), std::nullopt);
}

// The chooser's places and folder are its own: cancelled, it leaves the next file dialog (the
// disk-usage window's folder chooser, the connect sheet's key chooser), in this run and in the next
// one, the user's places and folder.
TEST(OpenWithSettings, TheChoosersPlacesStayItsOwn)
{
    ScratchDir dir;
    FakeDesktop desktop(dir);
    QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
    const auto keptSettings = qtSettings.fileName();
    qtSettings.remove(QStringLiteral("FileDialog"));
    qtSettings.sync();
    const QUrl userApplications = QUrl::fromLocalFile(QString::fromStdString(dir / "data/applications"));
    const QUrl systemApplications = QUrl::fromLocalFile(QString::fromStdString(dir / "system/applications"));
    auto applications = [](const QString& url) { return url.endsWith(QStringLiteral("/applications")); };
    auto anyApplications = [&](const QStringList& urls) { return std::ranges::any_of(urls, applications); };

    QList<QUrl> shownPlaces;
    QUrl shownFolder;
    QTimer::singleShot(0, [&] {
        auto modal = [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); };
        ASSERT_TRUE(runEventsUntil([&] { return modal() != nullptr; }));
        shownPlaces = modal()->sidebarUrls();
        shownFolder = modal()->directoryUrl();
        modal()->reject();
    });
    EXPECT_EQ(app::ApplicationsSettings::chooseDesktopEntry(nullptr), std::nullopt);
    EXPECT_TRUE(shownPlaces.contains(userApplications) && shownPlaces.contains(systemApplications))
        << "the chooser shows the applications folders";
    EXPECT_TRUE(applications(shownFolder.toString())) << shownFolder.toString().toStdString();

    // The next dialog of this run, as the folder chooser makes it.
    QFileDialog next(nullptr, QStringLiteral("Choose a folder"));
    next.setOption(QFileDialog::DontUseNativeDialog);
    next.setFileMode(QFileDialog::Directory);
    EXPECT_FALSE(anyApplications(QUrl::toStringList(next.sidebarUrls())))
        << "the next dialog shows the chooser's places";
    EXPECT_FALSE(applications(next.directoryUrl().toString()))
        << next.directoryUrl().toString().toStdString();
    // What the next run's dialogs read.
    QSettings saved(keptSettings, QSettings::IniFormat);
    saved.beginGroup(QStringLiteral("FileDialog"));
    for (const auto* key : {"shortcuts", "lastVisited", "history"}) {
        const auto value = saved.value(QString::fromLatin1(key)).toStringList();
        EXPECT_FALSE(anyApplications(value)) << key << ": " << value.join(QStringLiteral(" ")).toStdString();
    }
}

} // namespace
} // namespace sorvel::testing
