// Items a copy or a replacement set aside: the banner of the folder a pane shows, Restore under
// visible names that replace nothing, and Remove, which asks first and then moves them to the Trash.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "Sorvel/Issues/ErrorCenter.h"
#include "Sorvel/Issues/SetAsideNotices.h"
#include "Sorvel/Panes/ProviderResolution.h"
#include "SorvelBase/Concurrency/Offload.h"
#include "SorvelBase/Errors/SorvelError.h"
#include "SorvelCore/Local/SetAsideNames.h"
#include "SorvelPlatform/Write/LocalWrite.h"
#include "SorvelSFTP/Client/SFTPClient.h"
#include "SorvelSFTP/Provider/SFTPFileProvider.h"
#include "tests/Sorvel/AppTestSupport.h"
#include "tests/Sorvel/OperationsTestSupport.h"
#include "tests/Support/ChildSFTPServer.h"

using namespace sorvel;
using namespace sorvel::app;
using namespace std::chrono_literals;
using Kind = core::StaleSetAsides::Entry::Kind;
namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SetAsideNoticesTest : public sorvel::testing::OperationsTest {
protected:
    SetAsideNoticesTest()
    {
        replaced = folder + "/" + platform::workingName(platform::WorkingKind::replaced);
        partial = folder + "/" + platform::workingName(platform::WorkingKind::part);
        std::ofstream(replaced) << "the only copy of the old report";
        std::ofstream(partial) << "half a fi";
        std::ofstream(folder + "/kept.txt") << "kept";
    }
    ~SetAsideNoticesTest() override
    {
        waitForPoolIdle(20s);
        QCoreApplication::processEvents();
    }

    // Shows the folder and waits for its listing to be looked at.
    void show(const FileLocation& location)
    {
        SetAsideNotices::folderShown(location, center);
        ASSERT_TRUE(waitForPoolIdle(20s));
        QCoreApplication::processEvents();
    }

    std::set<std::string> names()
    {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }

    sorvel::testing::ScratchDir scratch;
    std::string folder = scratch.path();
    std::string replaced;
    std::string partial;
    ErrorCenter center;
};

} // namespace

TEST_F(SetAsideNoticesTest, AFolderWithSetAsidesShowsOneWarningBannerWithRestoreAndRemove)
{
    show(FileLocation::local(folder));
    ASSERT_EQ(center.banners().size(), 1u);
    const auto& banner = center.banners()[0];
    EXPECT_EQ(banner.kind, ErrorCenter::Kind::warning);
    EXPECT_EQ(banner.title.toStdString(),
              "Unfinished items in “" + fs::path(folder).filename().string() + "”");
    EXPECT_EQ(banner.message,
              "This folder holds an item set aside by a replacement that did not finish and a "
              "partial file of a copy that did not finish. Restore gives them back under visible "
              "names; Remove moves them to the Trash.");
    ASSERT_EQ(banner.actions.size(), 2u);
    EXPECT_EQ(banner.actions[0].title, "Restore");
    EXPECT_EQ(banner.actions[1].title, "Remove");

    // Shown again while its banner is up: no second banner; once it is closed, it comes back.
    show(FileLocation::local(folder));
    EXPECT_EQ(center.banners().size(), 1u);
    center.dismiss(center.banners()[0].id);
    show(FileLocation::local(folder));
    EXPECT_EQ(center.banners().size(), 1u);
}

// A folder copy cut short leaves its working folder, which the banner calls a folder, apart from the
// partial files beside it.
TEST_F(SetAsideNoticesTest, ACopysWorkingFolderIsOfferedAsAPartialFolder)
{
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "an item set aside by a replacement that did not finish, a partial file of a copy that did not "
            "finish and a partial folder of a copy that did not finish"},
        {2, "an item set aside by a replacement that did not finish, a partial file of a copy that did not "
            "finish and 2 partial folders of copies that did not finish"},
    };
    for (const auto& [folders, listed] : cases) {
        SCOPED_TRACE(folders);
        while (static_cast<int>(names().size()) < 3 + folders) {
            const auto working = folder + "/" + platform::workingName(platform::WorkingKind::part);
            fs::create_directories(working + "/inside");
            std::ofstream(working + "/inside/f") << "copied so far";
        }
        show(FileLocation::local(folder));
        ASSERT_EQ(center.banners().size(), 1u);
        EXPECT_EQ(center.banners()[0].message.toStdString(),
                  "This folder holds " + listed +
                      ". Restore gives them back under visible names; Remove moves them to the Trash.");
    }
}

TEST_F(SetAsideNoticesTest, FoldersWithoutSetAsidesServerFoldersAndUnreadableOnesShowNothing)
{
    sorvel::testing::ScratchDir clean;
    std::ofstream(clean.path() + "/.hidden") << "x";
    show(FileLocation::local(clean.path()));
    show(FileLocation::remote(QUuid::createUuid(), folder));
    show(FileLocation::local(clean.path() + "/missing"));
    EXPECT_TRUE(center.banners().empty());
}

TEST_F(SetAsideNoticesTest, RestoreGivesTheItemsBackUnderVisibleNamesAndReplacesNothing)
{
    std::ofstream(folder + "/Restored item") << "someone else's file";
    sorvel::testing::ChangeRecorder changes;
    show(FileLocation::local(folder));
    center.banners()[0].actions[0].handler();
    ASSERT_TRUE(sorvel::testing::runEventsUntil([&] { return names().contains("Partial copy"); }));
    ASSERT_TRUE(waitForPoolIdle(20s));
    QCoreApplication::processEvents();
    EXPECT_EQ(names(),
              (std::set<std::string>{"kept.txt", "Restored item", "Restored item 2", "Partial copy"}));
    EXPECT_EQ(readFile(folder + "/Restored item"), "someone else's file");
    EXPECT_EQ(readFile(folder + "/Restored item 2"), "the only copy of the old report");
    EXPECT_EQ(readFile(folder + "/Partial copy"), "half a fi");
    EXPECT_FALSE(changes.changes.empty()) << "the pane showing the folder reloads";
}

// Items a replacement kept under hidden names, whose names it noted: Restore gives each back under the
// name it had where that is free, and beside it under a name that says what it is where it is taken, a
// file keeping its extension. A name taken by an earlier restore goes on counting.
TEST_F(SetAsideNoticesTest, RestoreGivesAKeptItemBackUnderTheNameItHadOrBesideIt)
{
    struct Case {
        const char* name;
        bool folder;
        std::vector<std::string> taken;
        const char* restoredAs;
    };
    for (const auto& test :
         {Case{"report.txt", false, {}, "report.txt"},
          Case{"report.txt", false, {"report.txt"}, "report (restored).txt"}, Case{"proj", true, {}, "proj"},
          Case{"proj", true, {"proj", "proj (restored)"}, "proj (restored 2)"}}) {
        SCOPED_TRACE(test.restoredAs);
        sorvel::testing::ScratchDir kept;
        const auto hidden = kept.path() + "/" + platform::workingName(platform::WorkingKind::replaced);
        if (test.folder) {
            fs::create_directories(hidden + "/sub");
            std::ofstream(hidden + "/sub/f") << "the old tree";
        } else {
            std::ofstream(hidden) << "the only copy of the old report";
        }
        for (const auto& name : test.taken) {
            std::ofstream(kept.path() + "/" + name) << "someone else's";
        }
        core::SetAsideNames::shared()->note(FileLocation::local(hidden), test.name);
        show(FileLocation::local(kept.path()));
        ASSERT_EQ(center.banners().size(), 1u);
        center.banners()[0].actions[0].handler();
        const auto restored = kept.path() + "/" + test.restoredAs;
        ASSERT_TRUE(sorvel::testing::runEventsUntil([&] { return fs::exists(restored); }));
        EXPECT_FALSE(fs::exists(hidden));
        EXPECT_EQ(readFile(test.folder ? restored + "/sub/f" : restored),
                  test.folder ? "the old tree" : "the only copy of the old report");
        for (const auto& name : test.taken) {
            EXPECT_EQ(readFile(kept.path() + "/" + name), "someone else's");
        }
        // The restore forgets the noted name once its rename is done, on the same worker.
        ASSERT_TRUE(waitForPoolIdle(20s));
        EXPECT_EQ(core::SetAsideNames::shared()->nameOf(FileLocation::local(hidden)), std::nullopt);
        center.dismiss(center.banners()[0].id);
        QCoreApplication::processEvents();
    }
}

TEST_F(SetAsideNoticesTest, RemoveAsksFirstAndCancelKeepsEverything)
{
    show(FileLocation::local(folder));
    auto remove = center.banners()[0].actions[1].handler;
    questions.responses = {Alert::firstButton}; // Cancel, the default
    remove();
    // Asked once the items are found still as they were offered.
    ASSERT_TRUE(sorvel::testing::runEventsUntil([&] { return !questions.alerts.empty(); }));
    ASSERT_EQ(questions.alerts.size(), 1u);
    const auto& alert = questions.alerts[0];
    EXPECT_EQ(alert.message, "Remove 2 left-over items?");
    ASSERT_EQ(alert.buttons.size(), 2u);
    EXPECT_EQ(alert.buttons[0].title, "Cancel");
    EXPECT_TRUE(alert.buttons[1].destructive);
    ASSERT_TRUE(waitForPoolIdle(20s));
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::exists(replaced));
    EXPECT_TRUE(fs::exists(partial));

    questions.responses = {Alert::firstButton + 1};
    remove();
    ASSERT_TRUE(
        sorvel::testing::runEventsUntil([&] { return names() == std::set<std::string>{"kept.txt"}; }));
}

// What a banner offers is looked at again right before it is acted on: an item changed since (the
// partial file grown, the replaced item put there anew) is left alone, and no question is asked about
// it. The next look at the folder replaces the banner by one that offers what the folder holds now,
// and takes it away once nothing is left.
TEST_F(SetAsideNoticesTest, AnItemChangedSinceItWasOfferedIsLeftAloneAndTheBannerFollowsTheFolder)
{
    show(FileLocation::local(folder));
    ASSERT_EQ(center.banners().size(), 1u);
    const auto offered = center.banners()[0];
    std::ofstream(partial, std::ios::app) << "le";
    fs::remove(replaced);
    std::ofstream(replaced) << "another file under the same name";
    for (const auto& action : offered.actions) {
        questions.responses = {Alert::firstButton + 1};
        action.handler();
        ASSERT_TRUE(waitForPoolIdle(20s));
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(questions.alerts.empty());
    EXPECT_EQ(names(), (std::set<std::string>{"kept.txt", fs::path(partial).filename().string(),
                                              fs::path(replaced).filename().string()}));
    EXPECT_EQ(readFile(partial), "half a file");
    EXPECT_EQ(readFile(replaced), "another file under the same name");

    show(FileLocation::local(folder));
    ASSERT_EQ(center.banners().size(), 1u);
    EXPECT_NE(center.banners()[0].id, offered.id);
    fs::remove(partial);
    fs::remove(replaced);
    show(FileLocation::local(folder));
    EXPECT_TRUE(center.banners().empty());
}

namespace {

// The one connected server a banner may reach.
class OneServer : public app::ProviderRegistry {
public:
    OneServer(QUuid id, std::shared_ptr<FileProvider> provider) : id_(id), provider_(std::move(provider)) {}
    std::shared_ptr<FileProvider> provider(const QUuid& serverID) override
    {
        return serverID == id_ ? provider_ : nullptr;
    }
    std::shared_ptr<FileProvider> connect(const ServerConfig&) override
    {
        throw SorvelError::unsupported("connect");
    }

private:
    QUuid id_;
    std::shared_ptr<FileProvider> provider_;
};

// OpenSSH's sftp-server over pipes, served as the one connected server while it lives.
struct ConnectedServer {
    ConnectedServer()
    {
        app::ProviderResolution::install(
            std::make_shared<OneServer>(id, std::make_shared<sftp::SFTPFileProvider>(id, client)));
    }
    ~ConnectedServer()
    {
        app::ProviderResolution::install(nullptr);
        client->shutdown();
    }
    sorvel::testing::ChildSFTPServer child;
    std::shared_ptr<sftp::SFTPClient> client = std::make_shared<sftp::SFTPClient>(child.channel(), 16);
    QUuid id = QUuid::createUuid();
};

} // namespace

// A folder of a connected server holding what a cut-short upload left (a parked old tree, a temporary
// one): the same banner in the server's words, and Restore gives each back under a visible name there.
// A local working name on the server is not an upload's and is not offered.
TEST_F(SetAsideNoticesTest, AServerFolderWithAnUploadsLeftoversShowsTheBannerAndRestoresThem)
{
    sorvel::testing::ScratchDir remote;
    const auto parked = remote.path() + "/" + platform::serverWorkingName(platform::ServerWorkingKind::parked);
    const auto staged = remote.path() + "/" + platform::serverWorkingName(platform::ServerWorkingKind::temporary);
    const auto foreign = platform::workingName(platform::WorkingKind::part);
    fs::create_directories(parked + "/old");
    std::ofstream(parked + "/old/f") << "the old tree";
    fs::create_directories(staged);
    std::ofstream(staged + "/n") << "half";
    std::ofstream(remote.path() + "/" + foreign) << "not an upload's";
    const ConnectedServer server;
    const auto& id = server.id;

    show(FileLocation::remote(id, remote.path()));
    ASSERT_EQ(center.banners().size(), 1u);
    EXPECT_EQ(center.banners()[0].message,
              "This folder on the server holds an item set aside by a replacement that did not finish and a "
              "partial folder of a copy that did not finish. Restore gives them back under visible names; "
              "Remove deletes them.");
    center.banners()[0].actions[0].handler();
    ASSERT_TRUE(sorvel::testing::runEventsUntil([&] { return fs::exists(remote.path() + "/Partial copy"); }));
    ASSERT_TRUE(waitForPoolIdle(20s));
    QCoreApplication::processEvents();
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(remote.path())) {
        found.insert(entry.path().filename().string());
    }
    EXPECT_EQ(found, (std::set<std::string>{"Restored item", "Partial copy", foreign}));
    EXPECT_EQ(readFile(remote.path() + "/Restored item/old/f"), "the old tree");
    EXPECT_EQ(readFile(remote.path() + "/Partial copy/n"), "half");
}

// The banner of a server folder whose connection went away since it came: its buttons change nothing
// and say why, that the server must be connected first, until it is.
TEST_F(SetAsideNoticesTest, TheButtonsOfABannerOverALostServerSayToConnectItFirst)
{
    sorvel::testing::ScratchDir remote;
    const auto parked =
        remote.path() + "/" + platform::serverWorkingName(platform::ServerWorkingKind::parked);
    std::ofstream(parked) << "the old file";
    const ConnectedServer server;
    const auto& id = server.id;
    show(FileLocation::remote(id, remote.path()));
    ASSERT_EQ(center.banners().size(), 1u);
    const auto actions = center.banners()[0].actions;
    ASSERT_EQ(actions.size(), 2u);
    // The connection is lost: no provider serves the server any more.
    app::ProviderResolution::install(std::make_shared<OneServer>(QUuid::createUuid(), nullptr));
    for (const auto& action : actions) {
        SCOPED_TRACE(action.title.toStdString());
        for (const auto& banner : center.banners()) {
            center.dismiss(banner.id);
        }
        action.handler();
        ASSERT_TRUE(waitForPoolIdle(20s));
        QCoreApplication::processEvents();
        ASSERT_EQ(center.banners().size(), 1u);
        EXPECT_EQ(center.banners()[0].title, "Not connected to the server");
        EXPECT_NE(center.banners()[0].message.indexOf("Connect to the server first"), -1);
        EXPECT_TRUE(questions.alerts.empty());
        EXPECT_EQ(readFile(parked), "the old file");
        // It says so until that server is connected, and no longer.
        app::ServerLosses::shared().reportConnected(QUuid::createUuid());
        EXPECT_EQ(center.banners().size(), 1u);
        app::ServerLosses::shared().reportConnected(id);
        EXPECT_TRUE(center.banners().empty());
    }
}
